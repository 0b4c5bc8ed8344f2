// The workstation's grids at site scale. A site database of 1 000 000
// weighings over three years (built once by the demo-site builder and kept
// as build/bench/site-<weighings>.fdb), the project's own Firebird server
// (tools/fbserver), a simulated indicator on a pseudo-terminal, and Arm's
// main window in this process. Prints:
//  - start-up: from creating the main window to the window shown;
//  - a period of one year chosen: until the net grid shows its first rows,
//    and until all three grids have theirs;
//  - a period of three years chosen, and a month chosen while it loads:
//    until the month's rows show;
//  - the net grid moved to its oldest row, and sorted by a title click;
//  - the longest stall of the user-interface thread in each phase, as the
//    live weight meets it: the lateness of a 10 ms timer;
//  - the peak resident memory of the process.
// Asserts nothing.
//
//   bench_grids [weighings, default 1000000] [folder for pictures of the window]
#include "platform/fbservices/PrivateLock.h"
#include "arm/DMU.h"
#include "arm/KvArmU.h"
#include "common/CryptKeys.h"
#include "common/CryptLib.h"
#include "common/DBGrid.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace {

[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "bench_grids: %s\n", qPrintable(what));
    std::exit(1);
}

QString run(const QString& program, const QStringList& args, int timeoutMs = 3600 * 1000)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail(program + " failed");
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The user-interface thread's stalls: how late a 10 ms timer comes.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double late = clock_.nsecsElapsed() / 1e6 - 10.0;
            worst_ = std::max(worst_, late);
            clock_.restart();
        });
        clock_.start();
        timer_.start();
    }
    // The worst lateness since the last call, in milliseconds.
    double take()
    {
        const double w = worst_;
        worst_ = 0;
        return w;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    double worst_ = 0;
};

// Serves events until the condition holds; false after the time-out. It
// sleeps while no event comes (the stall meter's timer wakes it).
bool serveUntil(const std::function<bool()>& done, int timeoutMs = 600000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// When a grid has painted its current row with its values.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(TDBGrid* grid) : grid_(grid) { grid->viewport()->installEventFilter(this); }
    bool shows() const { return shown_; }
    void reset() { shown_ = false; }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            TDataset* d = grid_->dataset();
            const int row = d->loading() ? -1 : grid_->currentIndex().row();
            if (row >= 0 && d->rowLoaded(grid_->datasetRow(row)))
                shown_ = true;
        }
        return false;
    }

private:
    TDBGrid* grid_;
    bool shown_ = false;
};

double megabytes(long kb) { return kb / 1024.0; }

long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    // the embedded engine here keeps off the server's lock folder
    fbservices::PrivateLockFolder lock;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int weighings = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const QString pictures = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString source = QStringLiteral(WB_SOURCE_DIR);
    const QString bin = QStringLiteral(WB_BINARY_DIR) + "/bin";
    const QString dir = QStringLiteral(WB_BINARY_DIR) + "/bench";
    QDir().mkpath(dir);

    // the project's own server
    QString port, password;
    for (const QString& line : run(source + "/tools/fbserver", {"start"}).split('\n')) {
        if (line.startsWith("FB_SERVER_PORT="))
            port = line.section('=', 1);
        if (line.startsWith("FB_SERVER_PASSWORD="))
            password = line.section('=', 1);
    }
    if (port.isEmpty() || password.isEmpty())
        fail("tools/fbserver gave no port or password");
    const QString ini = dir + "/Arm.ini";
    const QString path = dir + QStringLiteral("/site-%1.fdb").arg(weighings);
    const QString device = "0:1:BU7140MX_TIME_OUT=5;BU7140MX_INTERVAL_WEIGHT=0;BU7150MX_MOTION=1;"
                           "BU7140MX_ARRAY_COUNT=4;BU7140MX_DIFFERENCE=150;BU7140MX_FLOAT=2";

    // the site database, once
    if (!QFile::exists(path)) {
        std::printf("building %s (once)...\n", qPrintable(path));
        std::fflush(stdout);
        QElapsedTimer t;
        t.start();
        const QString fresh = path + ".new";
        QFile::remove(fresh);
        run(source + "/tools/create-db", {fresh});
        run(bin + "/wb-demosite", {"--db", "LOCALHOST/" + port + ":" + fresh, "--password", password, "--port", port,
                                   "--ini", ini, "--dbfile", fresh, "--device", device, "--bind-operator",
                                   "--history", QString::number(weighings)});
        if (!QFile::rename(fresh, path))
            fail("cannot keep " + path);
        std::printf("built in %.0f s\n", t.elapsed() / 1000.0);
    }

    TCryptLib crypt;
    SetCryptKeys(crypt, TCryptKeySet::Common);
    CryptLib = &crypt;
    {
        IniFile f(ini);
        f.writeInteger("DB", "Protocol", 0);
        f.writeInteger("DB", "Port", port.toInt());
        f.writeString("DB", "DBFile", path);
        f.writeString("DB", "Password", EncryptPassword(password));
        f.writeString("Ports", "COM1", dir + "/COM1");
    }
    setProgramIniPath(ini);

    // the indicator
    QFile::remove(dir + "/COM1");
    QProcess indicator;
    indicator.start(bin + "/indicator-sim", {"--type", "0", "--profile", "steady:24.5", "--link", dir + "/COM1"});
    if (!serveUntil([&] { return QFile::exists(dir + "/COM1"); }, 10000))
        fail("the indicator simulator did not start");

    // a message box would wait for a user: it is printed and answered
    ui::setMessageResponder([](const ui::MessageCall& m) {
        std::printf("message: %s\n", qPrintable(m.text));
        return int(ui::Ok);
    });
    StallMeter stall;
    std::printf("site: %d weighings over three years; the project's server on port %s\n", weighings, qPrintable(port));

    // start-up
    QElapsedTimer t;
    t.start();
    auto* w = new TKvArm;
    if (w->FormCreate() != TKvArm::StartResult::Ready)
        fail("the workstation did not start");
    w->show();
    serveUntil([&] { return w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed(); });
    std::printf("start-up to main window shown:       %7.0f ms   (longest UI stall %5.0f ms)\n", double(t.elapsed()),
                stall.take());

    w->pgMain->setCurrentWidget(w->tsNetto);
    serveUntil([] { return false; }, 500); // the window settles, the live weight runs
    stall.take();
    PaintWatch netto(w->dbgNetto);
    const auto choose = [&](int days) {
        UserInfo.DT = QDateTime::currentDateTime().addDays(-days);
        netto.reset();
        DM->OpenReport();
    };
    // every key of the three grids read
    const auto allIn = [] { return !DM->qNetto->readingKeys() && !DM->qBrutto->readingKeys() && !DM->qTara->readingKeys(); };

    // a year
    t.restart();
    choose(365);
    serveUntil([&] { return netto.shows(); });
    const double first = t.elapsed();
    serveUntil(allIn);
    const double all = t.elapsed();
    const auto picture = [&](const char* name) {
        if (!pictures.isEmpty())
            w->grab().save(QDir(pictures).filePath(QString::fromLatin1(name)));
    };
    picture("year.png");
    std::printf("one year: net grid's first rows shown %7.0f ms   (%d rows; every key of the three grids in %.0f ms)\n", first,
                DM->qNetto->rowCount(), all);
    std::printf("          longest UI stall            %7.0f ms\n", stall.take());

    // three years, and a month chosen while they load
    t.restart();
    choose(3 * 366);
    serveUntil([] { return false; }, 100);
    choose(30);
    serveUntil([&] { return netto.shows(); });
    const double month = t.elapsed();
    serveUntil(allIn);
    std::printf("three years, then a month 100 ms later: the month shown after %.0f ms (%d rows)\n", month,
                DM->qNetto->rowCount());
    std::printf("          longest UI stall            %7.0f ms\n", stall.take());

    // three years in full, then to the oldest row and sorted by a title click
    t.restart();
    choose(3 * 366);
    serveUntil([&] { return netto.shows(); });
    std::printf("three years: net grid's first rows   %7.0f ms   (%d rows)\n", double(t.elapsed()), DM->qNetto->rowCount());
    serveUntil(allIn);
    t.restart();
    netto.reset();
    DM->qNetto->first();
    serveUntil([&] { return netto.shows(); });
    std::printf("          to the oldest row shown     %7.0f ms\n", double(t.elapsed()));
    t.restart();
    netto.reset();
    w->dbgNetto->horizontalHeader()->setSortIndicator(w->dbgNetto->columnOfField("CARGO_NAME"), Qt::AscendingOrder);
    serveUntil([&] { return !DM->qNetto->loading() && netto.shows(); });
    std::printf("          sorted by product, shown    %7.0f ms\n", double(t.elapsed()));
    picture("sorted.png");
    std::printf("          longest UI stall            %7.0f ms\n", stall.take());

    std::printf("peak memory (resident):              %7.1f MB   (pages of the net grid in memory: %d)\n",
                megabytes(peakKb()), DM->qNetto->pagesInMemory());

    w->Terminate();
    delete w;
    indicator.kill();
    indicator.waitForFinished();
    return 0;
}
