#pragma once
// The Firebird server's service manager, reached through the client library:
// backup, restore and validation run inside the server, and their output is
// read line by line. No gbak or gfix process is started.
//
// Every call attaches, starts one service, reads its output to the end and
// detaches, also after an error. Calls block until the service has ended.
#include <QString>
#include <QStringList>

#include <functional>

namespace fbsvc {

// How a call to the server is waited for. Without a waiter a call blocks its
// thread until the server answers, however long that is (a server that hangs
// never does). A program whose window must go on meanwhile installs one:
// every call is then handed to it as work that owns everything it uses, and
// the waiter runs it where it likes. When the waiter gives up on it (a bound
// passed, the program ends), the call returns at once as one that was not
// answered (notStarted, noAnswer, the waiter's sentence as errorText) and
// the work goes on alone until the server lets it end. A call with an input
// or a line callback (they are the caller's) is made on the caller's thread.
enum class CallKind {
    Question, // a server that works answers at once: a version, a header, a shutdown, an online
    Lengthy,  // takes as long as the database is large: a backup, a validation, a restore
};
struct CallWait {
    bool done = true; // the work ended
    QString why;      // when not: what to tell
};
using CallWaiter = std::function<CallWait(CallKind kind, const std::function<void()>& work)>;
// Installs the process's waiter (an empty one: none).
void SetCallWaiter(CallWaiter waiter);

// Where the service manager is and who logs in to it.
struct ServiceLogin {
    QString server;   // "host/port" or "host"; empty: this computer's default
    QString user = QStringLiteral("SYSDBA");
    QString password;
    // The engine inside this process (the embedded engine, libEngine12) and
    // nothing else: without it the attachment fails rather than reach a
    // server. server is then ignored and the password is not checked.
    bool embedded = false;
    // "host/port:service_mgr", or "service_mgr" when server is empty or the
    // engine is embedded
    QString managerName() const;
};

// What one service run left behind.
struct ServiceOutput {
    // The service could not be attached or started (nothing ran); errorText
    // says why.
    bool notStarted = false;
    // The output lines as the service sent them.
    QStringList lines;
    // The server's error status, interpreted; empty when it reported none.
    QString errorText;
    // The Firebird error codes of that status (isc_...), in its order.
    QList<qint64> errorCodes;
    // The service ran with verbose output: its progress lines are among lines.
    bool verbose = false;
    // The operating system's error number the status carries (errno of a
    // failed open, write or sync), 0 when none.
    int osError = 0;
    // The call's waiter gave up on it (CallWaiter below): the server did not
    // answer within the waiter's bound, or the program ends. errorText is
    // the waiter's sentence; nothing is known of what the server did.
    bool noAnswer = false;
    bool errorStatus() const { return !errorText.isEmpty(); }
    bool hasError(qint64 code) const { return errorCodes.contains(code); }
};

// What a failed run ran into, as far as the server's error codes tell (and,
// for the operating system's error that comes only as text, that text).
enum class ServiceFault {
    Other,          // nothing more than the server's own text says
    Login,          // the server refused the user name or password
    NoServer,       // the server could not be reached, or the link broke
    DiskFull,       // no space left for the file the server writes
    ArchiveCut,     // the restore's input ended before the archive's data
    ArchiveDamaged, // the restore cannot make sense of the archive's content
    NotAnArchive,   // the restore's input is no backup file
    DatabaseInUse,  // a shutdown was refused: someone is attached
    ArchiveNotWritable, // a backup: the server cannot create the archive file
};
ServiceFault FaultOf(const ServiceOutput& out);

// gbak's note that a restore writes smaller pages than the backed-up
// database had: information, not an error.
bool IsPageSizeNote(const QString& line);

// A line of a verbose restore that tells how far it is ("gbak:restoring
// table X", "gbak:   100000 records restored"): neither an error, a warning
// nor a note.
bool IsProgressLine(const QString& line);

// Removes the control characters (codes 0 to 31) from every line and drops
// the lines that become empty.
void CleanServiceOutput(QStringList& lines);

// What to show of a failed run: the cleaned output lines but the notes (and
// the progress lines of a verbose run), then the lines of the error status.
QStringList ServiceReport(const ServiceOutput& out);
// The notes among the cleaned output lines.
QStringList ServiceNotes(const ServiceOutput& out);

// A run succeeded when it started, the server reported no error status and,
// notes aside, at most one line is left after cleaning (the services run
// without verbose output, so an error is what makes more lines; a verbose
// restore's progress lines do not count).
bool ServiceSucceeded(const ServiceOutput& out);

// The database file into a backup file, written by the server.
ServiceOutput Backup(const ServiceLogin& login, const QString& database, const QString& backupFile);

struct RestoreOptions {
    bool replace = false;   // overwrite an existing database file
    int pageSize = 0;       // 0: the page size kept in the backup
    // Above 0: verbose output, with a line every so many records of a table.
    int progressInterval = 0;
    // Called with each output line as it comes (cleaned of control characters).
    std::function<void(const QString&)> onLine = {};
};
// A backup file into a database file, written by the server. The file is read
// by this program (it needs read access to it, the server does not) and sent
// to the server as the restore's input.
ServiceOutput Restore(const ServiceLogin& login, const QString& backupFile, const QString& database,
                      const RestoreOptions& options = {});

// Whether the service manager answers this login: attaches, asks the
// server's version and detaches. Takes a moment, so a stopped server or a
// wrong password is told before any long work starts. Failed: notStarted.
ServiceOutput ServerReady(const ServiceLogin& login);

// Full validation: checks every page and record, and mends nothing.
ServiceOutput Validate(const ServiceLogin& login, const QString& database);

// The shutdown states of a database as its header keeps them.
enum class DatabaseMode {
    Online,            // normal use
    MultiMaintenance,  // shut down for all but SYSDBA and the owner
    SingleMaintenance, // one attachment of SYSDBA or the owner at most
    FullShutdown,      // no attachment at all
    Unknown,           // the header could not be read: the run says why
};

// Shuts a database down into mode (a maintenance mode or full shutdown);
// refused (error status) while anyone else is still attached. Online brings
// it back to normal use.
ServiceOutput Shutdown(const ServiceLogin& login, const QString& database,
                       DatabaseMode mode = DatabaseMode::FullShutdown);
ServiceOutput Online(const ServiceLogin& login, const QString& database);

// The state of a database from its header page; Unknown when it cannot be
// read (run, when given, gets the service's output either way).
DatabaseMode ModeOf(const ServiceLogin& login, const QString& database, ServiceOutput* run = nullptr);

// What the header page of a database tells of it: its state and the number
// its next transaction will get (every attachment that reads or writes
// moves it on; a shutdown, a return online and a read of the header do not
// once the database is closed), its page size and what tells the file's
// database apart from another: the moment it was created (a restore makes
// a new one, a copy keeps it) and its GUID where the header has one.
// Unknown, -1 and empty when it cannot be read.
struct DatabaseHeader {
    DatabaseMode mode = DatabaseMode::Unknown;
    qint64 nextTransaction = -1;
    int pageSize = 0;
    QString created; // as the server writes it
    QString guid;    // empty: the header has none (a Firebird 3 database has one only after nbackup)
    // The file the server read for the name it was given, as the server
    // names it: an alias's file as its databases.conf writes it, a path's
    // with the links of its folders resolved. Empty when not told.
    QString file;
};
DatabaseHeader HeaderOf(const ServiceLogin& login, const QString& database, ServiceOutput* run = nullptr);

// The state of a database as an attachment of its own reads it
// (MON$DATABASE), without a service: an embedded engine's service thread,
// ending as the process goes on, crashes it now and then. A database that
// refuses the attachment for its shutdown is FullShutdown; Unknown when it
// cannot be told, run's error status says why.
DatabaseMode AttachedMode(const ServiceLogin& login, const QString& database, ServiceOutput* run = nullptr);

// Brings a shut-down database back to normal use through an attachment of
// its own that asks for it (as gfix -online does), without a service; for
// the embedded engine of a child, which runs one service at most. Failed:
// the error status says why.
ServiceOutput OnlineAttached(const ServiceLogin& login, const QString& database);

// Whether a database is in normal use: its header names no shutdown or
// maintenance state. False with the reason (the server's text or the
// header's attributes) otherwise; run, when given, gets the service's output.
bool DatabaseOnline(const ServiceLogin& login, const QString& database, QString* why, ServiceOutput* run = nullptr);

// The page size a restore should use for a file system's block size: the
// nearest page size the server accepts (4096 to 16384), 0 when unknown.
int PageSizeForBlock(qint64 blockSize);

} // namespace fbsvc
