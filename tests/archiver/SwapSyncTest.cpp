// The new database reaches the disk before it takes the database's name, and
// the folder is written through after each rename: read back from a trace
// of the calls the archiver makes (a library preloaded into it), in a
// restore, in a repair, and with a flush or a folder sync made to fail as a
// failing disk's would. A failed flush changes nothing; a failed folder sync
// after the rename is told, and the next start finishes the swap. A backup's
// archive is on the disk under its name before old weighings leave the
// database; when it cannot be, they stay. A whole archive that took its name
// is kept even when its folder cannot be written through after.
#include "ArchiverFixture.h"

#include "common/ProgramSettings.h"
#include "platform/fbservices/Services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

struct Call {
    qint64 pid = 0;
    QString what; // fsync, rename, link, unlink
    QString path;
    QString to;
    bool failed = false;
};

QList<Call> readTrace(const QString& file)
{
    QList<Call> calls;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QStringList parts = QString::fromUtf8(raw).split(' ', Qt::SkipEmptyParts);
        if (parts.size() < 3)
            continue;
        Call c;
        c.pid = parts[0].toLongLong();
        c.what = parts[1];
        c.path = parts[2];
        if (parts.size() > 3 && parts[3] == "failed")
            c.failed = true;
        else if (parts.size() > 3)
            c.to = parts[3];
        calls << c;
    }
    return calls;
}

} // namespace

class SwapSyncTest : public ArchiverFixture {
protected:
    void SetUp() override
    {
        if (!SetUpRestoreSite())
            return;
        addTara(clock.addDays(-1));
        archive = dataFile("site.fbk");
        const fbsvc::ServiceOutput out = fbsvc::Backup(login, db, archive);
        ASSERT_TRUE(fbsvc::ServiceSucceeded(out)) << fbsvc::ServiceReport(out).join('\n').toStdString();
        inArchive = rows("EVENT_TARA");
        folder = QFileInfo(dataDir).canonicalFilePath();
        real = folder + "/server.fdb";
    }

    // The runner restores the archive over the database (or repairs it),
    // traced, with the failure fail asks for; its exit code.
    int runTraced(bool repair, const QString& fail)
    {
        return runTraced(repair ? QStringList{programIniPath(), "--repair"} : QStringList{programIniPath(), archive, db},
                         fail);
    }
    // The runner with arguments, traced.
    int runTraced(const QStringList& arguments, const QString& fail)
    {
        QFile::remove(trace);
        QProcess runner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("LD_PRELOAD", WB_BINARY_DIR "/bin/libsync-trace.so");
        env.insert("WB_SYNC_TRACE", trace);
        if (!fail.isEmpty())
            env.insert("WB_SYNC_FAIL", fail);
        runner.setProcessEnvironment(env);
        runner.setProcessChannelMode(QProcess::MergedChannels);
        runner.start(WB_BINARY_DIR "/bin/stowbase-restore-runner", arguments);
        runner.waitForStarted();
        pid = runner.processId();
        if (!runner.waitForFinished(300000)) {
            ADD_FAILURE() << "the runner did not end";
            return -1;
        }
        output = QString::fromLocal8Bit(runner.readAll());
        return runner.exitStatus() == QProcess::NormalExit ? runner.exitCode() : -1;
    }

    QString archive, folder, real, output;
    QString trace = dir.filePath("trace");
    QStringList inArchive;
    qint64 pid = 0;
};

TEST_F(SwapSyncTest, TheNewFileIsOnTheDiskBeforeItTakesTheNameAndTheFolderAfter)
{
    const QString eio = QString::fromLocal8Bit(std::strerror(EIO));
    const struct {
        const char* name;
        bool repair;
        QString fail;
        bool replaced;  // the database's name holds the new file afterwards
        QString cause;  // the log's cause of the failure; empty: it succeeds
    } cases[] = {
        {"a restore over the live database", false, {}, true, {}},
        {"a repair", true, {}, true, {}},
        {"a repair whose new file cannot be written to the disk", true, "file:.restoring-", false,
         u("Восстановленная база данных не записана на диск (%1): файл %2 оставлен без изменений.").arg(eio, db)},
        {"a restore whose folder cannot be written through after the rename", false,
         "dir-after-rename:.restoring-", true,
         u("Папку %1 не удалось записать на диск (%2): новая база данных уже в файле %3, но замена не закончена. "
           "Проверьте диск: архиватор закончит замену, как только папку удастся записать.")
             .arg(folder, eio, real)},
    };
    for (const auto& c : cases) {
        addTara(clock);
        const QStringList live = rows("EVENT_TARA");
        const ino_t old = inodeOf(db);
        const int code = runTraced(c.repair, c.fail);
        const QList<Call> calls = readTrace(trace);
        ASSERT_FALSE(calls.isEmpty()) << c.name << ": nothing traced (is the library preloaded?)";

        // the archiver's own calls: the new file's flush, the second name,
        // the rename over the database, and the folder's syncs between
        qsizetype flushed = -1, linked = -1, renamed = -1, syncedAfter = -1;
        QString fresh;
        for (qsizetype i = 0; i < calls.size(); ++i) {
            const Call& k = calls[i];
            if (k.pid != pid)
                continue;
            if (k.what == "fsync" && k.path.contains("/.server.fdb.restoring-") && flushed < 0) {
                flushed = i;
                fresh = k.path;
            } else if (k.what == "link" && k.path == real && k.to.contains("/.server.fdb.replaced-")) {
                linked = i;
            } else if (k.what == "rename" && !fresh.isEmpty() && k.path == fresh && k.to == real) {
                renamed = i;
            } else if (k.what == "fsync" && k.path == folder && renamed >= 0 && syncedAfter < 0) {
                syncedAfter = i;
            }
        }
        const std::string text = output.toStdString();
        ASSERT_GE(flushed, 0) << c.name << ": the archiver never flushed the new file\n" << text;
        if (c.cause.isEmpty() || c.replaced) {
            ASSERT_GE(renamed, 0) << c.name << "\n" << text;
            EXPECT_LT(flushed, renamed) << c.name;
            EXPECT_FALSE(calls[flushed].failed) << c.name;
            ASSERT_GE(linked, 0) << c.name;
            // the second name is on the disk before the rename
            bool between = false;
            for (qsizetype i = linked + 1; i < renamed; ++i)
                between = between || (calls[i].pid == pid && calls[i].what == "fsync" && calls[i].path == folder);
            EXPECT_TRUE(between) << c.name << ": no folder sync between the second name and the rename";
            ASSERT_GE(syncedAfter, 0) << c.name << ": no folder sync after the rename";
            EXPECT_EQ(calls[syncedAfter].failed, !c.cause.isEmpty()) << c.name;
        } else {
            // the flush failed: nothing was renamed
            EXPECT_TRUE(calls[flushed].failed) << c.name;
            EXPECT_LT(renamed, 0) << c.name;
            EXPECT_LT(linked, 0) << c.name;
        }

        EXPECT_EQ(inodeOf(db) != old, c.replaced) << c.name << "\n" << text;
        EXPECT_EQ(fbsvc::ModeOf(login, db), fbsvc::DatabaseMode::Online) << c.name << "\n" << text;
        if (c.cause.isEmpty()) {
            EXPECT_EQ(code, 0) << c.name << "\n" << text;
            EXPECT_TRUE(leftovers().isEmpty()) << c.name << ": " << leftovers().join(' ').toStdString();
        } else {
            EXPECT_NE(code, 0) << c.name << "\n" << text;
            EXPECT_TRUE(output.contains(c.cause)) << c.name << "\n" << text;
            EXPECT_TRUE(output.contains(eio)) << c.name << "\n" << text;
        }
        if (c.replaced && !c.cause.isEmpty()) {
            // the swap is told as unfinished, and the archiver, still
            // running, finishes it before it connects again
            EXPECT_TRUE(output.contains(u("Восстановление не закончено: восстановленная база данных уже в файле, но "
                                          "замена не завершена.")))
                << c.name << "\n" << text;
            EXPECT_TRUE(output.contains(u("Восстановление в файл %1 было прервано после замены файла: прежний файл "
                                          "удалён.")
                                            .arg(real)))
                << c.name << "\n" << text;
            EXPECT_TRUE(leftovers().isEmpty()) << c.name << ": " << leftovers().join(' ').toStdString();
        } else if (!c.cause.isEmpty()) {
            EXPECT_TRUE(leftovers().isEmpty()) << c.name << ": " << leftovers().join(' ').toStdString();
        }
        EXPECT_EQ(rows("EVENT_TARA"), c.repair || !c.replaced ? live : inArchive) << c.name << "\n" << text;
        // the repair's archive of a failed repair stays: not this test's matter
        for (const QString& f : QDir(dataDir).entryList({"*_????_??_??.FBK"}, QDir::Files))
            QFile::remove(dataFile(f));
    }
}

TEST_F(SwapSyncTest, AnArchiveIsOnTheDiskUnderItsNameBeforeOldWeighingsLeave)
{
    const QString eio = QString::fromLocal8Bit(std::strerror(EIO));
    const QString notRemoved = u("взвешивания из текущей базы данных не удалены.");
    const struct {
        const char* name;
        const char* op;
        QString fail;
        QString cause; // in the log; empty: it succeeds
        bool kept = false; // the whole archive stays under its name all the same
    } cases[] = {
        {"a manual backup", "--backup", {}, {}},
        {"a scheduled backup", "--scheduled-backup", {}, {}},
        {"a manual backup whose archive cannot be written to the disk", "--backup", "file:.partial-",
         u("Ошибка ввода-вывода на диске с папкой %1: проверьте диск. Архив %1/").arg(dataDir)},
        {"a scheduled backup whose folder cannot be written through after the rename", "--scheduled-backup",
         "dir-after-rename:.partial-",
         u("получил своё имя, но папку %1 не удалось записать на диск (%2): после сбоя питания архива под этим "
           "именем может не оказаться. Архив оставлен; проверьте диск")
             .arg(dataDir, eio),
         true},
    };
    for (const auto& c : cases) {
        // older than the days kept (70) whatever the day the runner backs up
        const int old = addTara(QDateTime::currentDateTime().addDays(-400));
        const int code = runTraced({programIniPath(), c.op}, c.fail);
        const QList<Call> calls = readTrace(trace);
        const std::string text = output.toStdString();
        ASSERT_FALSE(calls.isEmpty()) << c.name << ": nothing traced (is the library preloaded?)";

        // the archive's flush, its rename from the partial name, the
        // folder's flush after it, the removal of old weighings
        qsizetype flushed = -1, renamed = -1, syncedAfter = -1, deleted = -1;
        for (qsizetype i = 0; i < calls.size(); ++i) {
            const Call& k = calls[i];
            if (k.pid != pid)
                continue;
            if (k.what == "fsync" && k.path.contains(".partial-") && flushed < 0)
                flushed = i;
            else if (k.what == "rename" && k.path.contains(".partial-") && renamed < 0)
                renamed = i;
            else if (k.what == "fsync" && k.path == folder && renamed >= 0 && syncedAfter < 0)
                syncedAfter = i;
            else if (k.what == "sql" && k.path.contains("DELETE_OLD") && deleted < 0)
                deleted = i;
        }
        ASSERT_GE(flushed, 0) << c.name << ": the archive was never flushed\n" << text;
        const QStringList archives = QDir(dataDir).entryList({"[0-9]*.FBK"}, QDir::Files);
        if (c.cause.isEmpty()) {
            EXPECT_EQ(code, 0) << c.name << "\n" << text;
            ASSERT_GE(renamed, 0) << c.name << "\n" << text;
            ASSERT_EQ(archives.size(), 1) << c.name << "\n" << text;
            EXPECT_EQ(calls[renamed].to, folder + '/' + archives.first()) << c.name;
            ASSERT_GE(syncedAfter, 0) << c.name << ": no folder flush after the rename";
            ASSERT_GE(deleted, 0) << c.name << ": DELETE_OLD was never run\n" << text;
            EXPECT_LT(flushed, renamed) << c.name;
            EXPECT_LT(syncedAfter, deleted) << c.name;
            EXPECT_EQ(scalar("SELECT COUNT(*) FROM EVENT_TARA WHERE ID = ?", {old}).toInt(), 0) << c.name;
        } else {
            EXPECT_NE(code, 0) << c.name << "\n" << text;
            EXPECT_TRUE(calls[flushed].failed || (syncedAfter >= 0 && calls[syncedAfter].failed)) << c.name;
            EXPECT_LT(deleted, 0) << c.name << ": old weighings left without their archive on the disk";
            if (c.kept) {
                ASSERT_EQ(archives.size(), 1) << c.name << "\n" << text;
                ASSERT_GE(renamed, 0) << c.name << "\n" << text;
                EXPECT_EQ(calls[renamed].to, folder + '/' + archives.first()) << c.name;
                EXPECT_TRUE(output.contains(dataFile(archives.first()))) << c.name << "\n" << text;
            } else {
                EXPECT_TRUE(archives.isEmpty()) << c.name << ": " << archives.join(' ').toStdString();
            }
            EXPECT_TRUE(output.contains(c.cause)) << c.name << "\n" << text;
            EXPECT_TRUE(output.contains(notRemoved)) << c.name << "\n" << text;
            EXPECT_FALSE(output.contains(u("создан архив"))) << c.name << "\n" << text;
            EXPECT_EQ(scalar("SELECT COUNT(*) FROM EVENT_TARA WHERE ID = ?", {old}).toInt(), 1) << c.name;
            exec("DELETE FROM EVENT_TARA WHERE ID = ?", {old});
        }
        EXPECT_TRUE(leftovers().isEmpty()) << c.name << ": " << leftovers().join(' ').toStdString();
        for (const QString& f : archives)
            QFile::remove(dataFile(f));
    }
}
