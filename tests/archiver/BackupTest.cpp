#include "ArchiverFixture.h"
#include "SmallDisk.h"

#include "archiver/DMU.h"
#include "platform/fbservices/Services.h"
#include "platform/text/Formats.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>


class BackupTest : public ArchiverFixture {
protected:
    void SetUp() override
    {
        SetUpConnected(2);
    }
    // Lets the window's own timer find the moment.
    bool waitForLog(const QString& text, int ms = 60000)
    {
        return QTest::qWaitFor([&] { return log(window->mmBackupLog).contains(text); }, ms);
    }
};

TEST_F(BackupTest, ScheduledBackupRunsAtItsTimeThenOldWeighingsGoAndItCatchesUpOnce)
{
    const QDateTime planned(QDate(2026, 12, 12), QTime(1, 0, 0));
    ASSERT_EQ(NextArchive, planned);
    EXPECT_EQ(window->edDaysStored->text(), "2");
    const QDateTime keepFrom = planned.addDays(-2);
    const int old = addTara(keepFrom.addSecs(-1));
    const int edge = addTara(keepFrom);
    const int recent = addTara(planned.addSecs(-60));

    // a tick before the moment does nothing
    window->BackupTimerTimer();
    EXPECT_FALSE(QFile::exists(dataFile("2026_12_12.FBK")));
    EXPECT_TRUE(window->BackupTimer->isActive());

    clock = planned;
    ASSERT_TRUE(waitForLog(u("Автоматическая архивация успешно завершилась в ")));
    EXPECT_TRUE(QFile::exists(dataFile("2026_12_12.FBK")));
    EXPECT_TRUE(log(window->mmBackupLog).contains(u("создан архив: ") + dataFile("2026_12_12.FBK")));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EVENT_TARA WHERE ID = ?", {old}).toInt(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EVENT_TARA WHERE ID IN (?, ?)", {edge, recent}).toInt(), 2);
    // the next one counts from the planned moment
    EXPECT_EQ(NextArchive, planned.addDays(3));
    EXPECT_EQ(window->ErrorAutoBackup, 0);
    EXPECT_TRUE(window->PageControl->isEnabled());

    // the computer was off past three backup times: one backup, and the next
    // time lies ahead
    clock = QDateTime(QDate(2026, 12, 24), QTime(9, 0, 0));
    window->mmBackupLog->clear();
    window->BackupTimerTimer();
    window->BackupTimerTimer();
    EXPECT_EQ(log(window->mmBackupLog).count(u("Автоматическая архивация началась в ")), 1);
    EXPECT_TRUE(QFile::exists(dataFile("2026_12_24.FBK")));
    EXPECT_EQ(NextArchive, QDateTime(QDate(2026, 12, 27), QTime(1, 0, 0)));
    EXPECT_EQ(window->edNextArchive->text(), "27 " + QLocale().monthName(12, QLocale::ShortFormat) + " 2026 01:00:00");
}

TEST_F(BackupTest, AFailedBackupDeletesNothingAndIsCounted)
{
    const int old = addTara(clock.addDays(-30));
    BackupDir = dir.filePath("missing") + '/'; // a folder the server cannot write into
    clock = NextArchive;
    window->BackupTimerTimer();

    const QString text = log(window->mmBackupLog);
    EXPECT_TRUE(text.contains(u("Автоматическая архивация прервана из-за ошибки."))) << text.toStdString();
    // naming the partial file it was to write
    EXPECT_TRUE(text.contains("missing/.2026_12_12.FBK.partial-")) << "the server's text is logged";
    EXPECT_TRUE(text.contains(u("Количество неудачных попуток автоматической архивации: 1")));
    EXPECT_EQ(window->ErrorAutoBackup, 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EVENT_TARA WHERE ID = ?", {old}).toInt(), 1);
    // still planned onwards
    EXPECT_EQ(NextArchive, QDateTime(QDate(2026, 12, 15), QTime(1, 0, 0)));
}

// A backup that runs out of room leaves no file under the archive's name
// and none under its partial name, removes no weighing and is never called
// saved; the repair's archive neither, the database left as it was.
TEST_F(BackupTest, ABackupOnAFullDiskLeavesNoArchiveAndIsNotCalledSaved)
{
    const int old = addTara(clock.addDays(-30));
    const QString small = dir.filePath("small");
    enum Op { Manual, Scheduled, Repair };
    const struct {
        const char* name;
        Op op;
        const char* failed;  // in the log
        const char* notSaid; // nor this
    } cases[] = {
        {"manual", Manual, "Ручная архивация прервана из-за ошибки.", "создан архив"},
        {"scheduled", Scheduled, "Автоматическая архивация прервана из-за ошибки.", "создан архив"},
        {"the repair's", Repair,
         "Временный архив ремонта не сохранён: архивация не закончилась, и её неполного файла не осталось. База "
         "данных оставлена без изменений.",
         "Временный архив ремонта сохранён"},
    };
    const QString backupDir = BackupDir;
    for (const auto& c : cases) {
        // room for the partial file's beginning, not for the archive (about 100 KB)
        SmallDisk disk(small, 64 * 1024, LocalServer::port());
        if (!disk.mounted())
            GTEST_SKIP() << disk.why().toStdString();
        const QStringList before = rows("EVENT_TARA");
        BackupDir = small + '/';
        QPlainTextEdit* memo = c.op == Repair ? window->mmRepairLog : window->mmBackupLog;
        memo->clear();
        switch (c.op) {
        case Manual:
            window->btBackupNowClick();
            break;
        case Scheduled:
            clock = NextArchive;
            window->BackupTimerTimer();
            break;
        case Repair:
            window->btRepairClick();
            break;
        }
        BackupDir = backupDir;

        const QString text = log(memo);
        EXPECT_TRUE(text.contains(u(c.failed))) << c.name << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(u("Недостаточно места на диске"))) << c.name << "\n" << text.toStdString();
        EXPECT_FALSE(text.contains(u(c.notSaid))) << c.name << "\n" << text.toStdString();
        EXPECT_EQ(QDir(small).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList())
            << c.name;
        EXPECT_EQ(rows("EVENT_TARA"), before) << c.name;
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM EVENT_TARA WHERE ID = ?", {old}).toInt(), 1) << c.name;
        EXPECT_EQ(fbsvc::ModeOf(serverLogin(), db), fbsvc::DatabaseMode::Online) << c.name;
        EXPECT_TRUE(leftovers().isEmpty()) << c.name << ": " << leftovers().join(' ').toStdString();
    }
}

TEST_F(BackupTest, ManualBackupNamesItsFileToTheSecondAndReportsAFailedRemoval)
{
    // removal that fails on the server
    exec("CREATE EXCEPTION E_NO_REMOVAL 'removal refused'");
    exec("ALTER PROCEDURE DELETE_OLD (DT TIMESTAMP) AS BEGIN EXCEPTION E_NO_REMOVAL; END");
    clock = QDateTime(QDate(2026, 12, 12), QTime(1, 5, 9));
    window->btBackupNowClick();

    ASSERT_FALSE(boxes->empty());
    EXPECT_EQ(boxes->calls().front().text, u("Начать архивацию базы данных прямо сейчас?"));
    EXPECT_EQ(boxes->calls().front().defaultButton, ui::No);
    const QString text = log(window->mmBackupLog);
    EXPECT_TRUE(QFile::exists(dataFile("2026_12_12-01_05_09_h.FBK"))) << text.toStdString();
    EXPECT_TRUE(text.contains(u("Ручная архивация успешно завершилась в ")));
    EXPECT_TRUE(text.contains(u("Ошибка при удалении старых событий из базы данных: "))) << text.toStdString();
    EXPECT_TRUE(text.contains("removal refused"));
    // a manual backup leaves the schedule alone
    EXPECT_EQ(NextArchive, QDateTime(QDate(2026, 12, 12), QTime(1, 0, 0)));
}

// The log says how many weighings older than the days kept left the
// database, each table as the procedure removes it (a tare or gross that a
// newer net still uses stays), and that they are in the archive just made.
TEST_F(BackupTest, ManualBackupTellsHowManyOldWeighingsLeftTheDatabase)
{
    clock = QDateTime(QDate(2026, 12, 12), QTime(1, 5, 9));
    const QDateTime keepFrom = clock.addDays(-2);
    const QDateTime old = keepFrom.addSecs(-60);
    const int oldTara = addTara(old);
    const int keptTara = addTara(old);   // used by a newer net
    addTara(old);
    const int newTara = addTara(keepFrom); // on the edge: kept
    const auto addBrutto = [&](const QDateTime& when) {
        const int id = scalar("SELECT GEN_ID(GEN_EVENT_BRUTTO_ID, 1) FROM RDB$DATABASE").toInt();
        exec("INSERT INTO EVENT_BRUTTO (ID, BRUTTO, DT_EVENT, COUNT_WEIGHT) VALUES (?, 30.5, ?, 1)", {id, when});
        return id;
    };
    const int oldBrutto = addBrutto(old);
    const int keptBrutto = addBrutto(old);
    const auto addNetto = [&](const QDateTime& when, int tara, int brutto) {
        exec("INSERT INTO EVENT_NETTO (DT_EVENT, NETTO, EVENT_TARA_ID, EVENT_BRUTTO_ID) VALUES (?, 18, ?, ?)",
             {when, tara, brutto});
    };
    addNetto(old, oldTara, oldBrutto);
    addNetto(clock.addSecs(-60), keptTara, keptBrutto);
    addNetto(clock.addSecs(-30), newTara, keptBrutto);

    const QString archive = backup();
    const QString before = FormatDateTime("ddddd tt", keepFrom);
    QString text = log(window->mmBackupLog);
    EXPECT_TRUE(text.contains(u("Ручная архивация успешно завершилась в "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u("\nИз текущей базы данных удалены взвешивания до %1 (дней хранения: 2): нетто — 1, "
                                "тара — 2, брутто — 1. Они сохранены в архиве %2.")
                                  .arg(before, archive)))
        << text.toStdString();
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EVENT_TARA").toInt(), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EVENT_BRUTTO").toInt(), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM EVENT_NETTO").toInt(), 2);

    // nothing older is left
    clock = clock.addSecs(1);
    backup();
    text = log(window->mmBackupLog);
    EXPECT_TRUE(text.endsWith(u("\nВзвешиваний до %1 (дней хранения: 2) в текущей базе данных нет, удалять нечего.")
                                  .arg(FormatDateTime("ddddd tt", clock.addDays(-2)))))
        << text.toStdString();
}

TEST_F(BackupTest, TheSitesCommandFileRunsOnlyWhenNobodyElseMayChangeIt)
{
    const QString script = TKvArchiver::GetExeDir() + "backup.sh";
    // beside the programs: it must not stay there for the demo's Stowbase
    const auto removeScript = qScopeGuard([&] { QFile::remove(script); });
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("echo copied to the far shelf\nexit 3\n");
    f.close();
    ::chmod(QFile::encodeName(script).constData(), 0644);

    clock = NextArchive;
    window->BackupTimerTimer();
    ASSERT_TRUE(waitForLog(u("Командный файл backup.sh завершён с кодом 3.")));
    EXPECT_TRUE(log(window->mmBackupLog).contains("copied to the far shelf"));

    // writable by others: not run
    ::chmod(QFile::encodeName(script).constData(), 0666);
    window->mmBackupLog->clear();
    clock = NextArchive;
    window->BackupTimerTimer();
    EXPECT_TRUE(log(window->mmBackupLog).contains(u("Командный файл backup.sh не запущен: ")));
    EXPECT_EQ(window->CommandFile, nullptr);
}

TEST_F(BackupTest, ALostConnectionIsLoggedAndTheScheduleGoesOn)
{
    // the server drops the archiver's attachment
    exec("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    clock = clock.addSecs(61);
    window->BackupTimerTimer();
    // the check runs while the window goes on
    EXPECT_TRUE(window->BackupTimer->isActive());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return log(window->mmBackupLog).contains(u("Связь с базой данных восстановлена в ")); }, 60000))
        << log(window->mmBackupLog).toStdString();
    const QString text = log(window->mmBackupLog);
    EXPECT_TRUE(text.contains(u("Потеря связи с базой данных в "))) << text.toStdString();
    QString error;
    EXPECT_TRUE(DM->ProbeConnection(&error)) << error.toStdString();
}
