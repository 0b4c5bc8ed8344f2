// An archiver ended at any step of a restore (as kill -9 or a power cut
// would end it) leaves the old database or the new one in place: its next
// start finishes or undoes the restore over its database, brings back online
// what it had shut down and removes what was left; a restore into another
// folder is finished by the next restore there. The recovery may itself be
// ended at its steps, and leaves alone a database that someone brought back
// online meanwhile. The restore runs in a program of its own
// (stowbase-restore-runner), ended at the step the seam names.
#include "ArchiverFixture.h"

#include "archiver/DMU.h"
#include "common/ProgramSettings.h"
#include "platform/fbservices/Services.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>

#include <csignal>

class InterruptionTest : public ArchiverFixture {
protected:
    void SetUp() override { SetUpRestoreSite(); }

    // The runner restores archive into target (or, with no archive, repairs
    // the database) and is killed at step.
    void runKilledAt(const char* step, const QString& archive, const QString& target)
    {
        QProcess runner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("WB_STOWBASE_KILL_AT", step);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        runner.setProcessEnvironment(env);
        runner.setProcessChannelMode(QProcess::MergedChannels);
        runner.start(WB_BINARY_DIR "/bin/stowbase-restore-runner",
                     archive.isEmpty() ? QStringList{programIniPath(), "--repair"}
                                       : QStringList{programIniPath(), archive, target});
        ASSERT_TRUE(runner.waitForFinished(300000)) << step;
        const std::string output = runner.readAll().toStdString();
        ASSERT_EQ(runner.exitStatus(), QProcess::CrashExit) << step << ": the step was not reached\n" << output;
        ASSERT_EQ(runner.exitCode(), SIGKILL) << step << "\n" << output;
    }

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
        EXPECT_TRUE(DM->QZWDataBase.isOpen()) << name;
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
// file, the journal and the engine's lock folder go at the next start.
TEST_F(InterruptionTest, AKilledRepairLeavesEveryRowAndTheDatabaseOpen)
{
    for (const char* step : {"shutdown", "backup", "restore", "swap", "cleanup"}) {
        addTara(clock);
        const QStringList live = rows("EVENT_TARA");
        runKilledAt(step, {}, db);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(start()) << step;
        EXPECT_TRUE(DM->QZWDataBase.isOpen()) << step;
        EXPECT_EQ(rows("EVENT_TARA"), live) << step;
        EXPECT_EQ(fbsvc::ModeOf(login, db), fbsvc::DatabaseMode::Online) << step;
        EXPECT_TRUE(leftovers().isEmpty()) << step << ": " << leftovers().join(' ').toStdString();
        EXPECT_TRUE(lockFolders().isEmpty()) << step << ": " << lockFolders().join(' ').toStdString();
        window.reset();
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
