#pragma once
// The archiver's data module: its database connection and connection loop,
// the login of the server's services, the removal of old weighings and the
// script runner. Stowbase has its own settings file and cipher keys.
#include "archiver/ServerWait.h"
#include "common/ConnectFailure.h"
#include "platform/fbservices/ScriptSplitter.h"
#include "platform/fbservices/Services.h"

#include <QDateTime>
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QTime>

#include <functional>

class QWidget;

// The program's state shared by its windows.
extern bool AutonomousMode;    // working without a database (restore only)
extern int DayStored;          // days of weighings kept after a backup
extern int PeriodArchive;      // days between automatic backups
extern QTime TimeArchive;      // time of day of the automatic backup
extern QDateTime NextArchive;  // moment of the next automatic backup
extern QString DBFileName;     // the connected database, as named in the settings (a path or an alias)
extern QString DBRealFile;     // the file the server opens for it (an alias's, a link's file); empty: not known yet
extern QString BackupDir;      // that file's folder, with a trailing "/"

class TDM : public QObject {
public:
    explicit TDM(QObject* owner = nullptr);
    ~TDM() override;

    // The archiver's own attachment (QZWDataBase) lives on a thread of its
    // own, and only that thread touches it: a call that a hung server never
    // answers holds that thread, not the window. Every routine below waits
    // for its call with the window going on and a stop signal ending the
    // wait; a question is given up after ServerAnswerMs, lengthy work (the
    // removal of old weighings, a script) only by the program's end. While
    // a call given up still waits on the server, nothing more is sent (Busy).
    // Whether the attachment is open, as its last call left it.
    bool Connected() const;
    // A call given up still waits on the server: nothing more is sent.
    bool Busy() const;
    // The last call was given up (the server did not answer in time, or a
    // call given up before still waits on it).
    bool ServerSilent() const { return silent_; }
    // Called every ServerAnswerMs while lengthy work waits on the server
    // (the window looks whether the server still answers).
    std::function<void()> WatchServer;
    // Backup, restore and validation log in to the server's service manager
    // with these.
    fbsvc::ServiceLogin ServiceLogin;

    // Where the connection dialog and the connection's messages hang.
    QWidget* DialogOwner = nullptr;
    // Receives the status bar's text once connected.
    std::function<void(const QString&)> SetStatusPanel;
    // The pause between two connection attempts; it lets window messages run
    // and ends at once when the program is ending. Tests shorten it.
    std::function<void()> WaitBeforeRetry;

    // "localhost/PORT": the server on this computer, at the port that
    // section DB's file names ("localhost/3051:/path"), else at its Port.
    static QString ServerAddress();

    // The connection loop: while the server does not answer, up to 20
    // attempts 5 s apart with the settings file's values; then, or at once
    // for any other cause, the cause under "Ошибка подключения" and the
    // connection dialog; "Автономно" sets AutonomousMode. True when
    // connected; false at once when the program is ending (a stop signal),
    // whatever it was doing. Before each attempt, a restore
    // of the database that was interrupted (the archiver killed, the power
    // lost) is finished or undone, and the database brought back online if
    // that restore had shut it down and nobody used it since; what was done
    // goes to RecoveryLog. Files beside it that may be a missing database's
    // only copy are told at once in a box.
    bool ConnectDB();
    QStringList RecoveryLog;
    // Opens the connection again with the values of the last attempt; its
    // cause, when it fails, goes to fault (NoServer for a server that did
    // not answer within ServerAnswerMs) and LastDBError.
    bool OpenDatabase(TConnectFault* fault = nullptr);
    void CloseDatabase();

    // Runs DELETE_OLD for the moment now - DayStored days. False (and the
    // server's text in error) when it failed; the call's own work is undone.
    // removed, when given, gets how many weighings older than that moment
    // left the database, counted in the procedure's own transaction.
    struct Removed {
        QDateTime before; // the weighings before this moment were removed
        int netto = 0, tara = 0, brutto = 0;
    };
    bool DeleteOld(const QDateTime& now, QString* error, Removed* removed = nullptr);

    // A cheap query on the connection; false with the server's text when the
    // connection is gone.
    bool ProbeConnection(QString* error);
    // The same check while the window goes on without waiting for it: done
    // gets its result on the window's thread once the server answered,
    // however late; past boundMs the check counts as given up (Busy) until
    // it ends. False, and nothing started, while a call given up still
    // waits on the server.
    bool StartProbe(int boundMs, std::function<void(bool ok, const QString& error)> done);
    // The attachment's own id (CURRENT_CONNECTION), 0 when not known.
    qint64 OwnAttachment();

    // Runs the statements one by one in one transaction. Each failing one is
    // undone alone (a savepoint per statement) and reported through onError
    // with its line and the server's text; the run goes on. Definitions are
    // committed at once, so later statements see them; the script's own
    // COMMIT and ROLLBACK are honoured. Commits at the end.
    void RunScript(const QList<fbsvc::ScriptStatement>& statements,
                   const std::function<void(int line, const QString& message)>& onError);

private:
    class Link;
    // Runs job on the attachment's thread and waits for it (boundMs 0:
    // lengthy work, watched). False when it did not end: given up, Busy, or
    // the program ending.
    bool OnLink(const char* what, int boundMs, std::function<void(QSqlDatabase&)> job);
    // The attempt of OpenDatabase; atStart: the server's port is looked at
    // first, as the programs do at start-up.
    bool Attach(TConnectFault* fault, bool atStart);
    // DBRealFile and BackupDir, asked of the server for DBFileName; a
    // sentence when the name leads to no file on this computer.
    QString ResolveFile();
    // Why a call did not end: the server hangs, or the program ends.
    QString NoAnswer() const;

    Link* link_ = nullptr; // left to the program's end while a call waits on the server
    bool silent_ = false;
    QString password_;
    QStringList alarmsShown_; // told in a box already
};

// The program's data module; nullptr before it exists and after it is gone.
extern TDM* DM;

struct ConnectionSettings {
    QString dbFile;
    QString password;
};
// Section "DB" of "Stowbase.ini": the file and the deciphered password.
ConnectionSettings ReadConnectionSettings();

// The archiver's file name as this computer's server takes it: the path
// alone and the server's port. The name may be written as Firebird writes it
// ("localhost/3051:/path", "inet://localhost:3051//path"): its port wins over
// port (section DB's Port); a name of another computer is refused, since the
// archiver backs up and restores on the server's own computer.
struct LocalDatabase {
    QString file;
    int port = 3050;
    bool portNamed = false; // the name carried the port
    QString error;          // a Russian sentence when refused
};
LocalDatabase ResolveLocalDatabase(const QString& dbFile, int port);
