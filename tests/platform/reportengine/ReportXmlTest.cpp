// The template file: what it keeps, and what it refuses.
#include "Helpers.h"

#include "platform/reportengine/ReportXml.h"

#include <QPainter>
#include <QTemporaryDir>

using namespace reportengine;

namespace {

// Builds a model that sets most fields away from their defaults, on two pages, so that a field the
// writer or reader drops shows up as an inequality after a round trip.
ReportModel everyFeature()
{
    ReportModel m;
    m.name = QStringLiteral("Реестр");
    // The script holds a newline, so multi-line text must survive the trip.
    m.script = QStringLiteral("//ORDER BY EVENT_NETTO.DT_EVENT\nsecond line");
    m.variables.push_back({QStringLiteral("DirPath"), QStringLiteral("C:\\Фото\\")});
    QueryDef q;
    q.name = QStringLiteral("Q1");
    // The SQL carries a newline and the characters <, & and > inside a literal, which the writer
    // has to escape and the reader has to restore.
    q.sql = QStringLiteral("SELECT * FROM T\nWHERE ID > :ID AND NAME <> '<&>'");
    q.params.push_back({QStringLiteral("ID"), ParamType::Integer, QStringLiteral("[Master.\"ID\"]")});
    // A DateTime parameter with an empty expression, beside one with an expression, checks that an
    // empty value is kept as empty.
    q.params.push_back({QStringLiteral("D"), ParamType::DateTime, QString()});
    m.queries.push_back(q);

    Page p;
    p.name = QStringLiteral("Page1");
    p.orientation = Orientation::Landscape;
    p.marginLeft = 12.5;
    Band b;
    b.type = BandType::GroupHeader;
    b.name = QStringLiteral("GroupHeader1");
    b.height = 7.25;
    b.link = QStringLiteral("MasterData1");
    b.condition = QStringLiteral("[DS.\"CARGO\"]");
    b.startNewPage = true;

    ReportObject memo;
    memo.name = QStringLiteral("Memo1");
    memo.left = 1;
    memo.top = 2.5;
    memo.width = 100;
    memo.height = 5;
    // Leading and trailing spaces, an empty line, double quotes and an ampersand all have to come
    // back unchanged; the later explicit text comparison relies on this.
    memo.text = QStringLiteral("  Итого: <[SUM(DS.\"NETTO\")|0.000 т]> & \"кавычки\"\n\nтретья строка  ");
    // The font size is fractional (12.5), so sizes must be stored without rounding.
    memo.font = {QStringLiteral("Times New Roman"), 12.5, true, true, true, QColor(10, 20, 30)};
    memo.hAlign = HAlign::Justify;
    memo.vAlign = VAlign::Bottom;
    memo.wordWrap = false;
    memo.autoHeight = true;
    memo.padding = 1.5;
    memo.displayFormat = QStringLiteral("0.00");
    // The frame has sides switched on and off, a fractional width, a colour and a dashed style, so
    // each part of the frame is checked separately.
    memo.frame = {true, false, true, true, 0.5, QColor(200, 0, 0), LineStyle::Dash};
    memo.fill = QColor(255, 255, 200);
    b.objects.push_back(memo);

    ReportObject pic;
    pic.kind = ObjectKind::Picture;
    pic.name = QStringLiteral("QRcode");
    pic.width = 30;
    pic.height = 30;
    // A 5×3 white image with one black pixel at (1,1); the round-trip test reads that pixel back,
    // so the embedded image must survive encoding without loss.
    pic.image = QImage(5, 3, QImage::Format_RGB32);
    pic.image.fill(Qt::white);
    pic.image.setPixel(1, 1, qRgb(0, 0, 0));
    pic.smooth = false;
    pic.keepAspect = false;
    b.objects.push_back(pic);

    // Copied from the picture, then its image is cleared and a file expression is set, so a
    // picture that names a file is checked apart from an embedded one.
    ReportObject file = pic;
    file.name = QStringLiteral("Photo");
    file.image = QImage();
    file.file = QStringLiteral("[DirPath][Tara.\"AUTO_NUMBER\"].jpg");
    file.stretch = false;
    file.center = false;
    b.objects.push_back(file);

    ReportObject line;
    line.kind = ObjectKind::Line;
    line.name = QStringLiteral("Line1");
    line.width = 190;
    // A line object uses only the frame's width and style; here both differ from the defaults.
    line.frame.width = 0.3;
    line.frame.style = LineStyle::Dot;
    b.objects.push_back(line);

    ReportObject rect;
    rect.kind = ObjectKind::Rect;
    rect.name = QStringLiteral("Rect1");
    rect.width = 20;
    rect.height = 10;
    rect.frame = {true, true, true, true, 0.2, QColor(Qt::black), LineStyle::Solid};
    // The fill has alpha 128, so the alpha channel must be stored as well as the colour.
    rect.fill = QColor(0, 0, 255, 128);
    b.objects.push_back(rect);
    p.bands.push_back(b);

    Band data;
    data.name = QStringLiteral("MasterData1");
    data.dataset = QStringLiteral("DS");
    data.rows = 3;
    p.bands.push_back(data);
    m.pages.push_back(p);
    // A second page with its own paper size checks that pages after the first are written and read
    // too.
    Page p2;
    p2.name = QStringLiteral("Page2");
    p2.paperWidth = 148;
    p2.paperHeight = 210;
    m.pages.push_back(p2);
    return m;
}

} // namespace

// Equality of models after reading, and byte equality when the read model is written again,
// together show that the writer's output is stable for the same model.
TEST(ReportXml, KeepsEveryFeatureThroughSaveAndLoad)
{
    const ReportModel m = everyFeature();
    const QByteArray first = writeReport(m);
    ReportModel back;
    QString error;
    ASSERT_TRUE(readReport(first, &back, &error)) << error.toStdString();
    EXPECT_TRUE(back == m);
    EXPECT_EQ(writeReport(back), first);
    EXPECT_EQ(back.pages[0].bands[0].objects[0].text, m.pages[0].bands[0].objects[0].text);
    EXPECT_EQ(back.pages[0].bands[0].objects[1].image.pixel(1, 1), qRgb(0, 0, 0));
}

// Saves twice to the same path with a changed name and loads the result. The directory then has to
// hold only the template itself, with no temporary or backup file left beside it.
TEST(ReportXml, FileIsAtomicallyReplacedAndReadsBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Талон.frc");
    ReportModel m = everyFeature();
    QString error;
    ASSERT_TRUE(saveReportFile(path, m, &error)) << error.toStdString();
    m.name = QStringLiteral("second");
    ASSERT_TRUE(saveReportFile(path, m, &error)) << error.toStdString();
    ReportModel back;
    ASSERT_TRUE(loadReportFile(path, &back, &error)) << error.toStdString();
    EXPECT_EQ(back.name, "second");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Талон.frc"});
}

// A CRLF pair and a lone CR each turn into one LF: "//a\r\nb\rc" reads as "//a\nb\nc".
TEST(ReportXml, LineBreaksOfAnyKindBecomeOne)
{
    ReportModel m;
    QString error;
    ASSERT_TRUE(readReport(rtest::templateXml({}, "<script>//a\r\nb\rc</script>"), &m, &error));
    EXPECT_EQ(m.script, "//a\nb\nc");
}

// Each input must make readReport return false and also fill in a non-empty error, naming the case
// in any failure.
TEST(ReportXml, RefusesWhatIsNotOurTemplate)
{
    struct Case {
        const char* what;
        QByteArray data;
    };
    // The cases run from not-XML-at-all, through XML of another kind or a refused format or
    // version, to a well-formed template with a bad element, attribute, number, band type, picture
    // data or text content.
    const Case cases[] = {
        {"empty file", ""},
        {"binary", QByteArray("\x00\x01\x02FRF\xff\xfe", 9)},
        {"a FastReport file",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><TfrxReport Version=\"4.9\"><TfrxReportPage/></TfrxReport>"},
        {"another format", "<report format=\"other\" version=\"1\"/>"},
        {"no format", "<report version=\"1\"/>"},
        {"a newer version", "<report format=\"wbreport\" version=\"2\"/>"},
        {"broken XML", "<report format=\"wbreport\" version=\"1\"><page name=\"P\">"},
        {"unknown element", "<report format=\"wbreport\" version=\"1\"><chart/></report>"},
        {"unknown attribute",
         "<report format=\"wbreport\" version=\"1\"><page name=\"P\" colour=\"red\"/></report>"},
        {"not a number",
         "<report format=\"wbreport\" version=\"1\"><page name=\"P\" width=\"wide\"/></report>"},
        {"unknown band type",
         "<report format=\"wbreport\" version=\"1\"><page name=\"P\"><band type=\"Chart\" name=\"B\"/></page></report>"},
        {"damaged picture",
         "<report format=\"wbreport\" version=\"1\"><page name=\"P\"><band type=\"ReportTitle\" name=\"B\">"
         "<picture name=\"X\" left=\"0\" top=\"0\" width=\"1\" height=\"1\">!!notbase64!!</picture>"
         "</band></page></report>"},
        {"text inside a line",
         "<report format=\"wbreport\" version=\"1\"><page name=\"P\"><band type=\"ReportTitle\" name=\"B\">"
         "<line name=\"L\" left=\"0\" top=\"0\" width=\"1\" height=\"0\">x</line></band></page></report>"},
    };
    for (const Case& c : cases) {
        ReportModel m;
        QString error;
        EXPECT_FALSE(readReport(c.data, &m, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

// A file in another format fails to load, leaves the report unloaded with an error text, and
// leaves the model equal to the blank model.
TEST(ReportXml, ReportRemembersAFailedLoadAndStartsBlank)
{
    QTemporaryDir dir;
    const QString foreign = dir.filePath("TTN.fr3");
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?><TfrxReport Version=\"4.9\"/>");
    }
    Report r;
    // Before any load, setting the text of a memo that does not exist returns false.
    ASSERT_TRUE(r.setMemoText("missing", "x") == false);
    EXPECT_FALSE(r.loadFromFile(foreign));
    EXPECT_FALSE(r.isLoaded());
    EXPECT_FALSE(r.errorText().isEmpty());
    EXPECT_TRUE(r.model() == ReportModel::blank());

    // a template that does not exist yet is no broken file: it may be created
    EXPECT_FALSE(r.loadFromFile(dir.filePath("new.frc")));
    // Loading a path that does not exist returns false, yet the report counts as loaded.
    EXPECT_TRUE(r.isLoaded());
}
