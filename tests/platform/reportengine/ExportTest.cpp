// The exports of a prepared report, each read back by an independent
// reader: pdftotext, Python's CSV and HTML parsers, openpyxl for the
// workbook, unrtf for RTF, a short struct reader for DBF, Qt's JPEG decoder.
#include "Helpers.h"

#include "platform/reportengine/Export.h"

#include <QImageReader>
#include <QTextDocumentFragment>
#include <QTemporaryDir>

#include <memory>

using namespace reportengine;
using namespace rtest;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

QString python(const QString& script, const QStringList& args)
{
    // Debian's own Python: the readers come as its packages
    return run("/usr/bin/python3", QStringList{"-c", script} + args);
}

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
    const QString out = python("import csv,sys\n"
                               "for row in csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline=''), delimiter=';'):\n"
                               "    print('|'.join(c for c in row if c))\n",
                               {file("r.csv")});
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines, (QStringList{u("Реестр взвешиваний"), u("Песок строительный|12.500"),
                                  u("ООО \"Карьер\"; склад 2|7.250"), u("Щебень 20-40|30.000"), u("Итого|49.750")}));
}

TEST_F(ExportTest, XlsxHoldsTextsAndNumbersAsNumbers)
{
    ASSERT_TRUE(exportTo(ExportFormat::Xlsx, file("r.xlsx")));
    const QString out = python("import openpyxl,sys\n"
                               "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                               "for row in ws.iter_rows(values_only=True):\n"
                               "    print('|'.join(repr(c) for c in row if c is not None))\n",
                               {file("r.xlsx")});
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << out.toStdString();
    EXPECT_EQ(lines[0], u("'Реестр взвешиваний'"));
    EXPECT_EQ(lines[1], u("'Песок строительный'|12.5"));
    EXPECT_EQ(lines[2], u("'ООО \"Карьер\"; склад 2'|7.25"));
    EXPECT_EQ(lines[4], u("'Итого'|49.75"));
}

TEST_F(ExportTest, DbfRecordsHoldTheRowsInWindows1251)
{
    ASSERT_TRUE(exportTo(ExportFormat::Dbf, file("r.dbf")));
    // dBase III: header length at 8, record length at 10, fields of 32 bytes from 32
    const QString out = python(
        "import struct,sys\n"
        "b = open(sys.argv[1],'rb').read()\n"
        "n, hl, rl = struct.unpack('<IHH', b[4:12])\n"
        "fields = []\n"
        "p = 32\n"
        "while b[p] != 0x0D:\n"
        "    fields.append((b[p:p+11].split(b'\\0')[0].decode(), chr(b[p+11]), b[p+16])); p += 32\n"
        "print(b[0], b[29], n, ','.join(f[0]+f[1] for f in fields))\n"
        "for i in range(n):\n"
        "    r = b[hl+i*rl: hl+(i+1)*rl]; q = 1; cells = []\n"
        "    for f in fields:\n"
        "        cells.append(r[q:q+f[2]].decode('cp1251').strip()); q += f[2]\n"
        "    print('|'.join(c for c in cells if c))\n"
        "print(b[-1])\n",
        {file("r.dbf")});
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7) << out.toStdString();
    EXPECT_EQ(lines[0], "3 201 5 F1C,F2C");
    EXPECT_EQ(lines[2], u("Песок строительный|12.500"));
    EXPECT_EQ(lines[3], u("ООО \"Карьер\"; склад 2|7.250"));
    EXPECT_EQ(lines[6], "26");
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
