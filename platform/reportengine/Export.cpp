#include "platform/reportengine/Export.h"

#include "platform/files/SafeFiles.h"
#include "platform/reportengine/ExportFile.h"
#include "platform/reportengine/ProgressWindow.h"
#include "platform/reportengine/Render.h"
#include "platform/reportengine/ScratchFolder.h"
#include "platform/reportengine/Symbols.h"
#include "platform/reportengine/UnnamedFile.h"
#include "platform/text/Win1251.h"
#include "platform/ui/MessageBox.h"

#include <QBuffer>
#include <QDate>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <xlsxwriter.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <map>
#include <optional>
#include <set>

#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

namespace reportengine {
namespace {

// A text item as the text exports write it: symbols become their text.
QString shownText(const PreparedPage& page, int i) { return symbolText(page.style(i).view, page.text(i)); }

constexpr double kRowTolerance = 1.0;    // mm: texts this close in height share a row
constexpr double kColumnTolerance = 0.5; // mm: left edges this close share a column

bool writeAtomically(const QString& path, const QByteArray& data, QString* error)
{
    ExportFile f(path);
    if (!f.open(error))
        return false;
    f.put(data);
    return f.commit(error);
}

QString colourName(const QColor& c) { return c.name(QColor::HexRgb); }

double mmToTwips(double mm) { return mm * 1440.0 / 25.4; }

struct RowItem {
    double top, left;
    QString text;
    bool bold;
    CellValue value;
};

// Text items of a page grouped into rows, each row ordered left to right.
std::vector<std::vector<RowItem>> pageRows(const PreparedPage& page)
{
    std::vector<RowItem> items;
    for (int i = 0; i < page.count(); ++i) {
        const ItemStyle& s = page.style(i);
        if (s.kind != ItemStyle::Kind::Text)
            continue;
        const QRectF r = page.rect(i);
        items.push_back({r.top(), r.left(), shownText(page, i), s.font.bold,
                         s.view == MemoView::Text ? page.value(i) : CellValue()});
    }
    std::stable_sort(items.begin(), items.end(), [](const RowItem& a, const RowItem& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    std::vector<std::vector<RowItem>> rows;
    for (const RowItem& it : items) {
        if (rows.empty() || it.top - rows.back().front().top > kRowTolerance)
            rows.emplace_back();
        rows.back().push_back(it);
    }
    for (auto& row : rows)
        std::stable_sort(row.begin(), row.end(), [](const RowItem& a, const RowItem& b) { return a.left < b.left; });
    return rows;
}

int columnOf(const std::vector<double>& columns, double left)
{
    int best = 0;
    double dist = 1e9;
    for (int i = 0; i < int(columns.size()); ++i) {
        const double d = std::abs(columns[size_t(i)] - left);
        if (d < dist) {
            dist = d;
            best = i;
        }
    }
    return best;
}

QString csvField(const QString& s)
{
    if (!s.contains(QLatin1Char(';')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n')) &&
        !s.contains(QLatin1Char('\r')))
        return s;
    QString q = s;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// The number a text shows: its digits, and what stands before and after them.
struct ShownNumber {
    QString prefix, suffix;
    QString plain; // sign, digits, the decimal point as shown; no grouping
    double value = 0;
    int decimals = 0;
    bool grouped = false;
};

bool isGroupChar(QChar c, const QLocale& locale)
{
    return QString(c) == locale.groupSeparator() || c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F);
}

// The one number a text shows in the locale's form ("-1 234,500 т"), or
// nullopt; text around it may not hold digits.
std::optional<ShownNumber> shownNumber(const QString& text, const QLocale& locale)
{
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i].isDigit()) {
            if (first < 0)
                first = i;
            last = i;
        }
    if (first < 0)
        return std::nullopt;
    ShownNumber n;
    const QString point = locale.decimalPoint();
    const bool negative = first > 0 && (text[first - 1] == QLatin1Char('-') || text[first - 1] == QChar(0x2212));
    n.prefix = text.left(negative ? first - 1 : first);
    n.suffix = text.mid(last + 1);
    QString c = negative ? QStringLiteral("-") : QString();
    bool fraction = false;
    int run = 0; // digits since the start or the last group separator
    // groups of three between separators: "12 34" is no number
    auto groupsEnd = [&] { return !n.grouped || run == 3; };
    for (qsizetype i = first; i <= last; ++i) {
        const QChar ch = text[i];
        if (ch.isDigit() && ch.unicode() < 128) {
            c += ch;
            n.plain += ch;
            if (fraction)
                ++n.decimals;
            else
                ++run;
        } else if (!fraction && QStringView(text).mid(i).startsWith(point)) {
            if (!groupsEnd())
                return std::nullopt;
            fraction = true;
            c += QLatin1Char('.');
            n.plain += point;
            i += point.size() - 1;
        } else if (!fraction && isGroupChar(ch, locale) && (n.grouped ? run == 3 : run <= 3)) {
            n.grouped = true;
            run = 0;
        } else {
            return std::nullopt;
        }
    }
    if (!fraction && !groupsEnd())
        return std::nullopt;
    if (negative)
        n.plain.prepend(QLatin1Char('-'));
    bool ok = false;
    n.value = QLocale::c().toDouble(c, &ok);
    if (!ok)
        return std::nullopt;
    return n;
}

// Literal text in a spreadsheet number format.
QByteArray formatLiteral(const QString& s)
{
    if (s.isEmpty())
        return {};
    QString q = s;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\\\"\""));
    return '"' + q.toUtf8() + '"';
}

// Forms of dates that the exports recognise in a text, with the
// spreadsheet's pattern for each.
struct DateForm {
    const char* qt;
    const char* sheet;
};
const DateForm kDateForms[] = {
    {"dd.MM.yyyy hh:mm:ss", "dd.mm.yyyy hh:mm:ss"},
    {"dd.MM.yyyy hh:mm", "dd.mm.yyyy hh:mm"},
    {"dd.MM.yyyy", "dd.mm.yyyy"},
    {"hh:mm:ss", "hh:mm:ss"},
    {"hh:mm", "hh:mm"},
};

QString htmlEscape(const QString& s)
{
    return s.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
}

QString cssFrame(const FrameSpec& f)
{
    if (!f.any())
        return {};
    const QString style = f.style == LineStyle::Dash ? QStringLiteral("dashed")
                          : f.style == LineStyle::Dot ? QStringLiteral("dotted")
                                                      : QStringLiteral("solid");
    const QString b = QStringLiteral("%1mm %2 %3").arg(f.width, 0, 'f', 2).arg(style, colourName(f.color));
    QString out;
    if (f.left)
        out += QStringLiteral("border-left:%1;").arg(b);
    if (f.top)
        out += QStringLiteral("border-top:%1;").arg(b);
    if (f.right)
        out += QStringLiteral("border-right:%1;").arg(b);
    if (f.bottom)
        out += QStringLiteral("border-bottom:%1;").arg(b);
    return out;
}

QByteArray pngOf(const QImage& image)
{
    QByteArray data;
    QBuffer b(&data);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return data;
}

// RTF text: ANSI Cyrillic bytes as \'hh, anything else as \uN.
QByteArray rtfText(const QString& s)
{
    QByteArray out;
    for (QChar c : s) {
        const ushort u = c.unicode();
        if (c == QLatin1Char('\n')) {
            out += "\\line ";
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('{') || c == QLatin1Char('}')) {
            out += '\\';
            out += char(u);
        } else if (u >= 32 && u < 128) {
            out += char(u);
        } else if (u >= 32) {
            bool ok = false;
            const char b = win1251::fromUnicode(c, &ok);
            if (ok)
                out += QByteArray("\\'") + QByteArray::number(uchar(b), 16).rightJustified(2, '0');
            else
                out += "\\u" + QByteArray::number(short(u)) + "?";
        }
    }
    return out;
}

// The table exports lay the texts out in columns at the distinct left edges
// of all pages' texts: a first pass over the pages finds them, then the rows
// are made page by page as they are written.
// False when `steps` says stop.
bool tableColumns(const PreparedReport& report, std::vector<double>* columns, PageSteps& steps, int pass)
{
    std::set<double> lefts;
    qint64 index = 0;
    for (const PreparedPage& page : report.pages) {
        for (int i = 0; i < page.count(); ++i)
            if (page.style(i).kind == ItemStyle::Kind::Text)
                lefts.insert(page.rect(i).left());
        if (!steps.page(pass, index++))
            return false;
    }
    columns->clear();
    for (double l : lefts)
        if (columns->empty() || l - columns->back() > kColumnTolerance)
            columns->push_back(l);
    return true;
}

// A row of the table: a cell for each column.
struct TableRow {
    std::vector<QString> texts;
    std::vector<bool> bold;
    // the value of a cell that holds one item showing one value
    std::vector<CellValue> values;
};

// Gives each row of the table in turn, top to bottom, page after page, until
// `use` returns false or `steps` says stop (then false).
bool forEachRow(const PreparedReport& report, const std::vector<double>& columns,
                const std::function<bool(const TableRow&)>& use, PageSteps& steps, int pass)
{
    TableRow r;
    std::vector<bool> taken;
    qint64 index = 0;
    for (const PreparedPage& page : report.pages) {
        for (const auto& row : pageRows(page)) {
            r.texts.assign(columns.size(), QString());
            r.bold.assign(columns.size(), false);
            r.values.assign(columns.size(), CellValue());
            taken.assign(columns.size(), false);
            for (const RowItem& it : row) {
                const size_t c = size_t(columnOf(columns, it.left));
                QString& cell = r.texts[c];
                cell = cell.isEmpty() ? it.text : cell + QLatin1Char(' ') + it.text;
                r.bold[c] = r.bold[c] || it.bold;
                // two items in one cell are a text
                r.values[c] = taken[c] ? CellValue() : it.value;
                taken[c] = true;
            }
            if (!use(r))
                return false;
        }
        if (!steps.page(pass, index++))
            return false;
    }
    return true;
}

bool stopped(QString* error)
{
    *error = kExportStopped;
    return false;
}

} // namespace

TableCell tableCell(const QString& text, const CellValue& value)
{
    TableCell cell;
    cell.plain = text;
    const QLocale locale;
    auto number = [&](const ShownNumber& n, double v) {
        cell.kind = TableCell::Kind::Number;
        cell.number = v;
        cell.plain = n.plain;
        cell.numFormat = formatLiteral(n.prefix) + QByteArray(n.grouped ? "#,##0" : "0")
            + (n.decimals ? "." + QByteArray(n.decimals, '0') : QByteArray()) + formatLiteral(n.suffix);
    };
    switch (value.kind) {
    case CellValue::Kind::None:
        // a text that is a plain number is one too
        if (const auto n = shownNumber(text.trimmed(), locale); n && n->prefix.isEmpty() && n->suffix.isEmpty())
            number(*n, n->value);
        return cell;
    case CellValue::Kind::Number:
        // the text must show this value, rounded to its decimals
        if (const auto n = shownNumber(text, locale);
            n && std::abs(n->value - value.number) <= 0.5 * std::pow(10.0, -n->decimals) + 1e-9 * std::abs(value.number))
            number(*n, value.number);
        return cell;
    case CellValue::Kind::Date:
    case CellValue::Kind::DateTime:
    case CellValue::Kind::Time: {
        const QString shown = text.trimmed();
        for (const DateForm& f : kDateForms)
            if (value.dateTime().toString(QLatin1String(f.qt)) == shown) {
                cell.kind = TableCell::Kind::Date;
                cell.number = value.number;
                cell.numFormat = f.sheet;
                break;
            }
        return cell;
    }
    }
    return cell;
}

const std::vector<ExportFormatInfo>& exportFormats()
{
    static const std::vector<ExportFormatInfo> formats = {
        {ExportFormat::Pdf, "PDF", "PDF (*.pdf)", "pdf"},
        {ExportFormat::Html, "HTML", "HTML (*.html)", "html"},
        {ExportFormat::Xlsx, "Excel (XLSX)", "Excel (*.xlsx)", "xlsx"},
        {ExportFormat::Rtf, "RTF", "RTF (*.rtf)", "rtf"},
        {ExportFormat::Jpeg, "JPEG", "JPEG (*.jpg)", "jpg"},
        {ExportFormat::Dbf, "DBF", "DBF (*.dbf)", "dbf"},
        {ExportFormat::Text, "Текст", "Текст (*.txt)", "txt"},
        {ExportFormat::Csv, "CSV", "CSV (*.csv)", "csv"},
    };
    return formats;
}

bool exportCsv(const PreparedReport& report, const QString& path, QString* error, const ExportOptions& options)
{
    PageSteps steps(options.progress, qint64(report.pages.size()), 2);
    std::vector<double> columns;
    if (!tableColumns(report, &columns, steps, 0))
        return stopped(error);
    ExportFile out(path);
    if (!out.open(error))
        return false;
    // a byte-order mark, so that spreadsheets read the text as UTF-8
    out.put("\xEF\xBB\xBF");
    const bool whole = forEachRow(
        report, columns,
        [&](const TableRow& r) {
            QString line;
            for (size_t c = 0; c < r.texts.size(); ++c) {
                if (c > 0)
                    line += QLatin1Char(';');
                line += csvField(tableCell(r.texts[c], r.values[c]).plain);
            }
            line += QStringLiteral("\r\n");
            return out.put(line.toUtf8());
        },
        steps, 1);
    if (!whole && out.failure().isEmpty())
        return stopped(error);
    return out.commit(error);
}

bool exportText(const PreparedReport& report, const QString& path, QString* error, const ExportOptions& options)
{
    // a character cell of 2 x 4.5 mm: a 190 mm line takes 95 characters
    constexpr double kCharMm = 2.0;
    ExportFile file(path);
    if (!file.open(error))
        return false;
    PageSteps steps(options.progress, qint64(report.pages.size()));
    qint64 index = 0;
    bool firstPage = true;
    for (const PreparedPage& page : report.pages) {
        QString out;
        if (!firstPage)
            out += QLatin1Char('\f');
        firstPage = false;
        for (const auto& row : pageRows(page)) {
            QStringList lines;
            for (const RowItem& it : row) {
                const int col = std::max(0, int(std::lround(it.left / kCharMm)));
                const QStringList parts = it.text.split(QLatin1Char('\n'));
                for (int k = 0; k < parts.size(); ++k) {
                    while (lines.size() <= k)
                        lines << QString();
                    QString& line = lines[k];
                    if (line.size() < col)
                        line = line.leftJustified(col, QLatin1Char(' '));
                    else if (!line.isEmpty())
                        line += QLatin1Char(' ');
                    line += parts[k];
                }
            }
            for (const QString& l : lines)
                out += l + QStringLiteral("\r\n");
        }
        if (!file.put(out.toUtf8()))
            break;
        if (!steps.page(0, index++))
            return stopped(error);
    }
    return file.commit(error);
}

bool exportHtml(const PreparedReport& report, const QString& path, QString* error, const ExportOptions& options)
{
    QString h = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\">\n<title>%1</title>\n<style>\n"
        "body{background:#808080;margin:0;padding:8px}\n"
        ".page{position:relative;background:#fff;margin:0 auto 8px auto;overflow:hidden}\n"
        ".t{position:absolute;box-sizing:border-box;overflow:hidden;padding:0.25mm 0.5mm;display:flex;"
        "flex-direction:column}\n"
        ".i{position:absolute}\n"
        "@media print{body{background:none;padding:0}.page{margin:0;page-break-after:always}}\n"
        "</style>\n</head>\n<body>\n")
                    .arg(QFileInfo(path).completeBaseName().toHtmlEscaped());
    ExportFile file(path);
    if (!file.open(error))
        return false;
    file.put(h.toUtf8());
    PageSteps steps(options.progress, qint64(report.pages.size()));
    qint64 index = 0;
    for (const PreparedPage& page : report.pages) {
        h = QStringLiteral("<div class=\"page\" style=\"width:%1mm;height:%2mm\">\n")
                 .arg(page.width(), 0, 'f', 2)
                 .arg(page.height(), 0, 'f', 2);
        QString lines;
        for (int i = 0; i < page.count(); ++i) {
            const ItemStyle& s = page.style(i);
            const QRectF r = page.rect(i);
            const QString box = QStringLiteral("left:%1mm;top:%2mm;width:%3mm;height:%4mm;")
                                    .arg(r.left(), 0, 'f', 2)
                                    .arg(r.top(), 0, 'f', 2)
                                    .arg(r.width(), 0, 'f', 2)
                                    .arg(r.height(), 0, 'f', 2);
            switch (s.kind) {
            case ItemStyle::Kind::Text: {
                QString css = box + cssFrame(s.frame);
                css += QStringLiteral("font-family:'%1';font-size:%2pt;color:%3;")
                           .arg(s.font.family)
                           .arg(s.font.size)
                           .arg(colourName(s.font.color));
                if (s.font.bold)
                    css += QStringLiteral("font-weight:bold;");
                if (s.font.italic)
                    css += QStringLiteral("font-style:italic;");
                if (s.font.underline)
                    css += QStringLiteral("text-decoration:underline;");
                if (s.fill.isValid())
                    css += QStringLiteral("background:%1;").arg(colourName(s.fill));
                if (s.padding != kTextGapX)
                    css += QStringLiteral("padding-left:%1mm;padding-right:%1mm;").arg(s.padding, 0, 'f', 2);
                css += s.hAlign == HAlign::Center  ? QStringLiteral("text-align:center;")
                       : s.hAlign == HAlign::Right ? QStringLiteral("text-align:right;")
                       : s.hAlign == HAlign::Justify ? QStringLiteral("text-align:justify;")
                                                     : QString();
                css += s.vAlign == VAlign::Center   ? QStringLiteral("justify-content:center;")
                       : s.vAlign == VAlign::Bottom ? QStringLiteral("justify-content:flex-end;")
                                                    : QString();
                if (!s.wordWrap)
                    css += QStringLiteral("white-space:nowrap;");
                h += QStringLiteral("<div class=\"t\" style=\"%1\"><span>%2</span></div>\n")
                         .arg(css, htmlEscape(shownText(page, i)));
                break;
            }
            case ItemStyle::Kind::Image:
                if (!s.image.isNull())
                    h += QStringLiteral("<img class=\"i\" style=\"%1object-fit:%2\" src=\"data:image/png;base64,%3\" alt=\"\">\n")
                             .arg(box, s.keepAspect ? QStringLiteral("contain") : QStringLiteral("fill"),
                                  QString::fromLatin1(pngOf(s.image).toBase64()));
                break;
            case ItemStyle::Kind::Rect: {
                QString css = box + cssFrame(s.frame);
                if (s.fill.isValid())
                    css += QStringLiteral("background:%1;").arg(colourName(s.fill));
                h += QStringLiteral("<div class=\"i\" style=\"%1box-sizing:border-box\"></div>\n").arg(css);
                break;
            }
            case ItemStyle::Kind::Line:
                lines += QStringLiteral("<line x1=\"%1\" y1=\"%2\" x2=\"%3\" y2=\"%4\" stroke=\"%5\" stroke-width=\"%6\"/>")
                             .arg(r.left())
                             .arg(r.top())
                             .arg(r.right())
                             .arg(r.bottom())
                             .arg(colourName(s.frame.color))
                             .arg(s.frame.width);
                break;
            }
        }
        if (!lines.isEmpty())
            h += QStringLiteral("<svg class=\"i\" style=\"left:0;top:0\" width=\"%1mm\" height=\"%2mm\" viewBox=\"0 0 %1 %2\">%3</svg>\n")
                     .arg(page.width())
                     .arg(page.height())
                     .arg(lines);
        h += QStringLiteral("</div>\n");
        if (!file.put(h.toUtf8()))
            break;
        if (!steps.page(0, index++))
            return stopped(error);
    }
    file.put(QByteArrayLiteral("</body>\n</html>\n"));
    return file.commit(error);
}

bool exportRtf(const PreparedReport& report, const QString& path, QString* error, const ExportOptions& options)
{
    // Each line of texts becomes a table row whose cells stand where the
    // texts stand, so a word processor keeps the columns; pictures follow
    // as their own paragraphs.
    QByteArray r = "{\\rtf1\\ansi\\ansicpg1251\\deff0\\deflang1049"
                   "{\\fonttbl{\\f0\\fswiss\\fcharset204 Arial;}{\\f1\\fmodern\\fcharset204 Courier New;}}\n"
                   "{\\colortbl;\\red0\\green0\\blue0;}\n";
    ExportFile file(path);
    if (!file.open(error))
        return false;
    PageSteps steps(options.progress, qint64(report.pages.size()));
    qint64 index = 0;
    bool first = true;
    for (const PreparedPage& page : report.pages) {
        const double marginL = 10, marginT = 10;
        if (first) {
            r += "\\paperw" + QByteArray::number(qRound(mmToTwips(page.width()))) + "\\paperh" +
                 QByteArray::number(qRound(mmToTwips(page.height()))) + "\\margl" +
                 QByteArray::number(qRound(mmToTwips(marginL))) + "\\margr" +
                 QByteArray::number(qRound(mmToTwips(marginL))) + "\\margt" +
                 QByteArray::number(qRound(mmToTwips(marginT))) + "\\margb" +
                 QByteArray::number(qRound(mmToTwips(marginT))) + (page.orientation == Orientation::Landscape ? "\\landscape" : "") +
                 "\n";
        } else {
            r += "\\page\n";
        }
        first = false;
        // texts with their styles, grouped in rows
        struct Cell {
            QRectF rect;
            int index;
        };
        std::vector<Cell> cells;
        for (int i = 0; i < page.count(); ++i) {
            if (page.style(i).kind == ItemStyle::Kind::Text)
                cells.push_back({page.rect(i), i});
        }
        std::stable_sort(cells.begin(), cells.end(), [](const Cell& a, const Cell& b) {
            return a.rect.top() != b.rect.top() ? a.rect.top() < b.rect.top() : a.rect.left() < b.rect.left();
        });
        std::vector<std::vector<Cell>> rows;
        for (const Cell& c : cells) {
            if (rows.empty() || c.rect.top() - rows.back().front().rect.top() > kRowTolerance)
                rows.emplace_back();
            rows.back().push_back(c);
        }
        for (auto& row : rows) {
            std::stable_sort(row.begin(), row.end(), [](const Cell& a, const Cell& b) { return a.rect.left() < b.rect.left(); });
            double height = 0;
            for (const Cell& c : row)
                height = std::max(height, c.rect.height());
            r += "\\trowd\\trgaph28\\trleft0\\trrh" + QByteArray::number(qRound(mmToTwips(height))) + "\n";
            double x = marginL;
            QByteArray content;
            for (const Cell& c : row) {
                const double left = std::max(x, c.rect.left());
                if (left - x > 0.5) { // an empty cell for the gap
                    r += "\\cellx" + QByteArray::number(qRound(mmToTwips(left - marginL)));
                    content += "\\pard\\intbl\\cell\n";
                }
                const ItemStyle& s = page.style(c.index);
                if (s.frame.left)
                    r += "\\clbrdrl\\brdrs\\brdrw" + QByteArray::number(qRound(mmToTwips(s.frame.width)));
                if (s.frame.top)
                    r += "\\clbrdrt\\brdrs\\brdrw" + QByteArray::number(qRound(mmToTwips(s.frame.width)));
                if (s.frame.right)
                    r += "\\clbrdrr\\brdrs\\brdrw" + QByteArray::number(qRound(mmToTwips(s.frame.width)));
                if (s.frame.bottom)
                    r += "\\clbrdrb\\brdrs\\brdrw" + QByteArray::number(qRound(mmToTwips(s.frame.width)));
                if (s.padding != kTextGapX) {
                    const QByteArray pad = QByteArray::number(qRound(mmToTwips(s.padding)));
                    r += "\\clpadl" + pad + "\\clpadfl3\\clpadr" + pad + "\\clpadfr3";
                }
                if (s.vAlign == VAlign::Center)
                    r += "\\clvertalc";
                else if (s.vAlign == VAlign::Bottom)
                    r += "\\clvertalb";
                const double right = std::max(left + 1.0, c.rect.right());
                r += "\\cellx" + QByteArray::number(qRound(mmToTwips(right - marginL))) + "\n";
                x = right;
                content += "\\pard\\intbl";
                content += s.hAlign == HAlign::Center ? "\\qc" : s.hAlign == HAlign::Right ? "\\qr" : s.hAlign == HAlign::Justify ? "\\qj" : "\\ql";
                content += "\\f0\\fs" + QByteArray::number(qRound(s.font.size * 2));
                if (s.font.bold)
                    content += "\\b";
                if (s.font.italic)
                    content += "\\i";
                if (s.font.underline)
                    content += "\\ul";
                content += ' ' + rtfText(shownText(page, c.index)) + "\\b0\\i0\\ulnone\\cell\n";
            }
            r += content + "\\row\n";
        }
        for (int i = 0; i < page.count(); ++i) {
            const ItemStyle& s = page.style(i);
            if (s.kind != ItemStyle::Kind::Image || s.image.isNull())
                continue;
            const QRectF rect = page.rect(i);
            r += "\\pard\\plain{\\pict\\pngblip\\picw" + QByteArray::number(s.image.width()) + "\\pich" +
                 QByteArray::number(s.image.height()) + "\\picwgoal" + QByteArray::number(qRound(mmToTwips(rect.width()))) +
                 "\\pichgoal" + QByteArray::number(qRound(mmToTwips(rect.height()))) + "\n" + pngOf(s.image).toHex() +
                 "}\\par\n";
        }
        if (!file.put(r))
            break;
        r.clear();
        if (!steps.page(0, index++))
            return stopped(error);
    }
    file.put("}\n");
    return file.commit(error);
}

namespace {

// dBase III knows texts (C), numbers (N) and dates (D), and no date with a
// time: a column of dates with times is a date field with a text field of
// the times beside it ("hh:mm" as shown), which every dBase reader and
// spreadsheet takes.
enum class DbfKind { Empty, Number, Date, DateTime, Text };

constexpr int kDbfMaxNumber = 19; // characters of an N field, sign and point included
constexpr int kDbfMaxDecimals = 15;
constexpr int kDbfMaxText = 254;

struct DbfCell {
    DbfKind kind = DbfKind::Empty;
    QByteArray text; // as text, for a column that is one
    double number = 0;
    int decimals = 0;
    QDate date;
    QByteArray time;
};

DbfCell dbfCell(const QString& shown, const CellValue& value, const QLocale& locale)
{
    DbfCell out;
    if (shown.trimmed().isEmpty())
        return out;
    const TableCell cell = tableCell(shown, value);
    QString text = cell.plain;
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    out.text = win1251::fromUnicode(text).left(kDbfMaxText);
    out.kind = DbfKind::Text;
    if (cell.kind == TableCell::Kind::Number) {
        // the digits as shown, with their decimals: the pattern's
        QString plain = cell.plain;
        const QString point = locale.decimalPoint();
        const qsizetype at = plain.indexOf(point);
        if (at >= 0) {
            out.decimals = int(plain.size() - at - point.size());
            plain.replace(at, point.size(), QStringLiteral("."));
        }
        bool ok = false;
        out.number = QLocale::c().toDouble(plain, &ok);
        if (ok)
            out.kind = DbfKind::Number;
    } else if (cell.kind == TableCell::Kind::Date && cell.numFormat.startsWith("dd.mm.yyyy")) {
        // a time of day alone stays text
        out.date = value.dateTime().date();
        if (cell.numFormat.size() > 10) {
            out.kind = DbfKind::DateTime;
            out.time = shown.trimmed().mid(11).toLatin1();
        } else {
            out.kind = DbfKind::Date;
        }
    }
    return out;
}

// A column's field: the one typed kind its cells show (dates with or without
// times together), when they outnumber its texts; else text.
struct DbfColumn {
    int numbers = 0, dates = 0, dateTimes = 0, texts = 0;
    void add(DbfKind kind)
    {
        switch (kind) {
        case DbfKind::Number: ++numbers; break;
        case DbfKind::Date: ++dates; break;
        case DbfKind::DateTime: ++dateTimes; break;
        case DbfKind::Text: ++texts; break;
        case DbfKind::Empty: break;
        }
    }
    DbfKind kind() const
    {
        const int days = dates + dateTimes;
        if (numbers > 0 && days > 0)
            return DbfKind::Text;
        if (numbers > texts)
            return DbfKind::Number;
        if (days > texts)
            return dateTimes > 0 ? DbfKind::DateTime : DbfKind::Date;
        return texts > 0 || numbers > 0 || days > 0 ? DbfKind::Text : DbfKind::Empty;
    }
    // the texts of a typed column (its headings, "Итого:") go to a text field beside it
    bool textsBeside() const { return kind() != DbfKind::Text && texts > 0; }
};

struct DbfField {
    QByteArray name;
    char type = 'C';
    int width = 1;
    int decimals = 0;
};

} // namespace

bool exportDbf(const PreparedReport& report, const QString& path, QString* error, const ExportOptions& options)
{
    PageSteps steps(options.progress, qint64(report.pages.size()), 3);
    std::vector<double> edges;
    if (!tableColumns(report, &edges, steps, 0))
        return stopped(error);
    const int columns = std::min<int>(int(edges.size()), 255);
    if (columns == 0) {
        *error = QStringLiteral("В отчёте нет текстов для таблицы");
        return false;
    }
    const QLocale locale;
    std::vector<DbfCell> cells(static_cast<size_t>(columns));
    auto cellsOf = [&](const TableRow& r) {
        for (int c = 0; c < columns; ++c)
            cells[size_t(c)] = dbfCell(r.texts[size_t(c)], r.values[size_t(c)], locale);
    };

    // A pass over the rows for what the header needs: each column's kinds of
    // cells, decimals and widths, and the number of records.
    std::vector<DbfColumn> counts(static_cast<size_t>(columns));
    std::vector<int> decimals(size_t(columns), 0), timeWidths(size_t(columns), 1), textWidths(size_t(columns), 1),
        allTextWidths(size_t(columns), 1), integerWidths(size_t(columns), 0);
    quint32 records = 0;
    const bool counted = forEachRow(report, edges, [&](const TableRow& r) {
        cellsOf(r);
        ++records;
        for (int c = 0; c < columns; ++c) {
            const DbfCell& cell = cells[size_t(c)];
            const size_t i = size_t(c);
            counts[i].add(cell.kind);
            allTextWidths[i] = std::max(allTextWidths[i], int(cell.text.size()));
            timeWidths[i] = std::max(timeWidths[i], int(cell.time.size()));
            if (cell.kind == DbfKind::Text)
                textWidths[i] = std::max(textWidths[i], int(cell.text.size()));
            if (cell.kind == DbfKind::Number) {
                decimals[i] = std::max(decimals[i], cell.decimals);
                // Written with the column's decimals, a number keeps what
                // stands before its point with its own: being the double
                // nearest to a number of fewer decimals, it does not round up
                // to the next whole number with more of them.
                const int width = int(QString::number(cell.number, 'f', cell.decimals).size());
                integerWidths[i] = std::max(integerWidths[i], width - (cell.decimals > 0 ? cell.decimals + 1 : 0));
            }
        }
        return true;
    }, steps, 1);
    if (!counted)
        return stopped(error);
    std::vector<DbfKind> kinds(static_cast<size_t>(columns));
    std::vector<bool> textsBeside(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        kinds[size_t(c)] = counts[size_t(c)].kind();
        textsBeside[size_t(c)] = counts[size_t(c)].textsBeside();
    }

    // widths: numbers all with the column's decimals
    auto numberText = [&](const DbfCell& cell, int c) {
        return QString::number(cell.number, 'f', decimals[size_t(c)]).toLatin1();
    };
    std::vector<int> widths(size_t(columns), 1);
    for (int c = 0; c < columns; ++c) {
        const size_t i = size_t(c);
        if (kinds[i] == DbfKind::Number)
            widths[i] = std::max(1, integerWidths[i] + (decimals[i] > 0 ? decimals[i] + 1 : 0));
        else if (kinds[i] == DbfKind::Text || kinds[i] == DbfKind::Empty)
            widths[i] = allTextWidths[i];
    }
    for (int c = 0; c < columns; ++c)
        if (kinds[size_t(c)] == DbfKind::Number
            && (widths[size_t(c)] > kDbfMaxNumber || decimals[size_t(c)] > kDbfMaxDecimals)) {
            // too long for a number field: the texts as shown
            kinds[size_t(c)] = DbfKind::Text;
            textsBeside[size_t(c)] = false;
            widths[size_t(c)] = allTextWidths[size_t(c)];
        }

    // each column's fields: its value, a time of day, the texts beside
    enum class Role { Value, Time, Text };
    struct Placed {
        int column;
        Role role;
    };
    std::vector<DbfField> fields;
    std::vector<Placed> placed;
    for (int c = 0; c < columns; ++c) {
        const QByteArray name = "F" + QByteArray::number(c + 1);
        const DbfKind kind = kinds[size_t(c)];
        std::vector<std::pair<DbfField, Role>> mine;
        switch (kind) {
        case DbfKind::Number:
            mine.push_back({{name, 'N', widths[size_t(c)], decimals[size_t(c)]}, Role::Value});
            break;
        case DbfKind::Date:
            mine.push_back({{name, 'D', 8, 0}, Role::Value});
            break;
        case DbfKind::DateTime:
            mine.push_back({{name, 'D', 8, 0}, Role::Value});
            mine.push_back({{name + "_TIME", 'C', timeWidths[size_t(c)], 0}, Role::Time});
            break;
        default:
            mine.push_back({{name, 'C', widths[size_t(c)], 0}, Role::Text});
        }
        if (textsBeside[size_t(c)])
            mine.push_back({{name + "_TEXT", 'C', textWidths[size_t(c)], 0}, Role::Text});
        if (fields.size() + mine.size() > 255)
            break;
        for (const auto& [field, role] : mine) {
            fields.push_back(field);
            placed.push_back({c, role});
        }
    }

    int recordSize = 1;
    for (const DbfField& f : fields)
        recordSize += f.width;
    const int headerSize = 32 + 32 * int(fields.size()) + 1;
    QByteArray header(headerSize, '\0');
    const QDate today = QDate::currentDate();
    header[0] = 0x03; // dBase III without memo
    header[1] = char(today.year() - 1900);
    header[2] = char(today.month());
    header[3] = char(today.day());
    for (int i = 0; i < 4; ++i)
        header[4 + i] = char((records >> (8 * i)) & 0xFF);
    header[8] = char(headerSize & 0xFF);
    header[9] = char((headerSize >> 8) & 0xFF);
    header[10] = char(recordSize & 0xFF);
    header[11] = char((recordSize >> 8) & 0xFF);
    header[29] = char(0xC9); // code page 1251
    for (size_t i = 0; i < fields.size(); ++i) {
        const int at = 32 + 32 * int(i);
        const DbfField& f = fields[i];
        for (int k = 0; k < f.name.size(); ++k)
            header[at + k] = f.name[k];
        header[at + 11] = f.type;
        header[at + 16] = char(f.width);
        header[at + 17] = char(f.decimals);
    }
    header[headerSize - 1] = 0x0D;
    ExportFile out(path);
    if (!out.open(error))
        return false;
    out.put(header);
    // the records, as the rows come again: an empty cell is blank in a field
    // of any kind, and so is a field that is not of the cell's kind
    QByteArray record;
    const bool whole = forEachRow(report, edges, [&](const TableRow& r) {
        cellsOf(r);
        record = " ";
        for (size_t i = 0; i < fields.size(); ++i) {
            const DbfCell& cell = cells[size_t(placed[i].column)];
            const int w = fields[i].width;
            QByteArray v;
            switch (placed[i].role) {
            case Role::Value:
                if (cell.kind == DbfKind::Number && kinds[size_t(placed[i].column)] == DbfKind::Number)
                    v = numberText(cell, placed[i].column).rightJustified(w, ' ');
                else if (cell.kind == DbfKind::Date || cell.kind == DbfKind::DateTime)
                    v = cell.date.toString(u"yyyyMMdd").toLatin1();
                break;
            case Role::Time:
                if (cell.kind == DbfKind::DateTime)
                    v = cell.time;
                break;
            case Role::Text:
                if (kinds[size_t(placed[i].column)] == DbfKind::Text || cell.kind == DbfKind::Text)
                    v = cell.text;
                break;
            }
            record += v.leftJustified(w, ' ', true);
        }
        return out.put(record);
    }, steps, 2);
    if (!whole && out.failure().isEmpty())
        return stopped(error);
    out.put(QByteArray(1, char(0x1A)));
    return out.commit(error);
}

namespace {

constexpr qsizetype kXlsxMaxText = 32767;

// libxlsxwriter prints numbers (cells, column widths, page margins) with the
// C library, whose decimal point follows LC_NUMERIC, which a Qt program sets
// from LANG: under ru_RU.UTF-8 a cell would hold "12,5", which no
// spreadsheet reads as a number. The programs keep the C library's numbers
// in C (KeepCNumbers), but the engine does not count on its caller: the
// threads that drive the library (the caller's and the one that packs the
// workbook) use the C form for numbers while they do, and this thread's own
// locale is put back between the calls.
class CNumbers {
public:
    CNumbers()
    {
        const locale_t base = ::duplocale(LC_GLOBAL_LOCALE);
        if (base != locale_t(0)) {
            c_ = ::newlocale(LC_NUMERIC_MASK, "C", base);
            if (c_ == locale_t(0))
                ::freelocale(base);
        }
    }
    ~CNumbers()
    {
        if (c_ != locale_t(0))
            ::freelocale(c_);
    }
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

    // This thread writes numbers the C way while it lives.
    class Use {
    public:
        explicit Use(const CNumbers& n) : old_(n.c_ != locale_t(0) ? ::uselocale(n.c_) : locale_t(0)) {}
        ~Use()
        {
            if (old_ != locale_t(0))
                ::uselocale(old_);
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        locale_t old_;
    };

private:
    locale_t c_ = locale_t(0);
};

// A worksheet's rows, which the library keeps in a temporary file until the
// workbook is closed: a file of ours without a name in the workbook's
// folder, which the library reads and writes through these functions. Ours,
// because the library leaves its own open after a close that failed (on a
// full disk, for as long as the program runs), and so that its writes are
// heard as they fail: the export stops at the first one. A stop while the
// workbook is packed fails the library's reads, which ends the packing.
struct SheetRows {
    int fd = -1;
    FILE* file = nullptr;
    bool closed = false; // by the library, once it has packed the rows
    std::atomic<int> writeError{0};
    std::atomic<int> readError{0};
    const std::atomic<bool>* stop = nullptr;

    static ssize_t write(void* cookie, const char* data, size_t size)
    {
        auto* s = static_cast<SheetRows*>(cookie);
        if (!safefiles::WriteAll(s->fd, data, qsizetype(size))) {
            int expected = 0;
            s->writeError.compare_exchange_strong(expected, errno);
            return 0; // stdio's sign of a failed write
        }
        return ssize_t(size);
    }
    static ssize_t read(void* cookie, char* data, size_t size)
    {
        auto* s = static_cast<SheetRows*>(cookie);
        if (s->stop && s->stop->load())
            return -1;
        for (;;) {
            const ssize_t n = ::read(s->fd, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                int expected = 0;
                s->readError.compare_exchange_strong(expected, errno);
            }
            return n;
        }
    }
    static int seek(void* cookie, off64_t* offset, int whence)
    {
        const off64_t at = ::lseek64(static_cast<SheetRows*>(cookie)->fd, *offset, whence);
        if (at < 0)
            return -1;
        *offset = at;
        return 0;
    }
    static int close(void* cookie)
    {
        auto* s = static_cast<SheetRows*>(cookie);
        s->closed = true;
        return ::close(s->fd);
    }

    // Opens the file in `folder`; false with errno.
    bool open(const QByteArray& folder)
    {
        fd = openUnnamedFile(folder, "rows");
        if (fd < 0)
            return false;
        const cookie_io_functions_t io{&SheetRows::read, &SheetRows::write, &SheetRows::seek, &SheetRows::close};
        file = ::fopencookie(this, "w+", io);
        if (!file) {
            const int e = errno;
            ::close(fd);
            fd = -1;
            errno = e;
            return false;
        }
        return true;
    }
    // Closes the file where the library has not.
    void release()
    {
        if (file && !closed)
            std::fclose(file);
        file = nullptr;
    }
};

// A workbook in the making: its worksheets with their rows' files.
class Workbook {
public:
    Workbook(const QString& target, const QByteArray& folder, const CNumbers& numbers)
        : target_(target), folder_(folder), numbers_(numbers)
    {
    }
    ~Workbook() { drop(); }

    bool open(const QByteArray& file, QString* error)
    {
        lxw_workbook_options options{};
        // each row goes to the worksheet's file as it is written (texts
        // inline rather than in a table of shared strings)
        options.constant_memory = LXW_TRUE;
        options.tmpdir = folder_.data();
        wb_ = workbook_new_opt(file.constData(), &options);
        if (!wb_) {
            *error = QStringLiteral("Не удалось создать книгу Excel");
            return false;
        }
        bold_ = workbook_add_format(wb_);
        format_set_bold(bold_);
        return true;
    }

    // Starts the next worksheet; false with the reason.
    bool addSheet(QString* error)
    {
        const QByteArray name = sheets_.empty() ? QByteArray("Отчёт")
                                                : QStringLiteral("Отчёт (%1)").arg(sheets_.size() + 1).toUtf8();
        lxw_worksheet* ws = workbook_add_worksheet(wb_, name.constData());
        auto rows = std::make_unique<SheetRows>();
        rows->stop = &stop_;
        if (!ws || !rows->open(folder_)) {
            *error = QStringLiteral("Не удалось создать книгу Excel: не удалось создать временный файл рядом с %1: %2")
                         .arg(target_, qt_error_string(errno));
            return false;
        }
        // the rows go to our file instead of the library's (closed here, empty)
        if (ws->optimize_tmpfile)
            std::fclose(ws->optimize_tmpfile);
        ws->optimize_tmpfile = rows->file;
        ws->file = rows->file;
        sheets_.push_back({ws, std::move(rows)});
        return true;
    }

    lxw_worksheet* sheet() const { return sheets_.back().ws; }
    size_t sheets() const { return sheets_.size(); }
    lxw_format* bold() const { return bold_; }
    lxw_format* numberFormat(const QByteArray& pattern, bool isBold)
    {
        lxw_format*& f = numberFormats_[{pattern, isBold}];
        if (!f) {
            f = workbook_add_format(wb_);
            format_set_num_format(f, pattern.constData());
            if (isBold)
                format_set_bold(f);
        }
        return f;
    }
    void setWidths(const std::vector<double>& widths)
    {
        for (const Sheet& s : sheets_)
            for (size_t c = 0; c < widths.size(); ++c)
                worksheet_set_column(s.ws, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr);
    }

    // The first write of the rows that failed (the error number), or 0.
    int rowsLost() const
    {
        for (const Sheet& s : sheets_)
            if (const int e = s.rows->writeError.load())
                return e;
        return 0;
    }
    // Writes out what stdio holds of the current worksheet's rows; the
    // error number of the first write that failed, or 0.
    int flushRows()
    {
        if (!sheets_.empty() && std::fflush(sheets_.back().rows->file) != 0 && rowsLost() == 0)
            return EIO;
        return rowsLost();
    }

    // Packs the workbook into its file: in a thread of its own where there
    // is someone to tell meanwhile (`wait` is called every so often, and its
    // false stops the packing). False with the reason.
    bool close(const std::function<bool()>& wait, bool* stopped, QString* error)
    {
        lxw_error e = LXW_NO_ERROR;
        int closeError = 0;
        auto pack = [&] {
            const CNumbers::Use c(numbers_);
            errno = 0;
            e = workbook_close(wb_);
            closeError = errno;
        };
        if (wait) {
            auto done = std::async(std::launch::async, pack);
            while (done.wait_for(std::chrono::milliseconds(40)) != std::future_status::ready)
                if (!stop_.load() && !wait())
                    stop_.store(true);
            done.get();
        } else {
            pack();
        }
        // the library has freed the workbook and its worksheets
        wb_ = nullptr;
        int readError = 0;
        for (Sheet& s : sheets_) {
            s.ws = nullptr;
            if (!readError)
                readError = s.rows->readError.load();
            s.rows->release();
        }
        *stopped = stop_.load();
        if (*stopped)
            return false;
        if (readError) {
            *error = QStringLiteral("Книга Excel не записана: не удалось прочитать её строки из временного файла рядом с %1: %2")
                         .arg(target_, qt_error_string(readError));
            return false;
        }
        if (e != LXW_NO_ERROR) {
            *error = closeError == ENOSPC || closeError == EDQUOT
                ? writeFailureText(target_, closeError)
                : QStringLiteral("Книга Excel не записана: %1").arg(QString::fromUtf8(lxw_strerror(e)));
            return false;
        }
        return true;
    }

private:
    // Frees a workbook that is not to be written, and its rows' files.
    void drop()
    {
        for (Sheet& s : sheets_) {
            s.rows->release();
            if (s.ws) {
                s.ws->optimize_tmpfile = nullptr;
                s.ws->file = nullptr;
            }
        }
        if (wb_)
            lxw_workbook_free(wb_);
        wb_ = nullptr;
        sheets_.clear();
    }

    struct Sheet {
        lxw_worksheet* ws;
        std::unique_ptr<SheetRows> rows;
    };
    QString target_;
    QByteArray folder_;
    const CNumbers& numbers_;
    lxw_workbook* wb_ = nullptr;
    lxw_format* bold_ = nullptr;
    std::map<std::pair<QByteArray, bool>, lxw_format*> numberFormats_;
    std::vector<Sheet> sheets_;
    std::atomic<bool> stop_{false};
};

} // namespace

bool exportXlsx(const PreparedReport& report, const QString& path, QString* error, const ExportOptions& options)
{
    PageSteps steps(options.progress, qint64(report.pages.size()), 2);
    // packing the workbook takes about as long as writing its rows
    steps.reserveAfter(qint64(report.pages.size()));
    std::vector<double> edges;
    if (!tableColumns(report, &edges, steps, 0))
        return stopped(error);
    // the library writes to a file name of its own, in a folder of ours
    // beside the target; the workbook then takes the target's name
    const ScratchFolder scratch(path);
    if (!scratch.isValid()) {
        *error = scratch.error();
        return false;
    }
    const QByteArray file = scratch.path() + "/out.xlsx";
    const CNumbers numbers;
    Workbook wb(path, scratch.path(), numbers);
    if (!wb.open(file, error) || !wb.addSheet(error))
        return false;
    const size_t columns = std::min<size_t>(edges.size(), 16384);
    // a number or date wider than its column shows as "###": the column takes its width
    std::vector<double> widths(columns);
    for (size_t c = 0; c < columns; ++c) {
        const double next = c + 1 < edges.size() ? edges[c + 1] : edges[c] + 30;
        widths[c] = std::max(2.0, (next - edges[c]) / 2.0);
    }
    const lxw_row_t sheetRows = lxw_row_t(std::clamp(options.sheetRows, 1, kSheetRows));
    lxw_row_t row = 0;
    QString failure;
    const bool whole = forEachRow(report, edges, [&](const TableRow& r) {
        if (wb.rowsLost())
            return false;
        // a worksheet that is full: the rows go on in the next
        if (row == sheetRows) {
            if (!wb.addSheet(&failure))
                return false;
            row = 0;
        }
        const CNumbers::Use cForm(numbers);
        lxw_worksheet* ws = wb.sheet();
        for (size_t c = 0; c < r.texts.size() && c < columns; ++c) {
            const QString& text = r.texts[c];
            if (text.isEmpty())
                continue;
            const bool isBold = r.bold[c];
            const TableCell cell = tableCell(text, r.values[c]);
            if (cell.kind == TableCell::Kind::Text) {
                // a cell holds at most 32 767 characters; the library would
                // leave a longer text out altogether
                QString kept = text;
                if (kept.size() > kXlsxMaxText) {
                    kept.truncate(kXlsxMaxText);
                    if (kept.back().isHighSurrogate())
                        kept.chop(1);
                }
                const QByteArray utf8 = kept.toUtf8();
                worksheet_write_string(ws, row, lxw_col_t(c), utf8.constData(), isBold ? wb.bold() : nullptr);
            } else {
                worksheet_write_number(ws, row, lxw_col_t(c), cell.number, wb.numberFormat(cell.numFormat, isBold));
                widths[c] = std::max(widths[c], text.trimmed().size() + 2.0);
            }
        }
        ++row;
        return true;
    }, steps, 1);
    if (!failure.isEmpty()) {
        *error = failure;
        return false;
    }
    // The library does not look whether the rows reached their file (a
    // full disk, a file size limit): it would make a workbook of the rows
    // that did.
    if (const int lost = wb.flushRows()) {
        *error = writeFailureText(path, lost);
        return false;
    }
    if (!whole)
        return stopped(error);
    wb.setWidths(widths);
    bool stop = false;
    std::function<bool()> wait;
    if (options.progress)
        wait = [&] { return steps.after(QStringLiteral("Сжатие книги Excel…")); };
    if (!wb.close(wait, &stop, error))
        return stop ? stopped(error) : false;
    if (!scratch.moveToTarget("out.xlsx")) {
        *error = QStringLiteral("Не удалось записать файл %1: %2").arg(path, qt_error_string(errno));
        return false;
    }
    return true;
}

bool exportJpeg(const PreparedReport& report, const QString& path, double dpi, QStringList* files, QString* error,
                const ExportOptions& options)
{
    QStringList names = pngPageFiles(path, int(report.pages.size()));
    for (QString& n : names) {
        if (n.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
            n = n.left(n.size() - 4) + QStringLiteral(".jpg");
        else if (n != path && !n.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive))
            n += QStringLiteral(".jpg");
    }
    if (report.pages.size() == 1)
        names = QStringList{path};
    PageSteps steps(options.progress, qint64(report.pages.size()));
    int written = 0;
    // a file a page: what did not end leaves none of them
    auto undo = [&] {
        for (int k = 0; k < written; ++k)
            QFile::remove(names[k]);
        return false;
    };
    for (size_t i = 0; i < report.pages.size(); ++i) {
        const QImage img = renderPage(report.pages[i], dpi);
        QByteArray data;
        QBuffer b(&data);
        b.open(QIODevice::WriteOnly);
        if (!img.save(&b, "JPG", 90)) {
            *error = QStringLiteral("Не удалось сжать страницу %1 в JPEG").arg(i + 1);
            return undo();
        }
        if (!writeAtomically(names[int(i)], data, error))
            return undo();
        ++written;
        if (!steps.page(0, qint64(i))) {
            *error = kExportStopped;
            return undo();
        }
    }
    if (files)
        *files = names;
    return true;
}

bool exportReport(const PreparedReport& report, ExportFormat format, const QString& path, QString* error,
                  QStringList* files, const ExportOptions& options)
{
    switch (format) {
    case ExportFormat::Pdf: return exportPdf(report, path, error, options.progress);
    case ExportFormat::Html: return exportHtml(report, path, error, options);
    case ExportFormat::Xlsx: return exportXlsx(report, path, error, options);
    case ExportFormat::Rtf: return exportRtf(report, path, error, options);
    case ExportFormat::Jpeg: return exportJpeg(report, path, 150, files, error, options);
    case ExportFormat::Dbf: return exportDbf(report, path, error, options);
    case ExportFormat::Text: return exportText(report, path, error, options);
    case ExportFormat::Csv: return exportCsv(report, path, error, options);
    }
    return false;
}

QString askExportPath(QWidget* parent, const QString& caption, const QString& filter, const QString& suffix,
                      const QString& documentName)
{
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setObjectName(QStringLiteral("exportFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(suffix);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!documentName.isEmpty())
        dialog.selectFile(documentName + QLatin1Char('.') + suffix);
    if (ui::execDialog(dialog) != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

bool exportWithProgress(QWidget* parent, const QString& title,
                        const std::function<bool(const WorkProgress&, QString*)>& work)
{
    QString error;
    bool ok = false;
    {
        ProgressWindow window(parent, title);
        ok = work(window.progress(), &error);
    }
    if (!ok && error != kExportStopped) {
        qWarning("report: %s", qPrintable(error));
        ui::showMessage(error, parent ? parent->windowTitle() : QString(), ui::Icon::Error, ui::Ok, ui::NoButton,
                        parent);
    }
    return ok;
}

QToolButton* addExportMenu(QWidget* preview, QToolBar* toolBar, const PreparedReport& report,
                           std::function<bool()> ready, std::function<QString()> documentName)
{
    auto* button = new QToolButton(toolBar);
    button->setObjectName(QStringLiteral("btExport"));
    button->setText(QStringLiteral("Экспорт"));
    button->setToolTip(QStringLiteral("Экспорт отчёта в файл"));
    button->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("mnExport"));
    for (const ExportFormatInfo& f : exportFormats()) {
        QAction* a = menu->addAction(QString::fromUtf8(f.title));
        a->setObjectName(QStringLiteral("actExport_") + QString::fromLatin1(f.suffix));
        QObject::connect(a, &QAction::triggered, preview, [preview, f, &report, ready, documentName] {
            if (ready && !ready())
                return;
            const QString path = askExportPath(preview, QStringLiteral("Экспорт: ") + QString::fromUtf8(f.title),
                                               QString::fromUtf8(f.filter), QString::fromLatin1(f.suffix),
                                               documentName ? documentName() : QString());
            if (path.isEmpty())
                return;
            exportWithProgress(preview, QStringLiteral("Экспорт: ") + QString::fromUtf8(f.title),
                               [&](const WorkProgress& progress, QString* error) {
                                   ExportOptions options;
                                   options.progress = progress;
                                   return exportReport(report, f.format, path, error, nullptr, options);
                               });
        });
    }
    button->setMenu(menu);
    toolBar->addWidget(button);
    return button;
}

} // namespace reportengine
