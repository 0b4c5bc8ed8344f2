// The database named by an alias of the server's databases.conf, by a link
// to its file, or by a path through a linked folder: the archiver works on
// the file the server opens. Its archives land beside that file (not in the
// folder the program started from, nor beside the link), the repair
// replaces that file, and a repair killed at its swap is found and finished
// at the next start under the same name.
#include "ArchiverFixture.h"

#include "archiver/DMU.h"
#include "common/ProgramSettings.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>

#include <memory>

#include <sys/stat.h>

namespace {

ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

class ServerFileTest : public ArchiverFixture {
protected:
    void SetUp() override
    {
        usePrivateServer();
        if (HasFatalFailure())
            return;
        ArchiverFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // an archive that went to the working folder would land here
        cwd = dir.filePath("cwd");
        QDir().mkpath(cwd);
        saved = QDir::currentPath();
        QDir::setCurrent(cwd);
    }
    void TearDown() override
    {
        if (!saved.isEmpty())
            QDir::setCurrent(saved);
        ArchiverFixture::TearDown();
    }

    QStringList archivesIn(const QString& folder) const
    {
        return QDir(folder).entryList({"*.FBK", ".*.partial-*"}, QDir::Files | QDir::Hidden);
    }

    QString cwd, saved;
};

TEST_F(ServerFileTest, AnAliasOrALinkIsBackedUpAndRepairedOnItsOwnFile)
{
    // a folder of links beside the data folder
    const QString links = dir.filePath("links");
    QDir().mkpath(links);
    ASSERT_TRUE(QFile::link(db, links + "/site.fdb"));
    ASSERT_TRUE(QFile::link(dataDir, links + "/data"));
    ASSERT_TRUE(server->addAlias("sitealias", db));
    const QString real = QFileInfo(db).canonicalFilePath();

    const struct {
        const char* name;
        QString dbFile;
    } cases[] = {
        {"an alias", "sitealias"},
        {"a link to the file", links + "/site.fdb"},
        {"a path through a linked folder", links + "/data/" + QFileInfo(db).fileName()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeSettings(c.dbFile, server->password());
        ASSERT_TRUE(start()) << boxes->calls().size();
        EXPECT_EQ(DBRealFile, real);
        EXPECT_EQ(BackupDir, QFileInfo(real).absolutePath() + '/');

        window->btBackupNowClick();
        EXPECT_TRUE(log(window->mmBackupLog).contains(u("Ручная архивация успешно завершилась")))
            << log(window->mmBackupLog).toStdString();
        EXPECT_EQ(archivesIn(dataDir).size(), 1) << archivesIn(dataDir).join(' ').toStdString();
        for (const QString& elsewhere : {cwd, links})
            EXPECT_TRUE(archivesIn(elsewhere).isEmpty()) << elsewhere.toStdString();
        for (const QString& a : archivesIn(dataDir))
            QFile::remove(dataDir + '/' + a);

        addTara(clock);
        const QStringList live = rows("EVENT_TARA");
        const ino_t before = inodeOf(real);
        clock = clock.addSecs(5);
        window->btRepairClick();
        EXPECT_TRUE(log(window->mmRepairLog).contains(u("---- Ремонт удачно завершен ----")))
            << log(window->mmRepairLog).toStdString();
        EXPECT_NE(inodeOf(real), before) << "the file itself was replaced";
        EXPECT_TRUE(QFileInfo(links + "/site.fdb").isSymLink());
        EXPECT_EQ(rows("EVENT_TARA"), live);
        EXPECT_TRUE(DM->Connected());
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
        window.reset();

        // killed at its swap; the next start under the same name finishes it
        addTara(clock);
        const QStringList written = rows("EVENT_TARA");
        runKilledAt("swap", {programIniPath(), "--repair"});
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(start());
        EXPECT_TRUE(DM->Connected());
        EXPECT_EQ(rows("EVENT_TARA"), written);
        EXPECT_EQ(fbsvc::ModeOf(serverLogin(), real), fbsvc::DatabaseMode::Online);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
        // the repair's temporary archive, recorded beside the file, went with the finished swap
        EXPECT_TRUE(archivesIn(dataDir).isEmpty())
            << archivesIn(dataDir).join(' ').toStdString() << "\n" << log(window->mmRestoreLog).toStdString();
        for (const QString& elsewhere : {cwd, links})
            EXPECT_TRUE(archivesIn(elsewhere).isEmpty()) << elsewhere.toStdString();
        window.reset();
        for (const QString& a : archivesIn(dataDir))
            QFile::remove(dataDir + '/' + a);
        clock = clock.addSecs(5);
    }
}
