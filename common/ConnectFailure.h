#pragma once
// Why a database does not open, told in the user's words. Qt's Firebird
// driver gives only the SQLCODE (-902 for a wrong password, a missing file
// and a server that is not there alike), so the attachment is made through
// the client library, whose status vector carries the Firebird error codes.
#include <QList>
#include <QString>
#include <QStringList>

enum class TConnectFault {
    None,         // the database opened
    Login,        // the user name or password was refused
    NoServer,     // nobody answers at that host and port, or the link broke
    UnknownHost,  // the host name is not known
    NoFile,       // no database file at that path on the server's computer
    FileRefused,  // the server may not open or write the file
    NotADatabase, // the file is no database (or is damaged, or a folder)
    ShutDown,     // the database is shut down
    NotFirebird,  // something took the connection but does not answer as a Firebird server
    Other,        // nothing more than the server's words tell
};

struct TConnectFailure {
    TConnectFault fault = TConnectFault::None;
    QList<qint64> codes;  // the Firebird error codes (isc_...), in the status vector's order
    QList<long> osErrors; // operating-system error numbers the status carried as numbers
    QStringList osTexts;  // and those the server sent as text (its strerror)
    QString serverText;   // the status interpreted, one message a line
};

// "HOST/PORT:FILE", "HOST:FILE", "\\HOST@PORT\FILE", "HOST@FILE" or a bare
// file (this computer's engine) taken apart; port is empty when not given.
struct TConnectTarget {
    QString host;
    QString port;
    QString file;
    bool tcp = false; // "HOST/PORT:FILE" or "HOST:FILE"
};
TConnectTarget ParseConnectionString(const QString& database);

// Attaches to database as Qt's driver does (user, password, connection
// character set; empty charset: none) and detaches at once. fault None when
// it opened. connectTimeout (seconds, above 0): how long to wait for the
// server to connect and answer, instead of the client's ConnectionTimeout.
TConnectFailure TryAttach(const QString& database, const QString& user, const QString& password,
                          const QString& charset, int connectTimeout = 0);

// TryAttach for the connection loops of the start-up: made on a thread of
// its own while the event loop runs (user input held back). The server's
// port is looked at first, on a socket of our own: a computer that does not
// reply or a port where something takes the connection and never answers as
// a Firebird server (a wrong port, another service) is told after
// kStartConnectTimeout, where the client would wait three minutes, and a
// stop signal meanwhile (ui::programEnding) ends the wait at once: abandoned
// is set and the result is to be ignored. Only a port that answers as a
// Firebird server, or one the client library is left to judge (a refused
// connection, an unknown host), gets the library's attachment.
constexpr int kStartConnectTimeout = 10;
TConnectFailure TryAttachWhileWaiting(const QString& database, const QString& user, const QString& password,
                                      const QString& charset, bool* abandoned);

// The same look at the port and attachment made on the caller's thread, for
// a thread of its own that the caller may leave waiting (a server that takes
// the attachment and never answers holds it).
TConnectFailure TryAttachAfterLook(const QString& database, const QString& user, const QString& password,
                                   const QString& charset);

// The cause told by the codes (and, for the file, the operating system's
// error, which a remote server sends only as its text).
TConnectFault ClassifyConnectFault(const TConnectFailure& failure);

// A Russian sentence naming the cause, then, after an empty line, the
// server's own words.
QString ConnectFailureText(const TConnectFailure& failure, const QString& database, const QString& user);
