// The modal preview, driven as a user would: pages, zoom, find, export, print.
#include "Helpers.h"

#include "platform/reportengine/Export.h"
#include "platform/reportengine/PreviewDialog.h"
#include "platform/reportengine/ProgressWindow.h"
#include "platform/reportengine/Render.h"
#include "support/MessageRecorder.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

using namespace reportengine;
using rtest::makeRows;
using rtest::page;
using rtest::templateXml;

namespace {

// Turns a UTF-8 literal into a QString.
QString u(const char* s) { return QString::fromUtf8(s); }

// Finds a child by object name and records a failure naming it if it is absent; the result may
// still be null.
template <typename T>
T* child(QDialog& d, const char* name)
{
    T* c = d.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Saves a picture of the widget only when REPORT_SHOTS names a directory; otherwise it does
// nothing.
void shot(QWidget& w, const char* name)
{
    if (const char* keep = std::getenv("REPORT_SHOTS"))
        w.grab().save(QString::fromLocal8Bit(keep) + "/" + name);
}

} // namespace

// Drives the preview through its page buttons, page box, zoom and search, checking each result
// against what the buttons promise.
TEST(Preview, PagesZoomAndFindWorkAsTheButtonsSay)
{
    MessageRecorder messages;
    DialogDriver dialogs;
    Report r;
    makeRows(r);
    // The handler runs on the opened dialog, and its return value is the result the dialog ends
    // with.
    dialogs.then([&](QDialog& d) {
        auto* pv = qobject_cast<PreviewDialog*>(&d);
        EXPECT_NE(pv, nullptr);
        if (!pv)
            return 0;
        // The events are processed so the new size is laid out before pages and zoom are checked.
        pv->resize(1000, 800);
        QCoreApplication::processEvents();
        EXPECT_EQ(pv->pageCount(), 3);
        EXPECT_EQ(child<QLabel>(d, "lbPages")->text(), " из 3 ");
        EXPECT_EQ(pv->currentPage(), 1);
        // On page 1 the "prior" action is disabled; on the last page "next" is.
        EXPECT_FALSE(child<QAction>(d, "actPrior")->isEnabled());
        child<QAction>(d, "actNext")->trigger();
        EXPECT_EQ(pv->currentPage(), 2);
        EXPECT_EQ(child<QSpinBox>(d, "sbPage")->value(), 2);
        child<QAction>(d, "actLast")->trigger();
        EXPECT_EQ(pv->currentPage(), 3);
        EXPECT_FALSE(child<QAction>(d, "actNext")->isEnabled());
        // Typing into the page box moves the view, just like the buttons.
        child<QSpinBox>(d, "sbPage")->setValue(1);
        EXPECT_EQ(pv->currentPage(), 1);

        pv->setZoomPercent(100);
        EXPECT_DOUBLE_EQ(pv->zoom(), 1.0);
        // One zoom-in step from 100 % gives 125 %.
        child<QAction>(d, "actZoomIn")->trigger();
        EXPECT_DOUBLE_EQ(pv->zoom(), 1.25);
        EXPECT_EQ(pv->currentPage(), 1); // zooming keeps the page in view

        child<QLineEdit>(d, "edFind")->setText("строка 60");
        child<QAction>(d, "actFind")->trigger();
        // The text is found on page 2, which becomes the shown page, and no message is shown.
        EXPECT_EQ(pv->currentPage(), 2);
        EXPECT_TRUE(messages.empty());
        shot(d, "preview-found.png");
        child<QAction>(d, "actFind")->trigger(); // no second one
        // The second search finds no further hit and shows exactly one message.
        EXPECT_EQ(messages.calls().size(), 1u);
        pv->zoomToWidth();
        shot(d, "preview.png");
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(r.showPreview()) << r.errorText().toStdString();
    // The preview opened exactly once.
    EXPECT_EQ(dialogs.shown(), 1);
}

TEST(Preview, ExportsAndPrintsTheShownPages)
{
    QTemporaryDir dir;
    const QString printed = dir.filePath("printed.pdf");
    // Printing goes to a PDF in the temporary directory, so the printed pages can be counted and
    // searched.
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
        // Queued from inside the preview handler, so it answers the file dialog that the PDF
        // export opens next.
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
        // With the print dialog off, printing goes straight to the factory's printer without a
        // dialog.
        child<QAction>(d, "actPrint")->trigger();
        // a printer that cannot be found shows the one failure message
        setPrinterFactory([] { return std::unique_ptr<QPrinter>(); });
        child<QAction>(d, "actPrint")->trigger();
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(r.showPreview());
    // Restores the default factory so later tests do not print to this file.
    setPrinterFactory({});
    // Three dialogs: the preview and two export file dialogs; printing opened none.
    EXPECT_EQ(dialogs.shown(), 3);
    EXPECT_EQ(rtest::pdfPages(dir.filePath("exported.pdf")), 3);
    EXPECT_EQ(rtest::pdfPages(printed), 3);
    EXPECT_TRUE(rtest::pdfText(printed).contains("Строка 120"));
    EXPECT_EQ(QDir(dir.path()).entryList({"*.png"}), QStringList());
    // Only the printer that could not be made produced a message.
    ASSERT_EQ(messages.calls().size(), 1u);
    EXPECT_EQ(messages.last().text, kFailureMessage);
    EXPECT_EQ(messages.last().icon, ui::Icon::Error);
}

TEST(Preview, AReportThatCannotBePreparedShowsNoWindow)
{
    DialogDriver dialogs;
    Report r;
    // The data band's dataset is never bound, so preparation fails before any window opens.
    rtest::load(r, templateXml(page(R"(<band type="MasterData" name="MD" height="5" dataset="Missing"/>)")));
    EXPECT_FALSE(r.showPreview());
    EXPECT_TRUE(r.errorText().contains("Missing"));
    EXPECT_EQ(dialogs.shown(), 0);
}

TEST(Preview, PngPagesDoNotSilentlyReplaceFilesOfTheSameName)
{
    QTemporaryDir dir;
    {
        // A file already holding the name the second page would get.
        QFile old(dir.filePath("pages_2.png"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("keep me");
    }
    MessageRecorder messages;
    // Queued answers to the overwrite question: No first, then Yes.
    messages.answer(ui::No);
    messages.answer(ui::Yes);
    DialogDriver dialogs;
    Report r;
    makeRows(r);
    dialogs.then([&](QDialog& d) {
        auto* pv = qobject_cast<PreviewDialog*>(&d);
        EXPECT_FALSE(pv->exportPngTo(dir.filePath("pages.png")));
        EXPECT_EQ(QDir(dir.path()).entryList({"*.png"}), QStringList{"pages_2.png"});
        // After Yes all three pages are written and the old file is replaced.
        EXPECT_TRUE(pv->exportPngTo(dir.filePath("pages.png")));
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(r.showPreview());
    ASSERT_EQ(messages.calls().size(), 2u);
    // The question names the file that already exists.
    EXPECT_TRUE(messages.calls()[0].text.contains("pages_2.png"));
    EXPECT_EQ(QDir(dir.path()).entryList({"*.png"}), (QStringList{"pages_1.png", "pages_2.png", "pages_3.png"}));
    EXPECT_FALSE(QImage(dir.filePath("pages_2.png")).isNull());
}

namespace {

// Rows that tell what the preview shows while they are being read.
class WatchedRows : public TableDataSource {
public:
    // The rows are numbered 1..count in column N.
    explicit WatchedRows(int count) : TableDataSource({"N"})
    {
        for (int i = 1; i <= count; ++i)
            addRow({i});
    }
    // Called on each hasRow before it answers, so a test can look at the preview while preparation
    // is still reading rows.
    std::function<void(int row)> onRow;
    bool hasRow(int row) override
    {
        if (onRow)
            onRow(row);
        return TableDataSource::hasRow(row);
    }
};

// Returns the visible preview among the top-level windows, or null while none is open.
PreviewDialog* openPreview()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* pv = qobject_cast<PreviewDialog*>(w); pv && pv->isVisible())
            return pv;
    return nullptr;
}

// Rows are 5 mm high, with a page footer showing "page of total", whose total is known only at the
// end.
void makeWatched(Report& r, std::shared_ptr<WatchedRows> rows)
{
    rtest::load(r, templateXml(page(R"(
<band type="MasterData" name="MD" height="5" dataset="DS"><memo name="Row" left="0" top="0" width="100" height="5">Строка [DS."N"]</memo></band>
<band type="PageFooter" name="PF" height="5"><memo name="PageNo" left="0" top="0" width="100" height="5">[Page#] из [TotalPages#]</memo></band>)")));
    r.bindDataSource("DS", rows);
}

} // namespace

TEST(Preview, OpensWithTheFirstPageAndTakesTheOthersAsTheyAreLaidOut)
{
    MessageRecorder messages;
    DialogDriver dialogs;
    // 2000 / 54 ≈ 37.04, so the last page holds the remaining rows.
    auto rows = std::make_shared<WatchedRows>(2000); // 54 rows a page: 38 pages
    int firstSeenAt = -1;
    QString labelWhileReading;
    bool printWhileReading = true;
    // Records only the first row read while the preview is visible, together with the page label
    // and print state at that moment.
    rows->onRow = [&](int row) {
        PreviewDialog* pv = openPreview();
        if (!pv || firstSeenAt >= 0)
            return;
        firstSeenAt = row;
        labelWhileReading = child<QLabel>(*pv, "lbPages")->text();
        printWhileReading = child<QAction>(*pv, "actPrint")->isEnabled();
    };
    Report r;
    makeWatched(r, rows);
    dialogs.then([&](QDialog& d) {
        auto* pv = qobject_cast<PreviewDialog*>(&d);
        EXPECT_EQ(pv->pageCount(), 38);
        EXPECT_EQ(child<QLabel>(d, "lbPages")->text(), " из 38 ");
        EXPECT_TRUE(child<QAction>(d, "actPrint")->isEnabled());
        EXPECT_FALSE(child<QAction>(d, "actStop")->isVisible());
        EXPECT_TRUE(pv->findNext("1 из 38")); // late values are filled in
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(r.showPreview()) << r.errorText().toStdString();
    // shown once its first page was done, long before the last row
    EXPECT_GE(firstSeenAt, 54);
    EXPECT_LT(firstSeenAt, 200);
    // While rows are still being read, the label shows the pages so far followed by an ellipsis.
    EXPECT_EQ(labelWhileReading, " из 1… ");
    // Printing stays disabled until preparation ends.
    EXPECT_FALSE(printWhileReading);
    EXPECT_EQ(dialogs.shown(), 1);
}

TEST(Preview, StopEndsAPreparationAndKeepsThePagesSoFar)
{
    MessageRecorder messages;
    DialogDriver dialogs;
    auto rows = std::make_shared<WatchedRows>(5000);
    int lastRow = 0;
    rows->onRow = [&](int row) {
        lastRow = row;
        // Stop is pressed while row 500 is being read.
        if (row == 500)
            if (PreviewDialog* pv = openPreview())
                child<QAction>(*pv, "actStop")->trigger();
    };
    Report r;
    makeWatched(r, rows);
    dialogs.then([&](QDialog& d) {
        auto* pv = qobject_cast<PreviewDialog*>(&d);
        // 500 rows at 54 a page make about 9 pages, allowing for rows read after the stop.
        EXPECT_GE(pv->pageCount(), 8);
        EXPECT_LE(pv->pageCount(), 10);
        // The label marks the report as unfinished.
        EXPECT_TRUE(child<QLabel>(d, "lbPages")->text().contains("не достроен"));
        EXPECT_FALSE(child<QAction>(d, "actPrint")->isEnabled()); // part of a report does not print
        EXPECT_FALSE(child<QAction>(d, "actExportPdf")->isEnabled());
        EXPECT_FALSE(child<QToolButton>(d, "btExport")->isEnabled());
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(r.showPreview());
    // Reading ends soon after the stop instead of running on to 5000.
    EXPECT_LT(lastRow, 700);
    // Stopping is not a failure, so no message is shown.
    EXPECT_TRUE(messages.empty());

    // closing the window while it fills stops the preparation as well
    lastRow = 0;
    // The second run closes the window at row 300 instead of pressing stop.
    rows->onRow = [&](int row) {
        lastRow = row;
        if (row == 300)
            if (PreviewDialog* pv = openPreview())
                pv->reject();
    };
    ASSERT_TRUE(r.showPreview());
    EXPECT_LT(lastRow, 500);
    EXPECT_EQ(dialogs.shown(), 1); // not run again once closed
}

TEST(Preview, AFailureAfterTheFirstPageIsToldInThePreview)
{
    MessageRecorder messages;
    DialogDriver dialogs;
    auto rows = std::make_shared<WatchedRows>(500);
    Report r;
    makeWatched(r, rows);
    Limits limits;
    // 120 rows fill two pages of 54 and part of a third, so the failure comes after the first page
    // is shown.
    limits.maxRows = 120;
    r.setLimits(limits);
    dialogs.then([&](QDialog& d) {
        // The preview keeps the two pages finished before the failure.
        EXPECT_EQ(qobject_cast<PreviewDialog*>(&d)->pageCount(), 2);
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(r.showPreview());
    ASSERT_EQ(messages.calls().size(), 1u);
    // The failure message names the row limit and is shown as an error.
    EXPECT_TRUE(messages.last().text.contains("больше 120 строк")) << messages.last().text.toStdString();
    EXPECT_EQ(messages.last().icon, ui::Icon::Error);
}

namespace {

// `count` pages whose paper `paperOf` gives (portrait sizes, mm), each with
// its number near its foot; the last also says "Итого за период".
std::unique_ptr<PreparedReport> numberedPages(int count, const std::function<QSizeF(int)>& paperOf)
{
    auto r = std::make_unique<PreparedReport>();
    ItemStyle text;
    text.font.size = 10;
    // A single style at index 0, which every item added below uses.
    r->shared->styles.push_back(text);
    QString error;
    for (int i = 1; i <= count; ++i) {
        const QSizeF paper = paperOf(i);
        const bool landscape = paper.width() > paper.height();
        // addPage takes the short side, then the long side, then the orientation; a page is
        // landscape when its paper is wider than it is tall.
        PreparedPage& p = r->addPage(std::min(paper.width(), paper.height()), std::max(paper.width(), paper.height()),
                                     landscape ? Orientation::Landscape : Orientation::Portrait);
        // The number sits 20 mm above the foot of the given paper, so on a landscape page it uses
        // the 210 mm height.
        const double foot = paper.height() - 20;
        p.add(0, QRectF(20, foot, 80, 6), QStringLiteral("Страница %1").arg(i));
        if (i == count)
            p.add(0, QRectF(120, foot, 60, 6), QStringLiteral("Итого за период"));
        // Each page is closed after it is filled, and pagesDone follows the closed pages so the
        // preview counts them as done.
        EXPECT_TRUE(r->pages.close(&error)) << error.toStdString();
        r->pagesDone = i;
    }
    return r;
}

} // namespace

// The pages are placed and scrolled by the preview itself, not by a widget
// as tall as they are: Qt's widgets end at 16 777 215 pixels (some 1 860
// pages of A4 at 800 %, 14 800 at 100 %), and a scroll bar at 2^31 steps.
TEST(Preview, EveryPageIsReachedAtEveryZoom)
{
    MessageRecorder messages; // a search not found would ask
    const QSizeF a4(210, 297);
    const struct {
        const char* what;
        int pages;
        std::function<QSizeF(int)> paper;
    } reports[] = {
        {"3 000 pages of A4, taller than a widget at 800 %", 3000, [&](int) { return a4; }},
        {"portrait and landscape pages in turns", 701, [&](int i) { return i % 7 < 5 ? a4 : a4.transposed(); }},
        {"120 000 pages, more pixels at 800 % than a scroll bar counts", 120000, [&](int) { return a4; }},
    };
    const struct {
        const char* name;
        std::function<void(PreviewDialog&)> set;
    } zooms[] = {
        {"10 %", [](PreviewDialog& d) { d.setZoomPercent(10); }},
        {"100 %", [](PreviewDialog& d) { d.setZoomPercent(100); }},
        {"800 %", [](PreviewDialog& d) { d.setZoomPercent(800); }},
        {"page width", [](PreviewDialog& d) { d.zoomToWidth(); }},
        {"whole page", [](PreviewDialog& d) { d.zoomToPage(); }},
    };
    // Each report runs through every zoom, in the same dialog.
    for (const auto& rc : reports) {
        const auto report = numberedPages(rc.pages, rc.paper);
        const int n = rc.pages;
        // The dialog is built straight on the prepared report, with no preparation step.
        PreviewDialog d(*report);
        d.show();
        QCoreApplication::processEvents();
        PagesView* view = d.pagesView();
        auto* box = child<QSpinBox>(d, "sbPage");
        ASSERT_EQ(d.pageCount(), n);
        EXPECT_EQ(box->maximum(), n);
        EXPECT_EQ(child<QLabel>(d, "lbPages")->text(), QStringLiteral(" из %1 ").arg(n));
        // what the user sees is that page: the page box says it and the view drew it
        auto shows = [&](int page) {
            // The repaint makes paintedPages reflect the current view; painted pages are numbered
            // from 0.
            view->viewport()->repaint();
            const auto& painted = view->paintedPages();
            return d.currentPage() == page && box->value() == page
                   && std::find(painted.begin(), painted.end(), page - 1) != painted.end();
        };
        for (const auto& z : zooms) {
            SCOPED_TRACE(std::string(rc.what) + ", " + z.name);
            // Going to the last page first shows whether the zoom keeps that page in view.
            d.goToPage(n);
            z.set(d);
            EXPECT_TRUE(shows(n)) << "a zoom keeps the last page, page " << d.currentPage() << " shown";
            if (std::string(z.name) == "800 %" && n == 120000) {
                // At 120 000 pages and 800 % the scroll bar counts in steps larger than one pixel.
                EXPECT_GT(view->barUnit(), 1);
            }
            child<QAction>(d, "actFirst")->trigger();
            EXPECT_TRUE(shows(1));
            child<QAction>(d, "actLast")->trigger();
            EXPECT_TRUE(shows(n)) << "last-page button: page " << d.currentPage();
            EXPECT_FALSE(child<QAction>(d, "actLast")->isEnabled());
            box->setValue(n / 2); // typed
            EXPECT_TRUE(shows(n / 2)) << "page " << d.currentPage();
            QScrollBar* bar = view->verticalScrollBar();
            // Dragging the scroll bar to its maximum must bring the last page into view.
            bar->setValue(bar->maximum());
            EXPECT_TRUE(shows(n)) << "scroll bar at its end: page " << d.currentPage();
            bar->setValue(0);
            EXPECT_TRUE(shows(1));
            // Ctrl+End sent to the view goes to the last page.
            QKeyEvent end(QEvent::KeyPress, Qt::Key_End, Qt::ControlModifier);
            QCoreApplication::sendEvent(view, &end);
            EXPECT_TRUE(shows(n)) << "Ctrl+End: page " << d.currentPage();
            // every page where it is, whatever papers came before it
            for (int page = 1; page <= n; page += n / 16) {
                d.goToPage(page);
                EXPECT_TRUE(shows(page)) << "page " << page << ": " << d.currentPage() << " shown";
            }

            d.goToPage(1);
            // The search ignores letter case and goes from page 1 to the last page, the only one
            // holding that text.
            ASSERT_TRUE(d.findNext("итого за период"));
            EXPECT_TRUE(shows(n)) << "search: page " << d.currentPage();
            EXPECT_EQ(view->highlightPage(), n - 1);
            // Converts mm to pixels at 96 dpi and the current zoom; at 100 % one mm is about 3.78
            // px.
            const double k = d.zoom() * 96 / 25.4;
            const QRectF mm = view->highlightRect();
            const QRect mark = QRectF(mm.left() * k, mm.top() * k, mm.width() * k, mm.height() * k)
                                   .toAlignedRect()
                                   .translated(view->viewRect(n - 1).topLeft());
            EXPECT_TRUE(view->viewport()->rect().intersects(mark)) << "the mark out of view";
            shot(d, qPrintable(QStringLiteral("preview-%1-pages-at-%2.png").arg(n).arg(std::lround(d.zoom() * 100))));
            EXPECT_FALSE(d.findNext("итого за период")); // there is one
        }
        EXPECT_EQ(messages.calls().size(), std::size(zooms));
        messages.clear();
    }
}

namespace {

// Pages of A4 that hold the given texts, one under another.
std::unique_ptr<PreparedReport> pagesWith(const std::vector<QStringList>& pages)
{
    auto r = std::make_unique<PreparedReport>();
    ItemStyle text;
    text.font.size = 10;
    r->shared->styles.push_back(text);
    QString error;
    for (const QStringList& texts : pages) {
        PreparedPage& p = r->addPage(210, 297, Orientation::Portrait);
        for (int i = 0; i < texts.size(); ++i)
            p.add(0, QRectF(20, 20 + 60 * i, 120, 6), texts[i]);
        EXPECT_TRUE(r->pages.close(&error)) << error.toStdString();
        r->pagesDone = int(r->pages.size());
    }
    return r;
}

// The page a search's progress window says it is at ("Страница 12 из 30 000").
int searchedPage(const QString& label)
{
    // Takes the second space-separated word and keeps only its digits; for example, "Страница 12
    // из 30 000" gives "12" and then 12.
    QString n = label.section(QLatin1Char(' '), 1, 1);
    n.remove(QRegularExpression(QStringLiteral("\\D")));
    return n.toInt();
}

} // namespace

// A new text is looked for from the first page, the text of the last hit
// after that hit (letter case aside), and a search that finds no more says
// so and starts over next time. A search stopped at once ("Остановить" of
// its progress window) changes nothing: the page shown, its mark and where
// the next search goes on from.
TEST(Preview, SearchStartsANewTextAtTheFirstPageAndGoesOnWithTheSameOne)
{
    MessageRecorder messages;
    const auto report = pagesWith({
        {u("Песок строительный"), u("Щебень 20-40")},
        {u("ПЕСОК речной")},
        {u("Итого за период")},
        {u("песок")},
    });
    PreviewDialog d(*report);
    d.resize(900, 700);
    d.show();
    QCoreApplication::processEvents();
    struct Step {
        const char* what;
        const char* text;
        bool stop;           // "Остановить" pressed as soon as the windows are served
        int page;            // shown after it (1-based)
        int mark;            // the page marked, 0: none
        const char* message; // not found
    };
    const Step steps[] = {
        {"a new text: its first hit", "песок", false, 1, 1, nullptr},
        {"the same text: its next hit, in capitals", "песок", false, 2, 2, nullptr},
        {"the same text, stopped", "песок", true, 2, 2, nullptr},
        {"the same text in capitals: on after the hit before the stop", "ПЕСОК", false, 4, 4, nullptr},
        {"a new text after a hit on the last page: from the first page", "щебень", false, 1, 1, nullptr},
        {"the same text after its last hit", "щебень", false, 1, 0, "Текст «щебень» не найден."},
        {"the same text once more: from the first page", "щебень", false, 1, 1, nullptr},
        {"a text that no page shows", "глина", false, 1, 0, "Текст «глина» не найден."},
        {"a new text on a later page", "итого", false, 3, 3, nullptr},
    };
    QStringList labels;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        messages.clear();
        // Arms a timer that, once the search serves events, records the progress window's label
        // and title and cancels it.
        if (s.stop)
            QTimer::singleShot(0, &d, [&] {
                if (auto* progress = d.findChild<QProgressDialog*>(ProgressWindow::kObjectName)) {
                    labels << progress->labelText() + " | " + progress->windowTitle();
                    progress->cancel();
                }
            });
        child<QLineEdit>(d, "edFind")->setText(u(s.text));
        child<QAction>(d, "actFind")->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(d.currentPage(), s.page);
        EXPECT_EQ(child<QSpinBox>(d, "sbPage")->value(), s.page);
        // A mark of 0 means none, so highlightPage is expected to be −1.
        EXPECT_EQ(d.pagesView()->highlightPage(), s.mark - 1);
        if (s.message) {
            ASSERT_EQ(messages.calls().size(), 1u);
            EXPECT_EQ(messages.last().text, u(s.message));
            EXPECT_EQ(messages.last().icon, ui::Icon::Information);
        } else {
            EXPECT_TRUE(messages.empty()) << messages.last().text.toStdString();
        }
        // No progress window is left behind after any search.
        EXPECT_EQ(d.findChild<QProgressDialog*>(ProgressWindow::kObjectName), nullptr);
    }
    // Only the stopped search was seen, and it stopped on page 2 of 4, right after the hit it
    // continues from.
    EXPECT_EQ(labels, QStringList{u("Страница 2 из 4 | Поиск")});
}

// A search through a year's pages and more shows the exports' progress
// window, whose stop button ends it midway: the page shown stays, nothing
// is marked and nothing said.
TEST(Preview, ALongSearchShowsHowFarItIsAndStopsMidway)
{
    MessageRecorder messages;
    const int n = 120000;
    const auto report = numberedPages(n, [](int) { return QSizeF(210, 297); });
    PreviewDialog d(*report);
    d.resize(900, 700);
    d.show();
    QCoreApplication::processEvents();
    // The search starts from page 7, which must still be shown after the stop.
    d.goToPage(7);
    QStringList labels;
    // once the window tells a page past the first, its button is pressed
    QTimer watch;
    // Each tick records the label while the window is open and not yet cancelled, then clicks its
    // button once the label is past page 1.
    QObject::connect(&watch, &QTimer::timeout, &d, [&] {
        auto* progress = d.findChild<QProgressDialog*>(ProgressWindow::kObjectName);
        if (!progress || progress->wasCanceled())
            return;
        labels << progress->labelText();
        if (searchedPage(labels.last()) > 1)
            if (auto* stop = progress->findChild<QPushButton*>())
                stop->click();
    });
    // A zero interval fires whenever events are processed, so it runs only while the search serves
    // the windows.
    watch.start(0);
    EXPECT_FALSE(d.findNext(u("Нет такого текста")));
    watch.stop();
    ASSERT_GE(labels.size(), 2);
    // The label formats its numbers with %L, so the first label reads page 1 of 120 000 in the
    // locale's grouping.
    EXPECT_EQ(labels.first(), QStringLiteral("Страница %L1 из %L2").arg(1).arg(n));
    const int last = searchedPage(labels.last());
    EXPECT_GT(last, 1);
    EXPECT_LT(last, n) << "not stopped midway";
    EXPECT_TRUE(messages.empty()) << messages.last().text.toStdString();
    EXPECT_EQ(d.currentPage(), 7);
    EXPECT_EQ(d.pagesView()->highlightPage(), -1);
    EXPECT_EQ(d.findChild<QProgressDialog*>(ProgressWindow::kObjectName), nullptr);

    // a search not stopped goes through to the last page
    EXPECT_TRUE(d.findNext(u("итого за период")));
    // Only the last page holds the text, so the search goes through every page to reach it.
    EXPECT_EQ(d.currentPage(), n);
}

TEST(Preview, EveryExportProposesTheReportsName)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Реестр за год.frn");
    {
        Report source;
        makeRows(source);
        // The saved name has spaces and Cyrillic letters, and each export must propose it with its
        // own suffix.
        ASSERT_TRUE(source.saveToFile(path)) << source.errorText().toStdString();
    }
    Report r;
    ASSERT_TRUE(r.loadFromFile(path)) << r.errorText().toStdString();
    auto rows = std::make_shared<TableDataSource>(QStringList{"N"});
    rows->addRow({1});
    r.bindDataSource("DS", rows);
    DialogDriver dialogs;
    QStringList proposed, wanted;
    dialogs.then([&](QDialog& d) {
        // Two fixed export actions, plus one action per registered export format, each expecting
        // the base name with that format's suffix.
        QStringList buttons{"actExportPdf", "actExportPng"};
        wanted << "Реестр за год.pdf" << "Реестр за год.png";
        for (const ExportFormatInfo& f : exportFormats()) {
            buttons << "actExport_" + QString::fromLatin1(f.suffix);
            wanted << "Реестр за год." + QString::fromLatin1(f.suffix);
        }
        for (const QString& name : buttons) {
            dialogs.then([&](QDialog& f) {
                auto* edit = f.findChild<QLineEdit*>("fileNameEdit");
                proposed << (edit ? edit->text() : QString());
                return int(QDialog::Rejected);
            });
            child<QAction>(d, name.toLatin1().constData())->trigger();
        }
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(r.showPreview()) << r.errorText().toStdString();
    EXPECT_EQ(proposed.join(" | ").toStdString(), wanted.join(" | ").toStdString());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Реестр за год.frn"}); // nothing written
}

TEST(Preview, StopAndCloseStayInSightOfTheWindowAsItOpens)
{
    MessageRecorder messages;
    DialogDriver dialogs;
    // in sight: on the window and not put away behind a tool bar's "»"
    auto actionInSight = [](QDialog& d, QAction* a) {
        for (QToolBar* bar : d.findChildren<QToolBar*>())
            if (QWidget* w = a ? bar->widgetForAction(a) : nullptr)
                return w->isVisible() && d.rect().contains(QRect(w->mapTo(&d, QPoint(0, 0)), w->size()));
        return false;
    };
    auto inSight = [&](QDialog& d, const char* name) { return actionInSight(d, d.findChild<QAction*>(name)); };
    auto rows = std::make_shared<WatchedRows>(50000);
    bool stopSeen = false, closeSeen = false;
    // At row 30 000 the preview is open and still filling, so stop must be in sight.
    rows->onRow = [&](int row) {
        if (row == 30000)
            if (PreviewDialog* pv = openPreview()) {
                stopSeen = inSight(*pv, "actStop");
                closeSeen = inSight(*pv, "actClose");
            }
    };
    Report r;
    makeWatched(r, rows);
    Limits limits;
    limits.maxRows = 40000; // 740 pages, then the preparation fails
    r.setLimits(limits);
    QStringList hidden;
    QString pages;
    dialogs.then([&](QDialog& d) {
        QCoreApplication::processEvents();
        // The preview opens 900 px wide, and every bar's actions must fit in that width.
        EXPECT_EQ(d.width(), 900);
        pages = child<QLabel>(d, "lbPages")->text();
        // nothing of the window's bars waits behind "»"
        for (QToolBar* bar : d.findChildren<QToolBar*>())
            for (QAction* a : bar->actions())
                if (bar->widgetForAction(a) && a->isVisible() && !actionInSight(d, a))
                    hidden << a->objectName() + " " + a->text();
        EXPECT_TRUE(inSight(d, "actClose"));
        shot(d, "preview-unfinished.png");
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(r.showPreview());
    EXPECT_TRUE(stopSeen);
    EXPECT_TRUE(closeSeen);
    // Ending on the row limit leaves the label marking the report as unfinished.
    EXPECT_TRUE(pages.contains("не достроен")) << pages.toStdString();
    EXPECT_EQ(hidden.join(", ").toStdString(), "");
    ASSERT_EQ(messages.calls().size(), 1u);
}

// The preview's exports and its printing show a progress window whose stop
// button ends them while the windows are served: the stop is heard on the
// first page, leaves no file behind and is no failure (no message).
TEST(Preview, ExportsAndPrintingShowTheirProgressAndStopLeavingNoFile)
{
    QTemporaryDir dir;
    const QString printed = dir.filePath("printed.pdf");
    const rtest::PdfPrinter printer(printed);
    MessageRecorder messages;
    DialogDriver dialogs;
    Report r;
    makeRows(r);
    r.setPrintDialogEnabled(false);
    struct Case {
        const char* action;
        bool fileDialog;
    };
    // Each export is triggered through its file dialog; printing has none, because the print
    // dialog is switched off.
    const std::vector<Case> cases = {
        {"actExportPdf", true},       {"actExportPng", true},       {"actExport_pdf", true},
        {"actExport_html", true},     {"actExport_xlsx", true},     {"actExport_rtf", true},
        {"actExport_jpg", true},      {"actExport_dbf", true},      {"actExport_txt", true},
        {"actExport_csv", true},      {"actPrint", false},
    };
    QStringList labels;
    int stops = 0;
    dialogs.then([&](QDialog& d) {
        // presses "Остановить" as soon as the windows are served again
        auto stopSoon = [&] {
            QTimer::singleShot(0, &d, [&] {
                auto* progress = d.findChild<QProgressDialog*>(ProgressWindow::kObjectName);
                if (!progress)
                    return;
                labels << progress->labelText();
                ++stops;
                progress->cancel();
            });
        };
        // For exports the stop is armed from the file dialog's handler, so it fires only once the
        // dialog is accepted and the work starts; for printing it is armed directly.
        for (const Case& c : cases) {
            if (c.fileDialog)
                dialogs.then([&](QDialog& f) {
                    if (auto* name = f.findChild<QLineEdit*>("fileNameEdit"))
                        name->setText(dir.filePath("stopped"));
                    stopSoon();
                    return int(QDialog::Accepted);
                });
            else
                stopSoon();
            child<QAction>(d, c.action)->trigger();
            // No progress window remains once each action returns.
            EXPECT_EQ(d.findChild<QProgressDialog*>(ProgressWindow::kObjectName), nullptr) << c.action;
        }
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(r.showPreview());
    EXPECT_EQ(stops, int(cases.size()));
    EXPECT_TRUE(messages.empty()) << messages.last().text.toStdString();
    // The directory is empty, hidden files included: neither the "stopped" exports nor the print
    // left anything.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    ASSERT_EQ(labels.size(), int(cases.size()));
    EXPECT_EQ(labels[0], QString::fromUtf8("Страница 1 из 3"));
    EXPECT_EQ(labels[4], QString::fromUtf8("Подготовка: страница 1 из 3")); // XLSX reads the pages first
}

// The progress window shows only through the work's own steps: made and left
// alone (a question or a dialog before the work may take the user long) it
// stays hidden past every delay; once the work has begun it appears, with
// what is being done.
TEST(Progress, TheWindowShowsOnlyOnceTheWorkHasBegun)
{
    QWidget owner;
    owner.show();
    // The window is made but given no progress yet.
    ProgressWindow window(&owner, QStringLiteral("Печать"));
    auto* shown = owner.findChild<QProgressDialog*>(ProgressWindow::kObjectName);
    ASSERT_NE(shown, nullptr);
    // longer than Qt's own 4 s after which its progress dialog shows itself
    QElapsedTimer idle;
    idle.start();
    // Waits up to 6 s with events served, longer than Qt's own delay before a progress dialog
    // shows itself.
    while (!shown->isVisible() && idle.elapsed() < 6000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown->isVisible()) << "shown with nothing to say after " << idle.elapsed() << " ms";

    const WorkProgress progress = window.progress();
    const QDeadlineTimer deadline(30000);
    // Reports progress until the window shows, giving up after 30 s; each call must return true,
    // because nothing was stopped.
    while (!shown->isVisible() && !deadline.hasExpired())
        ASSERT_TRUE(progress({QStringLiteral("Страница 1 из 2"), 1, 2}));
    EXPECT_TRUE(shown->isVisible());
    // Once shown, the window displays the last step's text and its own title.
    EXPECT_EQ(shown->labelText(), QStringLiteral("Страница 1 из 2"));
    EXPECT_EQ(shown->windowTitle(), QStringLiteral("Печать"));
}
