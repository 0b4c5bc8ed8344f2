// The exports of a prepared report, each read back by an independent
// reader: pdftotext, Python's CSV and HTML parsers, openpyxl for the
// workbook, unrtf for RTF, dbfread for DBF, Qt's JPEG decoder.
#include "Helpers.h"

#include "platform/reportengine/Export.h"

#include <QDir>
#include <QImageReader>
#include <QProcess>
#include <QTextDocumentFragment>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace reportengine;
using namespace rtest;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// A DBF file as dbfread reads it (the code page from the file's header):
// its fields as name, type, width and decimals, then each record's values
// (Python's repr) joined by "|".
const char* const kDbfRecords = "import dbfread,sys\n"
                                "t = dbfread.DBF(sys.argv[1])\n"
                                "print(' '.join('%s:%s:%d:%d' % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))\n"
                                "for r in t:\n"
                                "    print('|'.join(repr(v) for v in r.values()))\n";

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString bands =
            "<band type=\"ReportTitle\" name=\"T\" height=\"10\">"
            "<memo name=\"Title\" left=\"0\" top=\"0\" width=\"190\" height=\"8\" bold=\"1\" halign=\"center\">Реестр взвешиваний</memo></band>"
            "<band type=\"MasterData\" name=\"M\" height=\"6\" dataset=\"D\">"
            "<memo name=\"Name\" left=\"0\" top=\"0\" width=\"80\" height=\"6\" frame=\"ltrb\">[D.\"NAME\"]</memo>"
            "<memo name=\"Netto\" left=\"80\" top=\"0\" width=\"40\" height=\"6\" frame=\"ltrb\" halign=\"right\">[D.\"NETTO\"|0.000]</memo>"
            "</band>"
            "<band type=\"ReportSummary\" name=\"S\" height=\"6\">"
            "<memo name=\"TotalLabel\" left=\"0\" top=\"0\" width=\"80\" height=\"6\" bold=\"1\">Итого</memo>"
            "<memo name=\"Total\" left=\"80\" top=\"0\" width=\"40\" height=\"6\" bold=\"1\" halign=\"right\">[SUM(D.\"NETTO\")|0.000]</memo>"
            "</band>";
        load(report_, templateXml(page(bands)));
        auto d = std::make_shared<TableDataSource>(QStringList{"NAME", "NETTO"});
        d->addRow({u("Песок строительный"), 12.5});
        d->addRow({u("ООО \"Карьер\"; склад 2"), 7.25});
        d->addRow({u("Щебень 20-40"), 30.0});
        report_.bindDataSource("D", d);
        ASSERT_TRUE(report_.prepare()) << report_.errorText().toStdString();
    }
    QString file(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    bool exportTo(ExportFormat f, const QString& path, QStringList* files = nullptr)
    {
        QString error;
        const bool ok = exportReport(report_.prepared(), f, path, &error, files);
        EXPECT_TRUE(ok) << error.toStdString();
        return ok;
    }

    QTemporaryDir dir_;
    Report report_;
};

const QStringList kExpected = {u("Песок строительный"), u("ООО \"Карьер\"; склад 2"), u("Щебень 20-40")};

} // namespace

TEST_F(ExportTest, CsvRowsParseBackWithSemicolons)
{
    ASSERT_TRUE(exportTo(ExportFormat::Csv, file("r.csv")));
    const QString out = python(kCsvRows, {file("r.csv")});
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines, (QStringList{u("Реестр взвешиваний"), u("Песок строительный|12.500"),
                                  u("ООО \"Карьер\"; склад 2|7.250"), u("Щебень 20-40|30.000"), u("Итого|49.750")}));
}

// The C library's locale ru_RU.UTF-8, as a Russian site has it generated,
// made once into a folder of this process (LOCPATH) and set for the whole
// program while it lives, as Qt sets the one of LANG.
class RussianCLocale {
public:
    RussianCLocale()
    {
        static QTemporaryDir dir;
        static const bool made = [] {
            QProcess p;
            p.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("ru_RU"), QStringLiteral("-f"), QStringLiteral("UTF-8"),
                     dir.filePath(QStringLiteral("ru_RU.UTF-8"))});
            return p.waitForFinished(120000) && p.exitCode() == 0;
        }();
        if (!made)
            return;
        qputenv("LOCPATH", QFile::encodeName(dir.path()));
        previous_ = std::setlocale(LC_ALL, nullptr);
        set_ = std::setlocale(LC_ALL, "ru_RU.UTF-8") != nullptr;
        // what the fault needs: printf writing a decimal comma
        char buf[16];
        std::snprintf(buf, sizeof buf, "%.1f", 1.5);
        commaWritten_ = set_ && std::strcmp(buf, "1,5") == 0;
    }
    ~RussianCLocale()
    {
        if (set_)
            std::setlocale(LC_ALL, previous_.c_str());
        qunsetenv("LOCPATH");
    }
    // Set, and printf writes "1,5".
    bool isSet() const { return commaWritten_; }

private:
    std::string previous_;
    bool set_ = false;
    bool commaWritten_ = false;
};

TEST_F(ExportTest, XlsxHoldsTextsAndNumbersAsNumbers)
{
    // under the C library's Russian locale, too: its decimal comma must not
    // reach the sheet
    for (const bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "ru_RU.UTF-8" : "C");
        std::optional<RussianCLocale> locale;
        if (russian) {
            locale.emplace();
            ASSERT_TRUE(locale->isSet()) << "localedef could not make ru_RU.UTF-8 (package locales)";
        }
        const QString path = file(russian ? "ru.xlsx" : "c.xlsx");
        ASSERT_TRUE(exportTo(ExportFormat::Xlsx, path));
        locale.reset();
        const QString out = python("import openpyxl,sys\n"
                                   "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                   "for row in ws.iter_rows(values_only=True):\n"
                                   "    print('|'.join(repr(c) for c in row if c is not None))\n",
                                   {path});
        const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 5) << out.toStdString();
        EXPECT_EQ(lines[0], u("'Реестр взвешиваний'"));
        EXPECT_EQ(lines[1], u("'Песок строительный'|12.5"));
        EXPECT_EQ(lines[2], u("'ООО \"Карьер\"; склад 2'|7.25"));
        EXPECT_EQ(lines[4], u("'Итого'|49.75"));
    }
}

TEST_F(ExportTest, DbfRecordsHoldTheRowsInWindows1251)
{
    ASSERT_TRUE(exportTo(ExportFormat::Dbf, file("r.dbf")));
    QFile f(file("r.dbf"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray b = f.readAll();
    EXPECT_EQ(b.front(), 0x03); // dBase III
    EXPECT_EQ(uchar(b[29]), 0xC9); // Windows-1251
    EXPECT_EQ(b.back(), 0x1A);
    EXPECT_EQ(python(kDbfRecords, {file("r.dbf")}).trimmed().toStdString(),
              u("F1:C:21:0 F2:N:6:3\n"
                "'Реестр взвешиваний'|None\n"
                "'Песок строительный'|12.5\n"
                "'ООО \"Карьер\"; склад 2'|7.25\n"
                "'Щебень 20-40'|30.0\n"
                "'Итого'|49.75")
                  .toStdString());
}

TEST_F(ExportTest, HtmlTextReadsBackInOrder)
{
    ASSERT_TRUE(exportTo(ExportFormat::Html, file("r.html")));
    const QString out = python("import html.parser,sys\n"
                               "class P(html.parser.HTMLParser):\n"
                               "    def handle_data(self, d):\n"
                               "        if d.strip() and self.lasttag == 'span': print(d.strip())\n"
                               "P().feed(open(sys.argv[1], encoding='utf-8').read())\n",
                               {file("r.html")});
    EXPECT_EQ(out.split('\n', Qt::SkipEmptyParts),
              (QStringList{u("Реестр взвешиваний"), u("Песок строительный"), "12.500", u("ООО \"Карьер\"; склад 2"),
                           "7.250", u("Щебень 20-40"), "30.000", u("Итого"), "49.750"}));
}

TEST_F(ExportTest, RtfTextReadsBackThroughUnrtf)
{
    ASSERT_TRUE(exportTo(ExportFormat::Rtf, file("r.rtf")));
    // unrtf's HTML output carries the Cyrillic letters as character references
    const QString text = QTextDocumentFragment::fromHtml(run("unrtf", {"--html", file("r.rtf")})).toPlainText().simplified();
    for (const QString& t : kExpected + QStringList{u("Реестр взвешиваний"), "49.750"})
        EXPECT_TRUE(text.contains(t)) << t.toStdString() << "\n" << text.toStdString();
}

TEST_F(ExportTest, PdfAndPlainTextKeepTheLines)
{
    ASSERT_TRUE(exportTo(ExportFormat::Pdf, file("r.pdf")));
    ASSERT_TRUE(exportTo(ExportFormat::Text, file("r.txt")));
    const QString pdf = pdfText(file("r.pdf"));
    QFile f(file("r.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[1].simplified(), u("Песок строительный 12.500"));
    EXPECT_EQ(lines[1].indexOf("12.500"), lines[4].indexOf("49.750")) << "the columns line up";
    for (const QString& t : kExpected)
        EXPECT_TRUE(pdf.contains(t)) << t.toStdString();
}

TEST_F(ExportTest, JpegPagesDecodeAtTheirSize)
{
    QStringList files;
    ASSERT_TRUE(exportTo(ExportFormat::Jpeg, file("r.jpg"), &files));
    ASSERT_EQ(files, QStringList{file("r.jpg")});
    QImageReader reader(file("r.jpg"));
    EXPECT_EQ(reader.format(), "jpeg");
    const QImage img = reader.read();
    ASSERT_FALSE(img.isNull());
    EXPECT_NEAR(img.width(), 210 / 25.4 * 150, 2);
    EXPECT_NEAR(img.height(), 297 / 25.4 * 150, 2);
    // the title's ink is near the top
    int dark = 0;
    for (int y = int(10 / 25.4 * 150); y < int(18 / 25.4 * 150); ++y)
        for (int x = 0; x < img.width(); ++x)
            dark += qGray(img.pixel(x, y)) < 100;
    EXPECT_GT(dark, 50);
}

TEST_F(ExportTest, AFailedExportLeavesNoFile)
{
    QString error;
    const QString path = file("missing/r.csv");
    for (const auto& f : exportFormats()) {
        SCOPED_TRACE(f.title);
        EXPECT_FALSE(exportReport(report_.prepared(), f.format, path, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFile::exists(path));
    }
}

namespace {

// Sets the default locale for a scope (the tests run under C otherwise).
class LocaleScope {
public:
    explicit LocaleScope(const QLocale& l) { QLocale::setDefault(l); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};

// A register whose memos show one value each, and two that show more.
void prepareRegister(Report& r)
{
    const QString bands = R"(
<band type="ReportTitle" name="T" height="6">
 <memo name="Ahead" left="0" top="0" width="40" height="6">[SUM(D."NETTO", M)|#,##0.00 руб]</memo>
</band>
<band type="MasterData" name="M" height="6" dataset="D">
 <memo name="Netto" left="0" top="0" width="40" height="6">[D."NETTO"|0.000 т]</memo>
 <memo name="When" left="40" top="0" width="40" height="6">[D."WHEN"]</memo>
 <memo name="Day" left="80" top="0" width="30" height="6">[D."DAY"|dd.mm.yyyy]</memo>
 <memo name="Dir" left="110" top="0" width="30" height="6">[D."DIR"]</memo>
 <memo name="Plate" left="140" top="0" width="40" height="6">[D."PLATE"]</memo>
</band>
<band type="ReportSummary" name="S" height="6">
 <memo name="Total" left="0" top="0" width="40" height="6">[SUM(D."NETTO")|0.000 т]</memo>
 <memo name="Count" left="40" top="0" width="40" height="6">Итого: [COUNT()]</memo>
</band>)";
    rtest::load(r, templateXml(page(bands)));
    auto d = std::make_shared<TableDataSource>(QStringList{"DIR", "NETTO", "WHEN", "DAY", "PLATE"});
    d->setFieldFormat("WHEN", "dd.mm.yyyy hh:nn");
    // the direction shows as a word, as the grids show it
    d->addRow({0, 12.5, QDateTime(QDate(2024, 3, 5), QTime(7, 9)), QDate(2024, 3, 1), u("А123ВС")}, {u("Ввоз")});
    d->addRow({1, 1234.25, QDateTime(QDate(2024, 3, 5), QTime(18, 40)), QDate(2024, 3, 2), u("В002ВВ")},
              {u("Вывоз")});
    r.bindDataSource("D", d);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
}

} // namespace

// What a memo shows alone reaches the table exports as what it is: a
// number without the unit of its pattern, a date as a date; a text that
// shows something else stays text. The workbook and the DBF file are the
// same in any locale.
TEST(ExportValues, NumbersAndDatesBecomeTypedCellsWithoutTheirUnits)
{
    const QStringList xlsx = {
        u("1246.75 @ #,##0.00\" руб\""),
        u("12.5 @ 0.000\" т\"|datetime.datetime(2024, 3, 5, 7, 9) @ dd.mm.yyyy hh:mm|"
          "datetime.datetime(2024, 3, 1, 0, 0) @ dd.mm.yyyy|'Ввоз'|'А123ВС'"),
        u("1234.25 @ 0.000\" т\"|datetime.datetime(2024, 3, 5, 18, 40) @ dd.mm.yyyy hh:mm|"
          "datetime.datetime(2024, 3, 2, 0, 0) @ dd.mm.yyyy|'Вывоз'|'В002ВВ'"),
        u("1246.75 @ 0.000\" т\"|'Итого: 2'"),
    };
    // the total's text under the times goes beside them
    const QStringList dbf = {
        "F1:N:8:3 F2:D:8:0 F2_TIME:C:5:0 F2_TEXT:C:8:0 F3:D:8:0 F4:C:5:0 F5:C:6:0",
        "1246.75|None|''|''|None|''|''",
        u("12.5|datetime.date(2024, 3, 5)|'07:09'|''|datetime.date(2024, 3, 1)|'Ввоз'|'А123ВС'"),
        u("1234.25|datetime.date(2024, 3, 5)|'18:40'|''|datetime.date(2024, 3, 2)|'Вывоз'|'В002ВВ'"),
        u("1246.75|None|''|'Итого: 2'|None|''|''"),
    };
    const struct {
        const char* locale;
        QStringList csv;
    } cases[] = {
        {"C",
         {"1246.75", u("12.500|05.03.2024 07:09|01.03.2024|Ввоз|А123ВС"),
          u("1234.250|05.03.2024 18:40|02.03.2024|Вывоз|В002ВВ"), u("1246.750|Итого: 2")}},
        {"ru_RU",
         {"1246,75", u("12,500|05.03.2024 07:09|01.03.2024|Ввоз|А123ВС"),
          u("1234,250|05.03.2024 18:40|02.03.2024|Вывоз|В002ВВ"), u("1246,750|Итого: 2")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        LocaleScope locale{QLocale(QString::fromLatin1(c.locale))};
        Report r;
        prepareRegister(r);
        if (QLocale().decimalPoint() == QLatin1String(",")) {
            // what the preview shows: the unit and the grouping in the text
            EXPECT_EQ(rtest::textsOf(r.prepared(), "Total"), QStringList{u("1246,750 т")});
            EXPECT_EQ(rtest::textsOf(r.prepared(), "Ahead"), QStringList{"1" + QLocale().groupSeparator() + u("246,75 руб")});
        }
        QTemporaryDir dir;
        QString error;
        for (const auto& [format, name] : {std::pair{ExportFormat::Xlsx, "r.xlsx"}, {ExportFormat::Csv, "r.csv"},
                                           {ExportFormat::Dbf, "r.dbf"}})
            ASSERT_TRUE(exportReport(r.prepared(), format, dir.filePath(name), &error)) << error.toStdString();
        EXPECT_EQ(python(kXlsxCells, {dir.filePath("r.xlsx")}).trimmed().toStdString(), xlsx.join('\n').toStdString());
        EXPECT_EQ(python(kCsvRows, {dir.filePath("r.csv")}).trimmed().toStdString(), c.csv.join('\n').toStdString());
        EXPECT_EQ(python(kDbfRecords, {dir.filePath("r.dbf")}).trimmed().toStdString(), dbf.join('\n').toStdString());
    }
}

// A DBF column is a number field where it shows mostly numbers, with the
// most decimals its memos show, a date field where it shows mostly dates,
// and a date field with a text field of the times beside it where they
// show times too; its few texts (a heading) go to a text field beside it.
// Empty cells are blank; numbers beside dates, or texts as many as the
// values, make it text.
TEST(ExportValues, DbfFieldsAreNumbersAndDatesWhereTheirColumnsShowNothingElse)
{
    const QString bands = R"(
<band type="ReportTitle" name="T" height="6">
 <memo name="NettoTitle" left="0" top="0" width="30" height="6">Нетто, т</memo>
 <memo name="WhenTitle" left="75" top="0" width="35" height="6">Взвешено</memo>
</band>
<band type="MasterData" name="M" height="6" dataset="D">
 <memo name="Netto" left="0" top="0" width="30" height="6">[D."NETTO"|0.000 т]</memo>
 <memo name="Price" left="30" top="0" width="30" height="6">[D."PRICE"|#,##0.00]</memo>
 <memo name="Axles" left="60" top="0" width="15" height="6">[D."AXLES"]</memo>
 <memo name="When" left="75" top="0" width="35" height="6">[D."WHEN"]</memo>
 <memo name="Clock" left="110" top="0" width="20" height="6">[D."WHEN"|hh:nn]</memo>
 <memo name="Seal" left="130" top="0" width="30" height="6">[D."SEAL"]</memo>
</band>
<band type="ReportSummary" name="S" height="6">
 <memo name="Total" left="0" top="0" width="30" height="6">[SUM(D."NETTO")|0.000 т]</memo>
 <memo name="Count" left="60" top="0" width="15" height="6">[COUNT()]</memo>
 <memo name="Last" left="75" top="0" width="35" height="6">[MAX(D."WHEN")|dd.mm.yyyy]</memo>
</band>)";
    const QStringList expected = {
        "F1:N:6:3 F1_TEXT:C:8:0 F2:N:10:2 F3:N:1:0 F4:D:8:0 F4_TIME:C:5:0 F4_TEXT:C:8:0 F5:C:5:0 F6:C:3:0",
        u("None|'Нетто, т'|None|None|None|''|'Взвешено'|''|''"),
        "12.5|''|1234.5|3|datetime.date(2023, 12, 10)|'13:08'|''|'13:08'|'5'",
        u("-0.25|''|None|4|datetime.date(2024, 3, 5)|'07:09'|''|'07:09'|'нет'"),
        "None|''|1000000.0|None|None|''|''|''|''",
        "12.25|''|None|3|datetime.date(2024, 3, 5)|''|''|''|''",
    };
    for (const char* name : {"C", "ru_RU"}) {
        SCOPED_TRACE(name);
        LocaleScope locale{QLocale(QString::fromLatin1(name))};
        Report r;
        rtest::load(r, templateXml(page(bands)));
        auto d = std::make_shared<TableDataSource>(QStringList{"NETTO", "PRICE", "AXLES", "WHEN", "SEAL"});
        d->setFieldFormat("WHEN", "dd.mm.yyyy hh:nn");
        d->addRow({12.5, 1234.5, 3, QDateTime(QDate(2023, 12, 10), QTime(13, 8)), 5});
        d->addRow({-0.25, QVariant(), 4, QDateTime(QDate(2024, 3, 5), QTime(7, 9)), u("нет")});
        d->addRow({QVariant(), 1000000.0, QVariant(), QVariant(), QVariant()});
        r.bindDataSource("D", d);
        ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
        QTemporaryDir dir;
        QString error;
        ASSERT_TRUE(exportReport(r.prepared(), ExportFormat::Dbf, dir.filePath("r.dbf"), &error)) << error.toStdString();
        EXPECT_EQ(python(kDbfRecords, {dir.filePath("r.dbf")}).trimmed().toStdString(),
                  expected.join('\n').toStdString());
    }
}

// A text is a number only where it shows that number: the unit around it
// is kept apart, and anything else is text.
TEST(ExportValues, ATextIsANumberOrADateOnlyWhereItShowsThatValue)
{
    auto number = [](double v) { return CellValue{CellValue::Kind::Number, v}; };
    const CellValue none;
    const CellValue day = CellValue::of(QVariant(QDate(2024, 3, 5)));
    using K = TableCell::Kind;
    const struct {
        const char* locale;
        QString text;
        CellValue value;
        K kind;
        double number; // a number's value, a date's serial
        const char* numFormat;
        QString plain;
    } cases[] = {
        {"C", "64.600 т", number(64.6), K::Number, 64.6, "0.000\" т\"", "64.600"},
        {"ru_RU", u("64,600 т"), number(64.6), K::Number, 64.6, "0.000\" т\"", "64,600"},
        {"ru_RU", u("1\u00A0234,50 руб."), number(1234.5), K::Number, 1234.5, "#,##0.00\" руб.\"", "1234,50"},
        {"C", "-7", number(-7), K::Number, -7, "0", "-7"},
        {"C", "12.35", number(12.345), K::Number, 12.345, "0.00", "12.35"},
        {"C", "A\"B 5", number(5), K::Number, 5, "\"A\"\\\"\"B \"0", "5"},
        {"C", u("Ввоз"), number(0), K::Text, 0, "", u("Ввоз")},
        {"C", "12.3", number(12.5), K::Text, 0, "", "12.3"},
        {"C", "1,234.5", none, K::Number, 1234.5, "#,##0.0", "1234.5"},
        {"C", "12 34", none, K::Text, 0, "", "12 34"},
        {"C", "5 т", none, K::Text, 0, "", "5 т"},
        {"C", "05.03.2024", none, K::Text, 0, "", "05.03.2024"},
        {"C", "05.03.2024", day, K::Date, day.number, "dd.mm.yyyy", "05.03.2024"},
        {"C", u("5 марта 2024"), day, K::Text, 0, "", u("5 марта 2024")},
        {"C", "05.03.2024 00:00", day, K::Date, day.number, "dd.mm.yyyy hh:mm", "05.03.2024 00:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((QString::fromLatin1(c.locale) + " " + c.text).toStdString());
        LocaleScope locale{QLocale(QString::fromLatin1(c.locale))};
        const TableCell cell = tableCell(c.text, c.value);
        EXPECT_EQ(int(cell.kind), int(c.kind));
        EXPECT_EQ(cell.numFormat, QByteArray(c.numFormat));
        EXPECT_EQ(cell.plain, c.plain);
        EXPECT_EQ(cell.number, c.number);
    }
}

// The table exports write their rows as the pages are read back, but take
// their columns and fields from all the pages: a column that only the last
// page shows is a column of every row, and a number shown there with more
// decimals widens its field, also with all pages in the temporary file.
TEST(ExportValues, ColumnsAndFieldsComeFromAllPagesAlsoTheLast)
{
    const QString bands = R"(
<band type="MasterData" name="M" height="6" dataset="D">
 <memo name="Name" left="0" top="0" width="40" height="6">[D."NAME"]</memo>
 <memo name="Netto" left="40" top="0" width="30" height="6">[D."NETTO"]</memo>
 <memo name="Note" left="70" top="0" width="40" height="6" visible-if="D.&quot;NOTE&quot; &lt;&gt; ''">[D."NOTE"]</memo>
</band>)";
    Report r;
    rtest::load(r, templateXml(page(bands)));
    auto d = std::make_shared<TableDataSource>(QStringList{"NAME", "NETTO", "NOTE"});
    const int rows = 150; // four pages
    for (int i = 1; i < rows; ++i)
        d->addRow({u("строка %1").arg(i), i + 0.5, QString()});
    d->addRow({u("последняя"), 1234.5678, u("примечание")});
    r.bindDataSource("D", d);
    Limits limits;
    limits.pagesInMemory = 0;
    r.setLimits(limits);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    ASSERT_EQ(r.prepared().pages.size(), 4u);
    ASSERT_EQ(r.prepared().pages.bytesInMemory(), 0u);
    QTemporaryDir dir;
    QString error;
    for (const auto& [format, name] : {std::pair{ExportFormat::Xlsx, "r.xlsx"}, {ExportFormat::Csv, "r.csv"},
                                       {ExportFormat::Dbf, "r.dbf"}})
        ASSERT_TRUE(exportReport(r.prepared(), format, dir.filePath(name), &error)) << error.toStdString();

    QFile csv(dir.filePath("r.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(csv.readAll().mid(3)).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), rows);
    EXPECT_EQ(lines.first(), u("строка 1;1.5;"));
    EXPECT_EQ(lines.last(), u("последняя;1234.5678;примечание"));

    const QStringList dbf = python(kDbfRecords, {dir.filePath("r.dbf")}).trimmed().split('\n');
    ASSERT_EQ(dbf.size(), rows + 1);
    EXPECT_EQ(dbf[0], "F1:C:10:0 F2:N:9:4 F3:C:10:0");
    EXPECT_EQ(dbf[1], u("'строка 1'|1.5|''"));
    EXPECT_EQ(dbf.last(), u("'последняя'|1234.5678|'примечание'"));

    const QStringList xlsx = python(kXlsxCells, {dir.filePath("r.xlsx")}).trimmed().split('\n');
    ASSERT_EQ(xlsx.size(), rows);
    EXPECT_EQ(xlsx.first(), u("'строка 1'|1.5 @ 0.0"));
    EXPECT_EQ(xlsx.last(), u("'последняя'|1234.5678 @ 0.0000|'примечание'"));
}

// A workbook cell holds at most 32 767 characters: a longer text keeps its
// beginning there rather than leaving the cell empty.
TEST(ExportValues, AWorkbookCellKeepsTheStartOfATextTooLongForIt)
{
    const QString bands = R"(
<band type="MasterData" name="M" height="6" dataset="D">
 <memo name="Note" left="0" top="0" width="100" height="6" wordwrap="0">[D."NOTE"]</memo>
</band>)";
    Report r;
    rtest::load(r, templateXml(page(bands)));
    auto d = std::make_shared<TableDataSource>(QStringList{"NOTE"});
    // a character outside the basic plane on the cut: not split in halves
    const QString note = QString(32766, u'я') + QString::fromUtf8("\xF0\x9F\x9A\x9A") + QString(7000, u'ж');
    d->addRow({note});
    r.bindDataSource("D", d);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(exportReport(r.prepared(), ExportFormat::Xlsx, dir.filePath("r.xlsx"), &error)) << error.toStdString();
    const QString out = python("import openpyxl,sys\n"
                               "v = openpyxl.load_workbook(sys.argv[1]).active['A1'].value\n"
                               "print(len(v), v.count('\\u044f'), v.count('\\u0436'))\n",
                               {dir.filePath("r.xlsx")});
    EXPECT_EQ(out.trimmed().toStdString(), "32766 32766 0");
}

namespace {

// A workbook as openpyxl reads it: each sheet's name and page margins, its
// columns' widths, then its rows as kXlsxCells prints them.
const char* const kXlsxSheets =
    "import openpyxl,sys\n"
    "for ws in openpyxl.load_workbook(sys.argv[1]).worksheets:\n"
    "    m = ws.page_margins\n"
    "    print('#', ws.title, m.left, m.right, m.top, m.bottom)\n"
    "    print('widths', ' '.join('%s=%s' % (k, d.width) for k, d in sorted(ws.column_dimensions.items())))\n"
    "    for row in ws.iter_rows():\n"
    "        print('|'.join(repr(c.value) + ('' if c.number_format == 'General' else ' @ ' + c.number_format)\n"
    "                       for c in row if c.value is not None))\n";

} // namespace

// A site runs the programs under LANG=ru_RU.UTF-8, whose C library writes
// "12,5": the workbook's numbers, dates, column widths and page margins are
// written as the format asks all the same, and read back as under C.
TEST(ExportValues, AWorkbookIsTheSameUnderTheRussianLocaleAsUnderC)
{
    QString underC;
    for (const bool russian : {false, true}) {
        SCOPED_TRACE(russian ? "ru_RU.UTF-8" : "C");
        // the C library's locale and Qt's, as LANG=ru_RU.UTF-8 gives them
        std::optional<RussianCLocale> cLibrary;
        std::optional<LocaleScope> qt;
        if (russian) {
            cLibrary.emplace();
            ASSERT_TRUE(cLibrary->isSet()) << "localedef could not make ru_RU.UTF-8 (package locales)";
            qt.emplace(QLocale(QStringLiteral("ru_RU")));
        }
        Report r;
        prepareRegister(r);
        QTemporaryDir dir;
        QString error;
        ASSERT_TRUE(exportReport(r.prepared(), ExportFormat::Xlsx, dir.filePath("r.xlsx"), &error))
            << error.toStdString();
        const QString read = python(kXlsxSheets, {dir.filePath("r.xlsx")}).trimmed();
        const QStringList lines = read.split('\n');
        ASSERT_GE(lines.size(), 4) << read.toStdString();
        EXPECT_EQ(lines[0], u("# Отчёт 0.7 0.7 0.75 0.75"));
        EXPECT_EQ(lines[2], u("1246.75 @ #,##0.00\" руб\""));
        EXPECT_EQ(lines[3], u("12.5 @ 0.000\" т\"|datetime.datetime(2024, 3, 5, 7, 9) @ dd.mm.yyyy hh:mm|"
                              "datetime.datetime(2024, 3, 1, 0, 0) @ dd.mm.yyyy|'Ввоз'|'А123ВС'"));
        if (underC.isEmpty())
            underC = read;
        else
            EXPECT_EQ(read.toStdString(), underC.toStdString());
    }
}

// What does not fit one worksheet goes on to the next, each with the
// columns' widths; read one after another, the worksheets hold every row.
TEST_F(ExportTest, RowsPastAWorksheetGoOnInTheNext)
{
    const QString whole = python(kXlsxCells, {[&] {
                                     exportTo(ExportFormat::Xlsx, file("whole.xlsx"));
                                     return file("whole.xlsx");
                                 }()})
                              .trimmed();
    ExportOptions options;
    options.sheetRows = 2;
    QString error;
    ASSERT_TRUE(exportReport(report_.prepared(), ExportFormat::Xlsx, file("split.xlsx"), &error, nullptr, options))
        << error.toStdString();
    const QStringList read = python(kXlsxSheets, {file("split.xlsx")}).trimmed().split('\n');
    QStringList titles, rows, widths;
    for (const QString& line : read) {
        if (line.startsWith("# "))
            titles << line.section(' ', 1, -5);
        else if (line.startsWith("widths"))
            widths << line;
        else
            rows << line;
    }
    EXPECT_EQ(titles, (QStringList{u("Отчёт"), u("Отчёт (2)"), u("Отчёт (3)")}));
    EXPECT_EQ(rows.join('\n').toStdString(), whole.toStdString());
    ASSERT_EQ(widths.size(), 3);
    EXPECT_EQ(widths[1], widths[0]);
    EXPECT_EQ(widths[2], widths[0]);
}

namespace {

// Three pages of rows with a total, for the exports' progress.
void prepareThreePages(Report& r)
{
    const QString bands = R"(
<band type="MasterData" name="M" height="5" dataset="D">
 <memo name="Name" left="0" top="0" width="60" height="5">[D."NAME"]</memo>
 <memo name="Netto" left="60" top="0" width="30" height="5">[D."NETTO"|0.000]</memo>
</band>
<band type="ReportSummary" name="S" height="5">
 <memo name="Total" left="60" top="0" width="30" height="5">[SUM(D."NETTO")|0.000]</memo>
</band>)";
    rtest::load(r, templateXml(page(bands)));
    auto d = std::make_shared<TableDataSource>(QStringList{"NAME", "NETTO"});
    for (int i = 1; i <= 130; ++i)
        d->addRow({u("строка %1").arg(i), i / 4.0});
    r.bindDataSource("D", d);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    ASSERT_EQ(r.prepared().pages.size(), 3u);
}

} // namespace

// Every export tells each page it has done, the last pass as "Страница n из
// N", and stops when told to, at the start or at its last page: a stopped
// export says so and leaves nothing in the folder, neither the file nor its
// temporary ones.
TEST(ExportProgress, EveryExportTellsItsPagesAndStopsWhenToldLeavingNothing)
{
    Report r;
    prepareThreePages(r);
    for (const ExportFormatInfo& f : exportFormats()) {
        SCOPED_TRACE(f.suffix);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.") + f.suffix);
        std::vector<WorkStep> steps;
        ExportOptions options;
        options.progress = [&](const WorkStep& s) {
            steps.push_back(s);
            return true;
        };
        QString error;
        ASSERT_TRUE(exportReport(r.prepared(), f.format, path, &error, nullptr, options)) << error.toStdString();
        ASSERT_GE(steps.size(), 3u);
        qint64 done = 0;
        QStringList last;
        size_t pageSteps = 0; // a workbook's packing may be heard after its pages
        for (const WorkStep& s : steps) {
            EXPECT_GE(s.done, done);
            EXPECT_LE(s.done, s.total);
            done = s.done;
            if (s.text.startsWith(u("Страница")))
                last << s.text;
            if (s.text.contains(u("траница")))
                ++pageSteps;
        }
        EXPECT_EQ(last, (QStringList{u("Страница 1 из 3"), u("Страница 2 из 3"), u("Страница 3 из 3")}));

        for (const size_t stopAt : {size_t(0), pageSteps - 1}) {
            SCOPED_TRACE(stopAt);
            QTemporaryDir empty;
            size_t heard = 0;
            options.progress = [&](const WorkStep&) { return heard++ < stopAt; };
            const QString target = empty.filePath(QStringLiteral("r.") + f.suffix);
            EXPECT_FALSE(exportReport(r.prepared(), f.format, target, &error, nullptr, options));
            EXPECT_EQ(error, kExportStopped);
            EXPECT_EQ(heard, stopAt + 1);
            EXPECT_EQ(QDir(empty.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        }
    }
}

namespace {

// An export in a child process that stands still at the step `at` chooses
// until it is killed, as a user's export does when the program is killed
// there or hangs. `setup` runs in the child first (false: no export). The
// child must not paint (see runInChild).
class HeldExport {
public:
    HeldExport(const PreparedReport& report, ExportFormat format, const QString& path,
               const std::function<bool(const WorkStep&)>& at, const std::function<bool()>& setup)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            char said = 'n';
            if (setup()) {
                ExportOptions options;
                options.progress = [&](const WorkStep& s) {
                    if (!at(s))
                        return true;
                    const char held = 'h';
                    (void)!::write(fds[1], &held, 1);
                    for (;;)
                        ::pause();
                };
                QString error;
                exportReport(report, format, path, &error, nullptr, options);
                said = 'e'; // it ended without standing still
            }
            (void)!::write(fds[1], &said, 1);
            _exit(0);
        }
        ::close(fds[1]);
        while (::read(fds[0], &state_, 1) < 0 && errno == EINTR) {
        }
        ::close(fds[0]);
    }
    ~HeldExport() { kill(); }
    HeldExport(const HeldExport&) = delete;
    HeldExport& operator=(const HeldExport&) = delete;

    bool held() const { return state_ == 'h'; }
    bool skipped() const { return state_ == 'n'; }
    void kill()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    char state_ = 0;
};

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// An export killed midway leaves nothing that the next export into the
// folder does not clear: the folder then holds only the good file. (PDF and
// JPEG paint, which a forked child may not; they write as the others do.)
TEST(ExportKilled, TheFolderHoldsOnlyTheGoodFileAfterTheNextExport)
{
    Report r;
    prepareThreePages(r);
    const std::vector<ExportFormat> streamed = {ExportFormat::Csv,  ExportFormat::Dbf,  ExportFormat::Xlsx,
                                                ExportFormat::Text, ExportFormat::Html, ExportFormat::Rtf};
    const auto midway = [](const WorkStep& s) { return s.text == u("Страница 2 из 3"); };
    for (const ExportFormatInfo& f : exportFormats()) {
        if (std::find(streamed.begin(), streamed.end(), f.format) == streamed.end())
            continue;
        SCOPED_TRACE(f.suffix);
        QTemporaryDir dir;
        const QString name = QStringLiteral("r.") + f.suffix;
        const QString path = dir.filePath(name);
        {
            HeldExport held(r.prepared(), f.format, path, midway, [] { return true; });
            ASSERT_TRUE(held.held());
        } // killed
        QString error;
        ASSERT_TRUE(exportReport(r.prepared(), f.format, path, &error)) << error.toStdString();
        EXPECT_EQ(entriesOf(dir.path()), QStringList(name));
    }
}

// A workbook's export that is killed midway leaves a folder of its own beside
// the file; the next export into that folder removes it, so that the folder
// holds only the good workbook. What is not a leftover of this computer's
// exports stays: the folder of an export still running, another computer's
// (a shared folder), another user's; a link in a leftover's place goes
// without what it points at being touched.
TEST(ExportKilled, TheNextExportClearsWhatAKilledOneLeftAndNothingElse)
{
    Report r;
    prepareThreePages(r);
    const auto midway = [](const WorkStep& s) { return s.text == u("Страница 2 из 3"); };
    QTemporaryDir outside;
    ASSERT_TRUE(QDir(outside.path()).mkpath("kept"));
    QFile keptFile(outside.filePath("kept/file"));
    ASSERT_TRUE(keptFile.open(QIODevice::WriteOnly));
    keptFile.close();
    const bool root = ::geteuid() == 0;

    struct Case {
        const char* what;
        bool killed;
        bool stays;
        std::function<bool()> setup;                        // in the child, before it exports
        std::function<bool(const QString&)> changeLeftover; // false: not here (skipped)
    };
    const auto nothing = [] { return true; };
    const auto asLeft = [](const QString&) { return true; };
    const std::vector<Case> cases = {
        {"killed with parts of the workbook in it", true, false, nothing,
         [](const QString& left) {
             QFile part(left + "/out.xlsx");
             return QDir(left).mkpath("sub/deeper") && part.open(QIODevice::WriteOnly) && part.write("PK") == 2;
         }},
        {"still running", false, true, nothing, asLeft},
        {"another computer's, in a shared folder", true, true,
         [] {
             const char name[] = "another-computer";
             return ::unshare(CLONE_NEWUTS) == 0 && ::sethostname(name, sizeof name - 1) == 0;
         },
         asLeft},
        {"another user's", true, true, nothing,
         [root](const QString& left) {
             return root && ::lchown(QFile::encodeName(left).constData(), 4242, 4242) == 0;
         }},
        {"a link in its place", true, false, nothing,
         [&](const QString& left) {
             return QDir(left).removeRecursively() && QFile::link(outside.filePath("kept"), left);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("r.xlsx");
        HeldExport held(r.prepared(), ExportFormat::Xlsx, path, midway, c.setup);
        if (held.skipped()) {
            std::printf("[ SKIPPED  ] %s: no namespace of its own here\n", c.what);
            continue;
        }
        ASSERT_TRUE(held.held());
        if (c.killed)
            held.kill();
        const QStringList left = entriesOf(dir.path());
        ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
        ASSERT_TRUE(left[0].startsWith(".xlsx-")) << left[0].toStdString();
        if (!c.changeLeftover(dir.filePath(left[0]))) {
            std::printf("[ SKIPPED  ] %s: takes root\n", c.what);
            continue;
        }

        QString error;
        ASSERT_TRUE(exportReport(r.prepared(), ExportFormat::Xlsx, path, &error)) << error.toStdString();
        const QStringList expected = c.stays ? QStringList{left[0], "r.xlsx"} : QStringList{"r.xlsx"};
        EXPECT_EQ(entriesOf(dir.path()), expected);
        const QString cells = python(kXlsxCells, {path});
        EXPECT_TRUE(cells.startsWith(u("'строка 1'|0.25"))) << cells.toStdString();
        EXPECT_TRUE(QFile::exists(outside.filePath("kept/file")));

        if (!c.killed) {
            // once it is killed, the next export clears its folder too
            held.kill();
            ASSERT_TRUE(exportReport(r.prepared(), ExportFormat::Xlsx, path, &error)) << error.toStdString();
            EXPECT_EQ(entriesOf(dir.path()), QStringList("r.xlsx"));
        }
    }
}
