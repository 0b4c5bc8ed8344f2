/*
 * Draws a memo's value in one of its views (text, checkbox, Code 128, EAN-13, QR code or bar
 * chart) and gives each view's text form. kViews maps view names to MemoView values both ways.
 * Each linear code is first turned into a list of bar and space widths, always starting with a
 * bar, which drawLinear lays out with quiet zones and an optional caption. Input that a view
 * cannot encode falls back to drawing the plain text, and symbolText applies the same validation
 * to give the text that stands for the symbol.
 */
#include "platform/reportengine/Symbols.h"

#include "platform/reportengine/Render.h"

#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <qrencode.h>

#include <cmath>
#include <iterator>
#include <memory>

namespace reportengine {

namespace {

// memoViewName returns the first name listed for a view; memoViewFromName matches names regardless
// of case.
const std::pair<const char*, MemoView> kViews[] = {{"text", MemoView::Text},
                                                   {"checkbox", MemoView::CheckBox},
                                                   {"code128", MemoView::Code128},
                                                   {"ean13", MemoView::Ean13},
                                                   {"qr", MemoView::QrCode},
                                                   {"chart", MemoView::Chart}};

// Code 128 symbols 0..105 as widths of bar, space, bar, space, bar, space.
const char* const kCode128[106] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232"};
// The Start B symbol's value, which also seeds the checksum sum in code128Widths.
constexpr int kStartB = 104;
// Seven widths, so the pattern both starts and ends on a bar.
const char* const kStop = "2331112";

// Each digit character becomes one width, e.g. "212222" adds 2, 1, 2, 2, 2, 2.
void appendWidths(std::vector<int>& out, const char* widths)
{
    for (const char* c = widths; *c; ++c)
        out.push_back(*c - '0');
}

// EAN-13 left-hand digits in set A, as seven modules (1 a bar).
const char* const kEanA[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                               "0110001", "0101111", "0111011", "0110111", "0001011"};
// Which of the six left digits take set B, by the first digit.
const char* const kEanParity[10] = {"AAAAAA", "AABABB", "AABBAB", "AABBBA", "ABAABB",
                                    "ABBAAB", "ABBBAA", "ABABAB", "ABABBA", "ABBABA"};

// Runs of equal modules as widths, starting with a bar.
std::vector<int> runs(const QString& modules)
{
    // Counting starts as a bar, so "1100" gives 2, 2 and "101" gives 1, 1, 1.
    std::vector<int> out;
    QChar current = QLatin1Char('1');
    int n = 0;
    for (QChar m : modules) {
        if (m == current)
            ++n;
        else {
            out.push_back(n);
            current = m;
            n = 1;
        }
    }
    out.push_back(n);
    return out;
}

QFont symbolFont(const FontSpec& font) { return makeFont(font); }

void drawCaption(QPainter& p, const QRectF& r, const QString& text, const FontSpec& font)
{
    p.save();
    p.setFont(symbolFont(font));
    p.setPen(font.color);
    p.drawText(r, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine, text);
    p.restore();
}

void drawPlainText(QPainter& p, const QRectF& r, const QString& text, const FontSpec& font)
{
    p.save();
    p.setFont(symbolFont(font));
    p.setPen(font.color);
    p.drawText(r, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    p.restore();
}

// Bars across r, the quiet zone of ten modules either side included, and
// the text under them when there is room for it.
void drawLinear(QPainter& p, const QRectF& r, const std::vector<int>& widths, const QString& caption,
                const FontSpec& font)
{
    // Twenty extra modules give the ten-module quiet zone on each side; widths summing to 90 in a
    // rect 1100 wide give 110 modules of 10 units, with bars starting 100 units in.
    int modules = 20;
    for (int w : widths)
        modules += w;
    const double module = r.width() / modules;
    // the caption's height in drawing units (the painter is scaled to them)
    const double captionHeight = font.size * 10.0;
    // With a size-10 font the caption takes 100 units and is drawn only if r is more than 250
    // high; otherwise the bars fill the whole height.
    const bool withCaption = r.height() > captionHeight * 2.5;
    const double barHeight = withCaption ? r.height() - captionHeight : r.height();
    double x = r.left() + 10 * module;
    // Widths alternate bar and space; spaces only move x along.
    bool bar = true;
    for (int w : widths) {
        if (bar)
            p.fillRect(QRectF(x, r.top(), w * module, barHeight), Qt::black);
        x += w * module;
        bar = !bar;
    }
    if (withCaption)
        drawCaption(p, r, caption, font);
}

void drawQr(QPainter& p, const QRectF& r, const QString& text, const FontSpec& font)
{
    const QByteArray data = text.toUtf8();
    // Version 0 lets the library pick the smallest symbol that fits, at error correction level M.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(int(data.size()), reinterpret_cast<const unsigned char*>(data.constData()), 0, QR_ECLEVEL_M),
        QRcode_free);
    // Empty text or a failed encoding shows the text instead of a symbol.
    if (!code || data.isEmpty()) {
        drawPlainText(p, r, text, font);
        return;
    }
    // square, centred, with a quiet zone of four modules
    const int n = code->width + 8;
    const double side = std::min(r.width(), r.height());
    const double module = side / n;
    const QPointF origin(r.center().x() - side / 2 + 4 * module, r.center().y() - side / 2 + 4 * module);
    QPainterPath dark;
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1)
                dark.addRect(QRectF(origin.x() + x * module, origin.y() + y * module, module, module));
    // The dark squares are merged into one outline and filled in a single call.
    dark.setFillRule(Qt::WindingFill);
    p.fillPath(dark.simplified(), Qt::black);
}

void drawCheckBox(QPainter& p, const QRectF& r, bool ticked, const FontSpec& font)
{
    // The box is 80% of the smaller side, centred; the tick is drawn as three points placed by
    // fractions of the box.
    const double side = std::min(r.width(), r.height()) * 0.8;
    const QRectF box(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    p.save();
    QPen pen(font.color);
    pen.setWidthF(side / 12);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(box);
    if (ticked) {
        pen.setWidthF(side / 8);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        const QPointF a(box.left() + side * 0.2, box.top() + side * 0.55);
        const QPointF b(box.left() + side * 0.42, box.top() + side * 0.78);
        const QPointF c(box.left() + side * 0.82, box.top() + side * 0.22);
        p.drawPolyline(QVector<QPointF>{a, b, c});
    }
    p.restore();
}

// label is shown on the left, shown is the value text at the bar's end, and value sets the bar's
// length.
struct ChartBar {
    QString label, shown;
    double value = 0;
};

// Each non-empty line is label, shown text and number separated by tabs, e.g. "North\t1
// 200\t1200"; lines without exactly three fields or with a non-numeric or infinite number are
// skipped.
std::vector<ChartBar> chartBars(const QString& text)
{
    std::vector<ChartBar> out;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        bool ok = false;
        const double v = f.size() == 3 ? f[2].toDouble(&ok) : 0;
        if (ok && std::isfinite(v))
            out.push_back({f[0], f[1], v});
    }
    return out;
}

// Horizontal bars from a zero line: labels on the left, values at the bars' ends.
void drawChart(QPainter& p, const QRectF& r, const QString& text, const FontSpec& font)
{
    const std::vector<ChartBar> bars = chartBars(text);
    if (bars.empty())
        return;
    // Starting both limits at zero keeps the zero line inside the range; with only positive values
    // lo stays 0 and the bars start at the plot's left edge.
    double lo = 0, hi = 0;
    for (const ChartBar& b : bars) {
        lo = std::min(lo, b.value);
        hi = std::max(hi, b.value);
    }
    p.save();
    QFont f = makeFont(font);
    // a row is at most twice the text's height; a crowded chart gets a smaller font
    const double row = r.height() / double(bars.size());
    const double lineHeight = font.size * 10.0 * 1.25; // drawing units: ten per point
    if (lineHeight > row)
        f.setPixelSize(std::max(1, int(font.size * 10.0 * row / lineHeight)));
    p.setFont(f);
    // Capping rows at two lines keeps a short chart from stretching: two bars in 1000 units get
    // rows of 250, not 500.
    const double rowHeight = std::min(row, lineHeight * 2);
    const QFontMetricsF fm(f);
    // Labels take 30% of the width, value texts 18%, and the plot the rest.
    const double labelWidth = r.width() * 0.3;
    const double valueWidth = r.width() * 0.18;
    const double plotLeft = r.left() + labelWidth;
    const double plotWidth = r.width() - labelWidth - valueWidth;
    // When every value is zero the span is set to 1 so the division below stays defined.
    const double span = hi - lo > 0 ? hi - lo : 1;
    // For values from -50 to 150 the span is 200 and the zero line sits a quarter of the way
    // across the plot.
    const double zero = plotLeft + plotWidth * (-lo / span);
    static const QColor kColours[] = {QColor(0x4e, 0x79, 0xa7), QColor(0xf2, 0x8e, 0x2b), QColor(0x59, 0xa1, 0x4f),
                                      QColor(0xe1, 0x57, 0x59), QColor(0x76, 0xb7, 0xb2), QColor(0xed, 0xc9, 0x48)};
    for (size_t i = 0; i < bars.size(); ++i) {
        const ChartBar& b = bars[i];
        const double top = r.top() + double(i) * rowHeight;
        const QRectF labelRect(r.left(), top, labelWidth - rowHeight * 0.2, rowHeight);
        p.setPen(font.color);
        p.drawText(labelRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                   fm.elidedText(b.label, Qt::ElideRight, labelRect.width()));
        const double x = plotLeft + plotWidth * ((b.value - lo) / span);
        const QRectF bar(QPointF(std::min(zero, x), top + rowHeight * 0.15), QPointF(std::max(zero, x), top + rowHeight * 0.85));
        // Colours repeat every six bars.
        p.fillRect(bar, kColours[i % std::size(kColours)]);
        // The value text runs from just past the bar's outer end to the right edge of r.
        const QRectF valueRect(std::max(zero, x) + rowHeight * 0.2, top, valueWidth + plotLeft + plotWidth - std::max(zero, x), rowHeight);
        p.drawText(valueRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, b.shown);
    }
    QPen axis(font.color);
    axis.setWidthF(2);
    p.setPen(axis);
    // The axis spans only the rows drawn, not the full height of r.
    p.drawLine(QPointF(zero, r.top()), QPointF(zero, r.top() + rowHeight * double(bars.size())));
    p.restore();
}

} // namespace

// Every view has a name; "text" is returned for a value not in the table.
QString memoViewName(MemoView view)
{
    for (const auto& [name, v] : kViews)
        if (v == view)
            return QString::fromLatin1(name);
    return QStringLiteral("text");
}

// On no match the output is left unchanged and false is returned.
bool memoViewFromName(const QString& name, MemoView* view)
{
    for (const auto& [n, v] : kViews)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) {
            *view = v;
            return true;
        }
    return false;
}

// Anything other than empty, "0", "false" or "нет", in any case and ignoring surrounding spaces,
// counts as ticked.
bool checkBoxTicked(const QString& text)
{
    const QString t = text.trimmed();
    return !(t.isEmpty() || t == QLatin1String("0") || t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0
             || t.compare(QStringLiteral("нет"), Qt::CaseInsensitive) == 0);
}

// Only printable ASCII in code set B, at most 80 characters; empty or other input gives no widths,
// and the caller then draws plain text.
std::vector<int> code128Widths(const QString& text)
{
    if (text.isEmpty() || text.size() > 80)
        return {};
    std::vector<int> out;
    appendWidths(out, kCode128[kStartB]);
    int sum = kStartB;
    int position = 1;
    for (QChar c : text) {
        const int u = c.unicode();
        if (u < 32 || u > 126)
            return {};
        const int value = u - 32;
        appendWidths(out, kCode128[value]);
        // The checksum weights each value by its position: "A" has value 33, so the sum is 104 +
        // 33 = 137 and the check symbol is 137 % 103 = 34.
        sum += value * position++;
    }
    appendWidths(out, kCode128[sum % 103]);
    appendWidths(out, kStop);
    return out;
}

// Accepts 12 digits, or 13 whose last digit matches the computed check, and returns the 13 digits,
// or an empty string otherwise.
QString ean13Digits(const QString& text)
{
    const QString t = text.trimmed();
    if (t.size() != 12 && t.size() != 13)
        return {};
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += (t[i].unicode() - '0') * (i % 2 ? 3 : 1);
    const QChar check = QLatin1Char(char('0' + (10 - sum % 10) % 10));
    if (t.size() == 13 && t[12] != check)
        return {};
    return t.left(12) + check;
}

// The symbol is 95 modules: guard 101, six left digits of seven modules, centre 01010, six right
// digits, guard 101; the first digit is not drawn but chooses the sets of the left six.
std::vector<int> ean13Widths(const QString& text)
{
    const QString digits = ean13Digits(text);
    if (digits.isEmpty())
        return {};
    auto digit = [&](int i) { return digits[i].unicode() - '0'; };
    QString modules = QStringLiteral("101");
    const char* parity = kEanParity[digit(0)];
    for (int i = 1; i <= 6; ++i) {
        QString a = QString::fromLatin1(kEanA[digit(i)]);
        if (parity[i - 1] == 'B') {
            // set B: set A inverted and read backwards
            QString b;
            for (int k = a.size() - 1; k >= 0; --k)
                b += a[k] == QLatin1Char('1') ? QLatin1Char('0') : QLatin1Char('1');
            a = b;
        }
        modules += a;
    }
    modules += QStringLiteral("01010");
    for (int i = 7; i <= 12; ++i) {
        // set C: set A inverted
        for (QChar m : QString::fromLatin1(kEanA[digit(i)]))
            modules += m == QLatin1Char('1') ? QLatin1Char('0') : QLatin1Char('1');
    }
    modules += QStringLiteral("101");
    return runs(modules);
}

// An empty rect draws nothing. The Code 128 caption is the text as given, while the EAN-13 caption
// is the 13 digits including the check digit.
void paintSymbol(QPainter& p, const QRectF& r, const QString& text, MemoView view, const FontSpec& font)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    switch (view) {
    case MemoView::Text:
        drawPlainText(p, r, text, font);
        return;
    case MemoView::CheckBox:
        drawCheckBox(p, r, checkBoxTicked(text), font);
        return;
    case MemoView::Code128: {
        const std::vector<int> w = code128Widths(text);
        if (w.empty())
            drawPlainText(p, r, text, font);
        else
            drawLinear(p, r, w, text, font);
        return;
    }
    case MemoView::Ean13: {
        const std::vector<int> w = ean13Widths(text);
        if (w.empty())
            drawPlainText(p, r, text, font);
        else
            drawLinear(p, r, w, ean13Digits(text), font);
        return;
    }
    case MemoView::QrCode:
        drawQr(p, r, text, font);
        return;
    case MemoView::Chart:
        drawChart(p, r, text, font);
        return;
    }
}

// A checkbox reads "X" or empty, valid EAN-13 input its full 13 digits, and a chart one "label:
// shown" line per valid bar; any other view returns the text unchanged.
QString symbolText(MemoView view, const QString& text)
{
    switch (view) {
    case MemoView::CheckBox:
        return checkBoxTicked(text) ? QStringLiteral("X") : QString();
    case MemoView::Ean13: {
        const QString d = ean13Digits(text);
        return d.isEmpty() ? text : d;
    }
    case MemoView::Chart: {
        QStringList lines;
        for (const ChartBar& b : chartBars(text))
            lines << b.label + QStringLiteral(": ") + b.shown;
        return lines.join(QLatin1Char('\n'));
    }
    default:
        return text;
    }
}

} // namespace reportengine
