#pragma once
// A CUPS scheduler of the test's own: configuration, spool, logs and its Unix
// socket in a temporary folder, no TCP port, started as the current user
// (as root its filters run as the system's `lp`, which CUPS insists on). The
// machine's own scheduler and /etc/cups are never touched. While it lives,
// this process's CUPS client talks to it.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace testsupport {

class CupsServer {
public:
    struct Queue {
        QString name;
        QByteArray ppd; // the driver's description; its filters decide what the device gets
    };
    explicit CupsServer(const std::vector<Queue>& queues);
    ~CupsServer(); // stops the scheduler it started, by its process id
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    // Stops the scheduler (SIGTERM to the process it started); its spool
    // and logs stay for reading. start() brings it up again as it was.
    bool stop();
    bool start();
    // Freezes the scheduler (SIGSTOP), as a hung one: it still takes
    // connections and answers nothing; false thaws it (SIGCONT).
    bool freeze(bool frozen = true);

    // Runs one of CUPS's command-line tools (cupsreject, cupsdisable,
    // lpstat...) against this scheduler; false when it failed.
    bool run(const QString& tool, const QStringList& args, QString* output = nullptr) const;
    // The scheduler's jobs, one line each: "all" it ever took, those not
    // done yet ("not-completed") or those done ("completed"), as lpstat -W.
    QStringList jobs(const QString& which = QStringLiteral("all")) const;

    // False, with the reason, when the scheduler did not come up.
    bool running() const { return error_.isEmpty(); }
    QString error() const { return error_; }
    QString socket() const;

    // The system's default printer for this process (as LPDEST sets it);
    // an empty name leaves this process none (the scheduler sets none).
    void setDefault(const QString& queue);
    // Waits until no job is pending or printing; false with the scheduler's
    // log when that does not come within `seconds`.
    bool waitUntilIdle(QString* error, int seconds = 120);
    // The documents the jobs handed over, as received, oldest first.
    QStringList documents() const;
    // What the last job on a queue made of its document (the queue's device
    // is a file).
    QString output(const QString& queue) const;
    QString log() const;

private:
    QString lpstat(const QStringList& args, bool* ok = nullptr) const;
    bool launch();

    QTemporaryDir dir_;
    QProcess cupsd_;
    qint64 pid_ = 0;
    QStringList queues_;
    QString error_;
    QByteArray oldServer_, oldDest_, oldPrinter_;
    bool hadServer_ = false, hadDest_ = false, hadPrinter_ = false;
};

// Points this process's CUPS client at `server` (a socket's path, or
// HOST:PORT) while it lives, as CupsServer does with its own, then back.
class CupsClientAt {
public:
    explicit CupsClientAt(const QString& server);
    ~CupsClientAt();
    CupsClientAt(const CupsClientAt&) = delete;
    CupsClientAt& operator=(const CupsClientAt&) = delete;

private:
    QByteArray old_;
    bool had_ = false;
};

// A scheduler that takes connections and never answers, as a hung or
// overloaded cupsd: a Unix socket in a temporary folder, listened on and
// never read. While it lives, this process's CUPS client talks to it.
class SilentCupsServer {
public:
    SilentCupsServer();
    ~SilentCupsServer();
    SilentCupsServer(const SilentCupsServer&) = delete;
    SilentCupsServer& operator=(const SilentCupsServer&) = delete;

    bool listening() const { return fd_ >= 0; }
    QString socket() const { return dir_.path() + QStringLiteral("/s"); }

private:
    QTemporaryDir dir_;
    int fd_ = -1;
    std::unique_ptr<CupsClientAt> client_;
};

// A PPD of a printer that takes PDF. `marginPt` is its unprintable margin on
// every side (0: borderless). With `pdftopdf` its queue runs the filter that
// real PDF printers' queues run, which applies the job's page options;
// without, the device gets the document as the program handed it over.
QByteArray pdfPrinterPpd(const QString& model, double marginPt, bool pdftopdf);

} // namespace testsupport
