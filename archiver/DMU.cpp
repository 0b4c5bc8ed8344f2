#include "archiver/DMU.h"

#include "archiver/DatabaseFile.h"
#include "archiver/PathFormU.h"
#include "archiver/ServerProbe.h"
#include "archiver/ServerWait.h"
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
#include <QThread>
#include <QTimer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <atomic>

bool AutonomousMode = false;
int DayStored = 70;
int PeriodArchive = 3;
QTime TimeArchive(1, 0, 0);
QDateTime NextArchive;
QString DBFileName;
QString DBRealFile;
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

// The attachment's own thread, and the attachment itself: only jobs run
// there touch it. Left to the program's end while a job waits on a server
// that does not answer (deleting a running thread would end the program).
class TDM::Link {
public:
    Link() : name_(QStringLiteral("stowbase-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        thread_.setObjectName(QStringLiteral("stowbase-attachment"));
        thread_.start();
        context_ = new QObject;
        context_->moveToThread(&thread_);
    }
    ~Link()
    {
        thread_.quit();
        thread_.wait();
        delete context_;
    }

    std::shared_ptr<serverwait::Call> post(std::function<void(QSqlDatabase&)> job)
    {
        auto call = std::make_shared<serverwait::Call>();
        last_ = call;
        QMetaObject::invokeMethod(
            context_,
            [this, call, job = std::move(job)] {
                if (!QZWDataBase.isValid())
                    QZWDataBase = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name_);
                job(QZWDataBase);
                open_ = QZWDataBase.isOpen();
                call->finish();
            },
            Qt::QueuedConnection);
        return call;
    }
    // the last job still runs (a later one waits behind it)
    bool running() const { return last_ && !last_->done(); }
    // the last job was given up and still waits on the server: nothing
    // more is sent until it ends
    bool stuck() const { return last_ && last_->stuck(); }
    // the last job, still running, is left to the program's end
    void abandon()
    {
        if (last_)
            serverwait::WaitQuietly(last_, 0);
    }
    bool open() const { return open_; }
    // the attachment closed and its driver let go, on its own thread
    std::shared_ptr<serverwait::Call> postClose()
    {
        return post([this](QSqlDatabase& db) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name_);
        });
    }

private:
    const QString name_;
    QThread thread_;
    QObject* context_ = nullptr;
    QSqlDatabase QZWDataBase;
    std::atomic<bool> open_{false};
    std::shared_ptr<serverwait::Call> last_;
};

TDM::TDM(QObject* owner) : QObject(owner)
{
    CryptLib = new TCryptLib(this);
    SetCryptKeys(*CryptLib, TCryptKeySet::Archiver);
    AutonomousMode = false;
    link_ = new Link;
    WaitBeforeRetry = [] {
        if (ui::wait(kRetryMs, "retry"))
            QCoreApplication::processEvents();
    };
    DM = this;
}

TDM::~TDM()
{
    if (DM == this)
        DM = nullptr;
    // a detachment waits on the server too: a short while, then it is left
    // running, as is a job that still waits on a server that hangs (the
    // schedule's check, never waited for): the program ends without them
    if (link_->running())
        link_->abandon();
    else if (serverwait::WaitQuietly(link_->postClose(), 3000))
        delete link_;
}

bool TDM::Connected() const { return link_->open() && !link_->stuck(); }

bool TDM::Busy() const { return link_->stuck(); }

bool TDM::OnLink(const char* what, int boundMs, std::function<void(QSqlDatabase&)> job)
{
    // behind a call given up, nothing would run: the server holds it
    if (link_->stuck()) {
        silent_ = true;
        return false;
    }
    silent_ = false;
    if (ui::programEnding())
        return false;
    const serverwait::End end =
        serverwait::Wait(link_->post(std::move(job)), what, boundMs, boundMs > 0 ? std::function<void()>() : WatchServer,
                         ServerAnswerMs);
    silent_ = end == serverwait::End::Silent;
    return end == serverwait::End::Done;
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

namespace {

// What an attempt to attach on the attachment's thread came to.
struct Attempt {
    bool opened = false;
    TConnectFault fault = TConnectFault::Other;
    QString message;
};

// The attachment's parameters: the server on this computer at the port the
// settings name, the database by the name they give.
void prepare(QSqlDatabase& db, const QString& name, const QString& password)
{
    db.close();
    db.setHostName(QString());
    db.setDatabaseName(name);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(password);
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
}

} // namespace

bool TDM::OpenDatabase(TConnectFault* fault)
{
    return Attach(fault, false);
}

bool TDM::Attach(TConnectFault* fault, bool atStart)
{
    auto a = std::make_shared<Attempt>();
    const QString name = ServerAddress() + u':' + DBFileName;
    const QString password = password_;
    const bool done = OnLink("attach", ServerAnswerMs, [a, name, password, atStart](QSqlDatabase& db) {
        prepare(db, name, password);
        a->opened = OpenConnectionQuietly(db, &a->message, &a->fault, atStart);
    });
    if (!done) {
        if (fault)
            *fault = silent_ ? TConnectFault::NoServer : TConnectFault::Other;
        if (silent_)
            LastDBError = HangText(ServerAnswerMs, DBFileName);
        return false;
    }
    if (fault)
        *fault = a->opened ? TConnectFault::None : a->fault;
    if (!a->opened)
        LastDBError = a->message;
    return a->opened;
}

void TDM::CloseDatabase()
{
    // nothing of the attachment is used after this; a server that does not
    // answer keeps it until the program's end
    OnLink("detach", ServerAnswerMs, [](QSqlDatabase& db) { db.close(); });
}

QString TDM::ResolveFile()
{
    const ServerFile f = ServerFileOf(ServiceLogin, DBFileName);
    DBRealFile = f.file;
    if (!DBRealFile.isEmpty()) {
        BackupDir = QFileInfo(DBRealFile).absolutePath();
        if (!BackupDir.endsWith(u'/'))
            BackupDir += u'/';
    }
    return f.error;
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
                // the file the server opens for the name: its folder is where
                // an interrupted restore left its journal
                QString refusal = ResolveFile();
                if (ui::programEnding())
                    return false;
                if (!refusal.isEmpty()) {
                    ui::showMessage(refusal, QStringLiteral("Ошибка подключения"), ui::Icon::Error, ui::Ok,
                                    ui::NoButton, DialogOwner);
                    break;
                }
                QStringList alarms;
                if (!DBRealFile.isEmpty()) {
                    for (const QString& line :
                         FinishInterruptedRestores(RecoveryFolderOf(DBRealFile), ServiceLogin, &alarms)) {
                        if (!RecoveryLog.contains(line))
                            RecoveryLog << line;
                    }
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
                TConnectFault fault = TConnectFault::None;
                // a failure leaves its cause in LastDBError
                if (Attach(&fault, true)) {
                    // an alias is known once the server answers
                    if (DBRealFile.isEmpty())
                        refusal = ResolveFile();
                    if (DBRealFile.isEmpty() && refusal.isEmpty() && !ui::programEnding())
                        refusal = QStringLiteral("Сервер базы данных не сказал, какой файл он открывает для базы "
                                                 "данных «%1», и архиватору негде хранить архивы. Укажите в поле "
                                                 "«Файл базы данных» полный путь к файлу базы данных на этом "
                                                 "компьютере.")
                                      .arg(DBFileName);
                    if (ui::programEnding())
                        return false;
                    if (!refusal.isEmpty()) {
                        CloseDatabase();
                        ui::showMessage(refusal, QStringLiteral("Ошибка подключения"), ui::Icon::Error, ui::Ok,
                                        ui::NoButton, DialogOwner);
                        break;
                    }
                    if (SetStatusPanel)
                        SetStatusPanel(QStringLiteral("База данных: ") + DBFileName);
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

namespace {

// What the removal of old weighings came to, on the attachment's thread.
struct Removal {
    bool ok = false;
    QString error;
    TDM::Removed removed;
};

void removeOld(QSqlDatabase& db, const QDateTime& before, bool count, Removal& r)
{
    // One transaction (a snapshot) for the counts and the removal: what is
    // counted is what the procedure sees.
    const auto failed = [&](const QSqlError& e) {
        r.error = DBErrorText(e);
        db.rollback();
    };
    if (!db.isOpen()) {
        r.error = QStringLiteral("нет подключения к базе данных");
        return;
    }
    if (!db.transaction())
        return failed(db.lastError());
    // weighings older than the moment, in each table, as the procedure
    // compares them
    const auto counted = [&](int (&n)[3]) {
        const char* tables[] = {"EVENT_NETTO", "EVENT_TARA", "EVENT_BRUTTO"};
        for (int i = 0; i < 3; ++i) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE DT_EVENT < ?").arg(QLatin1String(tables[i])));
            q.addBindValue(before);
            if (!q.exec() || !q.next()) {
                failed(q.lastError());
                return false;
            }
            n[i] = q.value(0).toInt();
        }
        return true;
    };
    int old[3] = {}, left[3] = {};
    if (count && !counted(old))
        return;
    QSqlQuery q(db);
    // a procedure without outputs: executed, never fetched
    if (!q.prepare(QStringLiteral("EXECUTE PROCEDURE DELETE_OLD (?)")))
        return failed(q.lastError());
    q.addBindValue(before);
    if (!q.exec())
        return failed(q.lastError());
    q.finish();
    if (count && !counted(left))
        return;
    if (!db.commit())
        return failed(db.lastError());
    r.removed = {before, old[0] - left[0], old[1] - left[1], old[2] - left[2]};
    r.ok = true;
}

// The check of the attachment: whether it answers a query.
void probe(QSqlDatabase& db, bool& ok, QString& error)
{
    ok = false;
    if (!db.isOpen()) {
        error = QStringLiteral("нет подключения");
        return;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (q.exec(QStringLiteral("SELECT 1 FROM RDB$DATABASE")) && q.next()) {
        ok = true;
        return;
    }
    error = DBErrorText(q.lastError());
    // a connection that no longer answers is one no more: the next attempt attaches anew
    q.finish();
    db.close();
}

} // namespace

QString TDM::NoAnswer() const
{
    if (silent_)
        return HangText(ServerAnswerMs, DBFileName);
    return ui::programEnding() ? QStringLiteral("программа завершается") : QStringLiteral("нет подключения");
}

bool TDM::DeleteOld(const QDateTime& now, QString* error, Removed* removed)
{
    auto r = std::make_shared<Removal>();
    const QDateTime before = now.addDays(-DayStored);
    const bool count = removed != nullptr;
    if (!OnLink("delete-old", 0, [r, before, count](QSqlDatabase& db) { removeOld(db, before, count, *r); })) {
        *error = LastDBError = NoAnswer();
        return false;
    }
    if (!r->ok) {
        *error = LastDBError = r->error;
        return false;
    }
    if (removed)
        *removed = r->removed;
    return true;
}

bool TDM::ProbeConnection(QString* error)
{
    auto r = std::make_shared<std::pair<bool, QString>>();
    if (!OnLink("probe", ServerAnswerMs, [r](QSqlDatabase& db) { probe(db, r->first, r->second); })) {
        *error = LastDBError = NoAnswer();
        return false;
    }
    if (!r->first)
        *error = LastDBError = r->second;
    return r->first;
}

bool TDM::StartProbe(int boundMs, std::function<void(bool ok, const QString& error)> done)
{
    if (link_->stuck()) {
        silent_ = true;
        return false;
    }
    auto r = std::make_shared<std::pair<bool, QString>>();
    const std::shared_ptr<serverwait::Call> call =
        link_->post([r](QSqlDatabase& db) { probe(db, r->first, r->second); });
    // told on the window's thread; the application outlives any window
    call->whenDone([r, done = std::move(done)] { done(r->first, r->second); });
    // past its bound the server holds it: given up, as a call waited for is
    QTimer::singleShot(boundMs, QCoreApplication::instance(), [call] {
        if (!call->done())
            serverwait::WaitQuietly(call, 0);
    });
    return true;
}

qint64 TDM::OwnAttachment()
{
    auto id = std::make_shared<qint64>(0);
    OnLink("own-attachment", ServerAnswerMs, [id](QSqlDatabase& db) {
        QSqlQuery q(db);
        if (db.isOpen() && q.exec(QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE")) && q.next())
            *id = q.value(0).toLongLong();
    });
    return *id;
}

void TDM::RunScript(const QList<fbsvc::ScriptStatement>& statements,
                    const std::function<void(int, const QString&)>& onError)
{
    // the failures come back with the run: it may be given up, and what it
    // reports then is no longer anybody's
    auto failures = std::make_shared<QList<std::pair<int, QString>>>();
    const bool done = OnLink("script", 0, [statements, failures](QSqlDatabase& db) {
        db.transaction();
        auto plain = [&db](const QString& sql) {
            QSqlQuery q(db);
            return q.exec(sql);
        };
        for (const fbsvc::ScriptStatement& s : statements) {
            if (isClientCommand(s.text))
                continue;
            if (isWord(s.text, "COMMIT")) {
                db.commit();
                db.transaction();
                continue;
            }
            if (isWord(s.text, "ROLLBACK")) {
                db.rollback();
                db.transaction();
                continue;
            }
            plain(QStringLiteral("SAVEPOINT STOWBASE_STATEMENT"));
            QSqlQuery q(db);
            if (q.exec(s.text)) {
                q.finish();
                plain(QStringLiteral("RELEASE SAVEPOINT STOWBASE_STATEMENT"));
                if (isDefinition(s.text)) {
                    db.commit();
                    db.transaction();
                }
            } else {
                const QString message = DBErrorText(q.lastError());
                q.finish();
                plain(QStringLiteral("ROLLBACK TO SAVEPOINT STOWBASE_STATEMENT"));
                failures->append({s.line, message});
            }
        }
        db.commit();
    });
    if (!onError)
        return;
    if (!done) {
        // a run given up goes on alone: what it says from now on is not read
        onError(statements.isEmpty() ? 0 : statements.constLast().line,
                QStringLiteral("Выполнение скрипта не закончено: ") + NoAnswer() + u'.');
        return;
    }
    for (const auto& [line, message] : std::as_const(*failures))
        onError(line, message);
}
