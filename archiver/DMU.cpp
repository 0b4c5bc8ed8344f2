#include "archiver/DMU.h"

#include "archiver/PathFormU.h"
#include "archiver/TargetSwap.h"
#include "common/CryptKeys.h"
#include "common/CryptLib.h"
#include "common/DBConnection.h"
#include "common/DatabaseName.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/AppTitle.h"
#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

bool AutonomousMode = false;
int DayStored = 70;
int PeriodArchive = 3;
QTime TimeArchive(1, 0, 0);
QDateTime NextArchive;
QString DBFileName;
QString BackupDir;

TDM* DM = nullptr;

namespace {
const QString kDB = QStringLiteral("DB");
constexpr int kAttempts = 20;
constexpr int kRetryMs = 5000;

// Statements whose effect later statements of the script can only see once
// committed.
bool isDefinition(const QString& sql)
{
    static const QRegularExpression re(
        QStringLiteral("^(CREATE|ALTER|DROP|RECREATE|DECLARE|GRANT|REVOKE|COMMENT)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(sql).hasMatch();
}

bool isWord(const QString& sql, const char* word)
{
    const QRegularExpression re(QStringLiteral("^%1(\\s+WORK)?$").arg(QLatin1String(word)),
                                QRegularExpression::CaseInsensitiveOption);
    return re.match(sql.simplified()).hasMatch();
}

// Commands of the command-line tool that mean nothing to the server.
bool isClientCommand(const QString& sql)
{
    static const QRegularExpression re(QStringLiteral("^SET\\s+(NAMES|SQL\\s+DIALECT|AUTODDL)\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(sql).hasMatch();
}
} // namespace

TDM::TDM(QObject* owner) : QObject(owner)
{
    CryptLib = new TCryptLib(this);
    SetCryptKeys(*CryptLib, TCryptKeySet::Archiver);
    AutonomousMode = false;
    connectionName_ = QStringLiteral("stowbase-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QZWDataBase = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connectionName_);
    WaitBeforeRetry = [] {
        if (ui::wait(kRetryMs, "retry"))
            QCoreApplication::processEvents();
    };
    DM = this;
}

TDM::~TDM()
{
    QZWDataBase.close();
    QZWDataBase = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName_);
    if (DM == this)
        DM = nullptr;
}

LocalDatabase ResolveLocalDatabase(const QString& dbFile, int port)
{
    LocalDatabase r;
    r.port = port;
    const TDatabaseName name = ParseDatabaseName(dbFile);
    if (!name.error.isEmpty()) {
        r.error = name.error;
        return r;
    }
    if (!name.host.isEmpty() && !IsThisComputer(name.host)) {
        r.error = QStringLiteral("Архиватор работает с сервером Firebird этого компьютера, а в поле «Файл базы данных» "
                                 "указан компьютер \"%1\". Укажите путь к файлу на этом компьютере, например "
                                 "/var/lib/firebird/3.0/data/weighbridge.fdb (если сервер слушает не порт 3050 — с "
                                 "портом: localhost/3051:/var/lib/firebird/3.0/data/weighbridge.fdb).")
                      .arg(name.host);
        return r;
    }
    r.file = name.file;
    if (!name.port.isEmpty()) {
        r.port = PortNumber(name.port);
        r.portNamed = true;
    }
    return r;
}

QString TDM::ServerAddress()
{
    const IniFile ini = programIni();
    return QStringLiteral("localhost/%1")
        .arg(ResolveLocalDatabase(ini.readString(kDB, QStringLiteral("DBFile")),
                                  ini.readInteger(kDB, QStringLiteral("Port"), 3050))
                 .port);
}

ConnectionSettings ReadConnectionSettings()
{
    const IniFile ini = programIni();
    return {ini.readString(kDB, QStringLiteral("DBFile")),
            DecryptPassword(ini.readString(kDB, QStringLiteral("Password")))};
}

void TDM::PrepareConnection()
{
    QZWDataBase.close();
    QZWDataBase.setHostName(QString());
    QZWDataBase.setDatabaseName(ServerAddress() + u':' + DBFileName);
    QZWDataBase.setUserName(QStringLiteral("SYSDBA"));
    QZWDataBase.setPassword(password_);
    QZWDataBase.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
}

bool TDM::OpenDatabase(TConnectFault* fault)
{
    PrepareConnection();
    // a failure leaves its cause in LastDBError
    return fault ? OpenConnectionAtStart(QZWDataBase, nullptr, fault) : OpenConnection(QZWDataBase);
}

void TDM::CloseDatabase()
{
    QZWDataBase.close();
}

bool TDM::ConnectDB()
{
    int counter = 0;
    for (;;) {
        const ConnectionSettings settings = ReadConnectionSettings();
        const LocalDatabase local = ResolveLocalDatabase(settings.dbFile, 3050);
        if (!settings.dbFile.isEmpty() && !local.error.isEmpty()) {
            // the name as it stands cannot connect: the dialog says where
            ui::showMessage(local.error, QStringLiteral("Ошибка подключения"), ui::Icon::Error, ui::Ok, ui::NoButton,
                            DialogOwner);
        } else if (!settings.dbFile.isEmpty() && !settings.password.isEmpty()) {
            for (;;) {
                // paths keep their case: this file system tells cases apart
                DBFileName = local.file;
                password_ = settings.password;
                ServiceLogin = {ServerAddress(), QStringLiteral("SYSDBA"), settings.password};
                QStringList alarms;
                for (const QString& line :
                     FinishInterruptedRestores(RecoveryFolderOf(DBFileName), ServiceLogin, &alarms)) {
                    if (!RecoveryLog.contains(line))
                        RecoveryLog << line;
                }
                // what may be a database's only copy is told at once, not
                // only in the restore tab's log (which a failed connection
                // shows only in autonomous mode)
                alarms.removeIf([this](const QString& line) { return alarmsShown_.contains(line); });
                if (!alarms.isEmpty()) {
                    alarmsShown_ << alarms;
                    ui::showMessage(alarms.join(QStringLiteral("\n\n")), ui::applicationTitle(), ui::Icon::Warning,
                                    ui::Ok, ui::NoButton, DialogOwner);
                    if (ui::programEnding())
                        return false;
                }
                PrepareConnection();
                TConnectFault fault = TConnectFault::None;
                // a failure leaves its cause in LastDBError
                if (OpenConnectionAtStart(QZWDataBase, nullptr, &fault)) {
                    if (SetStatusPanel)
                        SetStatusPanel(QStringLiteral("База данных: ") + DBFileName);
                    BackupDir = QFileInfo(DBFileName).absolutePath();
                    if (!BackupDir.endsWith(u'/'))
                        BackupDir += u'/';
                    return true;
                }
                if (ui::programEnding())
                    return false;
                ++counter;
                // Only a server that does not answer (not started yet) is
                // waited for: a wrong password, a missing or foreign file, a
                // file the server may not open stay as they are, and the
                // user is told at once.
                if (fault != TConnectFault::NoServer || counter >= kAttempts) {
                    ui::showMessage(LastDBError, QStringLiteral("Ошибка подключения"), ui::Icon::Error, ui::Ok,
                                    ui::NoButton, DialogOwner);
                    break;
                }
                if (WaitBeforeRetry)
                    WaitBeforeRetry();
                if (ui::programEnding())
                    return false;
            }
        }
        if (ui::programEnding())
            return false;
        counter = kAttempts - 2;
        stowbase::TPathForm form(DialogOwner);
        const int result = ui::execDialog(form);
        if (ui::programEnding())
            return false;
        if (result == stowbase::TPathForm::Autonomous) {
            AutonomousMode = true;
            ServiceLogin = {ServerAddress(), QStringLiteral("SYSDBA"), form.PasswordDB};
            return false;
        }
        if (result != QDialog::Accepted)
            return false;
    }
}

bool TDM::DeleteOld(const QDateTime& now, QString* error, Removed* removed)
{
    const QDateTime before = now.addDays(-DayStored);
    // One transaction (a snapshot) for the counts and the removal: what is
    // counted is what the procedure sees.
    const auto failed = [&](const QSqlQuery* q) {
        RecordDBError(q ? q->lastError() : QZWDataBase.lastError());
        *error = LastDBError;
        QZWDataBase.rollback();
        return false;
    };
    if (!QZWDataBase.transaction())
        return failed(nullptr);
    // weighings older than the moment, in each table, as the procedure
    // compares them
    const auto count = [&](int (&n)[3], QSqlQuery* bad) {
        const char* tables[] = {"EVENT_NETTO", "EVENT_TARA", "EVENT_BRUTTO"};
        for (int i = 0; i < 3; ++i) {
            QSqlQuery q(QZWDataBase);
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE DT_EVENT < ?").arg(QLatin1String(tables[i])));
            q.addBindValue(before);
            if (!q.exec() || !q.next()) {
                *bad = std::move(q);
                return false;
            }
            n[i] = q.value(0).toInt();
        }
        return true;
    };
    int old[3] = {}, left[3] = {};
    QSqlQuery bad(QZWDataBase);
    if (removed && !count(old, &bad))
        return failed(&bad);
    QSqlQuery q(QZWDataBase);
    // a procedure without outputs: executed, never fetched
    if (!q.prepare(QStringLiteral("EXECUTE PROCEDURE DELETE_OLD (?)")))
        return failed(&q);
    q.addBindValue(before);
    if (!q.exec())
        return failed(&q);
    q.finish();
    if (removed && !count(left, &bad))
        return failed(&bad);
    if (!QZWDataBase.commit())
        return failed(nullptr);
    if (removed)
        *removed = {before, old[0] - left[0], old[1] - left[1], old[2] - left[2]};
    return true;
}

bool TDM::ProbeConnection(QString* error)
{
    if (!QZWDataBase.isOpen()) {
        *error = QStringLiteral("нет подключения");
        return false;
    }
    QSqlQuery q(QZWDataBase);
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT 1 FROM RDB$DATABASE")) && q.next())
        return true;
    RecordDBError(q.lastError());
    *error = LastDBError;
    return false;
}

void TDM::RunScript(const QList<fbsvc::ScriptStatement>& statements,
                    const std::function<void(int, const QString&)>& onError)
{
    QZWDataBase.transaction();
    auto plain = [this](const QString& sql) {
        QSqlQuery q(QZWDataBase);
        return q.exec(sql);
    };
    for (const fbsvc::ScriptStatement& s : statements) {
        if (isClientCommand(s.text))
            continue;
        if (isWord(s.text, "COMMIT")) {
            QZWDataBase.commit();
            QZWDataBase.transaction();
            continue;
        }
        if (isWord(s.text, "ROLLBACK")) {
            QZWDataBase.rollback();
            QZWDataBase.transaction();
            continue;
        }
        plain(QStringLiteral("SAVEPOINT STOWBASE_STATEMENT"));
        QSqlQuery q(QZWDataBase);
        if (q.exec(s.text)) {
            q.finish();
            plain(QStringLiteral("RELEASE SAVEPOINT STOWBASE_STATEMENT"));
            if (isDefinition(s.text)) {
                QZWDataBase.commit();
                QZWDataBase.transaction();
            }
        } else {
            RecordDBError(q.lastError());
            const QString message = LastDBError;
            q.finish();
            plain(QStringLiteral("ROLLBACK TO SAVEPOINT STOWBASE_STATEMENT"));
            if (onError)
                onError(s.line, message);
        }
    }
    QZWDataBase.commit();
}
