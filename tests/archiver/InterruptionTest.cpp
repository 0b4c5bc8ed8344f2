// An archiver ended at any step of a restore (as kill -9 or a power cut
// would end it) leaves the old database or the new one in place: its next
// start finishes or undoes the restore over its database, brings back online
// what it had shut down and removes what was left; a restore into another
// folder is finished by the next restore there. The restore runs in a
// program of its own (stowbase-restore-runner), ended at the step the
// seam names.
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
    void SetUp() override
    {
        ArchiverFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        writeSettings(db, LocalServer::password());
        login = {QStringLiteral("localhost/%1").arg(LocalServer::port()), QStringLiteral("SYSDBA"),
                 LocalServer::password()};
        // the runner's engine lock folders land here
        temp = dir.filePath("tmp");
        QDir().mkpath(temp);
    }

    // The runner restores archive into target and is killed at step.
    void runKilledAt(const char* step, const QString& archive, const QString& target)
    {
        QProcess runner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("WB_STOWBASE_KILL_AT", step);
        env.insert("TMPDIR", temp);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        runner.setProcessEnvironment(env);
        runner.setProcessChannelMode(QProcess::MergedChannels);
        runner.start(WB_BINARY_DIR "/bin/stowbase-restore-runner", {programIniPath(), archive, target});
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
        return QDir(temp).entryList({"wb-restore-lock-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    fbsvc::ServiceLogin login;
    QString temp;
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

    const struct {
        const char* step;
        QString target;
        bool restored;         // the target holds the archive's database afterwards
        const char* recovery;  // what the recovery logs
    } cases[] = {
        // the child restores; the live database is untouched
        {"restore", db, false, "было прервано до замены файла"},
        // the live database has just been closed for the swap
        {"shutdown", db, false, "снова открыта для подключений"},
        // the live database renamed aside, the new file not yet in its place
        {"swap", db, true, "замена завершена"},
        // the new file in place, the old one and the journal still there
        {"cleanup", db, true, "было прервано после замены файла"},
        // a new file in another folder: its next restore finishes the swap
        {"swap", elsewhere + "/copy.fdb", true, "замена завершена"},
    };
    for (const auto& c : cases) {
        const std::string name = c.step + std::string(c.target == db ? " over the live database" : " elsewhere");
        addTara(clock); // the live database moves on from the archive
        const QStringList live = rows("EVENT_TARA");
        runKilledAt(c.step, archive, c.target);
        if (HasFatalFailure())
            return;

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
