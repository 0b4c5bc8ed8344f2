#pragma once
// The database connection shared by the programs: the settings file's section
// "DB", the connection strings, the connection loop with its dialog, and the
// server's text of the latest database error.
#include "common/ConnectFailure.h"

#include <QSqlDatabase>
#include <QVariant>
#include <QString>

#include <functional>
#include <stdexcept>

class QSqlError;
class QSqlQuery;
class QWidget;

// Text of the most recent database error anywhere in the program.
extern QString LastDBError;

// Keeps the server's own text of a failed call in LastDBError.
void RecordDBError(const QSqlError& error);
// The server's own text of a failed call (the driver's when the server gave none).
QString DBErrorText(const QSqlError& error);

// A database error that reaches the caller of a data-module routine; what()
// carries the server's text (also kept in LastDBError).
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString& text);
    QString text() const { return QString::fromUtf8(what()); }
};

// Runs a prepared query; on failure records and throws EDatabaseError.
void ExecOrThrow(QSqlQuery& query);
// Prepares and runs; on failure records and throws EDatabaseError.
void PrepareOrThrow(QSqlQuery& query, const QString& sql);

struct ConnectionParams {
    QString connectionString;
    QString password;
};

// Section "DB" of the program's settings file: connection string (empty when
// DBFile is empty or its names are refused) and the deciphered password. The
// names may be written as Firebird writes them ("localhost/3051:/path" in
// DBFile, "SERVER/3051" in ServerName); refusal, when given, receives why
// they are refused (ResolveDBSettings), else is cleared.
ConnectionParams ReadConnectionParams(QString* refusal = nullptr);

// The connection string for one protocol (0 local server, 1 TCP, 2 named
// pipe, 3 SPX; any other value as 0).
QString ConnectionString(int protocol, const QString& server, int port, const QString& dbFile);

// Name under which this computer's installation row is looked up: "Name" of
// section "Computer", else the computer name. Not upper-cased here.
QString ReadWorkstationName();
// The host name up to its first ".", upper-cased; at most 15 characters, as
// the installation rows hold them.
QString ComputerName();

// Sets the connection parameters on a Qt connection (user SYSDBA, UTF8
// connection character set) before an attempt.
void ApplyConnectionParams(QSqlDatabase& db, const ConnectionParams& params);

// Opens db with the parameters set on it. When it does not open, LastDBError
// (and *message) holds a Russian sentence naming the cause (wrong password,
// no server, unknown host, no such file, a file the server may not open, a
// database shut down) followed by the server's own words.
bool OpenConnection(QSqlDatabase& db, QString* message = nullptr);
// OpenConnection for the connection loops of the start-up: a server that
// does not answer does not hold up the end of the program
// (TryAttachWhileWaiting); false when the program is ending. fault, when
// given, receives the cause (None when it opened).
bool OpenConnectionAtStart(QSqlDatabase& db, QString* message = nullptr, TConnectFault* fault = nullptr);
// OpenConnection for a thread of its own, which its caller may leave
// waiting on a server that never answers: LastDBError is left alone (the
// caller's thread keeps message there); fault gets the cause. lookAtPort:
// the port is looked at first, as at start-up (TryAttachAfterLook).
bool OpenConnectionQuietly(QSqlDatabase& db, QString* message, TConnectFault* fault, bool lookAtPort);
// The same sentence for a connection that has just failed to open: attaches
// once more to learn why (for threads that read in the background, where a
// second attempt blocks no window).
QString ExplainConnectFailure(const QSqlDatabase& db);

// The connection loop: try with the settings file; on failure show its cause
// (OpenConnection) under "Ошибка подключения"; then the connection dialog until
// the connection opens (true) or the user leaves the dialog (false). It stops
// (false) as soon as the program is ending.
// onConnected receives the connection string (status panel text).
bool ConnectDatabase(QSqlDatabase& db, QWidget* dialogOwner,
                     const std::function<void(const QString& connectionString)>& onConnected);

// What connecting to another database leaves in the settings file: an empty
// DBFile, so the next start goes straight to the connection dialog.
void ForgetDatabaseFile();

// One statement in a transaction of its own, committed at once (parameters
// bind by position). A failure rolls back, records and throws EDatabaseError.
void ExecCommitted(QSqlDatabase& db, const QString& sql, const QVariantList& params = {});

// Runs work in a transaction of its own on db: committed when work returns,
// rolled back whole when it raises (the error goes on to the caller). A
// failed start or commit records and throws EDatabaseError.
void InTransaction(QSqlDatabase& db, const std::function<void()>& work);
