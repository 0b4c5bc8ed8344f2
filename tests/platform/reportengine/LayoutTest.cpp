// Layout of growing texts and bands, texts that do not fit, totals shown
// above their rows, expressions and conditional visibility.
#include "Helpers.h"

#include "platform/reportengine/PreviewDialog.h"
#include "platform/reportengine/Render.h"
#include "support/MessageRecorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPainter>

using namespace reportengine;
using rtest::page;
using rtest::templateXml;
using rtest::textsOf;

namespace {

// Builds `count` numbered words joined by single spaces, for example words(3, "a") gives "a1 a2
// a3"; a count of 0 gives an empty string.
QString words(int count, const QString& stem)
{
    QStringList w;
    for (int i = 1; i <= count; ++i)
        w << QStringLiteral("%1%2").arg(stem).arg(i);
    return w.join(' ');
}

// Adds one row per values list, in the order given. It does not call setCurrentRow, so tests that
// read fields in a title band call setCurrentRow(0) on the result themselves.
std::shared_ptr<TableDataSource> rows(const QStringList& fields, const std::vector<QVariantList>& values)
{
    auto ds = std::make_shared<TableDataSource>(fields);
    for (const auto& v : values)
        ds->addRow(v);
    return ds;
}

// All parts of one object across the report, joined as a reader would read them.
QString joined(const PreparedReport& r, const QString& name)
{
    // simplified() collapses the breaks and runs of spaces between parts, so a text split over
    // several pages can be compared with its single-spaced source.
    return textsOf(r, name).join(' ').simplified();
}

} // namespace

// Name and Address grow with their text, while Qty and the line do not, yet all cells of the row
// end at one height. Note sits under them at top 5, and Border stretches to the band's bottom.
TEST(Layout, CellsOfARowGrowTogetherAndWhatIsBelowMovesDown)
{
    Report r;
    rtest::load(r, templateXml(page(R"(
<band type="MasterData" name="Row" height="7" dataset="DS">
 <rect name="Border" left="0" top="0" width="150" height="7" frame="ltrb" stretch-to-band="1"/>
 <memo name="Name" left="0" top="0" width="40" height="5" frame="ltrb" autoheight="1">[DS."NAME"]</memo>
 <memo name="Address" left="40" top="0" width="60" height="5" frame="ltrb" autoheight="1">[DS."ADDRESS"]</memo>
 <memo name="Qty" left="100" top="0" width="20" height="5" frame="ltrb" halign="right">[DS."QTY"]</memo>
 <line name="Rule" left="120" top="0" width="0" height="5"/>
 <memo name="Note" left="0" top="5" width="100" height="2" font-size="5">примечание</memo>
</band>)")));
    // Only the first row's address is long enough to need several lines; "Подольск" in the second
    // row fits in one line.
    r.bindDataSource("DS", rows({"NAME", "ADDRESS", "QTY"},
                                {{"ООО «Карьер»", "Россия, Московская область, городской округ Подольск, "
                                                 "посёлок Быково, улица Карьерная, дом 12, строение 3, офис 45",
                                  5},
                                 {"АО «Бетон»", "Подольск", 7}}));
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    // Two rows take far less than a page, so every object is on page 0, and each find() returns
    // one item per row.
    const PreparedPage& p = r.prepared().pages[0];
    const auto name = p.find("Name"), address = p.find("Address"), qty = p.find("Qty"), rule = p.find("Rule"),
               note = p.find("Note"), border = p.find("Border");
    ASSERT_EQ(address.size(), 2u);
    const double tall = address[0].rect.height();
    EXPECT_GT(tall, 12.0); // four lines or so
    // one height for the row: the cells, and the line drawn beside them
    for (const auto* cell : {&name[0], &qty[0], &rule[0]}) {
        EXPECT_DOUBLE_EQ(cell->rect.top(), address[0].rect.top()) << cell->name.toStdString();
        EXPECT_DOUBLE_EQ(cell->rect.height(), tall) << cell->name.toStdString();
    }
    // below the row: moved down by the growth; the band's border follows its bottom
    EXPECT_DOUBLE_EQ(note[0].rect.top(), address[0].rect.bottom());
    // The band grows by the same amount as the row, so its bottom is tall + 2 (Note's height).
    // Border, stretched to the band, ends there too.
    EXPECT_DOUBLE_EQ(border[0].rect.bottom(), note[0].rect.bottom());
    // the next row starts under all of it, at its own height
    EXPECT_DOUBLE_EQ(address[1].rect.top(), border[0].rect.bottom());
    // The second row is laid out from the template again: 5 mm for Address and 7 mm for the band,
    // with no growth carried over from the first row.
    EXPECT_DOUBLE_EQ(address[1].rect.height(), 5.0);
    EXPECT_DOUBLE_EQ(border[1].rect.height(), 7.0);
    // every word went onto the page
    EXPECT_EQ(address[0].text.split(' ').size(), 16);
    EXPECT_EQ(visibleLength(address[0], address[0].rect, address[0].text), address[0].text.size());
}

TEST(Layout, ABandTallerThanAPageGoesOnOverTheNextPages)
{
    Report r;
    rtest::load(r, templateXml(page(R"(
<band type="PageHeader" name="PH" height="6"><memo name="Head" left="0" top="0" width="190" height="6">Шапка</memo></band>
<band type="MasterData" name="Row" height="6" dataset="DS">
 <memo name="No" left="0" top="0" width="10" height="6" frame="ltrb">[Line#]</memo>
 <memo name="Text" left="10" top="0" width="90" height="6" frame="ltrb" autoheight="1">[DS."TEXT"]</memo>
 <memo name="Other" left="100" top="0" width="90" height="6" frame="ltrb" autoheight="1">[DS."OTHER"]</memo>
</band>
<band type="PageFooter" name="PF" height="6"><memo name="PageNo" left="0" top="0" width="190" height="6">[Page#] из [TotalPages#]</memo></band>)")));
    // 3000 words in a 90 mm column need several pages. The 700 words of Other end earlier, yet the
    // test still expects one part of Other on each middle page, with the same bottom as Text.
    const QString text = words(3000, "слово");
    const QString other = words(700, "другое");
    r.bindDataSource("DS", rows({"TEXT", "OTHER"}, {{"до", "до"}, {text, other}, {"после", "после"}}));
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    const PreparedReport& p = r.prepared();
    // The row only spans pages if the engine splits it: at 3000 words it needs at least four
    // pages.
    ASSERT_GE(p.pages.size(), 4u);
    EXPECT_EQ(joined(p, "Text"), "до " + text + " после");
    EXPECT_EQ(joined(p, "Other"), "до " + other + " после");
    const int n = int(p.pages.size());
    for (int i = 0; i < n; ++i) {
        const PreparedPage& pg = p.pages[size_t(i)];
        EXPECT_EQ(pg.find("Head").size(), 1u);
        // The page count is known only after the last page is laid out, so each footer's "N из M"
        // checks that it was filled in afterwards, e.g. "2 из 5".
        EXPECT_EQ(pg.find("PageNo")[0].text, QStringLiteral("%1 из %2").arg(i + 1).arg(n));
        // the parts of one row end where the page's room ends, side by side
        for (const auto& part : pg.find("Text")) {
            // 16 mm is the 10 mm top margin plus the 6 mm page header. 297 - 10 - 6 = 281 mm is
            // where the bottom margin and the 6 mm footer begin.
            EXPECT_GE(part.rect.top(), 16.0 - 1e-9);
            EXPECT_LE(part.rect.bottom(), 297 - 10 - 6 + 1e-9);
        }
        const auto texts = pg.find("Text"), others = pg.find("Other"), nos = pg.find("No");
        // The first page also carries the "до" row and the last page the "после" row. Only the
        // pages in between hold exactly one part that fills the whole room.
        if (i > 0 && i < n - 1) {
            ASSERT_EQ(texts.size(), 1u);
            // Left 20 is the 10 mm margin plus Text's 10 mm offset, and the height 281 - 16 = 265
            // mm is all the room between header and footer.
            EXPECT_EQ(texts[0].rect, QRectF(20, 16, 90, 297 - 10 - 6 - 16));
            ASSERT_EQ(others.size(), 1u);
            EXPECT_EQ(others[0].rect.bottom(), texts[0].rect.bottom());
            ASSERT_EQ(nos.size(), 1u);
            EXPECT_EQ(nos[0].rect.bottom(), texts[0].rect.bottom());
        }
    }
    // the row after the long one follows it on the last page
    const auto last = p.pages.back().find("Text");
    ASSERT_GE(last.size(), 2u);
    EXPECT_EQ(last.back().text, "после");
    // No gap is left: the next row starts exactly at the bottom of the long row's last part.
    EXPECT_DOUBLE_EQ(last.back().rect.top(), last[last.size() - 2].rect.bottom());
}

TEST(Layout, TextThatDoesNotFitShowsItsFirstLinesAndIsFoundOnlyThere)
{
    // three lines in a box for one, whatever the alignment
    for (const char* valign : {"top", "center", "bottom"}) {
        Report r;
        rtest::load(r, templateXml(page(QStringLiteral(R"(
<band type="ReportTitle" name="T" height="20">
 <memo name="Cut" left="0" top="0" width="60" height="6" valign="%1">первая строка
вторая строка
третья строка</memo>
</band>)")
                                            .arg(QString::fromLatin1(valign)))));
        ASSERT_TRUE(r.prepare());
        const PreparedPage& p = r.prepared().pages[0];
        const PreparedItem cut = p.find("Cut")[0];
        // Three lines in a 6 mm box: whatever the vertical alignment, the part that is drawn
        // starts with the first line rather than a middle or last one.
        EXPECT_EQ(cut.text.left(visibleLength(cut, cut.rect, cut.text)), "первая строка") << valign;

        // drawn: ink in the first line's place, none below the box
        const QImage img = renderPage(p, 150);
        const double k = 150 / 25.4;
        auto ink = [&](double top, double bottom) {
            int dark = 0;
            for (int y = int(top * k); y < int(bottom * k); ++y)
                for (int x = int(10 * k); x < int(70 * k); ++x)
                    dark += qGray(img.pixel(x, y)) < 128;
            return dark;
        };
        // The box spans 10..16 mm on paper, so 10.3..14.5 mm lies inside its first line, and
        // 16.2..30 mm lies below it, where no cut-off line may show.
        EXPECT_GT(ink(10.3, 14.5), 50) << valign;
        EXPECT_EQ(ink(16.2, 30), 0) << valign;

        // Exactly one message is expected while the preview runs.
        MessageRecorder messages;
        DialogDriver dialogs;
        // The handler is given the dialog that showPreview opens; its return value is what closes
        // that dialog.
        dialogs.then([&](QDialog& d) {
            auto* pv = qobject_cast<PreviewDialog*>(&d);
            EXPECT_TRUE(pv->findNext("первая"));
            EXPECT_FALSE(pv->findNext("третья")); // hidden: not found
            return int(QDialog::Accepted);
        });
        ASSERT_TRUE(r.showPreview());
        EXPECT_EQ(messages.calls().size(), 1u);
    }
}

TEST(Layout, ShrinkingMakesTheFontSmallerUntilTheTextFits)
{
    Report r;
    rtest::load(r, templateXml(page(R"(
<band type="ReportTitle" name="T" height="20">
 <memo name="Small" left="0" top="0" width="40" height="6" font-size="12" shrink="1">[DS."TEXT"]</memo>
 <memo name="Fits" left="0" top="10" width="40" height="6" font-size="12" shrink="1">коротко</memo>
</band>)")));
    // The long company name cannot fit 40 x 6 mm at 12 pt. setCurrentRow(0) lets the title band
    // read the field.
    auto ds = rows({"TEXT"}, {{"Общество с ограниченной ответственностью «Карьер Север»"}});
    ds->setCurrentRow(0);
    r.bindDataSource("DS", ds);
    ASSERT_TRUE(r.prepare());
    const PreparedItem small = r.prepared().pages[0].find("Small")[0];
    // The shrunk size stays between the 12 pt it started from and a floor of 4 pt.
    EXPECT_LT(small.font.size, 12.0);
    EXPECT_GE(small.font.size, 4.0);
    EXPECT_TRUE(textFits(small.text, small.font, small.wordWrap, small.rect.size()));
    // The text fits at the chosen size but not at half a point more, so the search steps down in
    // 0.5 pt steps or finer and stops at the largest size that fits.
    FontSpec bigger = small.font;
    bigger.size += 0.5;
    EXPECT_FALSE(textFits(small.text, bigger, small.wordWrap, small.rect.size()));
    // Text that already fits keeps its template size.
    EXPECT_DOUBLE_EQ(r.prepared().pages[0].find("Fits")[0].font.size, 12.0);
}

TEST(Totals, ShownAboveTheirRowsTheyGetTheirValueWhenTheRowsAreDone)
{
    Report r;
    // Rows are 100 mm high. Page one holds title, header, column header, group header and two rows
    // (220 mm), then the group footer (225 mm) and the next group header (230 mm). The next 100 mm
    // row exceeds the 277 mm room, so there are two pages.
    rtest::load(r, templateXml(page(R"(
<band type="ReportTitle" name="T" height="5"><memo name="Title" left="0" top="0" width="190" height="5">Всего [COUNT(Rows)] на [SUM(DS."NETTO")|0.000] т, от [MIN(DS."NETTO", Rows)] до [MAX(DS."NETTO", Rows)]</memo></band>
<band type="PageHeader" name="PH" height="5"><memo name="Head" left="0" top="0" width="190" height="5">стр. [Page#] из [TotalPages#], всего [SUM(DS."NETTO", Rows)]</memo></band>
<band type="Header" name="H" height="5" link="Rows"><memo name="Header" left="0" top="0" width="190" height="5">строк: [COUNT(Rows)]</memo></band>
<band type="GroupHeader" name="G" height="5" link="Rows" condition="[DS.&quot;CARGO&quot;]"><memo name="Group" left="0" top="0" width="190" height="5">[DS."CARGO"]: [COUNT()] шт., [SUM(DS."NETTO")|0.0] т</memo></band>
<band type="MasterData" name="Rows" height="100" dataset="DS"><memo name="Row" left="0" top="0" width="190" height="5">[DS."NETTO"]</memo></band>
<band type="GroupFooter" name="GF" height="5" link="G"><memo name="GroupEnd" left="0" top="0" width="190" height="5">итого [SUM(DS."NETTO")]</memo></band>)")));
    // The worked totals are: all NETTO 1 + 2 + 4 + 8 = 15 (shown as "15.000" by 0.000), minimum 1,
    // maximum 8. Per group they are Песок 1 + 2 = 3 and Щебень 4 + 8 = 12.
    r.bindDataSource("DS", rows({"CARGO", "NETTO"}, {{"Песок", 1.0}, {"Песок", 2.0}, {"Щебень", 4.0}, {"Щебень", 8.0}}));
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    const PreparedReport& p = r.prepared();
    ASSERT_EQ(p.pages.size(), 2u);
    EXPECT_EQ(textsOf(p, "Title"), QStringList{"Всего 4 на 15.000 т, от 1 до 8"});
    // The page header on both pages shows the grand total, including rows laid out after it.
    EXPECT_EQ(textsOf(p, "Head"), (QStringList{"стр. 1 из 2, всего 15", "стр. 2 из 2, всего 15"}));
    EXPECT_EQ(textsOf(p, "Header"), QStringList{"строк: 4"});
    EXPECT_EQ(textsOf(p, "Group"), (QStringList{"Песок: 2 шт., 3.0 т", "Щебень: 2 шт., 12.0 т"}));
    EXPECT_EQ(textsOf(p, "GroupEnd"), (QStringList{"итого 3", "итого 12"}));

    // inside a larger expression the value cannot wait: refused, with why
    Report bad;
    rtest::load(bad, templateXml(page(R"(
<band type="ReportTitle" name="T" height="5"><memo name="Verdict" left="0" top="0" width="190" height="5">[IIF(SUM(DS."NETTO") > 10, 'много', 'мало')]</memo></band>
<band type="MasterData" name="Rows" height="5" dataset="DS"/>)")));
    bad.bindDataSource("DS", rows({"NETTO"}, {{1.0}}));
    // The aggregate nested in IIF makes prepare fail. The error text must name the memo Verdict
    // and include the hint phrase checked below.
    EXPECT_FALSE(bad.prepare());
    EXPECT_TRUE(bad.errorText().contains("Verdict")) << bad.errorText().toStdString();
    EXPECT_TRUE(bad.errorText().contains("отдельной вставкой")) << bad.errorText().toStdString();
}

TEST(Totals, FootersCountSumAverageAndFindTheLeastAndTheMost)
{
    Report r;
    rtest::load(r, templateXml(page(R"(
<band type="MasterData" name="Rows" height="5" dataset="DS"/>
<band type="Footer" name="F" height="5" link="Rows"><memo name="All" left="0" top="0" width="190" height="5">[COUNT()] [SUM(DS.X)] [AVG(DS.X)|0.00] [MIN(DS.X)] [MAX(DS.X)] [MIN(DS.DT)|dd.mm.yyyy] [MAX(DS.NAME)] [SUM(DS.X * DS.Y)]</memo></band>)")));
    // The second row has an empty X; DT and NAME give MIN/MAX over dates and strings.
    r.bindDataSource("DS", rows({"X", "Y", "DT", "NAME"},
                                {{3, 2, QDate(2024, 3, 5), "Б"},
                                 {QVariant(), 5, QDate(2024, 3, 1), "В"},
                                 {-1.5, 4, QDate(2024, 3, 9), "А"}}));
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    // an empty value counts as a row, not as a value: the average is (3 - 1.5) / 2
    EXPECT_EQ(textsOf(r.prepared(), "All"), QStringList{"3 1.5 0.75 -1.5 3 01.03.2024 В 0"});
}

TEST(Expressions, EvaluateAsTemplatesWriteThem)
{
    struct Case {
        const char* insert;
        const char* text;
    };
    // NETTO 12.5, QTY 3, PRICE 1234.5 give the following. 12.5 * 1000 = 12500. 3 / 2 = 1.5, since
    // division is not truncated. + joins strings with numbers, and an empty field joins as "".
    // 12.5 >= 12.5 and 3 <> 3 gives 0. Round(1234.5 / 7 = 176.357…, 2) = 176.36 and Round(2.5) =
    // 3. Copy counts from 1 ("ван"). DT + 1 is the next day. Kg, the string "12", multiplies to 24
    // and joins as "12 кг".
    const Case cases[] = {
        {"[DS.NETTO * 1000]", "12500"},
        {"[DS.NETTO * 2|0.000 т]", "25.000 т"},
        {"[DS.QTY + 2] [DS.QTY - 5] [DS.QTY * DS.QTY] [DS.QTY / 2]", "5 -2 9 1.5"},
        {"['№ ' + DS.QTY + ' от ' + DS.NAME]", "№ 3 от Иванов"},
        {"[DS.NAME + ', ' + DS.EMPTY + '.']", "Иванов, ."},
        {"[IIF(DS.NETTO > 10, 'много', 'мало')] [IIF(DS.NETTO >= 12.5 and DS.QTY <> 3, 1, 0)]", "много 0"},
        {"[IIF(DS.EMPTY = '', 'нет', DS.EMPTY)] [IIF(not (DS.QTY < 3) or DS.NAME = 'x', 'да', 'нет')]", "нет да"},
        {"[FormatFloat('0.00', DS.PRICE) + ' руб.']", "1234.50 руб."},
        {"[FormatDateTime('dd.mm.yyyy hh:nn', DS.DT)] [DS.DT + 1|dd.mm.yyyy]", "05.03.2024 07:09 06.03.2024"},
        {"[Round(DS.PRICE / 7, 2)] [Round(2.5)] [Abs(-DS.QTY)]", "176.36 3 3"},
        {"[Copy(DS.NAME, 2, 3)] [UpperCase(DS.NAME)] [Length(Trim('  аб  '))]", "ван ИВАНОВ 2"},
        {"[<DS.\"QTY\"> = 3] [(DS.QTY + 1) * 2]", "True 8"},
        {"[Kg * 2] [Kg + ' кг']", "24 12 кг"},
    };
    for (const Case& c : cases) {
        Report r;
        rtest::load(r, templateXml(page(QStringLiteral(R"(
<band type="ReportTitle" name="T" height="5"><memo name="M" left="0" top="0" width="190" height="5">%1</memo></band>)")
                                            .arg(QString::fromUtf8(c.insert).toHtmlEscaped()))));
        auto ds = rows({"NETTO", "PRICE", "NAME", "EMPTY", "DT", "QTY"},
                       {{12.5, 1234.5, "Иванов", QVariant(), QDateTime(QDate(2024, 3, 5), QTime(7, 9)), 3}});
        ds->setCurrentRow(0);
        r.bindDataSource("DS", ds);
        r.setVariable("Kg", "12");
        ASSERT_TRUE(r.prepare()) << c.insert << ": " << r.errorText().toStdString();
        EXPECT_EQ(textsOf(r.prepared(), "M"), QStringList{QString::fromUtf8(c.text)}) << c.insert;
    }
    // what cannot be worked out names the object and the cause
    for (const char* insert : {"[DS.QTY / (DS.QTY - 3)]", "[DS.NAME * 2]", "[FormatDateTime('dd', DS.NAME)]"}) {
        Report r;
        rtest::load(r, templateXml(page(QStringLiteral(R"(
<band type="ReportTitle" name="T" height="5"><memo name="Broken" left="0" top="0" width="190" height="5">%1</memo></band>)")
                                            .arg(QString::fromUtf8(insert).toHtmlEscaped()))));
        auto ds = rows({"NAME", "QTY"}, {{"Иванов", 3}});
        ds->setCurrentRow(0);
        r.bindDataSource("DS", ds);
        EXPECT_FALSE(r.prepare()) << insert;
        EXPECT_TRUE(r.errorText().contains("Broken")) << r.errorText().toStdString();
    }
}

TEST(Expressions, ObjectsAndBandsShowOnlyWhereTheirConditionHolds)
{
    Report r;
    rtest::load(r, templateXml(page(R"(
<band type="MasterData" name="Rows" height="5" dataset="DS">
 <memo name="Number" left="0" top="0" width="30" height="5">[DS."NO"]</memo>
 <memo name="Waybill" left="30" top="0" width="60" height="5" visible-if="DS.&quot;TTN&quot; &lt;&gt; ''">ТТН [DS."TTN"]</memo>
</band>
<band type="Footer" name="Warning" height="5" link="Rows" visible-if="COUNT(Rows) &gt; 2"><memo name="Many" left="0" top="0" width="90" height="5">много</memo></band>
<band type="MasterData" name="Extra" height="5" dataset="E" visible-if="E.SHOW = 1"><memo name="ExtraRow" left="0" top="0" width="30" height="5">[E.NAME]</memo></band>
<band type="ReportSummary" name="S" height="5" visible-if="SUM(DS.NO, Rows) = 3"><memo name="Sum" left="0" top="0" width="90" height="5">сумма 3</memo></band>)")));
    // Row 2 has an empty TTN, so Waybill shows only for row 1. COUNT(Rows) = 2 is not > 2, so the
    // Warning footer is left out. SUM of NO is 1 + 2 = 3, so the summary shows.
    r.bindDataSource("DS", rows({"NO", "TTN"}, {{1, "А-17"}, {2, ""}}));
    // Only the rows with SHOW = 1 ("а" and "в") produce an Extra band.
    r.bindDataSource("E", rows({"SHOW", "NAME"}, {{1, "а"}, {0, "б"}, {1, "в"}}));
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    const PreparedPage& p = r.prepared().pages[0];
    EXPECT_EQ(textsOf(r.prepared(), "Waybill"), QStringList{"ТТН А-17"});
    EXPECT_TRUE(p.find("Many").empty());
    ASSERT_EQ(p.find("Sum").size(), 1u);
    // a band left out takes no room
    const auto extra = p.find("ExtraRow");
    ASSERT_EQ(extra.size(), 2u);
    EXPECT_EQ(extra[1].text, "в");
    // The two Rows bands take 10..20 mm. The hidden footer takes no room, so Extra starts at 20,
    // and the hidden "б" row takes none, so "в" follows at 25.
    EXPECT_DOUBLE_EQ(extra[0].rect.top(), 20.0);
    EXPECT_DOUBLE_EQ(extra[1].rect.top(), 25.0);
}
