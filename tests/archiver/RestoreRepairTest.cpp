#include "ArchiverFixture.h"

#include "archiver/DMU.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QTabWidget>


class RestoreRepairTest : public ArchiverFixture {
protected:
    void SetUp() override
    {
        SetUpConnected();
        if (IsSkipped() || HasFatalFailure())
            return;
        addTara(clock.addDays(-1));
        addTara(clock.addDays(-2));
    }
    // A manual backup of the live database; its file.
    QString backup()
    {
        window->btBackupNowClick();
        const QString file = dataFile(clock.toString("yyyy_MM_dd-HH_mm_ss") + "_h.FBK");
        EXPECT_TRUE(QFile::exists(file)) << log(window->mmBackupLog).toStdString();
        return file;
    }
    void restore(const QString& archive, const QString& target)
    {
        window->fnGBK->setText(archive);
        window->fnGDB->setText(target);
        boxes->clear();
        window->btRestoreClick();
    }
    // Nothing of a restore or repair stays behind in the database's folder.
    QStringList leftovers() const
    {
        return QDir(dataDir).entryList({".*restoring*", ".*replaced*"}, QDir::Files | QDir::Hidden);
    }
    QString cutCopy(const QString& archive)
    {
        QFile full(archive);
        EXPECT_TRUE(full.open(QIODevice::ReadOnly));
        const QString cut = dataFile("cut.fbk");
        QFile out(cut);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(full.read(full.size() / 2));
        return cut;
    }
};

TEST_F(RestoreRepairTest, RestoreOverTheLiveDatabaseBringsBackEveryRow)
{
    const QStringList taraBefore = rows("EVENT_TARA");
    const QStringList cargoBefore = rows("CARGO");
    const QString archive = backup();

    // life goes on after the backup
    addTara(clock);
    exec("DELETE FROM CARGO");
    ASSERT_NE(rows("EVENT_TARA"), taraBefore);

    restore(archive, db);
    ASSERT_FALSE(boxes->empty());
    EXPECT_EQ(boxes->last().icon, ui::Icon::Warning) << "the live database's own question";
    EXPECT_EQ(boxes->last().defaultButton, ui::Yes);
    const QString text = log(window->mmRestoreLog);
    EXPECT_TRUE(text.contains(u("Отключение от базы данных... OK."))) << text.toStdString();
    EXPECT_TRUE(text.contains(u("Восстановление успешно завершилось в "))) << text.toStdString();
    EXPECT_TRUE(text.contains(u("Подключение к базе данных... OK.")));
    EXPECT_EQ(rows("EVENT_TARA"), taraBefore);
    EXPECT_EQ(rows("CARGO"), cargoBefore);
    EXPECT_TRUE(DM->QZWDataBase.isOpen());
    EXPECT_TRUE(window->PageControl->isEnabled());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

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
    for (const Case& c : cases) {
        window->mmRestoreLog->clear();
        QSqlDatabase other;
        if (c.holdDatabase)
            other = TempDatabase::openConnection(LocalServer::connectionString(db), LocalServer::password());
        restore(c.archive, db);
        const QString name = other.connectionName();
        other.close();
        other = QSqlDatabase();
        if (!name.isEmpty())
            QSqlDatabase::removeDatabase(name);

        const QString text = log(window->mmRestoreLog);
        EXPECT_TRUE(text.contains(u("Восстановление прервано из-за ошибки."))) << c.name << "\n" << text.toStdString();
        EXPECT_EQ(rows("EVENT_TARA"), live) << c.name;
        EXPECT_TRUE(DM->QZWDataBase.isOpen()) << c.name;
        EXPECT_EQ(ended, 0) << c.name;
        EXPECT_TRUE(leftovers().isEmpty()) << c.name;
    }
}

TEST_F(RestoreRepairTest, RestoreIntoAnotherFileAsksAndChecksItsFields)
{
    const QString archive = backup();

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
        EXPECT_EQ(boxes->calls().front().text, u(c.message)) << c.name;
    }
    EXPECT_TRUE(QFile::exists(dataFile("copy.fdb")));
    EXPECT_EQ(log(window->mmRestoreLog).count(u("Восстановление успешно завершилось в ")), 2);
    EXPECT_TRUE(DM->QZWDataBase.isOpen());

    // the archive's dialog proposes the database file beside it
    window->fnGBKAfterDialog(dataFile("2026_12_12.FBK"));
    EXPECT_EQ(window->fnGDB->text(), dataFile("2026_12_12.FDB"));
}

TEST_F(RestoreRepairTest, RepairSucceedsAloneAndKeepsItsArchiveWhenItFails)
{
    const QStringList before = rows("EVENT_TARA");
    window->btRepairClick();
    QString text = log(window->mmRepairLog);
    EXPECT_TRUE(text.startsWith(u("Отключение от базы данных... OK.\nАрхивация базы данных... OK.\n"
                                  "Восстановление базы даннных... OK.\nПроверяем целостность базы данных... OK.\n"
                                  "Удаление временного архива... OK.\nПодключение к базе данных... OK.\n"
                                  "---- Ремонт удачно завершен ----")))
        << text.toStdString();
    EXPECT_TRUE(QDir(dataDir).entryList({"*.FBK"}).isEmpty());
    EXPECT_EQ(rows("EVENT_TARA"), before);
    EXPECT_TRUE(DM->QZWDataBase.isOpen());

    // another program attached: the database is not replaced, the archive stays
    QSqlDatabase other = TempDatabase::openConnection(LocalServer::connectionString(db), LocalServer::password());
    clock = clock.addSecs(5);
    window->btRepairClick();
    other.close();
    const QString name = other.connectionName();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    text = log(window->mmRepairLog);
    EXPECT_TRUE(text.contains(u("Восстановление базы данных прервано из-за ошибки."))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u("---- Ремонт завершился неудачей ----"))) << text.toStdString();
    EXPECT_TRUE(QFile::exists(dataFile(clock.toString("HH_mm_ss_yyyy_MM_dd") + ".FBK")));
    EXPECT_EQ(rows("EVENT_TARA"), before);
    EXPECT_TRUE(DM->QZWDataBase.isOpen());
}
