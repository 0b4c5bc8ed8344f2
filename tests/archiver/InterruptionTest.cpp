// An archiver ended at any step of a restore (as kill -9 or a power cut
// would end it) leaves the old database or the new one in place: its next
// start finishes or undoes the restore over its database, brings back online
// what it had shut down and removes what was left; a restore into another
// folder is finished by the next restore there. The recovery may itself be
// ended at its steps. What someone did between the kill and the next start
// (the old database opened, written and closed again, its names moved by
// hand, the journal torn) is found by what the files hold, not by their
// state: no file that holds what the other lacks is removed, and the log
// says what is where. The restore runs in a program of its own
// (stowbase-restore-runner), ended at the step the seam names.
#include "ArchiverFixture.h"

#include "archiver/DMU.h"
#include "common/ProgramSettings.h"
#include "platform/fbservices/Services.h"

#include "archiver/PathFormU.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>

#include <functional>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

class InterruptionTest : public ArchiverFixture {
protected:
    void SetUp() override { SetUpRestoreSite(); }

    // The runner restores archive into target (or repairs the database,
    // with an empty archive) and is killed at step.
    void runKilledAt(const char* step, const QString& archive, const QString& target)
    {
        runKilledAt(step, archive.isEmpty() ? QStringList{programIniPath(), "--repair"}
                                            : QStringList{programIniPath(), archive, target});
    }
    using ArchiverFixture::runKilledAt;

    QStringList leftoversIn(const QString& folder) const
    {
        return QDir(folder).entryList({".*"}, QDir::Files | QDir::Hidden);
    }
    QStringList lockFolders() const
    {
        return QDir(runtime + "/stowbase").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) +
               QDir(temp).entryList({"wb-restore-lock-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    // a start that cannot connect fails the case instead of waiting for a user
    DialogDriver dialogs;
};

TEST_F(InterruptionTest, AKilledRestoreLeavesTheOldDatabaseOrTheNewOne)
{
    addTara(clock.addDays(-1));
    const QString archive = dataFile("site.fbk");
    const fbsvc::ServiceOutput backup = fbsvc::Backup(login, db, archive);
    ASSERT_TRUE(fbsvc::ServiceSucceeded(backup)) << fbsvc::ServiceReport(backup).join('\n').toStdString();
    const QStringList inArchive = rows("EVENT_TARA");
    const QString elsewhere = dir.filePath("elsewhere");
    QDir().mkpath(elsewhere);

    // what happens between the kill and the next start
    enum Then {
        Nothing,
        RecoveryKilled,   // the next start is ended too, at step2 of its own recovery
        BroughtBackOnline // an administrator opens the old file again and a weighing is saved
    };
    const struct {
        const char* step;
        QString target;
        bool restored;         // the target holds the archive's database afterwards
        const char* recovery;  // what the recovery logs
        Then then = Nothing;
        const char* step2 = nullptr;
    } cases[] = {
        // the child restores; the live database is untouched
        {"restore", db, false, "было прервано до замены файла"},
        // the live database has just been closed for the swap
        {"shutdown", db, false, "снова открыта для подключений"},
        // the live database has its second name, the new file not yet in its place
        {"swap", db, true, "замена завершена"},
        // the new file in place, the old one's second name and the journal still there
        {"cleanup", db, true, "было прервано после замены файла"},
        // a new file in another folder: its next restore finishes the swap
        {"swap", elsewhere + "/copy.fdb", true, "замена завершена"},
        // the recovery's own swap ended at the same moments
        {"swap", db, true, "замена завершена", RecoveryKilled, "swap"},
        {"swap", db, true, "было прервано после замены файла", RecoveryKilled, "cleanup"},
        // the old database back in use: it stays, with what was written
        {"swap", db, false, "снова открыта для подключений не архиватором", BroughtBackOnline},
    };
    for (const auto& c : cases) {
        const std::string name = c.step + std::string(c.target == db ? " over the live database" : " elsewhere") +
                                 (c.step2 ? std::string(", then its recovery at ") + c.step2 : std::string()) +
                                 (c.then == BroughtBackOnline ? ", then brought back online" : "");
        addTara(clock); // the live database moves on from the archive
        QStringList live = rows("EVENT_TARA");
        runKilledAt(c.step, archive, c.target);
        if (HasFatalFailure())
            return;
        if (c.then == RecoveryKilled) {
            // the runner starts (and recovers) before it would restore
            runKilledAt(c.step2, archive, c.target);
            if (HasFatalFailure())
                return;
        }
        if (c.then == BroughtBackOnline) {
            // as gfix -online would; the weighers go on
            const fbsvc::ServiceOutput online = fbsvc::Online(login, db);
            ASSERT_TRUE(fbsvc::ServiceSucceeded(online)) << name;
            addTara(clock.addSecs(60));
            live = rows("EVENT_TARA");
        }

        ASSERT_TRUE(start()) << name;
        EXPECT_TRUE(DM->Connected()) << name;
        if (c.target == db) {
            EXPECT_EQ(rows("EVENT_TARA"), c.restored ? inArchive : live) << name;
            EXPECT_TRUE(log(window->mmRestoreLog).contains(u(c.recovery)))
                << name << "\n" << log(window->mmRestoreLog).toStdString();
        } else {
            // its start looks beside its own database only
            EXPECT_EQ(rows("EVENT_TARA"), live) << name;
            EXPECT_FALSE(leftoversIn(elsewhere).isEmpty()) << name;
            restore(archive, c.target);
            const QString text = log(window->mmRestoreLog);
            EXPECT_TRUE(text.contains(u(c.recovery))) << name << "\n" << text.toStdString();
            EXPECT_TRUE(text.contains(u("Восстановление успешно завершилось в "))) << name << "\n" << text.toStdString();
            EXPECT_TRUE(leftoversIn(elsewhere).isEmpty()) << name << ": " << leftoversIn(elsewhere).join(' ').toStdString();
        }
        EXPECT_TRUE(leftovers().isEmpty()) << name << ": " << leftovers().join(' ').toStdString();
        EXPECT_TRUE(lockFolders().isEmpty()) << name << ": " << lockFolders().join(' ').toStdString();
        window.reset();
    }
}

// A repair ended at any of its steps leaves the database with every row it
// had, open, and nothing beside it: the copy its child backs up, the new
// file, the journal and the engine's lock folder go at the next start. Its
// temporary archive goes once the repaired database is in place; otherwise
// the log says where it is.
TEST_F(InterruptionTest, AKilledRepairLeavesEveryRowAndTheDatabaseOpen)
{
    const QString folder = QDir(dataDir).canonicalPath();
    const struct {
        const char* step;
        bool repaired; // the recovery finishes the swap
    } cases[] = {{"shutdown", false}, {"backup", false}, {"restore", false}, {"swap", true}, {"cleanup", true}};
    for (const auto& [step, repaired] : cases) {
        addTara(clock);
        const QStringList live = rows("EVENT_TARA");
        runKilledAt(step, {}, db);
        if (HasFatalFailure())
            return;
        const QStringList archives = QDir(dataDir).entryList({"??_??_??_????_??_??.FBK"}, QDir::Files);
        ASSERT_TRUE(start()) << step;
        EXPECT_TRUE(DM->Connected()) << step;
        EXPECT_EQ(rows("EVENT_TARA"), live) << step;
        const QString text = log(window->mmRestoreLog);
        for (const QString& archive : archives) {
            const QString path = folder + '/' + archive;
            if (repaired) {
                EXPECT_FALSE(QFile::exists(path)) << step;
                EXPECT_TRUE(text.contains(u("Временный архив ремонта %1 удалён").arg(path))) << step << "\n"
                                                                                             << text.toStdString();
            } else {
                EXPECT_TRUE(text.contains(u("Временный архив ремонта сохранён: ") + path)) << step << "\n"
                                                                                            << text.toStdString();
            }
            QFile::remove(path);
        }
        // the archive is whole from the child's restore on
        EXPECT_EQ(archives.isEmpty(), std::strcmp(step, "restore") != 0 && !repaired) << step;
        EXPECT_EQ(fbsvc::ModeOf(login, db), fbsvc::DatabaseMode::Online) << step;
        EXPECT_TRUE(leftovers().isEmpty()) << step << ": " << leftovers().join(' ').toStdString();
        EXPECT_TRUE(lockFolders().isEmpty()) << step << ": " << lockFolders().join(' ').toStdString();
        window.reset();
        clock = clock.addSecs(5);
    }
}

// An archiver killed once a backup's archive (the repair's too) is written,
// before it takes its name, leaves nothing under that name and every
// weighing in the database; its next start removes the partial file and
// says so.
TEST_F(InterruptionTest, AKilledBackupLeavesNoArchiveAndItsPartialFileGoesAtTheNextStart)
{
    // old enough to leave the database after a backup
    const int old = addTara(QDateTime::currentDateTime().addDays(-400));
    for (const char* op : {"--backup", "--scheduled-backup", "--repair"}) {
        addTara(clock);
        const QStringList live = rows("EVENT_TARA");
        runKilledAt("archive", {programIniPath(), op});
        if (HasFatalFailure())
            return;
        const QStringList partial = QDir(dataDir).entryList({".*.partial-*"}, QDir::Files | QDir::Hidden);
        ASSERT_EQ(partial.size(), 1) << op << ": " << leftoversIn(dataDir).join(' ').toStdString();

        ASSERT_TRUE(start()) << op;
        const QString text = log(window->mmRestoreLog);
        EXPECT_TRUE(text.contains(u("Удалены неполные архивы, оставленные прерванной архивацией: %1.")
                                      .arg(partial.first())))
            << op << "\n" << text.toStdString();
        window.reset();
        EXPECT_EQ(QDir(dataDir).entryList({"*.FBK"}, QDir::Files | QDir::Hidden), QStringList()) << op;
        EXPECT_TRUE(leftovers().isEmpty()) << op << ": " << leftovers().join(' ').toStdString();
        EXPECT_EQ(rows("EVENT_TARA"), live) << op;
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM EVENT_TARA WHERE ID = ?", {old}).toInt(), 1) << op;
        EXPECT_EQ(fbsvc::ModeOf(login, db), fbsvc::DatabaseMode::Online) << op;
        clock = clock.addSecs(5);
    }
}

// The program told to end while the child restores (the end of the desktop
// session) ends in order: the child goes, nothing of the data module it has
// freed is used, and the database stays as it was, online, nothing left.
TEST_F(InterruptionTest, AnEndWhileTheChildRestoresLeavesTheDatabaseAsItWas)
{
    addTara(clock.addDays(-1));
    const QString archive = dataFile("site.fbk");
    const fbsvc::ServiceOutput backup = fbsvc::Backup(login, db, archive);
    ASSERT_TRUE(fbsvc::ServiceSucceeded(backup)) << fbsvc::ServiceReport(backup).join('\n').toStdString();
    addTara(clock);
    const QStringList live = rows("EVENT_TARA");

    QProcess runner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    runner.setProcessEnvironment(env);
    runner.setProcessChannelMode(QProcess::MergedChannels);
    runner.start(WB_BINARY_DIR "/bin/stowbase-restore-runner",
                 {programIniPath(), archive, db, "--quit-while-restoring"});
    ASSERT_TRUE(runner.waitForFinished(300000));
    const std::string output = runner.readAll().toStdString();
    EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(runner.exitCode(), 1) << "the restore did not finish\n" << output;

    EXPECT_EQ(rows("EVENT_TARA"), live);
    EXPECT_EQ(fbsvc::ModeOf(login, db), fbsvc::DatabaseMode::Online);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    EXPECT_TRUE(lockFolders().isEmpty()) << lockFolders().join(' ').toStdString();
}

namespace {

ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The one file of the database's folder whose name matches pattern; empty
// when there is none or more.
QString onlyFile(const QString& folder, const QString& pattern)
{
    const QStringList found = QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden);
    return found.size() == 1 ? folder + '/' + found.first() : QString();
}

} // namespace

// What someone did between the kill and the next start, as an administrator
// does it: gfix and isql of the machine against the project's server (a
// weighing written through a connection of its own), mv and rm on the files.
class MeddledRecoveryTest : public InterruptionTest {
protected:
    // gfix on database through the server, as an administrator runs it.
    void gfix(const QStringList& arguments, const QString& database)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("gfix", arguments + QStringList{"-user", "SYSDBA", "-password", LocalServer::password(),
                                                LocalServer::connectionString(database)});
        ASSERT_TRUE(p.waitForFinished(120000));
        ASSERT_EQ(p.exitCode(), 0) << arguments.join(' ').toStdString() << ": " << p.readAll().toStdString();
    }
    void online(const QString& database) { gfix({"-online", "normal"}, database); }
    void shutFully(const QString& database) { gfix({"-shut", "full", "-force", "0"}, database); }
    // One weighing committed into database by a program of its own.
    void weigh(const QString& database)
    {
        QSqlDatabase c =
            TempDatabase::openConnection(LocalServer::connectionString(database), LocalServer::password());
        {
            QSqlQuery q(c);
            EXPECT_TRUE(q.exec("INSERT INTO EVENT_TARA (ID, TARA, DT_EVENT, COUNT_WEIGHT) "
                               "VALUES (GEN_ID(GEN_EVENT_TARA_ID, 1), 7.5, CURRENT_TIMESTAMP, 1)"));
        }
        const QString name = c.connectionName();
        c.close();
        c = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    QString replacedFile() const { return onlyFile(dataDir, ".server.fdb.replaced-*"); }
    QString journal() const { return dataFile(".server.fdb.restore-journal"); }

    enum Rows { Archive, Live, LiveAndMeanwhile };
    struct Case {
        const char* name;
        const char* step;  // where the restore (the repair, when repair) is killed
        std::function<void()> meanwhile;
        bool oldAtTarget;  // the database's name holds the file it held before the restore
        Rows rows;         // what it holds
        fbsvc::DatabaseMode mode; // its state after the start
        QStringList said;  // in the restore log
        QStringList notSaid = {};
        bool repair = false;
        std::function<void()> after = {}; // further checks; the files of the case go after it
    };

    void run(const std::vector<Case>& cases)
    {
        addTara(clock.addDays(-1));
        archive = dataFile("site.fbk");
        const fbsvc::ServiceOutput backup = fbsvc::Backup(login, db, archive);
        ASSERT_TRUE(fbsvc::ServiceSucceeded(backup)) << fbsvc::ServiceReport(backup).join('\n').toStdString();
        const QStringList inArchive = rows("EVENT_TARA");

        for (const Case& c : cases) {
            addTara(clock); // the live database moves on from the archive
            live = rows("EVENT_TARA");
            liveAndMeanwhile.clear();
            const ino_t old = inodeOf(db);
            runKilledAt(c.step, c.repair ? QString() : archive, db);
            if (HasFatalFailure())
                return;
            c.meanwhile();
            if (HasFatalFailure())
                return;

            // a database left closed is not connected: the user goes on without it
            const int dialogsBefore = dialogs.shown();
            if (c.mode != fbsvc::DatabaseMode::Online)
                dialogs.then([](QDialog&) { return int(stowbase::TPathForm::Autonomous); });
            ASSERT_TRUE(start()) << c.name << "\n" << (DM ? DM->RecoveryLog.join('\n').toStdString() : "");
            EXPECT_EQ(dialogs.shown() - dialogsBefore, c.mode == fbsvc::DatabaseMode::Online ? 0 : 1) << c.name;
            const QString text = log(window->mmRestoreLog);
            for (const QString& said : c.said)
                EXPECT_TRUE(text.contains(said)) << c.name << ": " << said.toStdString() << "\n" << text.toStdString();
            for (const QString& notSaid : c.notSaid)
                EXPECT_FALSE(text.contains(notSaid)) << c.name << ": " << notSaid.toStdString() << "\n"
                                                     << text.toStdString();
            window.reset();

            EXPECT_EQ(inodeOf(db) == old, c.oldAtTarget) << c.name;
            const fbsvc::DatabaseHeader header = fbsvc::HeaderOf(login, db);
            EXPECT_EQ(header.mode, c.mode) << c.name;
            if (c.after)
                c.after();
            // the rows are counted as the administrator would, after opening it
            if (fbsvc::ModeOf(login, db) != fbsvc::DatabaseMode::Online)
                online(db);
            EXPECT_EQ(rows("EVENT_TARA"), c.rows == Archive ? inArchive : c.rows == Live ? live : liveAndMeanwhile)
                << c.name << "\n" << text.toStdString();
            EXPECT_TRUE(leftovers().isEmpty()) << c.name << ": " << leftovers().join(' ').toStdString();
            EXPECT_TRUE(lockFolders().isEmpty()) << c.name << ": " << lockFolders().join(' ').toStdString();
            if (HasFatalFailure())
                return;
        }
    }

    QString archive;
    QStringList live;             // the live database's rows when the restore was killed
    QStringList liveAndMeanwhile; // with the weighing written meanwhile, as read back then
};

// The old database opened again by someone after the kill and closed again:
// it holds what the archive lacks, and stays, closed as it was left. The
// repair's interruption is told as the repair's.
TEST_F(MeddledRecoveryTest, AnOldDatabaseUsedAfterTheKillStaysAsItWasLeft)
{
    const auto usedAndClosed = [this] {
        online(db);
        weigh(db);
        liveAndMeanwhile = rows("EVENT_TARA");
        shutFully(db);
    };
    run({
        {"killed at the swap; the old database opened, written and closed fully again", "swap", usedAndClosed, true,
         LiveAndMeanwhile, fbsvc::DatabaseMode::FullShutdown,
         {u("после прерванного восстановления открывалась не архиватором: в ней есть транзакции, которых не было"),
          u("Откройте её (gfix -online)"), u("Новая копия из архива удалена.")},
         {u("замена завершена"), u("снова открыта для подключений.")}},
        {"killed right after it closed the database; the database opened, written and closed fully again",
         "shutdown", usedAndClosed, true, LiveAndMeanwhile, fbsvc::DatabaseMode::FullShutdown,
         {u("открывалась не архиватором"), u("было прервано до замены файла: файл оставлен прежним, новая копия "
                                              "удалена.")},
         {u("снова открыта для подключений.")}},
        {"the repair killed right after it closed the database", "shutdown", [] {}, true, Live,
         fbsvc::DatabaseMode::Online,
         {u("База данных %1, закрытая прерванным ремонтом, снова открыта для подключений.").arg(db)},
         {u("восстановлением")}, true},
    });
}

// The files' names moved by hand, or the journal torn, between the kill and
// the next start: the log tells what each file is, and a file that holds
// what the other lacks is never removed.
TEST_F(MeddledRecoveryTest, FilesMovedByHandOrATornJournalAreToldTrulyAndNothingUsedIsRemoved)
{
    QString kept; // the old database kept under its second name
    run({
        {"killed at the swap; the database's name moved away, the old database written under its second name",
         "swap",
         [&] {
             ASSERT_TRUE(QFile::rename(db, db + ".moved"));
             const QString replaced = replacedFile();
             ASSERT_FALSE(replaced.isEmpty());
             online(replaced);
             weigh(replaced);
             liveAndMeanwhile = rows("EVENT_TARA", replaced);
         },
         true, LiveAndMeanwhile, fbsvc::DatabaseMode::Online,
         {u("затем файл %1 убрали").arg(db), u("Она возвращена на место как %1, со всем, что в неё записано").arg(db)},
         {u("замена завершена")}, false, [&] { QFile::remove(db + ".moved"); }},
        {"killed at the cleanup; the old database written under its second name", "cleanup",
         [&] {
             kept = replacedFile();
             ASSERT_FALSE(kept.isEmpty());
             online(kept);
             weigh(kept);
             liveAndMeanwhile = rows("EVENT_TARA", kept);
         },
         false, Archive, fbsvc::DatabaseMode::Online,
         {u("после замены файла: в файле %1 база данных, восстановленная из архива").arg(db),
          u("и после этого снова открыта для подключений не архиватором"),
          u("Она не удалена: сравните их и оставьте нужную")},
         {}, false,
         [&] {
             // it stays, with what was written into it, at the next start too
             ASSERT_TRUE(QFile::exists(kept));
             EXPECT_EQ(rows("EVENT_TARA", kept), liveAndMeanwhile);
             ASSERT_TRUE(start());
             const QString text = log(window->mmRestoreLog);
             EXPECT_TRUE(text.contains(u("Архиватор его не удаляет"))) << text.toStdString();
             window.reset();
             EXPECT_TRUE(QFile::exists(kept));
             QFile::remove(kept);
         }},
        {"killed at the cleanup; the second name removed and the new database closed fully by someone", "cleanup",
         [&] {
             ASSERT_TRUE(QFile::remove(replacedFile()));
             shutFully(db);
         },
         false, Archive, fbsvc::DatabaseMode::FullShutdown,
         {u("после замены файла: замена завершена, в файле база данных, восстановленная из архива."),
          u("База данных %1 закрыта для подключений не архиватором: она оставлена закрытой.").arg(db)},
         {u("прежняя база данных"), u("снова открыта")}},
        {"killed at the cleanup; another database made at the database's name on the new file's inode", "cleanup",
         [&] {
             kept = replacedFile();
             ASSERT_FALSE(kept.isEmpty());
             ASSERT_TRUE(QFile::remove(db));
             const fbsvc::ServiceOutput made = fbsvc::Restore(login, archive, db);
             ASSERT_TRUE(fbsvc::ServiceSucceeded(made)) << fbsvc::ServiceReport(made).join('\n').toStdString();
             // as if the system had given it the removed file's inode
             QFile j(journal());
             ASSERT_TRUE(j.open(QIODevice::ReadOnly));
             QString text = QString::fromUtf8(j.readAll());
             j.close();
             static const QRegularExpression id(QStringLiteral("^fresh-id=(\\d+):\\d+$"),
                                                QRegularExpression::MultilineOption);
             const QRegularExpressionMatch m = id.match(text);
             ASSERT_TRUE(m.hasMatch()) << text.toStdString();
             text.replace(m.captured(0), "fresh-id=" + m.captured(1) + ':' + QString::number(inodeOf(db)));
             ASSERT_TRUE(j.open(QIODevice::WriteOnly | QIODevice::Truncate));
             j.write(text.toUtf8());
         },
         false, Archive, fbsvc::DatabaseMode::Online,
         {u("На месте файла %1 после прерванного восстановления не новая база данных и не прежняя: он оставлен как "
            "есть.")
              .arg(db)},
         {u("прежний файл удалён")}, false,
         [&] {
             // the old database, as closed, stays: the file at its name is not the new one
             EXPECT_TRUE(QFile::exists(kept));
             QFile::remove(kept);
         }},
        {"killed at the cleanup; the old database put back by hand over the new one", "cleanup",
         [&] {
             ASSERT_EQ(::rename(QFile::encodeName(replacedFile()).constData(), QFile::encodeName(db).constData()), 0);
         },
         true, Live, fbsvc::DatabaseMode::Online,
         {u("в файле %1 прежняя база данных, она оставлена на месте.").arg(db),
          u("База данных %1, закрытая прерванным восстановлением, снова открыта для подключений.").arg(db)},
         {u("замена завершена")}},
        {"killed at the swap; the journal torn", "swap",
         [&] {
             QFile j(journal());
             ASSERT_TRUE(j.open(QIODevice::ReadWrite));
             ASSERT_TRUE(j.resize(j.size() / 2));
         },
         true, Live, fbsvc::DatabaseMode::FullShutdown,
         {u("Запись о восстановлении %1 повреждена").arg(journal()),
          u("Пока она есть, восстановление в файл %1 не начнётся.").arg(db), u("Затем удалите файл %1.").arg(journal())},
         {u("замена завершена")}, false,
         [&] {
             // nothing was touched; what the log says to do unblocks it
             EXPECT_TRUE(QFile::exists(journal()));
             EXPECT_FALSE(replacedFile().isEmpty());
             EXPECT_FALSE(onlyFile(dataDir, ".server.fdb.restoring-*").isEmpty());
             online(db);
             ASSERT_TRUE(QFile::remove(journal()));
             ASSERT_TRUE(start());
             const QString text = log(window->mmRestoreLog);
             EXPECT_TRUE(text.contains(u("Удалены файлы, оставленные прерванным восстановлением"))) << text.toStdString();
             window.reset();
         }},
    });
}

// A computer whose disks come back with other device numbers after a power
// cut (LVM volumes, NVMe namespaces, btrfs subvolumes): the journal's files
// are the same files in the same folder, with the same inodes and headers.
// They are the archiver's own, and the database it closed opens again.
TEST_F(MeddledRecoveryTest, FilesBackWithAnotherDeviceNumberAreTheArchiversOwn)
{
    const auto renumbered = [this] {
        QFile j(journal());
        ASSERT_TRUE(j.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(j.readAll());
        j.close();
        static const QRegularExpression id(QStringLiteral("^((?:old|fresh)-id)=(\\d+):"),
                                           QRegularExpression::MultilineOption);
        int renumberedIds = 0;
        for (QRegularExpressionMatchIterator it = id.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            text.replace(m.captured(0), m.captured(1) + '=' + QString::number(m.captured(2).toULongLong() + 17) + ':');
            ++renumberedIds;
        }
        ASSERT_GT(renumberedIds, 0) << text.toStdString();
        ASSERT_TRUE(j.open(QIODevice::WriteOnly | QIODevice::Truncate));
        j.write(text.toUtf8());
    };
    const QString elsewhere = u("другая база данных");
    run({
        {"the repair killed right after it closed the database", "shutdown", renumbered, true, Live,
         fbsvc::DatabaseMode::Online,
         {u("База данных %1, закрытая прерванным ремонтом, снова открыта для подключений.").arg(db)}, {elsewhere},
         true},
        {"the repair killed with the journal at its last step", "swapping", renumbered, false, Live,
         fbsvc::DatabaseMode::Online, {u("во время замены файла: замена завершена")}, {elsewhere}, true},
        {"killed at the swap", "swap", renumbered, false, Archive, fbsvc::DatabaseMode::Online,
         {u("во время замены файла: замена завершена")}, {elsewhere}},
        {"killed at the cleanup", "cleanup", renumbered, false, Archive, fbsvc::DatabaseMode::Online,
         {u("было прервано после замены файла: прежний файл удалён.")}, {elsewhere}},
    });
}
