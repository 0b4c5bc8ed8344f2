// Preparing pages from templates and datasets: inserts, totals, page breaks,
// details, groups, filled objects.
#include "Helpers.h"

#include <QImage>
#include <QTemporaryDir>

using namespace reportengine;
using rtest::page;
using rtest::templateXml;
using rtest::texts;
using rtest::textsOf;

namespace {

// Builds a two-column source whose QTY runs 1..count and whose CARGO is the same text on every
// row, so the sum of QTY is count·(count+1)/2; for example, 30 rows give 465. A count of 0 gives a
// source with no rows.
std::shared_ptr<TableDataSource> numbers(int count)
{
    // Values in each addRow follow this column order: QTY first, then CARGO.
    auto ds = std::make_shared<TableDataSource>(QStringList{"QTY", "CARGO"});
    for (int i = 1; i <= count; ++i)
        ds->addRow({i, QStringLiteral("Груз")});
    return ds;
}

// A detail that shows the rows of the master's current ID, as a program's
// detail query does.
class DetailSource : public TableDataSource {
public:
    // Keeps the master and the full list of (master ID, text) pairs; the table itself has no rows
    // until reopen fills it.
    DetailSource(std::shared_ptr<DataSource> master, std::vector<std::pair<int, QString>> rows)
        : TableDataSource({"MASTER_ID", "TEXT"}), master_(std::move(master)), all_(std::move(rows))
    {
    }
    // Counts calls to reopen; the detail test expects one call per master row, including a master
    // row that has no details.
    int reopened = 0;
    // Rebuilds the table for the master's current row and always returns true, so it never reports
    // a failure.
    bool reopen(QString*) override
    {
        ++reopened;
        // Drops the previous master row's details so they do not pile up from one reopen to the
        // next.
        clear();
        // Reads column 0 of the master at its current row, so the engine must move the master
        // before reopening. With the master on ID 1 this keeps "a" and "b", on ID 2 nothing, and
        // on ID 3 "c".
        const int id = master_->value(master_->currentRow(), 0).toInt();
        for (const auto& [m, t] : all_)
            if (m == id)
                addRow({m, t});
        return true;
    }

private:
    std::shared_ptr<DataSource> master_;
    std::vector<std::pair<int, QString>> all_;
};

} // namespace

// Checks how inserts are filled and that inserted text is never parsed again. NAME of the current
// row holds bracketed text that must come out literally, and a format works on the raw value while
// a plain insert shows the row's display text. Variables come from the program, from the template
// or from the resolver, and names match in any letter case.
TEST(Prepare, InsertsTakeFieldsVariablesAndFormatsAndAreNeverReparsed)
{
    Report r;
    rtest::load(r, templateXml(page(R"(
<band type="ReportTitle" name="Title" height="20">
 <memo name="M1" left="0" top="0" width="190" height="5">[DS."NAME"] / [ds.qty|0.0] / [DS.QTY] / [dirpath] / [Default] / [Resolved]</memo>
</band>)"),
                               R"(<variable name="Default">по умолчанию</variable>)"));
    auto ds = std::make_shared<TableDataSource>(QStringList{"NAME", "QTY"});
    ds->addRow({QStringLiteral("Первый"), 1.5});
    // This row carries two value lists; as the expected text shows, formats use the first list
    // (2.25 → "2.3" with 0.0) and a plain insert shows the second ("2.25 кг").
    ds->addRow({QStringLiteral("[Page#] [DS.\"QTY\"]"), 2.25}, {QStringLiteral("[Page#] [DS.\"QTY\"]"), "2.25 кг"});
    ds->setCurrentRow(1); // the grid's row: what objects outside data bands read
    r.bindDataSource("DS", ds);
    // Set in capitals but used in the template as [dirpath], so variable lookup ignores letter
    // case.
    r.setVariable("DIRPATH", "/фото/");
    QStringList asked;
    // Records every name it is asked about and answers only "resolved" in any case; nullopt leaves
    // the name to other sources or to failure.
    r.setVariableResolver([&](const QString& name) -> std::optional<QVariant> {
        asked << name;
        if (name.compare("resolved", Qt::CaseInsensitive) == 0)
            return QVariant("ответ");
        return std::nullopt;
    });
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    ASSERT_EQ(r.prepared().pages.size(), 1u);
    // Traced: the literal "[Page#] [DS.\"QTY\"]" from NAME, 2.25 formatted as 2.3, the display
    // text "2.25 кг", "/фото/" from the program, the template's default, and the resolver's
    // "ответ".
    EXPECT_EQ(textsOf(r.prepared(), "M1"),
              QStringList{"[Page#] [DS.\"QTY\"] / 2.3 / 2.25 кг / /фото/ / по умолчанию / ответ"});
    // The resolver receives the name as spelt in the template.
    EXPECT_TRUE(asked.contains("Resolved"));
    EXPECT_FALSE(asked.contains("dirpath")); // set by the program: the resolver is not asked
}

TEST(Prepare, TotalsSpanPageBreaksAndPagesRepeatTheirHeadersAndFooters)
{
    // usable height 277 mm: title 20 and header 10 leave 23 rows of 10 mm on
    // page 1 (from 40 to 270), the page footer taking the last 10 mm; page 2
    // holds the other 7 rows after its header.
    Report r;
    rtest::load(r, templateXml(page(R"(
<band type="ReportTitle" name="Title" height="20"><memo name="T" left="0" top="0" width="190" height="10">Реестр</memo></band>
<band type="PageHeader" name="PH" height="10"><memo name="Head" left="0" top="0" width="190" height="10">№ / Кол-во</memo></band>
<band type="MasterData" name="MasterData1" height="10" dataset="DS"><memo name="Row" left="0" top="0" width="190" height="10">[Line#]: [DS."QTY"]</memo></band>
<band type="Footer" name="F" height="10" link="MasterData1"><memo name="Total" left="0" top="0" width="190" height="10">[SUM(DS."QTY")] / [COUNT(MasterData1)]</memo></band>
<band type="ReportSummary" name="S" height="10"><memo name="Sum" left="0" top="0" width="190" height="10">[SUM(DS.QTY, MasterData1)|0.00]</memo></band>
<band type="PageFooter" name="PF" height="10"><memo name="PageNo" left="0" top="0" width="190" height="10">Стр. [Page#] из [TotalPages#]: [SUM(DS."QTY")]</memo></band>)")));
    // Thirty rows: page 1 sums 1..23 and page 2 sums 24..30.
    r.bindDataSource("DS", numbers(30));
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    const PreparedReport& p = r.prepared();
    ASSERT_EQ(p.pages.size(), 2u);
    EXPECT_EQ(p.pages[0].find("Row").size(), 23u);
    EXPECT_EQ(p.pages[1].find("Row").size(), 7u);
    // Page 1 puts the title and page header above the first row.
    EXPECT_DOUBLE_EQ(p.pages[0].find("Row").front().rect.top(), 40.0);
    // Page 2 has no title, so its first row follows the page header directly.
    EXPECT_DOUBLE_EQ(p.pages[1].find("Row").front().rect.top(), 20.0);
    // Line# keeps counting across the page break, so the 24th row shows 24.
    EXPECT_EQ(p.pages[1].find("Row").front().text, "24: 24");
    EXPECT_EQ(textsOf(p, "Head"), (QStringList{"№ / Кол-во", "№ / Кол-во"}));
    EXPECT_EQ(textsOf(p, "T").size(), 1);
    // 1..23 = 276, 24..30 = 189, 1..30 = 465
    EXPECT_EQ(textsOf(p, "PageNo"), (QStringList{"Стр. 1 из 2: 276", "Стр. 2 из 2: 189"}));
    // The page footer sits below the rows at the foot of the usable height.
    EXPECT_DOUBLE_EQ(p.pages[0].find("PageNo").front().rect.top(), 277.0);
    // The Footer's SUM with no band named covers all 30 rows (465), and COUNT of the band is 30.
    EXPECT_EQ(textsOf(p, "Total"), QStringList{"465 / 30"});
    // The summary names its band explicitly and formats with 0.00.
    EXPECT_EQ(textsOf(p, "Sum"), QStringList{"465.00"});
}

// Checks that a detail is reopened for each master row and shows only that row's details. A detail
// footer appears only where there were details. The master ends on the row it started on.
TEST(Prepare, DetailRowsFollowEachMasterRowAndSourcesReturnToTheirRow)
{
    Report r;
    rtest::load(r, templateXml(page(R"(
<band type="ReportTitle" name="Title" height="5"><memo name="Current" left="0" top="0" width="50" height="5">Текущая: [M."ID"]</memo></band>
<band type="MasterData" name="MasterData1" height="5" dataset="M"><memo name="Row" left="0" top="0" width="50" height="5">M[M."ID"]</memo></band>
<band type="DetailData" name="DetailData1" height="5" dataset="D" link="MasterData1"><memo name="Detail" left="10" top="0" width="50" height="5">D[D."TEXT"]</memo></band>
<band type="Footer" name="DF" height="5" link="DetailData1"><memo name="Count" left="10" top="0" width="50" height="5">n=[COUNT(DetailData1)]</memo></band>)")));
    auto master = std::make_shared<TableDataSource>(QStringList{"ID"});
    for (int id : {1, 2, 3})
        master->addRow({id});
    master->setCurrentRow(1);
    auto detail = std::make_shared<DetailSource>(master, std::vector<std::pair<int, QString>>{
                                                             {1, "a"}, {1, "b"}, {3, "c"}});
    r.bindDataSource("M", master);
    r.bindDataSource("D", detail);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    // Traced: the title shows ID 2; M1 is followed by Da, Db and n=2; M2 has no details and so no
    // footer; M3 is followed by Dc and n=1.
    EXPECT_EQ(texts(r.prepared().pages[0]),
              (QStringList{"Текущая: 2", "M1", "Da", "Db", "n=2", "M2", "M3", "Dc", "n=1"}));
    // The master has three rows, so reopen runs three times, including for ID 2, which has no
    // details.
    EXPECT_EQ(detail->reopened, 3);
    EXPECT_EQ(master->currentRow(), 1);
}

// Checks that a group header opens whenever its condition value changes from one row to the next,
// and that its footer closes the group with that group's total.
TEST(Prepare, GroupsOpenAndCloseWhenTheirConditionChanges)
{
    Report r;
    rtest::load(r, templateXml(page(R"(
<band type="GroupHeader" name="GH" height="5" link="MasterData1" condition="[DS.&quot;CARGO&quot;]"><memo name="H" left="0" top="0" width="50" height="5">== [DS."CARGO"]</memo></band>
<band type="MasterData" name="MasterData1" height="5" dataset="DS"><memo name="Row" left="0" top="0" width="50" height="5">[DS.QTY]</memo></band>
<band type="GroupFooter" name="GF" height="5" link="GH"><memo name="F" left="0" top="0" width="50" height="5">итого [DS."CARGO"]: [SUM(DS."QTY")]</memo></band>)")));
    auto ds = std::make_shared<TableDataSource>(QStringList{"QTY", "CARGO"});
    ds->addRow({1, QStringLiteral("Щебень")});
    ds->addRow({2, QStringLiteral("Щебень")});
    ds->addRow({3, QStringLiteral("Песок")});
    ds->addRow({4, QStringLiteral("Щебень")});
    r.bindDataSource("DS", ds);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    // Traced: rows 1 and 2 form "Щебень" (sum 3), row 3 forms "Песок" (3), and row 4 starts a new
    // "Щебень" group (4) instead of joining the first, because only adjacent rows are compared.
    EXPECT_EQ(texts(r.prepared().pages[0]),
              (QStringList{"== Щебень", "1", "2", "итого Щебень: 3", "== Песок", "3", "итого Песок: 3", "== Щебень",
                           "4", "итого Щебень: 4"}));
}

TEST(Prepare, ProgramFillsNamedObjectsAndSkipsMissingOnes)
{
    Report r;
    rtest::load(r, templateXml(page(R"(
<band type="ReportTitle" name="Title" height="40">
 <memo name="Memo_NettoKg1" left="0" top="0" width="190" height="10">( сумма прописью
[DS."NAME"]</memo>
 <memo name="Empty" left="0" top="10" width="190" height="5"/>
 <picture name="QRcode" left="0" top="15" width="20" height="20" smooth="0"/>
</band>)")));
    auto ds = std::make_shared<TableDataSource>(QStringList{"NAME"});
    ds->addRow({QStringLiteral("Иванов")});
    ds->setCurrentRow(0);
    r.bindDataSource("DS", ds);
    // A 21×21 one-bit image, filled, standing in as the QR picture.
    QImage qr(21, 21, QImage::Format_Mono);
    qr.fill(1);

    // The name matches in any letter case. Only the first line is replaced: the memo's second line
    // still holds its insert, which is filled at prepare time, giving "…кг.\nИванов".
    EXPECT_TRUE(r.setMemoFirstLine("memo_nettokg1", "( двенадцать тысяч кг."));
    // A memo with no text still accepts a first line.
    EXPECT_TRUE(r.setMemoFirstLine("Empty", "строка"));
    // An unknown object name gives false and changes nothing.
    EXPECT_FALSE(r.setMemoFirstLine("Memo_NettoKg2", "x"));
    // setMemoText on a picture and setPicture on a memo both return false: the object's kind must
    // match the setter.
    EXPECT_FALSE(r.setMemoText("QRcode", "x"));
    EXPECT_FALSE(r.setPicture("Memo_NettoKg1", qr));
    EXPECT_TRUE(r.setPicture("QRcode", qr));
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    EXPECT_EQ(textsOf(r.prepared(), "Memo_NettoKg1"), QStringList{"( двенадцать тысяч кг.\nИванов"});
    EXPECT_EQ(textsOf(r.prepared(), "Empty"), QStringList{"строка"});
    const auto pics = r.prepared().pages[0].find("QRcode");
    ASSERT_EQ(pics.size(), 1u);
    EXPECT_EQ(pics[0].image.size(), QSize(21, 21));
    // The template's smooth="0" is carried into the prepared picture.
    EXPECT_FALSE(pics[0].smooth);
}

// Checks that each kind of missing or broken reference makes prepare fail and that the error text
// names the culprit.
TEST(Prepare, FailsWithTheNameOfWhatIsMissing)
{
    struct Case {
        const char* bands;
        const char* mentions;
    };
    // In order: an unbound dataset in an insert, an unknown field of a bound dataset, an unknown
    // variable, a data band on an unbound dataset, an aggregate outside any data band (named by
    // its memo), and a three-part insert (also named by its memo).
    const Case cases[] = {
        {R"(<band type="ReportTitle" name="T" height="5"><memo name="M" left="0" top="0" width="9" height="5">[NOPE."X"]</memo></band>)", "NOPE"},
        {R"(<band type="ReportTitle" name="T" height="5"><memo name="M" left="0" top="0" width="9" height="5">[DS."NOFIELD"]</memo></band>)", "NOFIELD"},
        {R"(<band type="ReportTitle" name="T" height="5"><memo name="M" left="0" top="0" width="9" height="5">[Nobody]</memo></band>)", "Nobody"},
        {R"(<band type="MasterData" name="MD" height="5" dataset="Absent"/>)", "Absent"},
        {R"(<band type="ReportTitle" name="T" height="5"><memo name="Lonely" left="0" top="0" width="9" height="5">[SUM(DS.QTY)]</memo></band>)", "Lonely"},
        {R"(<band type="ReportTitle" name="T" height="5"><memo name="Broken" left="0" top="0" width="9" height="5">[a.b.c]</memo></band>)", "Broken"},
    };
    for (const Case& c : cases) {
        Report r;
        rtest::load(r, templateXml(page(QString::fromUtf8(c.bands))));
        // DS is bound in every case, so each case fails only through its own missing piece.
        r.bindDataSource("DS", numbers(2));
        EXPECT_FALSE(r.prepare()) << c.bands;
        EXPECT_TRUE(r.errorText().contains(c.mentions)) << r.errorText().toStdString();
    }
}

// Checks that a memo with autoheight grows with its text and stretches its band, that the other
// cells of the row follow, and that the next row is pushed down.
TEST(Prepare, GrowingMemoStretchesItsBandAndPushesTheNext)
{
    Report r;
    rtest::load(r, templateXml(page(R"(
<band type="MasterData" name="MD" height="5" dataset="DS">
 <memo name="Long" left="0" top="0" width="30" height="5" autoheight="1">[DS."TEXT"]</memo>
 <memo name="Fixed" left="40" top="0" width="30" height="5">[DS."TEXT"]</memo>
</band>)")));
    auto ds = std::make_shared<TableDataSource>(QStringList{"TEXT"});
    ds->addRow({QStringLiteral("Грузоотправитель: общество с ограниченной ответственностью «Карьер»")});
    ds->addRow({QStringLiteral("коротко")});
    r.bindDataSource("DS", ds);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    const auto longs = r.prepared().pages[0].find("Long");
    const auto fixed = r.prepared().pages[0].find("Fixed");
    ASSERT_EQ(longs.size(), 2u);
    // The long text cannot fit a 30 mm width in one or two 5 mm lines, so the memo grows past 10
    // mm.
    EXPECT_GT(longs[0].rect.height(), 10.0);
    // a cell of the same row takes the row's height with it
    EXPECT_EQ(fixed[0].rect, QRectF(50, longs[0].rect.top(), 30, longs[0].rect.height()));
    // The second row starts exactly where the stretched first row ends.
    EXPECT_DOUBLE_EQ(longs[1].rect.top(), longs[0].rect.bottom());
    // The stretch does not carry over: the short second row is back to the template's 5 mm, and so
    // is its fixed cell.
    EXPECT_DOUBLE_EQ(longs[1].rect.height(), 5.0);
    EXPECT_DOUBLE_EQ(fixed[1].rect.height(), 5.0);
}

// Checks that a picture's file path is built from inserts row by row, and that a missing file
// leaves an empty image instead of failing prepare.
TEST(Prepare, PicturesComeFromPathsBuiltOfInsertsAndMissingFilesLeaveThemEmpty)
{
    QTemporaryDir dir;
    QImage photo(40, 30, QImage::Format_RGB32);
    photo.fill(Qt::green);
    // Only 17.jpg exists; row 18 will point at a file that is not there.
    ASSERT_TRUE(photo.save(dir.filePath("17.jpg")));
    Report r;
    rtest::load(r, templateXml(page(R"(
<band type="MasterData" name="MD" height="30" dataset="Tara">
 <picture name="Photo" left="0" top="0" width="40" height="30" file="[DirPath][Tara.&quot;AUTO_NUMBER&quot;].jpg"/>
</band>)")));
    auto ds = std::make_shared<TableDataSource>(QStringList{"AUTO_NUMBER"});
    ds->addRow({17});
    ds->addRow({18});
    r.bindDataSource("Tara", ds);
    // DirPath ends with "/", so "[DirPath][Tara.\"AUTO_NUMBER\"].jpg" becomes <dir>/17.jpg and
    // then <dir>/18.jpg.
    r.setVariableResolver([&](const QString& name) -> std::optional<QVariant> {
        if (name.compare("DirPath", Qt::CaseInsensitive) == 0)
            return QVariant(dir.path() + "/");
        return std::nullopt;
    });
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    const auto pics = r.prepared().pages[0].find("Photo");
    ASSERT_EQ(pics.size(), 2u);
    EXPECT_EQ(pics[0].image.size(), QSize(40, 30));
    // Row 18's file is missing, so its picture is null while prepare still succeeds.
    EXPECT_TRUE(pics[1].image.isNull());
}

// Checks that two template pages are laid out one after the other. new-page puts each data row on
// its own page, and the second template page keeps its own landscape paper.
TEST(Prepare, PagesOfATemplateFollowOneAnotherWithTheirOwnPaper)
{
    Report r;
    rtest::load(r, templateXml(
                       page(R"(<band type="MasterData" name="MD" height="5" dataset="DS" new-page="1"><memo name="Row" left="0" top="0" width="50" height="5">[DS.QTY] [Page#]/[TotalPages#]</memo></band>)")
                       + R"(<page name="Last" width="210" height="297" orientation="landscape"><band type="ReportTitle" name="T2" height="5"><memo name="End" left="0" top="0" width="50" height="5">[Page#]</memo></band></page>)"));
    r.bindDataSource("DS", numbers(2));
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    const PreparedReport& p = r.prepared();
    ASSERT_EQ(p.pages.size(), 3u);
    // TotalPages# counts the pages of both template pages: two row pages plus one closing page
    // make 3.
    EXPECT_EQ(textsOf(p, "Row"), (QStringList{"1 1/3", "2 2/3"}));
    // The second template page continues the numbering at 3.
    EXPECT_EQ(textsOf(p, "End"), QStringList{"3"});
    EXPECT_EQ(p.pages[2].orientation, Orientation::Landscape);
    // Landscape swaps 210×297, so the page's width is the long side.
    EXPECT_DOUBLE_EQ(p.pages[2].width(), 297.0);
}

namespace {

// A register's row: net weights are signed (outbound subtracted), and some
// notes take several lines, so rows differ in height.
struct Weighing {
    int id;
    QString cargo;
    // Net weight in grams; it may be negative, and the source gives it in tonnes (grams / 1000).
    int grams;
    QString note;
};

// Every kind of total a template keeps: ahead of its rows (title, group
// header), beside them (a running sum), after them (group footer, footer,
// summary, chart) and per page (page footer). Rows are 10 mm unless their
// note takes more lines; page 1 has its rows from 32 mm on and its page
// footer from 263 mm.
const char* const kTotalsBands = R"(
<band type="ReportTitle" name="Title" height="10">
 <memo name="TitleCount" left="0" top="0" width="30" height="10">[COUNT(MasterData1)]</memo>
 <memo name="TitleSum" left="30" top="0" width="30" height="10">[SUM(DS."NETTO", MasterData1)|0.000]</memo>
</band>
<band type="PageHeader" name="PH" height="6"><memo name="Head" left="0" top="0" width="190" height="6">№ / Нетто</memo></band>
<band type="GroupHeader" name="GH" height="6" link="MasterData1" condition="[DS.&quot;CARGO&quot;]">
 <memo name="GroupName" left="0" top="0" width="60" height="6">[DS."CARGO"]</memo>
 <memo name="AheadCount" left="60" top="0" width="30" height="6">[COUNT(MasterData1)]</memo>
 <memo name="AheadSum" left="90" top="0" width="30" height="6">[SUM(DS."NETTO", MasterData1)|0.000]</memo>
</band>
<band type="MasterData" name="MasterData1" height="10" dataset="DS">
 <memo name="Key" left="0" top="0" width="20" height="10">[DS."ID"]</memo>
 <memo name="Running" left="20" top="0" width="30" height="10">[SUM(DS."NETTO")|0.000]</memo>
 <memo name="Note" left="50" top="0" width="50" height="10" autoheight="1">[DS."NOTE"]</memo>
</band>
<band type="GroupFooter" name="GF" height="6" link="GH">
 <memo name="GroupCount" left="0" top="0" width="20" height="6">[COUNT()]</memo>
 <memo name="GroupSum" left="20" top="0" width="30" height="6">[SUM(DS."NETTO")|0.000]</memo>
 <memo name="GroupMin" left="50" top="0" width="30" height="6">[MIN(DS."NETTO")|0.000]</memo>
 <memo name="GroupMax" left="80" top="0" width="30" height="6">[MAX(DS."NETTO")|0.000]</memo>
 <memo name="GroupAvg" left="110" top="0" width="30" height="6">[AVG(DS."NETTO")|0.000]</memo>
</band>
<band type="Footer" name="F" height="6" link="MasterData1">
 <memo name="FooterCount" left="0" top="0" width="20" height="6">[COUNT()]</memo>
 <memo name="FooterSum" left="20" top="0" width="30" height="6">[SUM(DS."NETTO")|0.000]</memo>
</band>
<band type="ReportSummary" name="S" height="50">
 <memo name="Chart" left="0" top="0" width="190" height="50" view="chart">[DS."CARGO"] [DS."NETTO"|0.000]</memo>
</band>
<band type="PageFooter" name="PF" height="24">
 <memo name="PageCount" left="0" top="0" width="20" height="6">[COUNT(MasterData1)]</memo>
 <memo name="PageSum" left="20" top="0" width="30" height="6">[SUM(DS."NETTO", MasterData1)|0.000]</memo>
</band>)";

// A row's memo may break over pages: its later parts are empty.
QStringList shown(const PreparedPage& p, const QString& name)
{
    // Parts of a memo broken over pages have empty text and are skipped, so each row's value is
    // counted once.
    QStringList out;
    for (const auto& i : p.find(name))
        if (!i.text.isEmpty())
            out << i.text;
    return out;
}

// Collects the report-wide texts page by page, in page order.
QStringList shown(const PreparedReport& r, const QString& name)
{
    QStringList out;
    for (const auto& p : r.pages)
        out << shown(p, name);
    return out;
}

// The totals of the prepared pages against the same totals computed here
// from the rows; a row counts on the page where it starts.
void expectTotalsOf(const PreparedReport& r, const std::vector<Weighing>& rows)
{
    // Parses a shown number; a failed parse is reported and yields 0, so the comparison that
    // follows also fails.
    auto tonnes = [](const QString& text) {
        bool ok = false;
        const double v = text.toDouble(&ok);
        EXPECT_TRUE(ok) << text.toStdString();
        return v;
    };
    // Compares count first, then each value in tonnes within 1e-9. The ASSERT returns only from
    // this lambda, so the other totals are still checked.
    auto expectSums = [&](const QStringList& texts, const std::vector<long long>& grams, const char* what) {
        ASSERT_EQ(texts.size(), qsizetype(grams.size())) << what;
        for (size_t i = 0; i < grams.size(); ++i)
            EXPECT_NEAR(tonnes(texts[qsizetype(i)]), grams[i] / 1000.0, 1e-9) << what << " " << i;
    };
    // Counts are joined into one string so that both their number and their order are compared.
    auto counts = [](const std::vector<long long>& n) {
        QStringList out;
        for (long long c : n)
            out << QString::number(c);
        return out.join(' ').toStdString();
    };
    auto joined = [](const QStringList& texts) { return texts.join(' ').toStdString(); };

    // where each row starts
    std::vector<int> pageOf;
    // Each shown Key must be the next ID, so a row repeated or lost at a page break fails here;
    // this requires IDs numbered 1..n in order.
    for (size_t pg = 0; pg < r.pages.size(); ++pg)
        for (const QString& key : shown(r.pages[pg], "Key")) {
            EXPECT_EQ(key.toInt(), int(pageOf.size()) + 1) << "each row once, in order";
            pageOf.push_back(int(pg));
        }
    ASSERT_EQ(pageOf.size(), rows.size());

    std::vector<long long> pageSums(r.pages.size()), pageCounts(r.pages.size()), running;
    long long total = 0;
    struct Group {
        QString cargo;
        long long sum = 0, count = 0, min = 0, max = 0;
    };
    std::vector<Group> groups;
    std::vector<std::pair<QString, long long>> chart;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Weighing& w = rows[i];
        // Page totals follow the page where the row starts, matching how pageOf was built.
        pageSums[size_t(pageOf[i])] += w.grams;
        ++pageCounts[size_t(pageOf[i])];
        total += w.grams;
        running.push_back(total);
        // A group opens whenever cargo differs from the previous row, as the GroupHeader condition
        // does. Min and max are seeded with the first row's grams; sum and count start at 0 and
        // are added just below.
        if (groups.empty() || groups.back().cargo != w.cargo)
            groups.push_back({w.cargo, 0, 0, w.grams, w.grams});
        Group& g = groups.back();
        g.sum += w.grams;
        ++g.count;
        g.min = std::min<long long>(g.min, w.grams);
        g.max = std::max<long long>(g.max, w.grams);
        // Chart bars, unlike groups, are one per distinct cargo in first-seen order, so a cargo
        // that returns later adds to its existing bar.
        auto bar = std::find_if(chart.begin(), chart.end(), [&](const auto& b) { return b.first == w.cargo; });
        if (bar == chart.end())
            chart.emplace_back(w.cargo, w.grams);
        else
            bar->second += w.grams;
    }
    std::vector<long long> groupSums, groupCounts, groupMins, groupMaxes;
    QStringList groupNames;
    for (const Group& g : groups) {
        groupNames << g.cargo;
        groupSums.push_back(g.sum);
        groupCounts.push_back(g.count);
        groupMins.push_back(g.min);
        groupMaxes.push_back(g.max);
    }

    expectSums(shown(r, "Running"), running, "running sum");
    expectSums(shown(r, "PageSum"), pageSums, "page footer sum");
    EXPECT_EQ(joined(shown(r, "PageCount")), counts(pageCounts));
    EXPECT_EQ(joined(shown(r, "GroupName")), joined(groupNames));
    expectSums(shown(r, "AheadSum"), groupSums, "group header sum");
    EXPECT_EQ(joined(shown(r, "AheadCount")), counts(groupCounts));
    expectSums(shown(r, "GroupSum"), groupSums, "group footer sum");
    EXPECT_EQ(joined(shown(r, "GroupCount")), counts(groupCounts));
    expectSums(shown(r, "GroupMin"), groupMins, "group minimum");
    expectSums(shown(r, "GroupMax"), groupMaxes, "group maximum");
    const QStringList averages = shown(r, "GroupAvg");
    ASSERT_EQ(averages.size(), qsizetype(groups.size()));
    for (size_t i = 0; i < groups.size(); ++i)
        EXPECT_NEAR(tonnes(averages[qsizetype(i)]), groups[i].sum / 1000.0 / double(groups[i].count), 0.0005 + 1e-9);
    // The title (ahead of the rows) and the footer (after them) must both show the whole report's
    // total.
    expectSums(shown(r, "TitleSum") + shown(r, "FooterSum"), {total, total}, "report sum");
    const auto n = static_cast<long long>(rows.size());
    EXPECT_EQ(joined(shown(r, "TitleCount") + shown(r, "FooterCount")), counts({n, n}));

    const QStringList chartText = shown(r, "Chart");
    ASSERT_EQ(chartText.size(), 1);
    // The chart memo shows one line per bar with three tab-separated fields: the name first and
    // the value third.
    const QStringList bars = chartText[0].split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(bars.size(), qsizetype(chart.size())) << chartText[0].toStdString();
    for (size_t i = 0; i < chart.size(); ++i) {
        const QStringList f = bars[qsizetype(i)].split('\t');
        ASSERT_EQ(f.size(), 3);
        EXPECT_EQ(f[0], chart[i].first);
        EXPECT_NEAR(tonnes(f[2]), chart[i].second / 1000.0, 1e-9) << f[0].toStdString();
    }
}

// Builds the DS source in the column order the templates use, with NETTO converted to tonnes.
std::shared_ptr<TableDataSource> sourceOf(const std::vector<Weighing>& rows)
{
    auto ds = std::make_shared<TableDataSource>(QStringList{"ID", "CARGO", "NETTO", "NOTE"});
    for (const Weighing& w : rows)
        ds->addRow({w.id, w.cargo, w.grams / 1000.0, w.note});
    return ds;
}

} // namespace

// A row whose band moves on to the next page counts there and only there,
// in every total: pages here break inside groups, after rows of every
// height, and once before a row taller than a page of which not a line
// fits in the room left.
TEST(Prepare, EveryTotalCountsEachRowOnceWhereverPagesBreak)
{
    const QString sand = QStringLiteral("Песок строительный"), wheat = QStringLiteral("Пшеница 3 класса"),
                  stone = QStringLiteral("Щебень 20-40");
    const QString longNote = QStringLiteral("Грузополучатель: общество с ограниченной ответственностью «Карьер Север», склад 2");

    // groups of 70, 35 and 115 rows over eleven pages, a long note now and then
    std::vector<Weighing> register_;
    // (i·7919) mod 40001 lies in 0..40000, so netto runs from −14000 to 26000 g; cargo changes at
    // rows 70 and 105, and rows 4, 13, 22, … carry the long note.
    for (int i = 1; i <= 220; ++i)
        register_.push_back({i, i <= 70 ? sand : i <= 105 ? wheat : stone, (i * 7919) % 40001 - 14000,
                             i % 9 == 4 ? longNote : QStringLiteral("склад")});

    // page 1 takes 23 rows of 10 mm from 32 mm on and leaves 1 mm: not a line
    // of the 24th, a row of some hundred lines, fits there, and it starts on page 2
    std::vector<Weighing> tall;
    // Rows 1..26 are sand and 27..30 stone, weighing i·1000+7 g; index 23 is row 24.
    for (int i = 1; i <= 30; ++i)
        tall.push_back({i, i <= 26 ? sand : stone, i * 1000 + 7, QStringLiteral("склад")});
    tall[23].note = QStringLiteral("очень длинное примечание ").repeated(100);

    const struct {
        const char* name;
        const std::vector<Weighing>& rows;
        int pages;
        const char* page2Starts; // the first row on page 2
    } cases[] = {{"register", register_, 11, nullptr}, {"tall row", tall, 4, "24"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Report r;
        rtest::load(r, templateXml(page(QString::fromUtf8(kTotalsBands))));
        r.bindDataSource("DS", sourceOf(c.rows));
        ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
        const PreparedReport& p = r.prepared();
        ASSERT_EQ(int(p.pages.size()), c.pages);
        if (c.page2Starts) {
            // value(0) gives an empty string when page 2 has no Key, so this comparison fails
            // instead of going out of range.
            EXPECT_EQ(shown(p.pages[1], "Key").value(0), c.page2Starts);
        }
        expectTotalsOf(p, c.rows);
    }
}
