/*
 * Measures text with per-character advances cached per font, and breaks text into lines. fontInfo
 * hands out one FontInfo per distinct font spec from a cache that lives as long as the program.
 * breakLines cuts the text into paragraphs at line breaks. breakParagraph lays out each paragraph
 * in one pass, remembering only the last place where a line could end. Advances of single UTF-16
 * units come from 256-entry pages that are filled on first use; surrogate pairs are measured whole
 * through QFontMetricsF.
 */
#include "platform/reportengine/TextLayout.h"

#include "platform/reportengine/Render.h"

#include <QFontMetricsF>

#include <map>
#include <tuple>

namespace reportengine {

// Ascent and line height are read once here. pages_ gets one empty slot per high byte of a UTF-16
// unit, and advance() fills each slot on first use.
FontInfo::FontInfo(const FontSpec& spec) : font_(makeFont(spec)), pages_(256)
{
    const QFontMetricsF fm(font_);
    ascent_ = fm.ascent();
    lineHeight_ = fm.height();
}

// Looks up the page for the unit's high byte. On a miss it measures all 256 units that share that
// byte at once, so text in one script costs about one page of measuring. Surrogate halves get 0
// because they have no width alone; width() and breakParagraph measure whole pairs instead.
double FontInfo::advance(char16_t c) const
{
    auto& page = pages_[c >> 8];
    if (!page) {
        page = std::make_unique<float[]>(256);
        const QFontMetricsF fm(font_);
        const char16_t base = char16_t(c & 0xFF00);
        for (int i = 0; i < 256; ++i) {
            const QChar ch(char16_t(base + i));
            page[i] = ch.isSurrogate() ? 0.0f : float(fm.horizontalAdvance(ch));
        }
    }
    return page[c & 0xFF];
}

// A valid surrogate pair is measured as a two-unit string and skips the page cache. A lone
// surrogate goes to advance() and adds 0.
double FontInfo::width(QStringView text) const
{
    double w = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            w += QFontMetricsF(font_).horizontalAdvance(text.mid(i, 2).toString());
            ++i;
        } else {
            w += advance(c.unicode());
        }
    }
    return w;
}

// Entries are never removed and are held by pointer, so a returned reference stays valid however
// many fonts are added later. Specs that differ in any of the five key fields get separate
// entries.
const FontInfo& fontInfo(const FontSpec& spec)
{
    using Key = std::tuple<QString, double, bool, bool, bool>;
    static std::map<Key, std::unique_ptr<FontInfo>> cache;
    const Key key{spec.family, spec.size, spec.bold, spec.italic, spec.underline};
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, std::make_unique<FontInfo>(spec)).first;
    return *it->second;
}

namespace {

bool isBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }
bool isLineBreak(QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); }
bool isHyphen(QChar c) { return c == QLatin1Char('-') || c.unicode() == 0x2010; }

// One paragraph [from, to) into lines.
void breakParagraph(QStringView text, qsizetype from, qsizetype to, const FontInfo& font, double width,
                    bool wordWrap, int maxLines, std::vector<TextLine>& lines)
{
    qsizetype lineStart = from;
    double x = 0;              // width of [lineStart, j)
    qsizetype breakEnd = -1;   // the line would end here...
    qsizetype breakNext = -1;  // ...and the next begin here
    double breakWidth = 0;     // width of [lineStart, breakEnd)
    double breakNextX = 0;     // width of [lineStart, breakNext)
    auto addLine = [&](qsizetype end, double w) {
        lines.push_back({int(lineStart), int(end - lineStart), w, false});
    };
    qsizetype j = from;
    while (j < to) {
        // maxLines is checked before each character, so no text past the last allowed line is
        // looked at.
        if (maxLines >= 0 && int(lines.size()) >= maxLines)
            return;
        const QChar c = text[j];
        // A run of blanks is measured whole. It offers a break only if the line already has
        // something before it, so blanks at the start of a line never end an empty line. The
        // blanks' width stays in x until a break is taken.
        if (isBlank(c)) {
            const qsizetype end = j;
            const double w = x;
            while (j < to && isBlank(text[j]))
                x += font.advance(text[j++].unicode());
            if (end > lineStart) {
                breakEnd = end;
                breakWidth = w;
                breakNext = j;
                breakNextX = x;
            }
            continue;
        }
        qsizetype units = 1;
        double a;
        if (c.isHighSurrogate() && j + 1 < to && text[j + 1].isLowSurrogate()) {
            units = 2;
            a = font.width(text.mid(j, 2));
        } else {
            a = font.advance(c.unicode());
        }
        // The test j > lineStart keeps at least one character on every line. A character wider
        // than the width therefore still goes on a line of its own, and the loop always moves
        // forward.
        if (wordWrap && x + a > width && j > lineStart) {
            if (breakEnd > lineStart) {
                addLine(breakEnd, breakWidth);
                lineStart = breakNext;
                // x held the width from lineStart to j; subtracting the width up to breakNext
                // leaves the width of the word carried over. Example: "ab cd" overflowing at the
                // next character gives breakEnd 2 and breakNext 3, and x becomes the width of
                // "cd".
                x -= breakNextX;
            } else {
                // a word longer than the line breaks where the line ends
                addLine(j, x);
                lineStart = j;
                x = 0;
            }
            breakEnd = breakNext = -1;
            if (maxLines >= 0 && int(lines.size()) >= maxLines)
                return;
            continue; // the character is looked at again on the new line
        }
        x += a;
        j += units;
        // A break after a hyphen needs a letter or digit on both sides, and the hyphen must not be
        // first on the line. In "long-term" the line may end after "long-", with the hyphen's
        // width counted in the line.
        if (isHyphen(c) && j < to && text[j].isLetterOrNumber() && j - 1 > lineStart
            && text[j - 2].isLetterOrNumber()) {
            breakEnd = breakNext = j;
            breakWidth = breakNextX = x;
        }
    }
    // When maxLines is already reached, the paragraph's last line is dropped. Otherwise that line
    // is always added: a paragraph that ends in blanks ends its line where the blanks began, and
    // an empty paragraph gives one empty line.
    if (maxLines >= 0 && int(lines.size()) >= maxLines)
        return;
    // blanks at the end of a paragraph take no room
    if (breakNext == to && breakEnd > lineStart)
        addLine(breakEnd, breakWidth);
    else
        addLine(to, x);
    // lastOfParagraph marks the line that ends at a line break or at the end of the text.
    lines.back().lastOfParagraph = true;
}

} // namespace

std::vector<TextLine> breakLines(QStringView text, const FontInfo& font, double width, bool wordWrap, int maxLines)
{
    std::vector<TextLine> lines;
    // Empty text gives no lines. A text that ends in a line break gets one last empty line,
    // because the loop runs once more for the empty paragraph after it.
    if (text.isEmpty())
        return lines;
    qsizetype i = 0;
    const qsizetype n = text.size();
    for (;;) {
        qsizetype p = i;
        while (p < n && !isLineBreak(text[p]))
            ++p;
        breakParagraph(text, i, p, font, width, wordWrap, maxLines, lines);
        if (p >= n || (maxLines >= 0 && int(lines.size()) >= maxLines))
            break;
        i = p + 1;
        // "\r\n" counts as one line break; a lone '\r' or '\n' also ends a paragraph.
        if (text[p] == QLatin1Char('\r') && i < n && text[i] == QLatin1Char('\n'))
            ++i;
    }
    return lines;
}

} // namespace reportengine
