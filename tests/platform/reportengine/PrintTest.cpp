// Printing to real CUPS queues of a scheduler of the test's own: every page
// reaches the printer with its paper and orientation, whether the printer's
// driver declares unprintable margins or none, and the document handed to
// CUPS holds the whole page; the print dialog is the user's for as long as
// they take.
#include "Helpers.h"

#include "platform/reportengine/PartialFile.h"
#include "platform/reportengine/Print.h"
#include "platform/reportengine/PreviewDialog.h"
#include "support/CupsServer.h"
#include "support/LoopbackServer.h"
#include "support/MessageRecorder.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace reportengine;
using rtest::page;
using rtest::templateXml;
using testsupport::CupsServer;

namespace {

using rtest::PdfPage;
using rtest::PdfWord;
using rtest::pdfLayout;

// "842x595" for a page, rounded to points.
QString sizeOf(const PdfPage& p) { return QStringLiteral("%1x%2").arg(qRound(p.size.width())).arg(qRound(p.size.height())); }

// The words of a page that lie wholly on its paper, joined by blanks.
QString wordsOnPaper(const PdfPage& p)
{
    QStringList out;
    const QRectF paper(QPointF(0, 0), p.size);
    for (const PdfWord& w : p.words)
        if (paper.adjusted(-0.5, -0.5, 0.5, 0.5).contains(w.box))
            out << w.text;
    return out.join(' ');
}

// Two pages of A4, the first landscape, the second portrait, each with a
// word at its left and at its right edge (as a report whose template has a
// page of each orientation).
QByteArray mixedOrientations()
{
    const QString landscape = QStringLiteral(
        R"(<page name="Wide" width="210" height="297" orientation="landscape" margin-left="10" margin-top="10" margin-right="10" margin-bottom="10">
<band type="ReportTitle" name="T1" height="20">
 <memo name="L1" left="0" top="0" width="40" height="6">Слева-альбомная</memo>
 <memo name="R1" left="227" top="0" width="50" height="6" halign="right">Справа-альбомная</memo>
</band></page>
)");
    const QString portrait = QStringLiteral(
        R"(<page name="Tall" width="210" height="297" orientation="portrait" margin-left="10" margin-top="10" margin-right="10" margin-bottom="10">
<band type="ReportTitle" name="T2" height="270">
 <memo name="L2" left="0" top="0" width="40" height="6">Слева-книжная</memo>
 <memo name="R2" left="140" top="0" width="50" height="6" halign="right">Справа-книжная</memo>
 <memo name="B2" left="140" top="260" width="50" height="6" halign="right">Внизу-книжная</memo>
</band></page>
)");
    return templateXml(landscape + portrait);
}

// One landscape A5 page (210 x 148 mm as it lies).
QByteArray landscapeA5()
{
    return templateXml(QStringLiteral(
        R"(<page name="Card" width="148" height="210" orientation="landscape" margin-left="8" margin-top="8" margin-right="8" margin-bottom="8">
<band type="ReportTitle" name="T" height="20">
 <memo name="L" left="0" top="0" width="40" height="6">Слева-A5</memo>
 <memo name="R" left="144" top="0" width="50" height="6" halign="right">Справа-A5</memo>
</band></page>
)"));
}

// One landscape page of 60 x 100 mm, a size no driver here lists.
QByteArray label()
{
    return templateXml(QStringLiteral(
        R"(<page name="Label" width="60" height="100" orientation="landscape" margin-left="3" margin-top="3" margin-right="3" margin-bottom="3">
<band type="ReportTitle" name="T" height="20">
 <memo name="L" left="0" top="0" width="40" height="6">Слева-этикетка</memo>
 <memo name="R" left="49" top="10" width="45" height="6" halign="right">Справа-этикетка</memo>
</band></page>
)"));
}

std::shared_ptr<TableDataSource> registerRows()
{
    auto ds = std::make_shared<TableDataSource>(QStringList{"ID", "DT_EVENT", "MAIN_NUMBER", "CARGO_NAME",
                                                            "ORGANIZATION_OTPRAVITEL", "ORGANIZATION_POLUCHATEL",
                                                            "BRUTTO", "TARA", "NETTO", "PRICE"});
    ds->setFieldFormat("DT_EVENT", "dd.mm.yyyy hh:nn");
    const QDateTime start(QDate(2024, 3, 1), QTime(8, 0));
    for (int i = 1; i <= 40; ++i)
        ds->addRow({i, start.addSecs(i * 1800), QStringLiteral("А%1ВС750").arg(i, 3, 10, QChar('0')),
                    QStringLiteral("Песок"), QStringLiteral("ООО «Карьер Север»"), QStringLiteral("АО «Бетон-Строй»"),
                    30.0 + i, 13.0, 17.0 + i, 9000.0 + i});
    return ds;
}

struct Job {
    const char* what;
    std::function<void(Report&)> make;
    QStringList sizes;       // of the document's pages as handed to CUPS
    QStringList mustShow;    // words each given page shows whole on its paper (";" between pages)
};

std::vector<Job> jobs()
{
    return {
        {"landscape then portrait A4",
         [](Report& r) { rtest::load(r, mixedOrientations()); },
         {"842x595", "595x842"},
         {"Слева-альбомная Справа-альбомная", "Слева-книжная Справа-книжная Внизу-книжная"}},
        {"the weighings register",
         [](Report& r) {
             ASSERT_TRUE(r.loadFromFile(QStringLiteral(WB_SOURCE_DIR "/Makets/Реестр взвешиваний.frn")))
                 << r.errorText().toStdString();
             r.bindDataSource("DBDataset", registerRows());
         },
         {"842x595", "842x595"},
         {"Брутто, Тара, Нетто, Стоимость, 48.000 9001.00", "57.000 9040.00 Итого 1500.000 360820.00"}},
        {"landscape A5",
         [](Report& r) { rtest::load(r, landscapeA5()); },
         {"595x420"},
         {"Слева-A5 Справа-A5"}},
        {"a label of a size the driver does not list",
         [](Report& r) { rtest::load(r, label()); },
         {"283x170"},
         {"Слева-этикетка Справа-этикетка"}},
    };
}

// Whether every word of `expected` is among the words shown whole.
::testing::AssertionResult shows(const PdfPage& p, const QString& expected)
{
    const QStringList shown = wordsOnPaper(p).split(' ');
    for (const QString& w : expected.split(' '))
        if (!shown.contains(w))
            return ::testing::AssertionFailure() << "\"" << w.toStdString() << "\" is not on the paper; it shows: "
                                                 << shown.join(' ').toStdString();
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(PrintOnCups, EveryPageReachesTheQueueWithItsPaperAndOrientationMarginsOrNone)
{
    struct Queue {
        const char* name;
        double margin;  // the driver's unprintable margin, points
        bool pdftopdf;  // the queue runs the filter that real PDF printers' queues run
    };
    const Queue queues[] = {{"office", 12, false}, {"borderless", 0, false}, {"filtered", 14, true}};
    std::vector<CupsServer::Queue> config;
    for (const Queue& q : queues)
        config.push_back({q.name, testsupport::pdfPrinterPpd(q.name, q.margin, q.pdftopdf)});
    CupsServer cups(config);
    ASSERT_TRUE(cups.running()) << cups.error().toStdString();

    for (const Queue& q : queues) {
        cups.setDefault(q.name);
        ASSERT_EQ(QPrinterInfo::defaultPrinter().printerName(), q.name);
        for (const Job& job : jobs()) {
            SCOPED_TRACE(std::string(q.name) + ", " + job.what);
            const int before = int(cups.documents().size());
            Report r;
            job.make(r);
            r.setPrintDialogEnabled(false);
            {
                DialogDriver noDialogs;
                ASSERT_TRUE(r.print()) << r.errorText().toStdString();
            }
            QString error;
            ASSERT_TRUE(cups.waitUntilIdle(&error)) << error.toStdString();
            const QStringList documents = cups.documents();
            ASSERT_EQ(documents.size(), before + 1) << cups.log().toStdString();

            // the document as the program handed it over
            const std::vector<PdfPage> handed = pdfLayout(documents.back());
            if (const char* keep = std::getenv("REPORT_SHOTS"))
                QFile::copy(documents.back(), QStringLiteral("%1/printed-%2-%3.pdf")
                                                  .arg(QString::fromLocal8Bit(keep), q.name)
                                                  .arg(documents.size()));
            QStringList sizes;
            for (const PdfPage& p : handed)
                sizes << sizeOf(p);
            EXPECT_EQ(sizes.join(' ').toStdString(), job.sizes.join(' ').toStdString());
            for (int i = 0; i < job.mustShow.size() && i < int(handed.size()); ++i)
                EXPECT_TRUE(shows(handed[size_t(i)], job.mustShow[i])) << "page " << i + 1;

            if (!q.pdftopdf)
                continue;
            // what the printer gets after the queue's filter put each page on its paper
            const std::vector<PdfPage> printed = pdfLayout(cups.output(q.name));
            ASSERT_EQ(printed.size(), handed.size()) << cups.log().toStdString();
            for (int i = 0; i < job.mustShow.size(); ++i)
                EXPECT_TRUE(shows(printed[size_t(i)], job.mustShow[i])) << "printed page " << i + 1;
        }
    }
}

// A print stopped while its pages are painted hands CUPS nothing: Qt's
// printer spools the pages to a file and hands it to CUPS when painting
// ends, so the stop removes that file first. Printed whole, the same report
// reaches the queue with all its pages.
TEST(PrintOnCups, APrintStoppedOnItsWayHandsTheQueueNothing)
{
    CupsServer cups({{"office", testsupport::pdfPrinterPpd("office", 12, false)}});
    ASSERT_TRUE(cups.running()) << cups.error().toStdString();
    cups.setDefault("office");
    Report r;
    rtest::makeRows(r, 300);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    const int pages = int(r.prepared().pages.size());
    ASSERT_GT(pages, 4);

    for (const int stopAfter : {2, 0}) { // 0: never
        SCOPED_TRACE(stopAfter);
        const int before = int(cups.documents().size());
        int heard = 0;
        QString error;
        EXPECT_TRUE(printPrepared(r.prepared(), false, QStringLiteral("Строки"), nullptr, &error, 1,
                                  [&](const WorkStep&) { return ++heard != stopAfter; }))
            << error.toStdString();
        ASSERT_TRUE(cups.waitUntilIdle(&error)) << error.toStdString();
        const QStringList documents = cups.documents();
        if (stopAfter) {
            EXPECT_EQ(heard, stopAfter);
            EXPECT_EQ(documents.size(), before) << cups.log().toStdString();
        } else {
            EXPECT_EQ(heard, pages);
            ASSERT_EQ(documents.size(), before + 1) << cups.log().toStdString();
            EXPECT_EQ(rtest::pdfPages(documents.back()), pages);
        }
    }
}

// What befalls the printing system while the pages are painted is read from
// the scheduler's answer to the hand-over, which Qt drops: a queue that
// stops taking jobs, a scheduler that stops, a printer that is stopped. The
// print says so, and the scheduler holds no job (or the one that waits).
TEST(PrintOnCups, TroubleWhileThePagesArePaintedIsReadFromTheHandOver)
{
    const struct {
        const char* what;
        const char* tool; // run on the queue; null: the scheduler is stopped
        int jobs;         // what the scheduler then holds
        const char* cause;
    } cases[] = {
        {"the queue stops taking jobs", "cupsreject", 0,
         "Печать отклонена: принтер «office» не принимает задания (приём заданий для него выключен в системе "
         "печати), документ не напечатан. Включите приём от имени root командой:\ncupsaccept office"},
        {"the scheduler stops", nullptr, 0, nullptr},
        {"the printer is stopped", "cupsdisable", 1,
         "Документ не напечатан: принтер «office» остановлен в системе печати. Задание ждёт в его очереди и будет "
         "напечатано, когда принтер запустят от имени root командой:\ncupsenable office"},
    };
    Report r;
    rtest::makeRows(r, 100);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CupsServer cups({{"office", testsupport::pdfPrinterPpd("office", 12, false)}});
        ASSERT_TRUE(cups.running()) << cups.error().toStdString();
        cups.setDefault("office");
        bool troubled = false;
        QString error;
        EXPECT_FALSE(printPrepared(r.prepared(), false, QStringLiteral("Строки"), nullptr, &error, 1,
                                   [&](const WorkStep&) {
                                       if (!troubled)
                                           troubled = c.tool ? cups.run(c.tool, {"office"}) : cups.stop();
                                       return true;
                                   }));
        EXPECT_TRUE(troubled);
        const QString cause = c.cause ? QString::fromUtf8(c.cause)
                                      : QStringLiteral("Служба печати не отвечает (%1): документ не напечатан. "
                                                       "Запустите её от имени root командой:\nsystemctl start cups\n"
                                                       "(где нет systemd: service cups start)")
                                            .arg(cups.socket());
        EXPECT_EQ(error.toStdString(), cause.toStdString());
        if (!c.tool) {
            ASSERT_TRUE(cups.start()) << cups.error().toStdString();
        }
        EXPECT_EQ(cups.jobs().size(), c.jobs) << cups.jobs().join('\n').toStdString();
        EXPECT_EQ(cups.documents().size(), c.jobs) << cups.log().toStdString();
    }
}

// A print to a file (the print dialog's "print to file") takes the file's
// name only once the document is whole: stopped midway, as the end of the
// program stops it, it leaves the file that was there as it was and nothing
// beside it.
TEST(PrintToFile, TheFileTakesItsNameOnlyWhenWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("report.pdf");
    setPrinterFactory([path] {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFileName(path);
        return p;
    });
    Report r;
    rtest::makeRows(r, 300);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    const int pages = int(r.prepared().pages.size());
    ASSERT_GT(pages, 4);
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("the document printed before");
    }
    for (const int stopAfter : {2, 0}) { // 0: never
        SCOPED_TRACE(stopAfter);
        int heard = 0;
        QString error;
        EXPECT_TRUE(printPrepared(r.prepared(), false, QStringLiteral("Строки"), nullptr, &error, 1,
                                  [&](const WorkStep&) { return ++heard != stopAfter; }))
            << error.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.pdf"});
        if (stopAfter) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray("the document printed before"));
        } else {
            EXPECT_EQ(rtest::pdfPages(path), pages);
        }
    }
    setPrinterFactory({});
}

namespace {

// A printer that takes no other paper once painting has begun, as a driver
// may refuse a size it does not list.
class OnePaperPrinter : public QPrinter {
public:
    using QPrinter::QPrinter;
    bool setPageLayout(const QPageLayout& layout) override
    {
        return !paintingActive() && QPrinter::setPageLayout(layout);
    }
    bool setPageSize(const QPageSize& size) override { return !paintingActive() && QPrinter::setPageSize(size); }
    bool setPageOrientation(QPageLayout::Orientation orientation) override
    {
        return !paintingActive() && QPrinter::setPageOrientation(orientation);
    }
};

} // namespace

// A page whose paper the printer refuses ends the print with a message, and
// the pages before it do not come out alone: CUPS is handed nothing.
TEST(PrintOnCups, APaperThePrinterRefusesMidwayHandsTheQueueNothing)
{
    CupsServer cups({{"office", testsupport::pdfPrinterPpd("office", 12, false)}});
    ASSERT_TRUE(cups.running()) << cups.error().toStdString();
    cups.setDefault("office");
    Report r;
    rtest::load(r, mixedOrientations());
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    QString error;
    setPrinterFactory([] { return std::make_unique<OnePaperPrinter>(QPrinter::HighResolution); });
    EXPECT_FALSE(printPrepared(r.prepared(), false, QStringLiteral("Две ориентации"), nullptr, &error));
    setPrinterFactory({});
    EXPECT_EQ(error.toStdString(), "Принтер не принял бумагу страницы 2: 210 x 297 мм, книжная");
    ASSERT_TRUE(cups.waitUntilIdle(&error)) << error.toStdString();
    EXPECT_EQ(cups.documents().size(), 0) << cups.log().toStdString();
}

namespace {

// Longer than any delay before a window of the print shows itself: Qt's
// progress dialog shows itself 4 s after it is made whatever it was told, and
// the progress window appears once the work has taken 0.4 s.
constexpr int kLongerThanAnyDelayMs = 6000;

// Visible windows other than these.
QStringList otherWindows(const QList<QWidget*>& ours)
{
    QStringList out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !ours.contains(w))
            out << QStringLiteral("%1 \"%2\" (%3)").arg(QString::fromLatin1(w->metaObject()->className()),
                                                        w->windowTitle(), w->objectName());
    return out;
}

// A click as the user's, through the window system: a window blocked by a
// modal one does not get it (a click sent to the widget itself would).
void click(QWidget* widget, const QPoint& at)
{
    QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, {}, widget->mapTo(widget->window(), at));
}

// A click on a radio button's round mark.
bool clickChecks(QAbstractButton* button)
{
    click(button, QPoint(button->height() / 2, button->height() / 2));
    return button->isChecked();
}

} // namespace

// A user who takes their time in the print dialog opened from the preview:
// nothing shows over the dialog, it still answers once every delay has long
// passed, and what they print then reaches the queue whole.
TEST(PrintOnCups, ThePrintDialogIsTheUsersForAsLongAsTheyTake)
{
    CupsServer cups({{"office", testsupport::pdfPrinterPpd("office", 12, false)}});
    ASSERT_TRUE(cups.running()) << cups.error().toStdString();
    cups.setDefault("office");
    MessageRecorder messages;
    DialogDriver dialogs;
    Report r;
    rtest::makeRows(r, 300);
    int pages = 0;
    dialogs.then([&](QDialog& d) {
        auto* preview = qobject_cast<PreviewDialog*>(&d);
        EXPECT_NE(preview, nullptr);
        if (!preview)
            return int(QDialog::Rejected);
        const QDeadlineTimer prepared(60000);
        while (preview->isPreparing() && !prepared.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        pages = preview->pageCount();
        dialogs.then([&](QDialog& p) {
            EXPECT_NE(qobject_cast<QPrintDialog*>(&p), nullptr);
            EXPECT_TRUE(p.isVisible());
            // the user reads the dialog, chooses, thinks
            QElapsedTimer inDialog;
            inDialog.start();
            QStringList others;
            while (others.isEmpty() && inDialog.elapsed() < kLongerThanAnyDelayMs) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                others = otherWindows({&d, &p});
            }
            QCoreApplication::processEvents(); // a timer that fell due meanwhile has its turn
            others = otherWindows({&d, &p});
            EXPECT_TRUE(others.isEmpty()) << "over the print dialog after " << inDialog.elapsed()
                                          << " ms: " << others.join(", ").toStdString();

            // still the user's: it takes their clicks (the page range is
            // among the options, which the dialog opens folded)
            auto* buttons = p.findChild<QDialogButtonBox*>();
            auto* range = p.findChild<QRadioButton*>(QStringLiteral("printRange"));
            auto* all = p.findChild<QRadioButton*>(QStringLiteral("printAll"));
            EXPECT_TRUE(buttons && range && all) << "not Qt's print dialog as known";
            if (!buttons || !range || !all)
                return int(QDialog::Rejected);
            for (QAbstractButton* b : buttons->buttons())
                if (buttons->buttonRole(b) == QDialogButtonBox::ResetRole && !range->isVisible())
                    click(b, b->rect().center());
            EXPECT_TRUE(range->isVisible()) << "the options did not open";
            EXPECT_TRUE(clickChecks(range)) << "the dialog no longer answers";
            EXPECT_TRUE(clickChecks(all)) << "the dialog no longer answers";
            QPushButton* print = buttons->button(QDialogButtonBox::Ok);
            EXPECT_NE(print, nullptr);
            if (print)
                click(print, print->rect().center());
            const QDeadlineTimer closed(30000);
            while (p.isVisible() && !closed.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            EXPECT_FALSE(p.isVisible()) << "the print button did nothing";
            return p.isVisible() ? int(QDialog::Rejected) : p.result();
        });
        EXPECT_TRUE(preview->printReport());
        EXPECT_EQ(dialogs.shown(), 2);
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(r.showPreview()) << r.errorText().toStdString();
    ASSERT_GT(pages, 4);
    EXPECT_TRUE(messages.empty()) << messages.last().text.toStdString();

    QString error;
    ASSERT_TRUE(cups.waitUntilIdle(&error)) << error.toStdString();
    const QStringList documents = cups.documents();
    ASSERT_EQ(documents.size(), 1) << cups.log().toStdString();
    EXPECT_EQ(rtest::pdfPages(documents.back()), pages);
}

namespace {

// A printing system that does not answer: none at all, or a scheduler that
// takes the connection and never says a word, on a Unix socket or on
// loopback TCP; this process's CUPS client is pointed at it.
struct NoAnswer {
    std::unique_ptr<testsupport::CupsClientAt> client;
    std::unique_ptr<testsupport::SilentCupsServer> socket;
    std::unique_ptr<SilentServer> tcp;
};

} // namespace

// A print service that does not answer, or answers never: a print without
// the dialog ends with the service named and how to mend it; the preview's
// print dialog still opens, says why it lists no printer, and what is
// printed to a file there arrives whole.
TEST(PrintWithoutAnswer, ADirectPrintIsToldAndThePrintDialogPrintsToAFile)
{
    Report r;
    rtest::makeRows(r, 200);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    const int pages = int(r.prepared().pages.size());
    ASSERT_GT(pages, 2);
    for (const char* which : {"no scheduler", "a Unix socket that never answers", "a TCP port that never answers"}) {
        SCOPED_TRACE(which);
        QTemporaryDir dir;
        NoAnswer peer;
        QString server;
        bool stuck = true;
        if (QByteArray(which) == "no scheduler") {
            server = dir.filePath("none.sock");
            stuck = false;
            peer.client = std::make_unique<testsupport::CupsClientAt>(server);
        } else if (QByteArray(which).contains("Unix")) {
            peer.socket = std::make_unique<testsupport::SilentCupsServer>();
            ASSERT_TRUE(peer.socket->listening());
            server = peer.socket->socket();
        } else {
            peer.tcp = std::make_unique<SilentServer>();
            ASSERT_TRUE(peer.tcp->listening());
            server = QStringLiteral("127.0.0.1");
            peer.client = std::make_unique<testsupport::CupsClientAt>(
                QStringLiteral("127.0.0.1:%1").arg(peer.tcp->port()));
        }
        const QString how = stuck ? QStringLiteral(". Перезапустите её от имени root командой:\nsystemctl restart cups\n"
                                                   "(где нет systemd: service cups restart)")
                                  : QStringLiteral(". Запустите её от имени root командой:\nsystemctl start cups\n"
                                                   "(где нет systemd: service cups start)");
        const QString lead = QStringLiteral("Служба печати не отвечает (%1): ").arg(server);

        QString error;
        EXPECT_FALSE(printPrepared(r.prepared(), false, QStringLiteral("Строки"), nullptr, &error));
        EXPECT_EQ(error.toStdString(), (lead + QStringLiteral("документ не напечатан") + how).toStdString());

        const QString out = dir.filePath("строки.pdf");
        MessageRecorder messages;
        DialogDriver dialogs;
        QString note;
        dialogs.then([&](QDialog& d) {
            EXPECT_NE(qobject_cast<QPrintDialog*>(&d), nullptr);
            if (auto* label = d.findChild<QLabel*>(QStringLiteral("printServiceDown")))
                note = label->text();
            if (const char* shots = std::getenv("REPORT_SHOTS"))
                d.grab().save(QStringLiteral("%1/print-dialog-%2.png")
                                  .arg(QString::fromLocal8Bit(shots))
                                  .arg(stuck ? (peer.socket ? "socket" : "tcp") : "none"));
            auto* file = d.findChild<QLineEdit*>(QStringLiteral("filename"));
            auto* buttons = d.findChild<QDialogButtonBox*>();
            EXPECT_TRUE(file && buttons && file->isEnabled()) << "no print to a file";
            if (!file || !buttons)
                return int(QDialog::Rejected);
            file->setText(out);
            buttons->button(QDialogButtonBox::Ok)->click();
            return d.result();
        });
        PreviewDialog preview(r.prepared());
        EXPECT_TRUE(preview.printReport());
        EXPECT_EQ(dialogs.shown(), 1);
        EXPECT_EQ(note.toStdString(),
                  (lead + QStringLiteral("принтеры недоступны, документ можно только напечатать в файл (PDF)") + how)
                      .toStdString());
        EXPECT_TRUE(messages.empty()) << messages.last().text.toStdString();
        EXPECT_EQ(rtest::pdfPages(out), pages);
        EXPECT_EQ(QDir(dir.path()).entryList({"*.pdf"}, QDir::Files | QDir::Hidden).join(' ').toStdString(),
                  "строки.pdf");
    }
}

// The scheduler hangs while the print dialog is open, its printers listed:
// Print is told within the bound of a question to it, as a scheduler that
// does not answer, and nothing passes as printed; a file is still printed;
// the end of the program meanwhile ends the wait as a cancel.
TEST(PrintWithoutAnswer, PrintPressedWhileTheSchedulerHangsIsToldWithinTheBound)
{
    Report r;
    rtest::makeRows(r, 100);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    const int pages = int(r.prepared().pages.size());
    // Qt's own hand-over would wait a minute a request
    constexpr qint64 kBoundMs = 30000;
    enum class To { Printer, File, Ending };
    const struct {
        const char* what;
        To to;
    } cases[] = {{"to the printer", To::Printer}, {"to a file", To::File}, {"the program ends meanwhile", To::Ending}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CupsServer cups({{"office", testsupport::pdfPrinterPpd("office", 12, false)}});
        ASSERT_TRUE(cups.running()) << cups.error().toStdString();
        cups.setDefault("office");
        QTemporaryDir dir;
        const QString out = dir.filePath("строки.pdf");
        MessageRecorder messages;
        DialogDriver dialogs;
        qint64 pressed = -1;
        dialogs.then([&](QDialog& d) {
            auto* buttons = d.findChild<QDialogButtonBox*>();
            auto* printers = d.findChild<QComboBox*>(QStringLiteral("printers"));
            auto* file = d.findChild<QLineEdit*>(QStringLiteral("filename"));
            EXPECT_TRUE(buttons && printers && file) << "not Qt's print dialog as known";
            if (!buttons || !printers || !file)
                return int(QDialog::Rejected);
            EXPECT_GE(printers->findText(QStringLiteral("office")), 0) << "the printers were not listed";
            if (c.to == To::File) {
                printers->setCurrentIndex(printers->count() - 1); // Qt's "print to file", last
                file->setText(out);
            }
            if (const char* shots = std::getenv("REPORT_SHOTS"))
                d.grab().save(QStringLiteral("%1/print-dialog-hang-%2.png")
                                  .arg(QString::fromLocal8Bit(shots))
                                  .arg(int(c.to)));
            EXPECT_TRUE(cups.freeze());
            if (c.to == To::Ending)
                QTimer::singleShot(500, [] { ui::setProgramEnding(true); });
            QElapsedTimer t;
            t.start();
            buttons->button(QDialogButtonBox::Ok)->click();
            pressed = t.elapsed();
            return d.result();
        });
        PreviewDialog preview(r.prepared());
        const bool printed = preview.printReport();
        ui::setProgramEnding(false);
        EXPECT_EQ(dialogs.shown(), 1);
        EXPECT_GE(pressed, 0);
        EXPECT_LT(pressed, kBoundMs) << "Print waited on the scheduler";
        if (c.to == To::Printer) {
            EXPECT_FALSE(printed);
            ASSERT_EQ(messages.calls().size(), 1u);
            const QString cause = QStringLiteral("Служба печати не отвечает (%1): документ не напечатан. Перезапустите её "
                                                 "от имени root командой:\nsystemctl restart cups\n(где нет systemd: "
                                                 "service cups restart)")
                                      .arg(cups.socket());
            EXPECT_TRUE(messages.last().text.endsWith(cause)) << messages.last().text.toStdString();
        } else {
            EXPECT_TRUE(printed);
            EXPECT_TRUE(messages.empty()) << messages.last().text.toStdString();
        }
        if (c.to == To::File)
            EXPECT_EQ(rtest::pdfPages(out), pages);
        else
            EXPECT_FALSE(QFile::exists(out));
        ASSERT_TRUE(cups.freeze(false));
        EXPECT_TRUE(cups.jobs().isEmpty()) << cups.jobs().join('\n').toStdString();
    }
}

// A print to a file first removes what killed prints to files left in that
// folder: the partial files they recorded. A partial file still written in
// this process stays, and so does every file of the user's, whatever its
// name (one named as partial files were once named, one in the shape they
// have now), a link, a folder, and another file now under a killed print's
// recorded name.
TEST(PrintToFile, OnlyThePartialFilesOfKilledPrintsGo)
{
    QTemporaryDir dir;
    QTemporaryDir state; // the records of this test's prints alone
    const QByteArray stateBefore = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    const auto restore = qScopeGuard([&] { qputenv("XDG_STATE_HOME", stateBefore); });
    const QString target = dir.filePath("Реестр.pdf");
    Report r;
    rtest::makeRows(r, 100);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    auto entries = [&] {
        QStringList all =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        all.sort();
        return all;
    };

    // prints killed while they wrote: each writer dies with its partial file
    // open; what it leaves is its partial file
    auto killedPrint = [&](const QString& name) {
        const QStringList before = entries();
        const rtest::ChildResult killed = rtest::runInChild([] { return true; }, [&] {
            PartialFile partial(dir.filePath(name));
            QFile f(partial.path());
            if (partial.isValid() && f.open(QIODevice::WriteOnly)) {
                f.write("%PDF-1.4 half");
                f.flush();
            }
            ::kill(::getpid(), SIGKILL);
            return QString();
        });
        EXPECT_EQ(killed.signal, SIGKILL);
        QStringList left = entries();
        for (const QString& e : before)
            left.removeOne(e);
        return left;
    };
    const QStringList leftover = killedPrint("Реестр.pdf");
    ASSERT_EQ(leftover.size(), 1) << "the killed print left nothing to remove";
    const QStringList replaced = killedPrint("Акт.pdf");
    ASSERT_EQ(replaced.size(), 1);
    {
        // the user puts a file of their own under that name
        QFile f(dir.filePath("own.tmp"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 the user's");
    }
    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("own.tmp")).constData(),
                       QFile::encodeName(dir.filePath(replaced.first())).constData()),
              0);

    // a print of this process still writing
    PartialFile running(dir.filePath("running.pdf"));
    ASSERT_TRUE(running.isValid()) << running.error().toStdString();
    const QStringList usersOwn{".invoice-2024.pdf",     ".scan-7.pdf",      ".Договор-поставки-12.pdf",
                               ".draft-1.pdf",          ".contract-2025.pdf", ".invoice-2024-12.pdf",
                               ".scan-cafe.PDF",        ".Реестр-1a2b3c.pdf", ".notes-draft.pdf",
                               "visible-0a1b2c.pdf",    ".Реестр~wb-partial~0123456789abcdef0123456789abcdef.pdf"};
    for (const QString& name : usersOwn) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF-1.4 the user's");
    }
    ASSERT_TRUE(QFile::link(dir.filePath("visible-0a1b2c.pdf"), dir.filePath(".link-0a1b2c.pdf")));
    ASSERT_TRUE(QDir(dir.path()).mkdir(".folder-0a1b2c.pdf"));

    setPrinterFactory([target] {
        auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
        p->setOutputFileName(target);
        return p;
    });
    QString error;
    EXPECT_TRUE(printPrepared(r.prepared(), false, QStringLiteral("Строки"), nullptr, &error)) << error.toStdString();
    setPrinterFactory({});
    EXPECT_EQ(rtest::pdfPages(target), int(r.prepared().pages.size()));
    QStringList expected = usersOwn;
    expected << ".folder-0a1b2c.pdf" << ".link-0a1b2c.pdf" << QFileInfo(running.path()).fileName() << "Реестр.pdf"
             << replaced.first();
    expected.sort();
    EXPECT_EQ(entries().join(' ').toStdString(), expected.join(' ').toStdString());
    QFile kept(dir.filePath(replaced.first()));
    EXPECT_TRUE(kept.open(QIODevice::ReadOnly) && kept.readAll() == "%PDF-1.4 the user's");
    // the killed prints' records went with what they named; the running one's stays until it ends
    const QDir records(partialPrintRecords());
    EXPECT_EQ(records.entryList(QDir::Files | QDir::Hidden).size(), 1);
}
