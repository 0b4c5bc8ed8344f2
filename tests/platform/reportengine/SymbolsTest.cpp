// Check boxes and bar codes in templates: the symbols are drawn on the page
// and read back from it (zbarimg decodes the bar codes of a rendered page),
// texts a code cannot carry stay readable, and the exports that write texts
// show the symbols' values.
#include "Helpers.h"

#include "platform/reportengine/Export.h"
#include "platform/reportengine/ReportXml.h"
#include "platform/reportengine/Symbols.h"

#include <QImage>
#include <QTemporaryDir>

using namespace reportengine;
using namespace rtest;

namespace {

// Turns the UTF-8 literals below, the Cyrillic ones included, into QString values.
QString u(const char* s) { return QString::fromUtf8(s); }

// A report of one memo shown as `view`, its text given by the variable V.
void symbolReport(Report& r, const QString& view, const QString& value, double width = 80, double height = 30)
{
    // The memo's text is the field [V], so the symbol draws whatever setVariable gives V. The
    // height fills both the band and the memo. The args fill %1 (both places) with height, then %2
    // with width, then %3 with view.
    const QString bands = QStringLiteral("<band type=\"ReportTitle\" name=\"T\" height=\"%1\">"
                                         "<memo name=\"S\" left=\"10\" top=\"0\" width=\"%2\" height=\"%1\" view=\"%3\">[V]</memo>"
                                         "</band>")
                              .arg(height)
                              .arg(width)
                              .arg(view);
    load(r, templateXml(page(bands)));
    // V is set after loading and before prepare, which evaluates the memo's text.
    r.setVariable("V", value);
    // A fatal assertion in this void helper returns only from the helper; the calling test goes on
    // with the failure recorded.
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
}

// What zbarimg reads from a PNG: "TYPE:data" lines.
QStringList decoded(const QString& png)
{
    QProcess p;
    // If zbarimg cannot start or runs past 60 s, waitForFinished returns false and the test fails
    // with an empty list instead of blocking.
    p.start("zbarimg", {"--quiet", png});
    if (!p.waitForFinished(60000)) {
        ADD_FAILURE() << "zbarimg did not finish";
        return {};
    }
    // zbarimg prints one line per decoded symbol. SkipEmptyParts drops the trailing newline, so a
    // page with no readable code gives an empty list.
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// One parameter row: the memo's view attribute, the text given to V, and the exact line zbarimg
// must print for it.
struct CodeCase {
    const char* view;
    const char* value;
    const char* read; // as zbarimg reports it
};

} // namespace

class BarcodeReadBack : public ::testing::TestWithParam<CodeCase> {};

TEST_P(BarcodeReadBack, DecodesToTheMemosText)
{
    const CodeCase c = GetParam();
    Report r;
    // QR cases get a 40 mm wide memo and linear codes 90 mm, all 30 mm tall.
    symbolReport(r, c.view, u(c.value), QString(c.view) == "qr" ? 40 : 90, 30);
    QTemporaryDir dir;
    const QString png = dir.filePath("p.png");
    ASSERT_TRUE(r.exportPng(png, 300)) << r.errorText().toStdString();
    // Comparing with a one-element list requires exactly one symbol to decode from the page.
    EXPECT_EQ(decoded(png), QStringList{u(c.read)});
}

// EAN-13 check digit of 460123456789: odd places 4+0+2+4+6+8=24, even places (6+1+3+5+7+9)×3=93,
// total 117, so (10−7)%10 = 3 is appended. For 4006381333931 the same sum is 89, so its final 1 is
// already right. The QR case carries Cyrillic and the № sign and must read back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Codes, BarcodeReadBack,
    ::testing::Values(CodeCase{"code128", "TTN-000123", "CODE-128:TTN-000123"},
                      CodeCase{"code128", "a b~{}|", "CODE-128:a b~{}|"},
                      // twelve digits get their check digit
                      CodeCase{"ean13", "460123456789", "EAN-13:4601234567893"},
                      CodeCase{"ean13", "4006381333931", "EAN-13:4006381333931"},
                      CodeCase{"qr", "Накладная № 15 от 01.02.2026", "QR-Code:Накладная № 15 от 01.02.2026"}));

// A text the code cannot carry is printed as text, never as a wrong code.
TEST(Barcode, UnencodableTextsStayText)
{
    // The first value differs from the valid 4006381333931 only in its last digit. Five digits are
    // too short for EAN-13, and Cyrillic letters are outside what code128 encodes here.
    const struct {
        const char* view;
        const char* value;
    } cases[] = {
        {"ean13", "4006381333932"}, // wrong check digit
        {"ean13", "12345"},
        {"code128", "Весы 1"}, // outside ASCII
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Report r;
        symbolReport(r, c.view, u(c.value));
        QTemporaryDir dir;
        const QString png = dir.filePath("p.png");
        const QString pdf = dir.filePath("p.pdf");
        ASSERT_TRUE(r.exportPng(png, 300));
        ASSERT_TRUE(r.exportPdf(pdf));
        // No symbol may decode from the PNG. The PDF's extracted text, trimmed, must equal the
        // value exactly, so it is drawn as plain text.
        EXPECT_TRUE(decoded(png).isEmpty());
        EXPECT_EQ(run("pdftotext", {pdf, "-"}).trimmed(), u(c.value));
    }
}

// Share of dark pixels in the middle of the object's box.
double darkShare(const PreparedReport& prepared)
{
    // Renders the first page at 150 and turns the object's mm rectangle into pixels at 150/25.4 ≈
    // 5.906 px per mm.
    const QImage img = renderPage(prepared.pages.at(0), 150);
    const QRectF mm = prepared.pages.at(0).find("S").at(0).rect;
    const double px = 150 / 25.4;
    // For the 10 mm checkbox at left 10 mm this gives QRect(59, 0, 59, 59), so x runs from 59 to
    // 117.
    const QRect box(int(mm.left() * px), int(mm.top() * px), int(mm.width() * px), int(mm.height() * px));
    int dark = 0, all = 0;
    // QRect's right() and bottom() are inclusive, so every pixel of the box is counted once. A
    // pixel whose qGray is below 128 counts as dark.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x, ++all)
            dark += qGray(img.pixel(x, y)) < 128;
    // An empty box yields 0 instead of dividing by zero.
    return all ? double(dark) / all : 0;
}

TEST(CheckBox, TickedByItsValue)
{
    Report blank;
    // The value "0" is the baseline: its dark share is only the box's outline, so it must be above
    // zero.
    symbolReport(blank, "checkbox", "0", 10, 10);
    const double empty = darkShare(blank.prepared());
    ASSERT_GT(empty, 0.0); // the box itself
    const struct {
        const char* value;
        bool ticked;
    } cases[] = {{"1", true}, {"True", true}, {"Да", true}, {"15", true},
                 {"0", false}, {"", false}, {"false", false}, {"Нет", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Report r;
        symbolReport(r, "checkbox", u(c.value), 10, 10);
        const double share = darkShare(r.prepared());
        // A ticked box needs at least 30% more dark pixels than the baseline; an unticked one must
        // stay within 5% of it.
        if (c.ticked)
            EXPECT_GT(share, empty * 1.3);
        else
            EXPECT_NEAR(share, empty, empty * 0.05);
    }
}

TEST(Symbols, ViewSurvivesSavingAndUnknownViewsAreRefused)
{
    Report r;
    symbolReport(r, "ean13", "460123456789");
    Report again;
    // Writing the model with writeReport and loading it back must keep the Ean13 view and leave
    // the whole model equal.
    ASSERT_TRUE(again.loadFromData(writeReport(r.model()))) << again.errorText().toStdString();
    EXPECT_EQ(again.findObject("S")->view, MemoView::Ean13);
    EXPECT_EQ(again.model(), r.model());

    Report bad;
    // A view name the engine does not know makes loadFromData fail, and the error text must name
    // that view.
    EXPECT_FALSE(bad.loadFromData(templateXml(page(
        "<band type=\"ReportTitle\" name=\"T\" height=\"10\">"
        "<memo name=\"S\" left=\"0\" top=\"0\" width=\"10\" height=\"10\" view=\"pdf417\">1</memo></band>"))));
    EXPECT_TRUE(bad.errorText().contains("pdf417")) << bad.errorText().toStdString();
}

// CSV and the other text exports write what the symbol stands for.
TEST(Symbols, TextExportsShowTheValues)
{
    // Each data row has a plain memo, a checkbox bound to PAID and an EAN-13 bound to EAN.
    const QString bands =
        "<band type=\"MasterData\" name=\"M\" height=\"12\" dataset=\"D\">"
        "<memo name=\"Num\" left=\"0\" top=\"0\" width=\"40\" height=\"12\">[D.\"NUM\"]</memo>"
        "<memo name=\"Paid\" left=\"40\" top=\"0\" width=\"10\" height=\"10\" view=\"checkbox\">[D.\"PAID\"]</memo>"
        "<memo name=\"Code\" left=\"60\" top=\"0\" width=\"60\" height=\"12\" view=\"ean13\">[D.\"EAN\"]</memo>"
        "</band>";
    Report r;
    load(r, templateXml(page(bands)));
    auto d = std::make_shared<TableDataSource>(QStringList{"NUM", "PAID", "EAN"});
    // PAID is given as the integers 1 and 0.
    d->addRow({"A1", 1, "460123456789"});
    d->addRow({"A2", 0, "4006381333931"});
    r.bindDataSource("D", d);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    QTemporaryDir dir;
    const QString csv = dir.filePath("r.csv");
    QString error;
    ASSERT_TRUE(exportReport(r.prepared(), ExportFormat::Csv, csv, &error)) << error.toStdString();
    // Python's csv module parses the file with ';' as delimiter and utf-8-sig, which strips a
    // leading byte-order mark. Fields are rejoined with '|'.
    const QString out = run("/usr/bin/python3",
                            {"-c",
                             "import csv,sys\n"
                             "for row in csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline=''), delimiter=';'):\n"
                             "    print('|'.join(row))\n",
                             csv});
    // A ticked checkbox writes X and an unticked one writes an empty field. The EAN column holds
    // the completed 4601234567893, the value the bar code carries.
    EXPECT_EQ(out.split('\n', Qt::SkipEmptyParts), (QStringList{"A1|X|4601234567893", "A2||4006381333931"}));
}

namespace {

// The chart memo sits in the summary band after the MasterData band over D. %1 is its text, filled
// by each test.
const QString kChartBands =
    "<band type=\"MasterData\" name=\"M\" height=\"6\" dataset=\"D\">"
    "<memo name=\"Name\" left=\"0\" top=\"0\" width=\"60\" height=\"6\">[D.\"CARGO\"]</memo></band>"
    "<band type=\"ReportSummary\" name=\"S\" height=\"60\">"
    "<memo name=\"C\" left=\"0\" top=\"0\" width=\"180\" height=\"60\" view=\"chart\">%1</memo></band>";

std::shared_ptr<TableDataSource> cargoRows()
{
    // Щебень appears twice (10 and 2.5). Песок has 5 and a null NETTO. Цемент has −3.
    auto d = std::make_shared<TableDataSource>(QStringList{"CARGO", "NETTO"});
    d->addRow({u("Щебень"), 10.0});
    d->addRow({u("Песок"), 5.0});
    d->addRow({u("Щебень"), 2.5});
    d->addRow({u("Песок"), QVariant()}); // no value: left out
    d->addRow({u("Цемент"), -3.0});      // inbound cargo subtracted
    return d;
}

} // namespace

TEST(Chart, SumsItsDataBandsRowsByLabel)
{
    Report r;
    // The chart text is the label field, a space, then the value field with format 0.000.
    load(r, templateXml(page(kChartBands.arg("[D.\"CARGO\"] [D.\"NETTO\"|0.000]"))));
    r.bindDataSource("D", cargoRows());
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    // One chart item is expected. Each line of its text has three tab-separated fields; only the
    // first (label) and the third (value) are checked.
    const QStringList chart = textsOf(r.prepared(), "C");
    ASSERT_EQ(chart.size(), 1);
    QStringList labels, values;
    for (const QString& line : chart[0].split('\n', Qt::SkipEmptyParts)) {
        const QStringList f = line.split('\t');
        ASSERT_EQ(f.size(), 3) << line.toStdString();
        labels << f[0];
        values << f[2];
    }
    // Labels come in order of first appearance. The values are 10+2.5 = 12.5, 5 with the null row
    // left out, and −3 kept as negative. They are written without the 0.000 padding.
    EXPECT_EQ(labels, (QStringList{u("Щебень"), u("Песок"), u("Цемент")}));
    EXPECT_EQ(values, (QStringList{"12.5", "5", "-3"}));

    // drawn with its labels and values, and written as text by the text exports
    QTemporaryDir dir;
    ASSERT_TRUE(r.exportPdf(dir.filePath("c.pdf")));
    const QString pdf = run("pdftotext", {dir.filePath("c.pdf"), "-"});
    for (const QString& label : labels)
        EXPECT_TRUE(pdf.contains(label)) << pdf.toStdString();
    QString error;
    ASSERT_TRUE(exportReport(r.prepared(), ExportFormat::Text, dir.filePath("c.txt"), &error)) << error.toStdString();
    QFile txt(dir.filePath("c.txt"));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(txt.readAll());
    // The text export writes the chart's labels but no tab characters.
    EXPECT_FALSE(text.contains('\t')) << text.toStdString();
    EXPECT_TRUE(text.contains(u("Щебень"))) << text.toStdString();
}

TEST(Chart, WithoutALabelAndAValueOrADataBandIsRefused)
{
    const struct {
        const char* bands;
        const char* message;
    } cases[] = {
        {"<band type=\"MasterData\" name=\"M\" height=\"6\" dataset=\"D\"></band>"
         "<band type=\"ReportSummary\" name=\"S\" height=\"40\">"
         "<memo name=\"C\" left=\"0\" top=\"0\" width=\"100\" height=\"40\" view=\"chart\">[D.\"NETTO\"]</memo></band>",
         "две вставки"},
        {"<band type=\"ReportSummary\" name=\"S\" height=\"40\">"
         "<memo name=\"C\" left=\"0\" top=\"0\" width=\"100\" height=\"40\" view=\"chart\">[D.\"CARGO\"] [D.\"NETTO\"]</memo></band>",
         "бэнд данных"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        Report r;
        load(r, templateXml(page(u(c.bands))));
        r.bindDataSource("D", cargoRows());
        EXPECT_FALSE(r.prepare());
        EXPECT_TRUE(r.errorText().contains(u(c.message))) << r.errorText().toStdString();
    }
}
