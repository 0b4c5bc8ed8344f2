// The modal preview, driven as a user would: pages, zoom, find, export, print.
#include "Helpers.h"

#include "platform/reportengine/PreviewDialog.h"
#include "platform/reportengine/Render.h"
#include "support/MessageRecorder.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QSpinBox>
#include <QTemporaryDir>

using namespace reportengine;
using rtest::page;
using rtest::templateXml;

namespace {

// 120 rows of 5 mm: 55 on each full A4 page (10 + 55 * 5 = 285 of 287 mm).
void makeRows(Report& r)
{
    rtest::load(r, templateXml(page(R"(
<band type="MasterData" name="MD" height="5" dataset="DS"><memo name="Row" left="0" top="0" width="100" height="5">Строка [DS."N"]</memo></band>)")));
    auto ds = std::make_shared<TableDataSource>(QStringList{"N"});
    for (int i = 1; i <= 120; ++i)
        ds->addRow({i});
    r.bindDataSource("DS", ds);
}

template <typename T>
T* child(QDialog& d, const char* name)
{
    T* c = d.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

void shot(QWidget& w, const char* name)
{
    if (const char* keep = std::getenv("REPORT_SHOTS"))
        w.grab().save(QString::fromLocal8Bit(keep) + "/" + name);
}

} // namespace

TEST(Preview, PagesZoomAndFindWorkAsTheButtonsSay)
{
    MessageRecorder messages;
    DialogDriver dialogs;
    Report r;
    makeRows(r);
    dialogs.then([&](QDialog& d) {
        auto* pv = qobject_cast<PreviewDialog*>(&d);
        EXPECT_NE(pv, nullptr);
        if (!pv)
            return 0;
        pv->resize(1000, 800);
        QCoreApplication::processEvents();
        EXPECT_EQ(pv->pageCount(), 3);
        EXPECT_EQ(child<QLabel>(d, "lbPages")->text(), " из 3 ");
        EXPECT_EQ(pv->currentPage(), 1);
        EXPECT_FALSE(child<QAction>(d, "actPrior")->isEnabled());
        child<QAction>(d, "actNext")->trigger();
        EXPECT_EQ(pv->currentPage(), 2);
        EXPECT_EQ(child<QSpinBox>(d, "sbPage")->value(), 2);
        child<QAction>(d, "actLast")->trigger();
        EXPECT_EQ(pv->currentPage(), 3);
        EXPECT_FALSE(child<QAction>(d, "actNext")->isEnabled());
        child<QSpinBox>(d, "sbPage")->setValue(1);
        EXPECT_EQ(pv->currentPage(), 1);

        pv->setZoomPercent(100);
        EXPECT_DOUBLE_EQ(pv->zoom(), 1.0);
        child<QAction>(d, "actZoomIn")->trigger();
        EXPECT_DOUBLE_EQ(pv->zoom(), 1.25);
        EXPECT_EQ(pv->currentPage(), 1); // zooming keeps the page in view

        child<QLineEdit>(d, "edFind")->setText("строка 60");
        child<QAction>(d, "actFind")->trigger();
        EXPECT_EQ(pv->currentPage(), 2);
        EXPECT_TRUE(messages.empty());
        shot(d, "preview-found.png");
        child<QAction>(d, "actFind")->trigger(); // no second one
        EXPECT_EQ(messages.calls().size(), 1u);
        pv->zoomToWidth();
        shot(d, "preview.png");
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(r.showPreview()) << r.errorText().toStdString();
    EXPECT_EQ(dialogs.shown(), 1);
}

TEST(Preview, ExportsAndPrintsTheShownPages)
{
    QTemporaryDir dir;
    const QString printed = dir.filePath("printed.pdf");
    setPrinterFactory([printed] {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFormat(QPrinter::PdfFormat);
        p->setOutputFileName(printed);
        return p;
    });
    MessageRecorder messages;
    DialogDriver dialogs;
    Report r;
    makeRows(r);
    r.setPrintDialogEnabled(false); // switched off once, it stays off in the preview too
    dialogs.then([&](QDialog& d) {
        dialogs.then([&](QDialog& f) {
            EXPECT_NE(qobject_cast<QFileDialog*>(&f), nullptr);
            // typed into the name field, as a user does (it has the focus)
            if (auto* name = f.findChild<QLineEdit*>("fileNameEdit"))
                name->setText(dir.filePath("exported.pdf"));
            return int(QDialog::Accepted);
        });
        child<QAction>(d, "actExportPdf")->trigger();
        dialogs.then([](QDialog&) { return int(QDialog::Rejected); }); // PNG export cancelled
        child<QAction>(d, "actExportPng")->trigger();
        child<QAction>(d, "actPrint")->trigger();
        // a printer that cannot be found shows the one failure message
        setPrinterFactory([] { return std::unique_ptr<QPrinter>(); });
        child<QAction>(d, "actPrint")->trigger();
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(r.showPreview());
    setPrinterFactory({});
    EXPECT_EQ(dialogs.shown(), 3);
    EXPECT_EQ(rtest::pdfPages(dir.filePath("exported.pdf")), 3);
    EXPECT_EQ(rtest::pdfPages(printed), 3);
    EXPECT_TRUE(rtest::pdfText(printed).contains("Строка 120"));
    EXPECT_EQ(QDir(dir.path()).entryList({"*.png"}), QStringList());
    ASSERT_EQ(messages.calls().size(), 1u);
    EXPECT_EQ(messages.last().text, kFailureMessage);
    EXPECT_EQ(messages.last().icon, ui::Icon::Error);
}

TEST(Preview, AReportThatCannotBePreparedShowsNoWindow)
{
    DialogDriver dialogs;
    Report r;
    rtest::load(r, templateXml(page(R"(<band type="MasterData" name="MD" height="5" dataset="Missing"/>)")));
    EXPECT_FALSE(r.showPreview());
    EXPECT_TRUE(r.errorText().contains("Missing"));
    EXPECT_EQ(dialogs.shown(), 0);
}

TEST(Preview, PngPagesDoNotSilentlyReplaceFilesOfTheSameName)
{
    QTemporaryDir dir;
    {
        QFile old(dir.filePath("pages_2.png"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("keep me");
    }
    MessageRecorder messages;
    messages.answer(ui::No);
    messages.answer(ui::Yes);
    DialogDriver dialogs;
    Report r;
    makeRows(r);
    dialogs.then([&](QDialog& d) {
        auto* pv = qobject_cast<PreviewDialog*>(&d);
        EXPECT_FALSE(pv->exportPngTo(dir.filePath("pages.png")));
        EXPECT_EQ(QDir(dir.path()).entryList({"*.png"}), QStringList{"pages_2.png"});
        EXPECT_TRUE(pv->exportPngTo(dir.filePath("pages.png")));
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(r.showPreview());
    ASSERT_EQ(messages.calls().size(), 2u);
    EXPECT_TRUE(messages.calls()[0].text.contains("pages_2.png"));
    EXPECT_EQ(QDir(dir.path()).entryList({"*.png"}), (QStringList{"pages_1.png", "pages_2.png", "pages_3.png"}));
    EXPECT_FALSE(QImage(dir.filePath("pages_2.png")).isNull());
}
