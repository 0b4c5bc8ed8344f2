// Prepared pages on paper: PDF (text stays text), PNG pages, printing with
// and without the print dialog.
#include "Helpers.h"

#include "platform/reportengine/Render.h"
#include "support/CupsServer.h"
#include "support/MessageRecorder.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryDir>

using namespace reportengine;
using rtest::checker;
using rtest::page;
using rtest::templateXml;

namespace {

// A coupon-like page: framed Cyrillic texts, a QR-like picture, a line, a box.
QByteArray couponXml()
{
    // On paper the picture sits at 150, 22 mm (template position plus the 10 mm margins); the fill
    // colour of Box is checked exactly in the PDF test.
    return templateXml(page(R"(
<band type="ReportTitle" name="Title" height="120">
 <memo name="Caption" left="0" top="0" width="190" height="10" font-size="16" bold="1" halign="center" valign="center" frame="ltrb" frame-width="0.5">Талон взвешивания № [DS."ID"]</memo>
 <memo name="Cargo" left="0" top="12" width="120" height="6">Груз: [DS."CARGO"]</memo>
 <memo name="Netto" left="0" top="18" width="120" height="6" font="Times New Roman" italic="1">Нетто: [DS."NETTO"|0.000 т]</memo>
 <picture name="QRcode" left="140" top="12" width="40" height="40" smooth="0"/>
 <line name="Rule" left="0" top="60" width="190" height="0" frame-width="0.3"/>
 <rect name="Box" left="0" top="65" width="60" height="20" frame="ltrb" fill="#ffeeaa"/>
</band>)"));
}

// The current row is set to 0 because the ReportTitle band reads DS fields without a data band to
// move through rows.
std::shared_ptr<TableDataSource> couponData()
{
    auto ds = std::make_shared<TableDataSource>(QStringList{"ID", "CARGO", "NETTO"});
    ds->addRow({1042, QStringLiteral("Щебень гранитный"), 12.5});
    ds->setCurrentRow(0);
    return ds;
}

void makeCoupon(Report& r)
{
    rtest::load(r, couponXml());
    r.bindDataSource("DS", couponData());
    // setPicture is expected to succeed because a picture named QRcode exists in the template.
    ASSERT_TRUE(r.setPicture("QRcode", checker()));
}

// Pixels inside the picture that are neither black nor white.
int greyPixels(const QImage& img, const QRect& area)
{
    // Counts mid-tones, with grey levels 41..214, inside an inclusive area; pure black and white
    // cells do not count.
    int grey = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const int v = qGray(img.pixel(x, y));
            if (v > 40 && v < 215)
                ++grey;
        }
    return grey;
}

using rtest::PdfPrinter;

} // namespace

TEST(Output, PdfKeepsTextAsTextAndLooksLikeThePage)
{
    QTemporaryDir dir;
    Report r;
    makeCoupon(r);
    const QString pdf = dir.filePath("coupon.pdf");
    ASSERT_TRUE(r.exportPdf(pdf)) << r.errorText().toStdString();
    EXPECT_EQ(rtest::pdfPages(pdf), 1);
    const QString text = rtest::pdfText(pdf);
    EXPECT_TRUE(text.contains("Талон взвешивания № 1042")) << text.toStdString();
    EXPECT_TRUE(text.contains("Груз: Щебень гранитный"));
    EXPECT_TRUE(text.contains("Нетто: 12.500 т"));
    // 595 x 842 points is A4 in portrait.
    EXPECT_TRUE(rtest::run("pdfinfo", {pdf}).contains("595 x 842 pts (A4)")); // A4

    // the picture keeps its pixels sharp (a QR code must stay readable)
    rtest::run("pdftoppm", {"-r", "100", "-png", "-singlefile", pdf, dir.filePath("coupon")});
    const QImage img(dir.filePath("coupon.png"));
    ASSERT_FALSE(img.isNull());
    const double k = 100 / 25.4; // pixels per mm
    // Each checker cell is 40 / 4 = 10 mm, and its centre is 5 mm in. For example, cx = 1, cy = 0
    // is at 165, 27 mm ≈ 649, 106 px and must be white, because checker() is dark where x + y is
    // even.
    for (int cy = 0; cy < 4; ++cy)
        for (int cx = 0; cx < 4; ++cx) {
            // cell centres of the 4 x 4 checker, 10 mm a cell
            const int v = qGray(img.pixel(int((150 + 5 + 10 * cx) * k), int((22 + 5 + 10 * cy) * k)));
            EXPECT_EQ(v, (cx + cy) % 2 ? 255 : 0) << cx << "," << cy;
        }
    EXPECT_FALSE(rtest::run("pdfimages", {"-list", pdf}).contains("jpeg")) << "the picture was compressed with losses";
    // the framed caption's top edge is dark, the box below it is filled
    EXPECT_LT(qGray(img.pixel(int(100 * k), int(10 * k))), 128);
    // Box spans 10..70 mm across and 75..95 mm down on paper, so 30, 85 mm is inside its fill.
    EXPECT_EQ(img.pixel(int(30 * k), int(85 * k)), qRgb(0xff, 0xee, 0xaa));
    // When REPORT_SHOTS names a directory, the image and the PDF are kept there for inspection.
    if (const char* keep = std::getenv("REPORT_SHOTS")) {
        img.save(QString::fromLocal8Bit(keep) + "/coupon-pdf.png");
        QFile::copy(pdf, QString::fromLocal8Bit(keep) + "/coupon.pdf");
    }
}

TEST(Output, SmoothingIsTheDefaultAndNoSmoothingKeepsPixelsOnScreenToo)
{
    // The page is built by hand, with no template: two copies of the checker, the sharp one at 10
    // mm and the smoothed one at 60 mm.
    PreparedPage p;
    PreparedItem it;
    it.kind = PreparedItem::Kind::Image;
    it.rect = QRectF(10, 10, 40, 40);
    it.image = checker();
    it.smooth = false;
    p.add(it);
    it.rect.moveLeft(60);
    it.smooth = true;
    p.add(it);
    const QImage img = renderPage(p, 100);
    const double k = 100 / 25.4;
    // The area is inset 1 mm from the 10..50 mm picture, giving 38 mm ≈ 149 px, so edge blending
    // is left out. Unsmoothed drawing may leave under two rows' worth of grey, while smoothing
    // must leave over four.
    const QRect sharp(int(11 * k), int(11 * k), int(38 * k), int(38 * k));
    EXPECT_LT(greyPixels(img, sharp), sharp.width() * 2);
    EXPECT_GT(greyPixels(img, sharp.translated(int(50 * k), 0)), sharp.width() * 4);
}

TEST(Output, PngExportWritesOnePicturePerPage)
{
    QTemporaryDir dir;
    Report r;
    // new-page="1" puts each of the two rows on its own page.
    rtest::load(r, templateXml(page(
        R"(<band type="MasterData" name="MD" height="5" dataset="DS" new-page="1"><memo name="Row" left="0" top="0" width="50" height="5">Строка [Line#]</memo></band>)")));
    auto ds = std::make_shared<TableDataSource>(QStringList{"X"});
    ds->addRow({1});
    ds->addRow({2});
    r.bindDataSource("DS", ds);
    QStringList files;
    ASSERT_TRUE(r.exportPng(dir.filePath("pages.png"), 50, &files)) << r.errorText().toStdString();
    // With several pages the base name gets _1, _2 before the extension.
    EXPECT_EQ(files, (QStringList{dir.filePath("pages_1.png"), dir.filePath("pages_2.png")}));
    for (const QString& f : files)
        EXPECT_EQ(QImage(f).size(), QSize(413, 585)) << f.toStdString(); // A4 at 50 dpi

    Report single;
    makeCoupon(single);
    ASSERT_TRUE(single.exportPng(dir.filePath("one.png"), 50, &files));
    // A single page keeps the file name exactly as given.
    EXPECT_EQ(files, QStringList{dir.filePath("one.png")});
}

TEST(Output, PrintingWithoutTheDialogGoesStraightToThePrinter)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("printed.pdf");
    // printer() is redirected to this PDF until the end of the test.
    PdfPrinter printer(out);
    DialogDriver dialogs; // any dialog shown would fail the test
    Report r;
    rtest::load(r, templateXml(page(R"(<band type="ReportTitle" name="T" height="10"><memo name="M" left="0" top="0" width="150" height="10">Накладная на альбомном листе</memo></band>)",
                                    R"(orientation="landscape")")));
    r.setPrintDialogEnabled(false);
    ASSERT_TRUE(r.prepare());
    ASSERT_TRUE(r.print()) << r.errorText().toStdString();
    EXPECT_EQ(dialogs.shown(), 0);
    EXPECT_TRUE(rtest::pdfText(out).contains("Накладная на альбомном листе"));
    // The landscape orientation attribute swaps the A4 sides to 842 x 595 points.
    EXPECT_TRUE(rtest::run("pdfinfo", {out}).contains("842 x 595 pts (A4)"));
}

TEST(Output, PrintingWithTheDialogPrintsOnlyWhenItIsAccepted)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("printed.pdf");
    PdfPrinter printer(out);
    DialogDriver dialogs;
    dialogs.then([](QDialog& d) {
        EXPECT_NE(qobject_cast<QPrintDialog*>(&d), nullptr);
        return int(QDialog::Rejected);
    });
    dialogs.then([](QDialog&) { return int(QDialog::Accepted); });
    Report r;
    makeCoupon(r);
    // The first dialog is rejected and the second accepted, so only the second print() writes the
    // file.
    EXPECT_TRUE(r.print()); // cancelled: nothing printed, and no failure
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_TRUE(r.print());
    EXPECT_EQ(dialogs.shown(), 2);
    EXPECT_TRUE(rtest::pdfText(out).contains("Талон взвешивания"));
}

TEST(Output, NoPrinterIsAFailureNotASilentSuccess)
{
    Report r;
    makeCoupon(r);
    r.setPrintDialogEnabled(false);
    // A factory that returns no printer must make print() fail with an error text.
    setPrinterFactory([] { return std::unique_ptr<QPrinter>(); });
    EXPECT_FALSE(r.print());
    EXPECT_FALSE(r.errorText().isEmpty());
    // The default factory is restored. The real printing path can be checked only on machines
    // without a default printer.
    setPrinterFactory({});
    if (QPrinterInfo::defaultPrinter().isNull()) {
        EXPECT_FALSE(r.print());
        EXPECT_FALSE(r.errorText().isEmpty());
    }
}

TEST(Output, CopiesWithoutTheDialogAndTheDialogWhenThereIsNoDefaultPrinter)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("copies.pdf");
    {
        PdfPrinter printer(out);
        Report r;
        makeCoupon(r);
        r.setPrintDialogEnabled(false);
        // Three copies are asked for with no dialog.
        r.setCopies(3);
        ASSERT_TRUE(r.print()) << r.errorText().toStdString();
    }
    // the PDF printer cannot make copies: the pages go to it three times
    EXPECT_EQ(rtest::pdfPages(out), 3);
    EXPECT_EQ(rtest::pdfText(out).count("Талон взвешивания № 1042"), 3);

    // a printing system of the test's own, up, with a printer but no default
    // one (one that does not answer is told in the dialog: PrintWithoutAnswer)
    testsupport::CupsServer cups({{"office", testsupport::pdfPrinterPpd("office", 12, false)}});
    ASSERT_TRUE(cups.running()) << cups.error().toStdString();
    // Clearing the default leaves the single printer "office" as a choice, so printing goes
    // through the dialog.
    cups.setDefault({});
    ASSERT_TRUE(QPrinterInfo::defaultPrinter().isNull());
    DialogDriver dialogs;
    dialogs.then([](QDialog& d) {
        EXPECT_NE(qobject_cast<QPrintDialog*>(&d), nullptr); // the user picks a printer here
        return int(QDialog::Rejected);
    });
    Report r;
    makeCoupon(r);
    // Rejecting the dialog is a cancellation, which print() reports as success.
    EXPECT_TRUE(r.print()) << r.errorText().toStdString();
    EXPECT_EQ(dialogs.shown(), 1);
}

// A memo's padding keeps its text that far from its frame: figures set to
// the right do not touch the line.
TEST(Output, PaddingKeepsTheTextOffTheFrame)
{
    // Two paddings in mm, 0.5 and 2.0, are each rendered and measured.
    for (const double padding : {0.5, 2.0}) {
        SCOPED_TRACE(padding);
        Report r;
        rtest::load(r, templateXml(page(QStringLiteral(
                           R"(<band type="ReportTitle" name="T" height="10"><memo name="Sum" left="0" top="0" width="40" )"
                           R"(height="8" halign="right" valign="center" padding="%1" frame="ltrb">1888.88</memo></band>)")
                                             .arg(padding))));
        ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
        // At 600 dpi there are about 23.6 px per mm, so the 0.25 mm tolerance is about 6 pixels
        // between the frame's right line and the text's last ink.
        const QImage img = renderPage(r.prepared().pages[0], 600);
        EXPECT_NEAR(rtest::roomRightOfText(img, r.prepared().pages[0].find("Sum")[0].rect, 600), padding, 0.25);
    }
}
