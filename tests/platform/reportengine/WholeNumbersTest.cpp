// A number never loses digits on the page: a text with a digit that does not
// fit its box is drawn smaller until it shows whole; other texts show what
// fits, as before.
#include "Helpers.h"

#include "platform/reportengine/ReportXml.h"

#include <QTemporaryDir>

using namespace reportengine;
using rtest::page;
using rtest::templateXml;

namespace {

// Words of the first page of a PDF with their boxes (points).
std::vector<rtest::PdfWord> firstPageWords(const QString& pdf)
{
    const std::vector<rtest::PdfPage> pages = rtest::pdfLayout(pdf);
    // A PDF with no pages gives no words.
    return pages.empty() ? std::vector<rtest::PdfWord>{} : pages[0].words;
}

QRectF points(const QRectF& mm)
{
    // 72/25.4 ≈ 2.835 points per mm, so a 10 mm wide box becomes about 28.35 pt.
    const double k = 72 / 25.4;
    return QRectF(mm.x() * k, mm.y() * k, mm.width() * k, mm.height() * k);
}

} // namespace

TEST(WholeNumbers, ATextWithADigitShrinksToShowWholeOthersShowWhatFits)
{
    // A no-break space serves as the thousands separator in the grouped total and is compared as a
    // plain space below.
    const QString nbsp(QChar(0xA0));
    struct Case {
        const char* what;
        QString attrs; // the memo's box and layout
        QString text;
        bool whole;    // drawn whole; otherwise a cut beginning shows
        bool smaller;  // in a smaller font than its own 9 pt
    };
    // The SUM case adds the three 4000000 rows, giving twelve million with three decimals, known
    // only after all rows. The last case's forty 8s cannot fit a 5 mm box at any size.
    const Case cases[] = {
        {"seven digits in the old 10 mm № column", R"(width="10" height="5" halign="center")", "1234567", true, true},
        {"seven digits without word wrap", R"(width="10" height="5" halign="center" wordwrap="0")", "7654321",
         true, true},
        {"a page number", R"(width="30" height="5" wordwrap="0")", "Страница 29412 из 29412", true, true},
        {"a grouped total, right-aligned", R"(width="21" height="5" halign="right")",
         "25" + nbsp + "000" + nbsp + "000,000", true, true},
        {"a sign and a number that wrap apart", R"(width="12" height="5")", "№ 1000000", true, true},
        {"a total known only at the end", R"(width="15" height="5" halign="right")", R"([SUM(DS."X")|0.000])",
         true, true},
        {"a number that fits keeps its size", R"(width="21" height="5" halign="right")", "12.500", true, false},
        {"a name without digits shows what fits", R"(width="10" height="5")", "Щебень гранитный", false, false},
        {"digits that fit nowhere show what fits", R"(width="5" height="5" wordwrap="0")",
         QString(40, QChar('8')), false, false},
    };
    // each case beside the same text in a box where it fits at its own size
    QString memos;
    // Case i gets memo Mi at left 20 mm, top i×10 mm, with its own attributes. Reference Ri sits
    // at left 60 mm, 125 mm wide and unwrapped, with the same 9 pt text; its drawn height is the
    // unshrunk size. Escaping keeps the SUM case's quotes valid in the attribute-free memo text.
    for (size_t i = 0; i < std::size(cases); ++i)
        memos += QStringLiteral(R"(<memo name="M%1" left="20" top="%2" %3 font-size="9" frame="ltrb">%4</memo>)"
                                R"(<memo name="R%1" left="60" top="%2" width="125" height="5" wordwrap="0" font-size="9">%4</memo>)")
                     .arg(i)
                     .arg(i * 10)
                     .arg(cases[i].attrs, cases[i].text.toHtmlEscaped());
    Report r;
    rtest::load(r, templateXml(page(QStringLiteral(R"(<band type="ReportTitle" name="Title" height="100">%1</band>
<band type="MasterData" name="Rows" height="5" dataset="DS"/>)")
                                        .arg(memos))));
    // The empty MasterData band over DS gives SUM(DS."X") its three rows of 4000000.0.
    auto ds = std::make_shared<TableDataSource>(QStringList{"X"});
    for (int i = 0; i < 3; ++i)
        ds->addRow({4000000.0});
    r.bindDataSource("DS", ds);
    QTemporaryDir dir;
    const QString pdf = dir.filePath("numbers.pdf");
    ASSERT_TRUE(r.exportPdf(pdf)) << r.errorText().toStdString();
    const PreparedPage first = r.prepared().pages[0];
    const auto words = firstPageWords(pdf);
    // the words drawn over a box, whether each lies wholly inside it, and
    // the height of the tallest (which follows the font's size)
    struct Drawn {
        QStringList words;
        bool inside = true;
        double height = 0;
    };
    auto drawnOver = [&](const QRectF& box) {
        Drawn d;
        for (const auto& [text, wordBox] : words)
            if (box.intersects(wordBox)) {
                d.words << text;
                // A word counts as inside if it fits the box widened by 0.3 pt on each side.
                d.inside = d.inside && box.adjusted(-0.3, -0.3, 0.3, 0.3).contains(wordBox);
                d.height = std::max(d.height, wordBox.height());
            }
        return d;
    };

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::vector<PreparedItem> items = first.find(QStringLiteral("M%1").arg(i));
        const std::vector<PreparedItem> refs = first.find(QStringLiteral("R%1").arg(i));
        ASSERT_EQ(items.size(), 1u);
        ASSERT_EQ(refs.size(), 1u);
        const PreparedItem& item = items[0];
        // Prepared rects are in mm and pdfLayout words in points, so boxes are converted before
        // matching.
        const Drawn d = drawnOver(points(item.rect));
        const double ownHeight = drawnOver(points(refs[0].rect)).height;
        ASSERT_GT(ownHeight, 0);
        const QStringList drawn = d.words;
        const bool allInside = d.inside;
        const double height = d.height;
        QString shown = drawn.join(' ');
        shown.replace(nbsp, " ");
        // item.text is the prepared text, so the SUM case is compared with its computed total.
        QString expected = item.text;
        expected.replace(nbsp, " ");
        if (c.whole) {
            EXPECT_EQ(shown.toStdString(), expected.toStdString());
            // A whole text must match word for word, lie inside its box, and count fully as
            // visible.
            EXPECT_TRUE(allInside) << "cut by its box";
            EXPECT_EQ(visibleLength(item, item.rect, item.text), item.text.size()) << "a search would miss it";
        } else {
            EXPECT_FALSE(shown.isEmpty());
            // A cut text must show something but must not be drawn whole inside its box.
            EXPECT_FALSE(shown == expected && allInside) << "drawn whole: " << shown.toStdString();
        }
        // Shrunk means the tallest word is below 95% of the reference height; otherwise it must be
        // within 1% of it.
        if (c.smaller)
            EXPECT_LT(height, ownHeight * 0.95);
        else
            EXPECT_NEAR(height, ownHeight, ownHeight * 0.01);
    }
}

TEST(WholeNumbers, TheRegistersNumberColumnsHoldSevenDigitsAtTheirOwnSize)
{
    // Each register template from the source tree's Makets directory is loaded. Every object whose
    // text has [Line#] or COUNT( must fit "9999999" in its own font, box and padding, and each
    // template must have at least two such objects.
    for (const char* name : {"Реестр взвешиваний.frn", "Реестр по продукции.frn", "Реестр по грузополучателям.frn"}) {
        ReportModel m;
        QString error;
        ASSERT_TRUE(loadReportFile(QStringLiteral(WB_SOURCE_DIR "/Makets/") + QString::fromUtf8(name), &m, &error))
            << error.toStdString();
        int counted = 0;
        for (const Page& p : m.pages)
            for (const Band& b : p.bands)
                for (const ReportObject& o : b.objects)
                    if (o.text.contains("[Line#]") || o.text.contains("COUNT(")) {
                        ++counted;
                        EXPECT_TRUE(textFits("9999999", o.font, false, QSizeF(o.width, o.height), o.padding))
                            << name << ": " << o.name.toStdString() << " is " << o.width << " mm wide";
                    }
        EXPECT_GT(counted, 1) << name;
    }
}
