/*
 * Runs a private CUPS scheduler for tests. The constructor records the CUPS_SERVER, LPDEST and
 * PRINTER variables, then writes cups-files.conf, cupsd.conf and printers.conf, with a file-device
 * queue and a PPD per Queue, into a temporary folder. launch() starts cupsd in the foreground,
 * points the environment and the CUPS library at its socket, and polls lpstat until every queue is
 * listed. The command-line tools run through run() with that socket and the C locale. The
 * destructor restores the variables and the library's server before stopping the scheduler;
 * CupsClientAt and SilentCupsServer reuse the same save-and-restore pattern.
 */
#include "support/CupsServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

#include <cstring>
#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {
namespace {

// The CUPS client keeps the server it found at its first call; tell it anew.
void pointClientAt(const QByteArray& server)
{
    // Loads libcups at run time, so nothing needs to be linked against it. When the library or
    // cupsSetServer is missing this does nothing. An empty name is passed as null.
    void* lib = dlopen("libcups.so.2", RTLD_LAZY);
    if (!lib)
        return;
    using SetServer = void (*)(const char*);
    if (auto set = reinterpret_cast<SetServer>(dlsym(lib, "cupsSetServer")))
        set(server.isEmpty() ? nullptr : server.constData());
}

// True only when the file could be opened and truncated and every byte was written.
bool write(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

} // namespace

CupsServer::CupsServer(const std::vector<Queue>& queues)
{
    // Whether each variable was set is stored apart from its value, so the destructor can unset a
    // variable that was absent instead of setting it empty.
    hadServer_ = qEnvironmentVariableIsSet("CUPS_SERVER");
    oldServer_ = qgetenv("CUPS_SERVER");
    hadDest_ = qEnvironmentVariableIsSet("LPDEST");
    oldDest_ = qgetenv("LPDEST");
    hadPrinter_ = qEnvironmentVariableIsSet("PRINTER");
    oldPrinter_ = qgetenv("PRINTER");
    // Any failure before launch leaves error_ set and no process started, so running() is false.
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    // A Unix socket path must fit in sockaddr_un's small sun_path field, so long temporary paths
    // are refused here.
    if (socket().toLocal8Bit().size() > 100) {
        error_ = QStringLiteral("the temporary folder's path is too long for a socket: ") + socket();
        return;
    }
    const QString d = dir_.path();
    for (const char* sub : {"etc", "etc/ppd", "spool", "cache", "state", "log", "out", "ssl", "tmp"})
        QDir(d).mkpath(QString::fromLatin1(sub));
    // Makes the folder 0755 and the tmp and out folders world-writable with the sticky bit
    // (01777), so the filters running as lp can write their temporary files and the queues' PDF
    // files.
    if (geteuid() == 0) {
        // as root the scheduler runs its filters as lp, which must reach the spool
        QFile::setPermissions(d, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                     | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        chmod(QFile::encodeName(d + "/tmp").constData(), 01777);
        chmod(QFile::encodeName(d + "/out").constData(), 01777);
    }
    const QByteArray files = QStringLiteral("ServerRoot %1/etc\n"
                                            "RequestRoot %1/spool\n"
                                            "TempDir %1/tmp\n"
                                            "CacheDir %1/cache\n"
                                            "StateDir %1/state\n"
                                            "ServerKeychain %1/ssl\n"
                                            "AccessLog %1/log/access_log\n"
                                            "ErrorLog %1/log/error_log\n"
                                            "PageLog %1/log/page_log\n"
                                            "Printcap %1/printcap\n"
                                            "FileDevice Yes\n")
                                 .arg(d)
                                 .toLocal8Bit();
    // only this socket, anyone on it may do anything; job files stay for reading back
    const QByteArray conf = QStringLiteral("Listen %1\n"
                                           "LogLevel debug\n"
                                           "Browsing No\n"
                                           "WebInterface No\n"
                                           "DefaultAuthType None\n"
                                           "PreserveJobFiles Yes\n"
                                           "PreserveJobHistory Yes\n"
                                           "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                                           "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n"
                                           "DefaultPolicy default\n")
                                .arg(socket())
                                .toLocal8Bit();
    // Each queue prints to out/<name>.pdf, which is the path output(name) returns. Its PPD goes to
    // etc/ppd/<name>.ppd.
    QByteArray printers;
    for (const Queue& q : queues) {
        printers += QStringLiteral("<Printer %1>\nInfo %1\nDeviceURI file://%2/out/%1.pdf\nState Idle\n"
                                   "Accepting Yes\nShared No\nErrorPolicy abort-job\n</Printer>\n")
                        .arg(q.name, d)
                        .toLocal8Bit();
        if (!write(d + "/etc/ppd/" + q.name + ".ppd", q.ppd)) {
            error_ = QStringLiteral("cannot write the PPD of ") + q.name;
            return;
        }
    }
    // The three configuration files are written only after every PPD succeeded; a failure here
    // also stops before cupsd starts.
    if (!write(d + "/etc/cups-files.conf", files) || !write(d + "/etc/cupsd.conf", conf)
        || !write(d + "/etc/printers.conf", printers)) {
        error_ = QStringLiteral("cannot write the configuration");
        return;
    }

    // queues_ is filled only once everything is on disk; launch() uses it to know which queues
    // lpstat must list.
    for (const Queue& q : queues)
        queues_ << q.name;
    launch();
}

// Also serves start() after stop(): error_ is cleared and cupsd is started again on the same
// configuration. -f keeps cupsd in the foreground, so pid_ is the scheduler itself.
bool CupsServer::launch()
{
    const QString d = dir_.path();
    error_.clear();
    cupsd_.setProcessChannelMode(QProcess::MergedChannels);
    // a test that crashes or is killed takes its scheduler with it
    cupsd_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    cupsd_.start(QStringLiteral("/usr/sbin/cupsd"),
                 {"-f", "-c", d + "/etc/cupsd.conf", "-s", d + "/etc/cups-files.conf"});
    if (!cupsd_.waitForStarted(10000)) {
        error_ = QStringLiteral("cupsd did not start (tools/setup installs cups-daemon): ") + cupsd_.errorString();
        return false;
    }
    pid_ = cupsd_.processId();
    // The environment and the loaded library are pointed at the socket before polling, so clients
    // in this process reach this scheduler.
    qputenv("CUPS_SERVER", socket().toLocal8Bit());
    pointClientAt(socket().toLocal8Bit());

    // up once it answers and lists every queue (without queues, once it says
    // it runs: it has no queue to list)
    QElapsedTimer t;
    t.start();
    for (;;) {
        bool ok = false;
        const QString listed = lpstat({queues_.empty() ? "-r" : "-a"}, &ok);
        int n = 0;
        for (const QString& line : listed.split(QLatin1Char('\n')))
            for (const QString& q : queues_)
                n += line.startsWith(q + " ") ? 1 : 0;
        if (ok && (queues_.empty() ? listed.startsWith(QLatin1String("scheduler is running")) : n == queues_.size()))
            return true;
        if (cupsd_.state() == QProcess::NotRunning || t.elapsed() > 60000) {
            error_ = QStringLiteral("cupsd did not come up; lpstat said: ") + listed + QLatin1Char('\n')
                     + QString::fromLocal8Bit(cupsd_.readAll()) + log();
            return false;
        }
        QThread::msleep(20);
    }
}

// Signals only a scheduler this object started that is still running; true when the signal was
// sent.
bool CupsServer::freeze(bool frozen)
{
    return pid_ > 0 && cupsd_.state() != QProcess::NotRunning && ::kill(pid_t(pid_), frozen ? SIGSTOP : SIGCONT) == 0;
}

// True when there is nothing to stop. Otherwise the scheduler is thawed, given 30 s after SIGTERM,
// then killed, and the result says whether it ended.
bool CupsServer::stop()
{
    if (pid_ <= 0 || cupsd_.state() == QProcess::NotRunning)
        return true;
    freeze(false); // a frozen scheduler would hold the signal below
    cupsd_.terminate(); // SIGTERM to the scheduler this object started
    if (!cupsd_.waitForFinished(30000)) {
        cupsd_.kill();
        cupsd_.waitForFinished(5000);
    }
    return cupsd_.state() == QProcess::NotRunning;
}

bool CupsServer::start() { return launch(); }

// Restores the three variables and the library's server first, then stops the scheduler. When
// CUPS_SERVER was unset, oldServer_ is empty and the library is given null.
CupsServer::~CupsServer()
{
    if (hadServer_)
        qputenv("CUPS_SERVER", oldServer_);
    else
        qunsetenv("CUPS_SERVER");
    if (hadDest_)
        qputenv("LPDEST", oldDest_);
    else
        qunsetenv("LPDEST");
    if (hadPrinter_)
        qputenv("PRINTER", oldPrinter_);
    else
        qunsetenv("PRINTER");
    pointClientAt(oldServer_);
    stop();
}

// A one-letter name keeps the socket path as short as possible for the length check.
QString CupsServer::socket() const { return dir_.path() + QStringLiteral("/s"); }

// A non-empty queue sets only LPDEST and leaves PRINTER as it is.
void CupsServer::setDefault(const QString& queue)
{
    if (queue.isEmpty()) {
        qunsetenv("LPDEST");
        qunsetenv("PRINTER"); // the CUPS client takes it where LPDEST is missing
        return;
    }
    qputenv("LPDEST", queue.toLocal8Bit());
}

// The child's own environment carries this socket, so the tool reaches this scheduler whatever the
// process environment says. LC_ALL=C keeps lpstat's words in the form launch() matches. Success
// needs a normal exit with code 0 within 30 s. Stdout then stderr are returned even on failure.
bool CupsServer::run(const QString& tool, const QStringList& args, QString* output) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), socket());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C")); // its words are read here
    p.setProcessEnvironment(env);
    p.start(tool, args);
    const bool done = p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output)
        *output = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    return done;
}

QString CupsServer::lpstat(const QStringList& args, bool* ok) const
{
    QString out;
    const bool done = run(QStringLiteral("lpstat"), args, &out);
    if (ok)
        *ok = done;
    return out;
}

// One line per job from `lpstat -W which -o`, with empty lines dropped.
QStringList CupsServer::jobs(const QString& which) const
{
    return lpstat({"-W", which, "-o"}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Idle means lpstat succeeded and listed nothing. The deadline is computed in 64 bits, and `error`
// must not be null, because it is written when time runs out.
bool CupsServer::waitUntilIdle(QString* error, int seconds)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        bool ok = false;
        const QString pending = lpstat({"-o"}, &ok);
        if (ok && pending.trimmed().isEmpty())
            return true;
        if (t.elapsed() > seconds * 1000LL) {
            *error = QStringLiteral("jobs still pending: ") + pending + QLatin1Char('\n') + log();
            return false;
        }
        QThread::msleep(20);
    }
}

// Takes only spool files whose names start with d and contain a dash, sorted by name, each as a
// full path.
QStringList CupsServer::documents() const
{
    QStringList out;
    const QDir spool(dir_.path() + QStringLiteral("/spool"));
    for (const QString& name : spool.entryList({QStringLiteral("d*-*")}, QDir::Files, QDir::Name))
        out << spool.filePath(name);
    return out;
}

QString CupsServer::output(const QString& queue) const
{
    return dir_.path() + QStringLiteral("/out/") + queue + QStringLiteral(".pdf");
}

// Returns at most the last 6000 bytes of error_log, or empty when the log cannot be opened.
QString CupsServer::log() const
{
    QFile f(dir_.path() + QStringLiteral("/log/error_log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    return QString::fromLocal8Bit(all.right(6000));
}

// Keeps the previous CUPS_SERVER (and whether it was set) for the destructor, then points the
// variable and the library at `server`.
CupsClientAt::CupsClientAt(const QString& server)
{
    had_ = qEnvironmentVariableIsSet("CUPS_SERVER");
    old_ = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", server.toLocal8Bit());
    pointClientAt(server.toLocal8Bit());
}

CupsClientAt::~CupsClientAt()
{
    if (had_)
        qputenv("CUPS_SERVER", old_);
    else
        qunsetenv("CUPS_SERVER");
    pointClientAt(old_);
}

// The zero-initialised address keeps a terminating zero after the copied path; a path that does
// not fit leaves fd_ at -1. The socket is bound and listened on but never accepted from, so
// connections queue up and get no answer. The client is pointed at it only when listening
// succeeded.
SilentCupsServer::SilentCupsServer()
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray path = socket().toLocal8Bit();
    if (!dir_.isValid() || path.size() >= qsizetype(sizeof a.sun_path))
        return;
    std::memcpy(a.sun_path, path.constData(), size_t(path.size()));
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // room for every connection a test makes: none is ever taken off the queue
    if (fd_ >= 0
        && (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, SOMAXCONN) != 0)) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ >= 0)
        client_ = std::make_unique<CupsClientAt>(socket());
}

// The client is reset first, so the environment is restored before the socket closes.
SilentCupsServer::~SilentCupsServer()
{
    client_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

// Builds a PPD for A4 (595x842 pt) and A5 (420x595 pt) with A4 as the default. The imageable area
// is inset by marginPt on every side; for example, a margin of 12 on A4 gives "12 12 583 830". The
// single cupsFilter2 line accepts vnd.cups-pdf when pdftopdf is set and plain PDF otherwise, with
// cost 0 and program "-".
QByteArray pdfPrinterPpd(const QString& model, double marginPt, bool pdftopdf)
{
    struct Paper {
        const char* name;
        int w, h;
    };
    const Paper papers[] = {{"A4", 595, 842}, {"A5", 420, 595}};
    QByteArray sizes, regions, areas, dimensions;
    for (const Paper& p : papers) {
        const QByteArray code = QStringLiteral("\"<</PageSize[%1 %2]/ImagingBBox null>>setpagedevice\"\n")
                                    .arg(p.w)
                                    .arg(p.h)
                                    .toLatin1();
        sizes += QByteArray("*PageSize ") + p.name + '/' + p.name + ": " + code;
        regions += QByteArray("*PageRegion ") + p.name + '/' + p.name + ": " + code;
        areas += QStringLiteral("*ImageableArea %1/%1: \"%2 %2 %3 %4\"\n")
                     .arg(QLatin1String(p.name))
                     .arg(marginPt)
                     .arg(p.w - marginPt)
                     .arg(p.h - marginPt)
                     .toLatin1();
        dimensions += QStringLiteral("*PaperDimension %1/%1: \"%2 %3\"\n").arg(QLatin1String(p.name)).arg(p.w).arg(p.h).toLatin1();
    }
    const QByteArray m = model.toLatin1();
    return QByteArray("*PPD-Adobe: \"4.3\"\n"
                      "*FormatVersion: \"4.3\"\n"
                      "*FileVersion: \"1.0\"\n"
                      "*LanguageVersion: English\n"
                      "*LanguageEncoding: ISOLatin1\n"
                      "*PCFileName: \"TEST.PPD\"\n"
                      "*Manufacturer: \"Test\"\n")
           + "*Product: \"(" + m + ")\"\n*ModelName: \"" + m + "\"\n*ShortNickName: \"" + m + "\"\n*NickName: \"" + m
           + "\"\n"
             "*PSVersion: \"(3010.000) 0\"\n"
             "*LanguageLevel: \"3\"\n"
             "*ColorDevice: True\n"
             "*DefaultColorSpace: RGB\n"
             "*FileSystem: False\n"
             "*Throughput: \"1\"\n"
             "*cupsVersion: 2.4\n"
           + (pdftopdf ? "*cupsFilter2: \"application/vnd.cups-pdf application/pdf 0 -\"\n"
                       : "*cupsFilter2: \"application/pdf application/pdf 0 -\"\n")
           + "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n*DefaultPageSize: A4\n"
           + sizes
           + "*CloseUI: *PageSize\n"
             "*OpenUI *PageRegion/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n"
             "*DefaultPageRegion: A4\n"
           + regions + "*CloseUI: *PageRegion\n*DefaultImageableArea: A4\n" + areas
           + "*DefaultPaperDimension: A4\n" + dimensions;
}

} // namespace testsupport
