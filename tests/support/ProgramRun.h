#pragma once
// One of the programs (Arm, Admin, Report, Stowbase) run as a process, as a
// user starts it: its own copy in a folder of its own, where its settings
// file and its templates go; its own home, temporary and runtime folders,
// so that nothing the same user runs meanwhile (another copy holding the
// single-copy lock, Qt's settings) touches it; no printing system; offscreen.
// Its boxes, dialogs, windows, waits and presses are told on its standard
// error (WB_UI_TRACE), so that a test knows where it is, and it may press its
// own controls (WB_UI_PRESS, platform/ui).
#include <QProcess>
#include <QString>
#include <QStringList>

class ProgramRun {
public:
    // Copies WB_BINARY_DIR/bin/<name> into <root>/<name>/ (once); withMakets
    // also copies the templates beside it.
    ProgramRun(const QString& name, const QString& root, bool withMakets = false);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    QString exe() const { return folder_ + u'/' + name_; }
    QString folder() const { return folder_; }
    QString settingsFile() const { return exe() + QStringLiteral(".ini"); }
    QString home() const { return home_; }
    QString runtime() const { return runtime_; }

    // WB_UI_TRACE: "1" tells, "answer" also answers every box.
    void setTrace(const QString& mode) { env_.insert(QStringLiteral("WB_UI_TRACE"), mode); }
    void setPresses(const QStringList& steps) { env_.insert(QStringLiteral("WB_UI_PRESS"), steps.join(u';')); }
    void setEnv(const QString& name, const QString& value) { env_.insert(name, value); }

    bool start();
    qint64 pid() const { return process_.processId(); }
    bool running() const { return process_.state() != QProcess::NotRunning; }

    // The "ui ..." lines told so far.
    QStringList told();
    // Waits until a line told starts with prefix (already told counts).
    bool waitFor(const QString& prefix, int ms);
    // The standard error besides the told lines.
    QString otherOutput();

    // Sends the signal; waits for the end (false when it did not come).
    bool stop(int signal, int ms);
    // Killed when still running: a test that failed leaves nothing behind.
    void kill();
    bool endedNormally() const
    {
        return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::NormalExit;
    }
    int exitCode() const { return process_.exitCode(); }
    // What the C library and the kernel say of a damaged heap or a crash, if
    // anything of it is in the output.
    QString heapTrouble();

private:
    void read();

    QString name_, folder_, home_, runtime_;
    QProcessEnvironment env_;
    QProcess process_;
    QStringList told_;
    QString other_;
    QByteArray partial_;
};

// The processes that run this executable now.
QList<qint64> ProcessesOf(const QString& exe);
