/*
 * Tests the archiver window's restore and repair against a running local database server, using
 * fixture helpers for backups, restores, table rows, log text, recorded message boxes and leftover
 * scratch files. Each test first sets up a state: extra or deleted rows, an archive cut short, a
 * second connection holding the database, a target shut down by the services API, or files whose
 * permissions are narrowed. It then drives the window's handlers and checks the log, the boxes,
 * the rows, the connection and the target's mode. When run as root, the helpers in the unnamed
 * namespace switch to "nobody" so that permission refusals actually happen.
 */
#include "ArchiverFixture.h"
#include "SmallDisk.h"

#include "archiver/DMU.h"
#include "platform/fbservices/Services.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QStatusBar>
#include <QTimer>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>


namespace {

// access(2) grants root everything: as root, the test's clicks run as
// "nobody" (the saved ids bring root back afterwards).
class Unprivileged {
public:
    // As non-root this does nothing, so ok() is true and the test runs as the current user. As
    // root it saves the supplementary groups, then drops the groups, the gid and then the uid, in
    // that order, because setgroups and setresgid need root and setresuid gives it up. The saved
    // set-ids stay 0, which lets the destructor regain root.
    Unprivileged()
    {
        if (::geteuid() != 0)
            return;
        // The first call only returns the count and the second fills the buffer.
        groups_.resize(::getgroups(0, nullptr));
        ::getgroups(int(groups_.size()), groups_.data());
        const passwd* nobody = ::getpwnam("nobody");
        // Without a "nobody" account root_ stays false, so ok() reports true and the test goes on
        // as root.
        if (!nobody)
            return;
        const gid_t gid = nobody->pw_gid;
        dropped_ = ::setgroups(1, &gid) == 0 && ::setresgid(gid, gid, 0) == 0 &&
                   ::setresuid(nobody->pw_uid, nobody->pw_uid, 0) == 0;
        // Set even when a drop step failed, so ok() can report the failure and the destructor
        // still restores root.
        root_ = true;
    }
    // The uid goes back to 0 first, since the later setresgid and setgroups calls need root again.
    ~Unprivileged()
    {
        if (!root_)
            return;
        ::setresuid(0, 0, 0);
        ::setresgid(0, 0, 0);
        ::setgroups(groups_.size(), groups_.data());
    }
    // False when root could not become another user.
    bool ok() const { return !root_ || dropped_; }

private:
    // Root's supplementary groups, captured before the drop and put back by the destructor.
    std::vector<gid_t> groups_;
    bool root_ = false, dropped_ = false;
};

// Reads the real uid, which after the switch in Unprivileged is nobody's. It falls back to the
// number when the uid has no passwd entry. Expected messages that name the user are built from it.
QString userName()
{
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::getuid());
}

// ASSERT_EQ inside a helper returns only from this function. The caller keeps running, with the
// fatal failure recorded.
void setMode(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

} // namespace

class RestoreRepairTest : public ArchiverFixture {
protected:
    // When connecting skipped or failed fatally, no rows are added. Otherwise two tara events,
    // dated one and two days before the fixture clock, give each backup rows to carry.
    void SetUp() override
    {
        SetUpConnected();
        if (IsSkipped() || HasFatalFailure())
            return;
        addTara(clock.addDays(-1));
        addTara(clock.addDays(-2));
    }
};

TEST_F(RestoreRepairTest, RestoreOverTheLiveDatabaseBringsBackEveryRow)
{
    const QStringList taraBefore = rows("EVENT_TARA");
    const QStringList cargoBefore = rows("CARGO");
    const QString archive = backup();

    // life goes on after the backup
    addTara(clock);
    // Emptying CARGO means the later CARGO comparison shows that restored rows came back, not just
    // that rows survived.
    exec("DELETE FROM CARGO");
    // Guards the test's meaning: if the new event were not visible, equality after the restore
    // would prove nothing.
    ASSERT_NE(rows("EVENT_TARA"), taraBefore);

    restore(archive, db);
    // Restoring onto the live database shows a warning question with Yes as its default button.
    ASSERT_FALSE(boxes->empty());
    EXPECT_EQ(boxes->last().icon, ui::Icon::Warning) << "the live database's own question";
    EXPECT_EQ(boxes->last().defaultButton, ui::Yes);
    const QString text = log(window->mmRestoreLog);
    EXPECT_TRUE(text.contains(u("Отключение от базы данных... OK."))) << text.toStdString();
    EXPECT_TRUE(text.contains(u("Восстановление успешно завершилось в "))) << text.toStdString();
    EXPECT_TRUE(text.contains(u("Подключение к базе данных... OK.")));
    EXPECT_EQ(rows("EVENT_TARA"), taraBefore);
    EXPECT_EQ(rows("CARGO"), cargoBefore);
    EXPECT_TRUE(DM->Connected());
    EXPECT_TRUE(window->PageControl->isEnabled());
    // No scratch or trial files may remain beside the database after a successful restore.
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// Each case must abort with the error line and leave the live rows, the connection and the counter
// ended unchanged.
TEST_F(RestoreRepairTest, FailedRestoresLeaveTheLiveDatabaseAsItWas)
{
    const QString archive = backup();
    addTara(clock);
    const QStringList live = rows("EVENT_TARA");

    struct Case {
        const char* name;
        QString archive;
        bool holdDatabase;
    } cases[] = {
        {"an archive cut in half", cutCopy(archive), false},
        {"a file that is no archive", db, false},
        {"another program holds the database", archive, true},
    };
    // The log is cleared on every pass, so the abort line found belongs to the current case.
    for (const Case& c : cases) {
        window->mmRestoreLog->clear();
        // Left invalid unless the case holds the database. Its connection name is then empty and
        // removeDatabase is skipped.
        QSqlDatabase other;
        if (c.holdDatabase)
            other = TempDatabase::openConnection(LocalServer::connectionString(db), LocalServer::password());
        restore(c.archive, db);
        // The name is read before the handle is closed and reset, because removeDatabase expects
        // no QSqlDatabase still referring to the connection.
        const QString name = other.connectionName();
        other.close();
        other = QSqlDatabase();
        if (!name.isEmpty())
            QSqlDatabase::removeDatabase(name);

        const QString text = log(window->mmRestoreLog);
        EXPECT_TRUE(text.contains(u("Восстановление прервано из-за ошибки."))) << c.name << "\n" << text.toStdString();
        EXPECT_EQ(rows("EVENT_TARA"), live) << c.name;
        EXPECT_TRUE(DM->Connected()) << c.name;
        EXPECT_EQ(ended, 0) << c.name;
        EXPECT_TRUE(leftovers().isEmpty()) << c.name;
    }
}

// The scratch file of a killed archiver of an earlier version goes at the
// next restore, one whose archiver still runs stays. The window's events run
// while the child restores, and its status bar shows the restore's own lines;
// a scheduled backup that falls due waits for the restore.
TEST_F(RestoreRepairTest, TheNextRestoreRemovesTheTrialOfAKilledArchiver)
{
    const QString archive = backup();
    // Starting and awaiting "true" yields the pid of a process that has already exited, so the
    // first trial file looks abandoned.
    QProcess gone;
    gone.start("true");
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 goneId = gone.processId();
    ASSERT_TRUE(gone.waitForFinished());
    const QString left = dataFile(QStringLiteral(".server.fdb.trial-%1-0123abcd").arg(goneId));
    // Pid 1 always exists, so this trial file must survive the cleanup.
    const QString running = dataFile(".server.fdb.trial-1-89abcdef"); // process 1 runs
    for (const QString& file : {left, running}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a trial's beginning");
    }

    // Makes a scheduled backup due, to check that it waits for the restore.
    clock = NextArchive;
    // With an interval of 0 the backup timer fires at the first event-loop pass, which happens
    // during the child restore.
    window->BackupTimer->setInterval(0); // due at the first event
    bool eventsRan = false;
    // A zero single-shot timer that can only fire if the window's event loop runs while the
    // restore is in progress.
    QTimer meanwhile;
    meanwhile.setSingleShot(true);
    QObject::connect(&meanwhile, &QTimer::timeout, [&] { eventsRan = true; });
    meanwhile.start(0);
    QStringList shown;
    // Clearing the status bar emits an empty message, and those are skipped so only the restore's
    // lines are collected.
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged, [&](const QString& m) {
        if (!m.isEmpty())
            shown << m;
    });
    restore(archive, dataFile("copy.fdb"));
    window->BackupTimer->setInterval(1000);

    const QString text = log(window->mmRestoreLog);
    EXPECT_TRUE(text.contains(u("Восстановление успешно завершилось в "))) << text.toStdString();
    EXPECT_TRUE(QFile::exists(dataFile("copy.fdb")));
    EXPECT_FALSE(QFile::exists(left));
    EXPECT_TRUE(QFile::exists(running));
    QFile::remove(running);
    EXPECT_TRUE(eventsRan);
    ASSERT_FALSE(shown.isEmpty());
    for (const QString& m : shown)
        EXPECT_TRUE(m.startsWith(u("Идёт восстановление: "))) << m.toStdString();
    EXPECT_TRUE(shown.filter("restoring data for table").size() > 0) << shown.join('\n').toStdString();
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty()) << "nothing shown once it is done";
    // The due backup did not run during the restore.
    EXPECT_FALSE(log(window->mmBackupLog).contains(u("Автоматическая архивация"))) << log(window->mmBackupLog).toStdString();
    EXPECT_TRUE(window->BackupTimer->isActive());
}

TEST_F(RestoreRepairTest, RestoreIntoAnotherFileAsksAndChecksItsFields)
{
    const QString archive = backup();

    // The order matters: the "a new file" case creates copy.fdb, so the "an existing file" case
    // then meets the replace question.
    struct Case {
        const char* name;
        QString archive, target;
        const char* message;
    } cases[] = {
        {"no archive", dataFile("none.fbk"), dataFile("copy.fdb"), "Не указан файл архива базы данных."},
        {"no target", archive, "", "Не указан файл базы данных."},
        {"a new file", archive, dataFile("copy.fdb"), "Начать восстановление базы данных из архивной копии?"},
        {"an existing file",
         archive,
         dataFile("copy.fdb"),
         "Файл базы данных с таким именем уже существует в указанном каталоге. Заменить существующий файл новым, полученным при восстановлении из архива?"},
    };
    for (const Case& c : cases) {
        restore(c.archive, c.target);
        ASSERT_FALSE(boxes->empty()) << c.name;
        // Only the first box of each call is compared, which is the refusal or the opening
        // question.
        EXPECT_EQ(boxes->calls().front().text, u(c.message)) << c.name;
    }
    EXPECT_TRUE(QFile::exists(dataFile("copy.fdb")));
    // Two successes, one for each case that reached a question.
    EXPECT_EQ(log(window->mmRestoreLog).count(u("Восстановление успешно завершилось в ")), 2);
    EXPECT_TRUE(DM->Connected());

    // the archive's dialog proposes the database file beside it
    window->fnGBKAfterDialog(dataFile("2026_12_12.FBK"));
    // The proposed database keeps the archive's folder and base name, with the extension FDB.
    EXPECT_EQ(window->fnGDB->text(), dataFile("2026_12_12.FDB"));
}

// The repair closes the database to every connection before its backup,
// so nothing committed is lost with the replaced file: a program still
// attached stops it there, before any archive is made, the database as it
// was, open, with no journal.
TEST_F(RestoreRepairTest, RepairSucceedsAloneAndStopsBeforeItsBackupWhileAnotherProgramIsAttached)
{
    const QStringList before = rows("EVENT_TARA");
    // The first repair runs with only the archiver attached and must pass every step in order.
    window->btRepairClick();
    QString text = log(window->mmRepairLog);
    // the server's note, where the disk's blocks are smaller than the
    // database's pages, follows the restore as no error
    text.remove(QRegularExpression(u("(?<=Восстановление базы даннных\\.\\.\\. OK\\.)\n"
                                     "Размер страницы базы данных уменьшен по размеру блока диска, "
                                     "это не ошибка: [^\n]*")));
    EXPECT_TRUE(text.startsWith(u("Отключение от базы данных... OK.\n"
                                  "Закрытие базы данных для других подключений... OK.\nАрхивация базы данных... OK.\n"
                                  "Восстановление базы даннных... OK.\nПроверяем целостность базы данных... OK.\n"
                                  "Замена базы данных восстановленной... OK.\n"
                                  "Удаление временного архива... OK.\nПодключение к базе данных... OK.\n"
                                  "---- Ремонт удачно завершен ----")))
        << text.toStdString();
    // The repair's temporary archive is removed.
    EXPECT_TRUE(QDir(dataDir).entryList({"*.FBK"}).isEmpty());
    EXPECT_EQ(rows("EVENT_TARA"), before);
    EXPECT_TRUE(DM->Connected());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();

    // another program attached: nothing is backed up, nothing replaced
    QSqlDatabase other = TempDatabase::openConnection(LocalServer::connectionString(db), LocalServer::password());
    clock = clock.addSecs(5);
    window->btRepairClick();
    // Closed before its name is used to remove it, so no open handle remains during
    // removeDatabase.
    other.close();
    const QString name = other.connectionName();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    text = log(window->mmRepairLog);
    EXPECT_TRUE(text.startsWith(u("Отключение от базы данных... OK.\nЗакрытие базы данных для других подключений...\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(u("Ремонт прерван: базу данных не удалось закрыть для других подключений.\n"
                                "Файл базы данных используется, он оставлен без изменений.")))
        << text.toStdString();
    // The repair stops before the backup step, so no archive is made and the file is not replaced.
    EXPECT_FALSE(text.contains(u("Архивация базы данных"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u("---- Ремонт завершился неудачей ----"))) << text.toStdString();
    EXPECT_TRUE(QDir(dataDir).entryList({"*.FBK"}).isEmpty());
    EXPECT_EQ(rows("EVENT_TARA"), before);
    // The database is left online, not in a shut-down mode.
    EXPECT_EQ(fbsvc::ModeOf(DM->ServiceLogin, db), fbsvc::DatabaseMode::Online);
    EXPECT_TRUE(DM->Connected());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// A target that another program closed fully is replaced as any target (and
// left online, as the restore leaves every target); a failed restore leaves
// it closed: the archiver never opens what it did not close. One put into a
// maintenance mode by another program is refused at once.
TEST_F(RestoreRepairTest, ATargetAnotherProgramClosedIsNeverOpenedByTheArchiver)
{
    const QString archive = backup();
    const QString copy = dataFile("copy.fdb");
    restore(archive, copy);
    ASSERT_TRUE(log(window->mmRestoreLog).contains(u("Восстановление успешно завершилось в ")));
    // Copied so that the mode checks and Shutdown/Online calls use the same credentials as the
    // archiver.
    const fbsvc::ServiceLogin login = DM->ServiceLogin;
    const QString maintenance = u("База данных %1 переведена в режим обслуживания не архиватором: архиватор её не "
                                  "закрывает и не открывает. Верните её в обычный режим (gfix -online), затем "
                                  "повторите.")
                                    .arg(copy);
    // Worked order: case 1 shuts copy fully and fails on the cut archive, leaving it shut. Case 2
    // finds it not Online, skips the shutdown and restores it to Online. Cases 3 and 4 put it into
    // a maintenance mode that stays until the loop brings it back online.
    const struct {
        const char* name;
        fbsvc::DatabaseMode closedAs;
        QString archive;
        const char* ends;                 // the log's last line begins so
        fbsvc::DatabaseMode left;         // the target's state afterwards
    } cases[] = {
        {"closed fully, a cut archive", fbsvc::DatabaseMode::FullShutdown, cutCopy(archive), "Архив обрезан",
         fbsvc::DatabaseMode::FullShutdown},
        {"closed fully, a whole archive", fbsvc::DatabaseMode::FullShutdown, archive, "Восстановление успешно",
         fbsvc::DatabaseMode::Online},
        {"in single-user maintenance", fbsvc::DatabaseMode::SingleMaintenance, archive, "База данных",
         fbsvc::DatabaseMode::SingleMaintenance},
        {"in multi-user maintenance", fbsvc::DatabaseMode::MultiMaintenance, archive, "База данных",
         fbsvc::DatabaseMode::MultiMaintenance},
    };
    for (const auto& c : cases) {
        // A target left shut by the previous case is not shut again.
        if (fbsvc::ModeOf(login, copy) == fbsvc::DatabaseMode::Online) {
            const fbsvc::ServiceOutput shut = fbsvc::Shutdown(login, copy, c.closedAs);
            ASSERT_TRUE(fbsvc::ServiceSucceeded(shut)) << c.name << fbsvc::ServiceReport(shut).join('\n').toStdString();
        }
        window->mmRestoreLog->clear();
        restore(c.archive, copy);
        const QString text = log(window->mmRestoreLog);
        // Only the log's last line is checked, against the prefix expected for the case.
        EXPECT_TRUE(text.split('\n').last().startsWith(u(c.ends))) << c.name << "\n" << text.toStdString();
        // Maintenance modes are refused with the message naming the target and asking for gfix
        // -online.
        if (c.closedAs != fbsvc::DatabaseMode::FullShutdown) {
            EXPECT_TRUE(text.endsWith(maintenance)) << c.name << "\n" << text.toStdString();
        }
        EXPECT_EQ(fbsvc::ModeOf(login, copy), c.left) << c.name;
        EXPECT_TRUE(leftovers().isEmpty()) << c.name << ": " << leftovers().join(' ').toStdString();
        // Brought back online so that the next case starts from Online and shuts the target its
        // own way.
        if (c.closedAs != fbsvc::DatabaseMode::FullShutdown)
            fbsvc::Online(login, copy);
    }
}

// Files closed to the program's user are refused before any work starts,
// each with its reason and path; only an empty or missing archive keeps the
// plain "not chosen" text.
TEST_F(RestoreRepairTest, RestoreRefusesFilesClosedToTheProgramsUser)
{
    QTemporaryDir site;
    ASSERT_TRUE(site.isValid());
    // ASSERT inside the lambda returns only from the lambda. The contents are never read, as the
    // text says.
    auto make = [&](const QString& name, mode_t mode) {
        QFile f(site.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not read by the program: the server reads it");
        f.close();
        setMode(f.fileName(), mode);
    };
    QDir().mkpath(site.filePath("hidden"));
    QDir().mkpath(site.filePath("readonly"));
    // open.fbk is readable, closed.fbk has no permissions, and a.fbk is unreachable once hidden is
    // closed. readonly can be entered but not written.
    make("open.fbk", 0644);
    make("closed.fbk", 0);
    make("hidden/a.fbk", 0644);
    // Opens the temporary folder to other users, so "nobody" can reach the files inside.
    setMode(site.path(), 0755);
    setMode(site.filePath("hidden"), 0);
    setMode(site.filePath("readonly"), 0555);
    // opened again (by the test's own user) so that the folder can go
    struct Reopen {
        QString path;
        ~Reopen() { ::chmod(QFile::encodeName(path).constData(), 0755); }
    } reopen{site.filePath("hidden")};

    // as root: a folder of a group "nobody" is not in, and a read-only disk
    const bool root = ::geteuid() == 0;
    // Created while still root, so it has root's group. Mode 0777 lets "nobody" write it, so only
    // the group check can refuse it.
    QDir().mkpath(site.filePath("othergroup"));
    setMode(site.filePath("othergroup"), 0777);
    std::unique_ptr<SmallDisk> readOnly;
    // The small disk is made only as root.
    if (root)
        readOnly = std::make_unique<SmallDisk>(site.filePath("ro"), 64 * 1024, LocalServer::port(), true);

    // From here on a root run acts as "nobody", until as is destroyed at the end of the test.
    Unprivileged as;
    ASSERT_TRUE(as.ok());
    // Skips when the unprivileged user cannot read even the open archive, since every case would
    // then fail for the wrong reason.
    if (::access(QFile::encodeName(site.filePath("open.fbk")).constData(), R_OK) != 0)
        GTEST_SKIP() << "the temporary folder is closed to the unprivileged user";
    // Read after the switch, so as root the expected messages name "nobody".
    const QString user = userName();
    const QString fdb = site.filePath("new.fdb");
    const QString noRead = u("Нет прав на чтение файла архива базы данных (пользователь %1):\n%2");
    struct Case {
        const char* name;
        QString archive, target, message;
    };
    std::vector<Case> cases = {
        {"an empty archive field", "", fdb, u("Не указан файл архива базы данных.")},
        {"an archive closed to the user", site.filePath("closed.fbk"), fdb,
         noRead.arg(user, site.filePath("closed.fbk"))},
        {"an archive in a folder closed to the user", site.filePath("hidden/a.fbk"), fdb,
         noRead.arg(user, site.filePath("hidden/a.fbk"))},
        {"a folder the user cannot write", site.filePath("open.fbk"), site.filePath("readonly/new.fdb"),
         u("Нет прав на запись в каталог базы данных (пользователь %1):\n%2").arg(user, site.filePath("readonly"))},
        {"a folder that does not exist", site.filePath("open.fbk"), site.filePath("gone/new.fdb"),
         u("Каталог базы данных не найден:\n%1").arg(site.filePath("gone"))},
    };
    if (root) {
        // the new file could not be given the folder's group: the server could not open it
        cases.push_back({"a folder of a group the user is not in", site.filePath("open.fbk"),
                         site.filePath("othergroup/new.fdb"),
                         u("Пользователь %1 не входит в группу root, которой принадлежит папка %2: восстановленный "
                           "файл нельзя отдать этой группе, и сервер базы данных не сможет его открыть. Добавьте "
                           "пользователя в группу (adduser %1 root) и войдите в систему заново.")
                             .arg(user, site.filePath("othergroup"))});
        // The read-only case is added only when the disk actually mounted.
        if (readOnly->mounted())
            cases.push_back({"a folder on a read-only disk", site.filePath("open.fbk"), site.filePath("ro/new.fdb"),
                             u("Диск с каталогом базы данных доступен только для чтения:\n%1").arg(site.filePath("ro"))});
    }
    // Every case ends with exactly one error box and no confirmation question.
    for (const auto& c : cases) {
        restore(c.archive, c.target);
        ASSERT_EQ(boxes->calls().size(), 1u) << c.name << ": one error box, no question";
        EXPECT_EQ(boxes->last().icon, ui::Icon::Error) << c.name;
        EXPECT_EQ(boxes->last().text, c.message) << c.name;
    }
    // The refusals come before any work, so the restore log stays empty and no new.fdb is created.
    EXPECT_TRUE(log(window->mmRestoreLog).isEmpty()) << log(window->mmRestoreLog).toStdString();
    EXPECT_FALSE(QFile::exists(fdb));
}
