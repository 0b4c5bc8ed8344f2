/*
 * Splits a settings text into lines, finds a key on the first line whose part before the first "="
 * matches it without regard to case, and reads the value as exact text, a flag, a right or a
 * strict 32-bit integer. Every reader goes through findLine, so HasSetting, SettingsValue and the
 * typed readers agree on which line wins. The writer collects KEY=VALUE lines with line breaks
 * stripped and joins them, each followed by CR LF.
 */
#include "common/SettingsText.h"

#include <limits>

QStringList SplitSettingsText(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    // An empty text gives an empty list. A final break adds no line: for "A=1\r\n", end stops at
    // 3, steps over the LF at 4, and start becomes 5, which equals n.
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        lines.append(text.mid(start, end - start));
        // A CR directly followed by LF counts as one break, while a lone CR or LF is a break of
        // its own, so "a\n\nb" keeps an empty middle line.
        if (end < n && text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n')
            ++end;
        start = end + 1;
    }
    return lines;
}

namespace {

const QString* findLine(const QStringList& lines, const QString& key)
{
    for (const QString& line : lines) {
        // Only the first "=" splits, so "K=a=b" has key "K" and value "a=b". A line without "="
        // never matches, not even when it is the bare key.
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && QStringView(line).left(eq).compare(key, Qt::CaseInsensitive) == 0)
            return &line;
    }
    return nullptr;
}

} // namespace

QString SettingsValue(const QStringList& lines, const QString& key)
{
    const QString* line = findLine(lines, key);
    return line ? line->mid(line->indexOf(u'=') + 1) : QString();
}

bool HasSetting(const QStringList& lines, const QString& key)
{
    return findLine(lines, key) != nullptr;
}

bool IsFlagOn(const QStringList& lines, const QString& key)
{
    return SettingsValue(lines, key) == QLatin1String("1");
}

bool IsRightYes(const QStringList& lines, const QString& key)
{
    return SettingsValue(lines, key) == QLatin1String("YES");
}

std::optional<int> StrToIntStrict(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // An empty text, or a sign with no digits after it, is no number.
    if (i == text.size())
        return std::nullopt;
    long long magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - u'0');
        // The limit is INT_MAX + 1 so that "-2147483648" can still pass. Checking after each digit
        // keeps the magnitude at most 2147483648 before the next multiply, so the long long never
        // overflows.
        if (magnitude > 1LL + std::numeric_limits<int>::max())
            return std::nullopt;
    }
    const long long value = negative ? -magnitude : magnitude;
    // This rejects "+2147483648", which the magnitude limit let through.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

std::optional<int> SettingsInt(const QStringList& lines, const QString& key)
{
    return StrToIntStrict(SettingsValue(lines, key));
}

int SettingsIntDef(const QStringList& lines, const QString& key, int def)
{
    return SettingsInt(lines, key).value_or(def);
}

TSettingsWriter& TSettingsWriter::add(const QString& key, const QString& value)
{
    // a line break inside a value would start a key of its own
    QString v = value;
    v.remove(u'\r');
    v.remove(u'\n');
    // A value that is empty after stripping leaves no line at all, so HasSetting later reports the
    // key as missing.
    if (!v.isEmpty())
        lines_.append(key + u'=' + v);
    return *this;
}

TSettingsWriter& TSettingsWriter::addLine(const QString& line)
{
    QString l = line;
    l.remove(u'\r');
    l.remove(u'\n');
    if (!l.isEmpty())
        lines_.append(l);
    return *this;
}

TSettingsWriter& TSettingsWriter::add(const QString& key, int value)
{
    return add(key, QString::number(value));
}

TSettingsWriter& TSettingsWriter::addFlag(const QString& key, bool on)
{
    return add(key, QString(on ? u'1' : u'0'));
}

QString TSettingsWriter::text() const
{
    QString out;
    for (const QString& line : lines_)
        out += line + QLatin1String("\r\n");
    return out;
}
