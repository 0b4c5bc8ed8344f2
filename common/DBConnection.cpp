/*
 * Reads the connection settings from section "DB" of the program's settings file, turns them into
 * the driver's connection string and deciphers the stored password, then opens a QSqlDatabase.
 * Every open first attaches through the client library (TryAttach or a variant), which alone can
 * tell why a connect fails; QSqlDatabase::open runs only after that attach succeeds. Failed
 * queries, transactions and connects leave their text in the program-wide LastDBError, and the
 * query and transaction helpers raise EDatabaseError carrying the same text. ApplyConnectionParams
 * must run before any of the open functions, which read everything back from db itself.
 */
#include "common/DBConnection.h"

#include "common/ConnectFailure.h"
#include "common/CryptLib.h"
#include "common/DatabaseName.h"
#include "common/PathFormU.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/MessageBox.h"

#include <QSysInfo>
#include <QSqlError>
#include <QSqlQuery>

QString LastDBError;

namespace {
const QString kDB = QStringLiteral("DB");
}

QString DBErrorText(const QSqlError& error)
{
    const QString text = error.databaseText().trimmed();
    // The text is trimmed before the test, so database text that is only whitespace counts as
    // empty and the driver's text is used instead.
    return text.isEmpty() ? error.text().trimmed() : text;
}

void RecordDBError(const QSqlError& error)
{
    LastDBError = DBErrorText(error);
}

EDatabaseError::EDatabaseError(const QString& text) : std::runtime_error(text.toStdString()) {}

void ExecOrThrow(QSqlQuery& query)
{
    if (!query.exec()) {
        RecordDBError(query.lastError());
        // The exception carries exactly the text just left in LastDBError, so a caller that
        // catches it and one that reads LastDBError see the same words.
        throw EDatabaseError(LastDBError);
    }
}

void PrepareOrThrow(QSqlQuery& query, const QString& sql)
{
    if (!query.prepare(sql)) {
        RecordDBError(query.lastError());
        throw EDatabaseError(LastDBError);
    }
}

// Example with server "SRV", port 3050 and file "C:\db.fdb": protocol 1 gives
// "SRV/3050:C:\db.fdb", protocol 2 gives "\\SRV@3050\C:\db.fdb", protocol 3 drops the port
// ("SRV@C:\db.fdb"), and any other protocol drops the server ("LOCALHOST/3050:C:\db.fdb").
QString ConnectionString(int protocol, const QString& server, int port, const QString& dbFile)
{
    const QString p = QString::number(port);
    switch (protocol) {
    case 1: return server + u'/' + p + u':' + dbFile;
    case 2: return QStringLiteral("\\\\") + server + u'@' + p + u'\\' + dbFile;
    case 3: return server + u'@' + dbFile;
    default: return QStringLiteral("LOCALHOST/") + p + u':' + dbFile;
    }
}

ConnectionParams ReadConnectionParams(QString* refusal)
{
    const IniFile ini = programIni();
    ConnectionParams r;
    // Cleared first, so the caller also sees an empty refusal when DBFile is empty and nothing is
    // resolved.
    if (refusal)
        refusal->clear();
    const QString dbFile = ini.readString(kDB, QStringLiteral("DBFile"));
    // An empty DBFile leaves connectionString empty, which ConnectDatabase treats as a reason to
    // go straight to the dialog; a missing Protocol reads as 0 and a missing Port as 3050.
    if (!dbFile.isEmpty()) {
        const TDBResolved resolved = ResolveDBSettings({ini.readInteger(kDB, QStringLiteral("Protocol"), 0),
                                                        ini.readString(kDB, QStringLiteral("ServerName")),
                                                        ini.readInteger(kDB, QStringLiteral("Port"), 3050), dbFile});
        const TDBSettings& s = resolved.settings;
        if (resolved.error.isEmpty())
            r.connectionString = ConnectionString(s.protocol, s.server, s.port, s.file);
        else if (refusal)
            *refusal = resolved.error;
    }
    // The password is read even when DBFile is empty or refused; a stored value that does not
    // decipher comes back empty and looks the same as no password.
    r.password = DecryptPassword(ini.readString(kDB, QStringLiteral("Password")));
    return r;
}

QString ComputerName()
{
    // Example: "ws12.corp.local" becomes "WS12". The domain is cut off before the 15-character
    // limit is applied.
    QString host = QSysInfo::machineHostName();
    const int dot = host.indexOf(u'.');
    if (dot >= 0)
        host.truncate(dot);
    return host.left(15).toUpper();
}

QString ReadWorkstationName()
{
    const QString name = programIni().readString(QStringLiteral("Computer"), QStringLiteral("Name"));
    // A configured name is returned as written, while the fallback comes back upper-cased from
    // ComputerName.
    return name.isEmpty() ? ComputerName() : name;
}

void ApplyConnectionParams(QSqlDatabase& db, const ConnectionParams& params)
{
    // The host is cleared because the whole server, port and file address sits in the database
    // name, so attachName uses the database name alone.
    db.setHostName(QString());
    db.setDatabaseName(params.connectionString);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(params.password);
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
}

namespace {

// The name the driver attaches to: "host[/port]:database" when the host is
// set apart.
QString attachName(const QSqlDatabase& db)
{
    // Example: host "SRV", port 3051 and database "/d/x.fdb" give "SRV/3051:/d/x.fdb"; with no
    // port set (-1) they give "SRV:/d/x.fdb".
    if (db.hostName().isEmpty())
        return db.databaseName();
    return db.hostName() + (db.port() >= 0 ? QStringLiteral("/%1").arg(db.port()) : QString()) + u':' +
           db.databaseName();
}

// The connection character set among the driver's options ("ISC_DPB_LC_CTYPE=UTF8").
QString charsetOption(const QSqlDatabase& db)
{
    // Option names are trimmed and compared ignoring case, and the first matching option wins; an
    // empty text is returned when none matches.
    for (const QString& option : db.connectOptions().split(u';', Qt::SkipEmptyParts)) {
        const int eq = option.indexOf(u'=');
        if (eq > 0 && option.left(eq).trimmed().compare(QLatin1String("ISC_DPB_LC_CTYPE"), Qt::CaseInsensitive) == 0)
            return option.mid(eq + 1).trimmed();
    }
    return {};
}

QString explain(const QSqlDatabase& db, const TConnectFailure& f)
{
    // When the library named a specific fault, its sentence is used. Otherwise the library
    // attached but the driver's open failed, and the driver's own error is reported as Other.
    if (f.fault != TConnectFault::None)
        return ConnectFailureText(f, attachName(db), db.userName());
    // the client library attached where the driver did not
    TConnectFailure other;
    other.fault = TConnectFault::Other;
    other.serverText = DBErrorText(db.lastError());
    return ConnectFailureText(other, attachName(db), db.userName());
}

} // namespace

namespace {
// The rest of an open after the library's attachment told its result;
// record: the cause is kept in LastDBError too.
bool openAfter(QSqlDatabase& db, const TConnectFailure& f, QString* message, TConnectFault* fault, bool record = true)
{
    // db.open is tried only after a clean attach. A library fault skips it, so a server that does
    // not answer is not waited for a second time.
    if (f.fault == TConnectFault::None && db.open()) {
        if (fault)
            *fault = TConnectFault::None;
        return true;
    }
    if (fault)
        *fault = f.fault == TConnectFault::None ? TConnectFault::Other : f.fault;
    const QString text = explain(db, f);
    // With record false (OpenConnectionQuietly), LastDBError keeps whatever the caller's thread
    // last put there.
    if (record)
        LastDBError = text;
    if (message)
        *message = text;
    return false;
}
} // namespace

bool OpenConnection(QSqlDatabase& db, QString* message)
{
    // The library's attachment comes first: it alone tells why, and a
    // server that does not answer is waited for once, not twice.
    return openAfter(db, TryAttach(attachName(db), db.userName(), db.password(), charsetOption(db)), message,
                     nullptr);
}

bool OpenConnectionQuietly(QSqlDatabase& db, QString* message, TConnectFault* fault, bool lookAtPort)
{
    const TConnectFailure f =
        lookAtPort ? TryAttachAfterLook(attachName(db), db.userName(), db.password(), charsetOption(db))
                   : TryAttach(attachName(db), db.userName(), db.password(), charsetOption(db));
    return openAfter(db, f, message, fault, false);
}

bool OpenConnectionAtStart(QSqlDatabase& db, QString* message, TConnectFault* fault)
{
    bool abandoned = false;
    const TConnectFailure f =
        TryAttachWhileWaiting(attachName(db), db.userName(), db.password(), charsetOption(db), &abandoned);
    // A wait that was abandoned, or a program that is ending, gives false with fault Other, no
    // message, and LastDBError untouched.
    if (abandoned || ui::programEnding()) {
        if (fault)
            *fault = TConnectFault::Other;
        return false;
    }
    return openAfter(db, f, message, fault);
}

QString ExplainConnectFailure(const QSqlDatabase& db)
{
    return explain(db, TryAttach(attachName(db), db.userName(), db.password(), charsetOption(db)));
}

bool ConnectDatabase(QSqlDatabase& db, QWidget* dialogOwner,
                     const std::function<void(const QString&)>& onConnected)
{
    // Each pass closes db and reads the settings file again, so any change made while the dialog
    // was open is used on the next attempt.
    for (;;) {
        db.close();
        QString refusal;
        const ConnectionParams params = ReadConnectionParams(&refusal);
        if (!refusal.isEmpty()) {
            // the names as they stand cannot connect: the dialog says where
            ui::showMessage(refusal, QStringLiteral("Ошибка подключения"), ui::Icon::Error);
        } else if (!params.connectionString.isEmpty() && !params.password.isEmpty()) {
            ApplyConnectionParams(db, params);
            QString failure;
            if (OpenConnectionAtStart(db, &failure)) {
                if (onConnected)
                    onConnected(params.connectionString);
            } else if (!ui::programEnding()) {
                ui::showMessage(failure, QStringLiteral("Ошибка подключения"), ui::Icon::Error);
            }
        }
        if (db.isOpen())
            return true;
        if (ui::programEnding())
            return false;
        TPathForm form(dialogOwner);
        // Leaving the dialog in any way other than Accepted ends the loop with false.
        if (ui::execDialog(form) != QDialog::Accepted)
            return false;
    }
}

void ForgetDatabaseFile()
{
    // The key is written empty rather than removed; ReadConnectionParams treats both cases the
    // same.
    programIni().writeString(kDB, QStringLiteral("DBFile"), QString());
}

void ExecCommitted(QSqlDatabase& db, const QString& sql, const QVariantList& params)
{
    // Values bind by position in list order. A failed prepare or exec throws out of work, so
    // InTransaction rolls the statement back.
    InTransaction(db, [&] {
        QSqlQuery q(db);
        PrepareOrThrow(q, sql);
        for (const QVariant& p : params)
            q.addBindValue(p);
        ExecOrThrow(q);
    });
}

void InTransaction(QSqlDatabase& db, const std::function<void()>& work)
{
    if (!db.transaction()) {
        RecordDBError(db.lastError());
        throw EDatabaseError(LastDBError);
    }
    try {
        work();
    } catch (...) {
        // The result of the rollback is ignored, and the original exception is rethrown unchanged,
        // so the caller sees the error raised by work.
        db.rollback();
        throw;
    }
    // The commit's error is recorded before the rollback, and the rollback's own result is never
    // recorded, so the thrown text is the commit's.
    if (!db.commit()) {
        RecordDBError(db.lastError());
        db.rollback();
        throw EDatabaseError(LastDBError);
    }
}
