// A failed backup or restore keeps the server's (or the restoring engine's)
// own lines as they came and ends with one Russian line that names the cause;
// each case below is produced on the project's server, or by the restore in
// the child process (the embedded engine) where it refuses the archive.
#include "ArchiverFixture.h"
#include "SmallDisk.h"

#include "archiver/DMU.h"
#include "archiver/PartialArchive.h"
#include "archiver/RestoreJournal.h"
#include "platform/fbservices/PrivateLock.h"
#include "support/LoopbackServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlDatabase>

#include <QSqlQuery>

#include <atomic>
#include <memory>
#include <random>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSeparator(54, u'=');
const char* const kNotePrefix = "Размер страницы базы данных уменьшен по размеру блока диска, это не ошибка: ";

// The lines of a log's last operation, after its separator, up to what comes
// after the service: the connection opened again after a restore over the
// database, the site's command file after a scheduled backup.
QStringList lastRun(QPlainTextEdit* memo)
{
    const QStringList all = memo->toPlainText().split('\n');
    QStringList run = all.mid(all.lastIndexOf(kSeparator) + 1);
    for (const char* next : {"Подключение к базе данных... OK.", "Запуск командного файла backup.sh..."}) {
        if (const qsizetype at = run.indexOf(u(next)); at >= 0)
            run = run.mid(0, at);
    }
    return run;
}

void closeConnection(QSqlDatabase& c)
{
    const QString name = c.connectionName();
    c.close();
    c = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
}

// Ends the connection of the server's backup into a named pipe while the
// backup runs, as the server does to every connection when it stops: the
// pipe holds the backup until this has read a little of it and ended every
// connection made inside the server (the backup's: no client process of its
// own); then it drains the pipe.
class ConnectionEnder {
public:
    ConnectionEnder(const QString& fifo, const QString& db) : fifo_(fifo)
    {
        EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << fifo.toStdString();
        worker_ = std::thread([this, db] { run(db); });
    }
    ~ConnectionEnder()
    {
        stop_ = true;
        worker_.join();
        QFile::remove(fifo_);
    }
    bool ended() const { return ended_; }

private:
    void run(const QString& db)
    {
        const int fd = ::open(QFile::encodeName(fifo_).constData(), O_RDONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        char buffer[4096];
        bool started = false;
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                if (stop_)
                    break;
                continue;
            }
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0 && !started) {
                started = true;
                endBackupsConnection(db);
            } else if (n == 0 && started) {
                break; // the backup closed its end
            } else if (n <= 0 && stop_) {
                break;
            }
        }
        ::close(fd);
    }
    void endBackupsConnection(const QString& db)
    {
        QSqlDatabase c = TempDatabase::openConnection(LocalServer::connectionString(db), LocalServer::password());
        {
            QSqlQuery q(c);
            ended_ = q.exec("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                            "AND MON$SYSTEM_FLAG = 0 AND MON$REMOTE_PROCESS IS NULL") &&
                     q.numRowsAffected() > 0;
        }
        closeConnection(c);
    }

    QString fifo_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{false};
    std::thread worker_;
};

} // namespace

class FailureCauseTest : public ArchiverFixture {
protected:
    void SetUp() override
    {
        SetUpConnected();
        if (IsSkipped() || HasFatalFailure())
            return;
        addTara(clock.addDays(-1));
    }
    // An executable shell script in the test's folder.
    QString script(const QString& name, const QString& text)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("#!/bin/sh\n" + text + "\n").toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return f.fileName();
    }
};

TEST_F(FailureCauseTest, EveryFailureEndsWithItsCause)
{
    const QString archive = backup();
    const QString cut = cutCopy(archive);
    // fixed noise, which the restore rejects as such (runs of zeros or of
    // 0xFF crash the engine instead: a test of their own below)
    const QString damaged = editedCopy(archive, "damaged.fbk", [](QByteArray& b) {
        std::mt19937 noise(20261212);
        for (int i = 0; i < 4096 && b.size() / 2 + i < b.size(); ++i)
            b[b.size() / 2 + i] = char(noise() & 0xFF);
    });
    const QString small = dir.filePath("small");
    const QString noRoom = u("Недостаточно места на диске: освободите место в папке %1.").arg(small);
    const QString wrongPassword =
        u("Сервер отклонил пароль пользователя SYSDBA: проверьте пароль в параметрах подключения к базе данных.");
    const QString readOnly = dir.filePath("readonly");

    enum Op { ManualBackup, ScheduledBackup, Restore };
    enum Setting {
        Nothing,
        SmallDiskHere,
        WrongPassword,
        NoServer,
        HeldDatabase,
        ConnectionEnded,
        ReadOnlyFolder,
        NewFileRemoved,    // removed once the child has written it
        RestrictedFolder,  // the engine's DatabaseAccess leaves the folder out
        TargetAppears,     // a file comes to the new target's name while the child restores
        UnreadableJournal, // a journal beside the target that cannot be used
    };
    const QString stowbase = WB_BINARY_DIR "/bin/Stowbase";
    QString error;
    const QString restricted = dir.filePath("restricted-root");
    ASSERT_TRUE(fbservices::MakeChildEngineRoot(
        restricted, {"ServerMode = SuperClassic", "DatabaseAccess = Restrict " + dir.filePath("elsewhere")}, &error))
        << error.toStdString();
    const QString gone = u("Новый файл базы данных удалён или перемещён во время восстановления: файл %1 оставлен без "
                           "изменений.");
    const struct Case {
        const char* name;
        Op op;
        Setting setting;
        QString archive, target; // restores only
        const char* serverSays;  // among the server's own lines
        const char* fixed;       // the line the failure always had
        QString cause;
    } cases[] = {
        {"an archive cut in half", Restore, Nothing, cut, db, "Unexpected I/O error while reading from backup file",
         "Восстановление прервано из-за ошибки.",
         u("Архив обрезан или повреждён: его данные кончились раньше времени. Проверьте, что файл архива скопирован "
           "полностью, или возьмите другой архив.")},
        {"an archive overwritten in the middle", Restore, Nothing, damaged, dataFile("new.fdb"),
         "Exiting before completion due to errors", "Восстановление прервано из-за ошибки.",
         u("Архив повреждён: его содержимое не удалось разобрать. Возьмите другой архив.")},
        {"a file that is no archive", Restore, Nothing, db, dataFile("new.fdb"), "expected backup description record",
         "Восстановление прервано из-за ошибки.",
         u("Файл не является архивом базы данных Firebird: укажите файл архива (*.fbk).")},
        // told before the archive is tried, with the program the server names
        {"the database in use", Restore, HeldDatabase, archive, db, "test_archiver",
         "Восстановление прервано из-за ошибки.", u("Файл базы данных используется, он оставлен без изменений.")},
        {"a wrong SYSDBA password, restore over the database", Restore, WrongPassword, archive, db,
         "Your user name and password are not defined", "Восстановление прервано из-за ошибки.", wrongPassword},
        {"a wrong SYSDBA password, scheduled backup", ScheduledBackup, WrongPassword, {}, {},
         "Your user name and password are not defined", "Автоматическая архивация прервана из-за ошибки.",
         wrongPassword},
        {"no server", ManualBackup, NoServer, {}, {}, "Unable to complete network request",
         "Ручная архивация прервана из-за ошибки.",
         u("Сервер базы данных не отвечает: проверьте, что сервер Firebird запущен.")},
        {"no server, restore over the database", Restore, NoServer, archive, db, "Unable to complete network request",
         "Восстановление прервано из-за ошибки.",
         u("Сервер базы данных не отвечает: проверьте, что сервер Firebird запущен.")},
        {"the new file removed once the child wrote it", Restore, NewFileRemoved, archive, dataFile("new.fdb"),
         "Can't open database file", "Восстановление прервано из-за ошибки.", gone.arg(dataFile("new.fdb"))},
        {"the engine's DatabaseAccess leaving the folder out", Restore, RestrictedFolder, archive, dataFile("new.fdb"),
         "is not allowed by server configuration", "Восстановление прервано из-за ошибки.",
         u("Настройка DatabaseAccess в firebird.conf не разрешает базы данных в папке %1: укажите файл в разрешённой "
           "папке или добавьте эту папку в DatabaseAccess.")
             .arg(dataDir)},
        {"a file appearing at a new target meanwhile", Restore, TargetAppears, archive, dataFile("appears.fdb"), "",
         "Восстановление прервано из-за ошибки.",
         u("Во время восстановления на месте файла %1 появился другой файл: он оставлен без изменений, "
           "восстановленная база данных в него не записана.")
             .arg(dataFile("appears.fdb"))},
        {"a damaged journal beside the target", Restore, UnreadableJournal, archive,
         dataFile("journal.fdb"), "повреждена", "Восстановление прервано из-за ошибки.",
         u("Прерванное ранее восстановление файла %1 не завершено (о нём сказано выше): новое восстановление не "
           "начато.")
             .arg(dataFile("journal.fdb"))},
        {"the server ends the backup's connection, as at its stop", ManualBackup, ConnectionEnded, {}, {},
         "connection shutdown", "Ручная архивация прервана из-за ошибки.",
         u("Связь с сервером базы данных прервалась: проверьте, что сервер Firebird работает.")},
        {"an archive folder the server may not write", ManualBackup, ReadOnlyFolder, {}, {},
         "cannot open backup file", "Ручная архивация прервана из-за ошибки.",
         u("Сервер базы данных не может создать архив в папке %1: пользователю, от имени которого работает сервер "
           "Firebird, нужно право записи в эту папку.")
             .arg(readOnly)},
        {"a full disk under a backup", ManualBackup, SmallDiskHere, {}, {}, "free disk space exhausted",
         "Ручная архивация прервана из-за ошибки.", noRoom},
        {"a full disk under the restored database", Restore, SmallDiskHere, archive, small + "/new.fdb",
         "No space left on device", "Восстановление прервано из-за ошибки.", noRoom},
    };

    const fbsvc::ServiceLogin login = DM->ServiceLogin;
    const QString backupDir = BackupDir;
    // where a restore that must not start would start
    const QString childRan = dir.filePath("child-ran");
    window->RestoreProgram = script("marker", "touch '" + childRan + "'");
    QString noDisk;
    for (const Case& c : cases) {
        std::unique_ptr<SmallDisk> disk;
        if (c.setting == SmallDiskHere) {
            // room for neither the archive (about 100 KB) nor the database
            disk = std::make_unique<SmallDisk>(small, 64 * 1024, LocalServer::port());
            if (!disk->mounted()) {
                noDisk = disk->why();
                continue;
            }
        }
        if (c.setting == ReadOnlyFolder) {
            // the server runs as this test's user: root writes anywhere but
            // on a file system mounted read-only
            if (::geteuid() == 0) {
                disk = std::make_unique<SmallDisk>(readOnly, 64 * 1024, LocalServer::port(), true);
                if (!disk->mounted()) {
                    noDisk = disk->why();
                    continue;
                }
            } else {
                QDir().mkpath(readOnly);
                QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner);
            }
            BackupDir = readOnly + '/';
        }
        std::unique_ptr<ConnectionEnder> ender;
        if (c.setting == ConnectionEnded) {
            // enough rows that the backup still reads the database when the
            // pipe is full
            exec("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 20000) DO BEGIN "
                 "INSERT INTO EVENT_TARA (ID, TARA, DT_EVENT, COUNT_WEIGHT) "
                 "VALUES (GEN_ID(GEN_EVENT_TARA_ID, 1), 12.5, CURRENT_TIMESTAMP, 1); I = I + 1; END END");
            // at the name the server writes the archive under
            ender = std::make_unique<ConnectionEnder>(
                BackupDir + PartialArchiveName(clock.toString("yyyy_MM_dd-HH_mm_ss") + "_h.FBK", ThisProcessMark()),
                db);
        }
        // the server, the password and the database's attachments are asked
        // before the archive is tried: the marker program must not run
        const bool toldFirst = c.op == Restore && (c.setting == WrongPassword || c.setting == NoServer ||
                                                   c.setting == HeldDatabase || c.setting == UnreadableJournal);
        if (!toldFirst)
            window->RestoreProgram = stowbase;
        switch (c.setting) {
        case NewFileRemoved:
            // the child's parent is this shell, not the archiver
            window->RestoreProgram =
                script("removes", "WB_RESTORE_PARENT=$$ '" + stowbase + "' \"$@\"; rc=$?; rm -f \"$3\"; exit $rc");
            break;
        case RestrictedFolder:
            window->RestoreProgram = script("restricted", "FIREBIRD='" + restricted + "' exec '" + stowbase + "' \"$@\"");
            break;
        case TargetAppears:
            window->RestoreProgram =
                script("appears", "echo planted >'" + c.target + "'; exec '" + stowbase + "' \"$@\"");
            break;
        case UnreadableJournal: {
            QFile journal(dataFile(".journal.fdb.restore-journal"));
            ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
            journal.write("not a journal");
            break;
        }
        default:
            break;
        }
        QSqlDatabase other;
        if (c.setting == HeldDatabase)
            other = TempDatabase::openConnection(LocalServer::connectionString(db), LocalServer::password());
        if (c.setting == WrongPassword)
            DM->ServiceLogin.password = "not-the-password";
        if (c.setting == NoServer)
            DM->ServiceLogin.server = QStringLiteral("localhost/%1").arg(ClosedLoopbackPort());

        QPlainTextEdit* memo = c.op == Restore ? window->mmRestoreLog : window->mmBackupLog;
        memo->clear();
        switch (c.op) {
        case ManualBackup:
            if (c.setting == SmallDiskHere)
                BackupDir = small + '/';
            window->btBackupNowClick();
            break;
        case ScheduledBackup:
            clock = NextArchive;
            window->BackupTimerTimer();
            break;
        case Restore:
            restore(c.archive, c.target);
            break;
        }
        closeConnection(other);
        DM->ServiceLogin = login;
        BackupDir = backupDir;
        if (ender) {
            EXPECT_TRUE(ender->ended()) << c.name << ": the backup's connection was not found";
        }
        ender.reset();
        window->RestoreProgram = script("marker", "touch '" + childRan + "'");

        const QStringList lines = lastRun(memo);
        const QString text = lines.join('\n');
        ASSERT_FALSE(lines.isEmpty()) << c.name;
        EXPECT_EQ(lines.last().toStdString(), c.cause.toStdString()) << c.name << "\n" << text.toStdString();
        // the schedule's tally of failures sits between
        const int fixedAt = lines.size() - (c.op == ScheduledBackup ? 3 : 2);
        ASSERT_GE(fixedAt, 0) << c.name << "\n" << text.toStdString();
        EXPECT_EQ(lines[fixedAt].toStdString(), c.fixed) << c.name << "\n" << text.toStdString();
        if (c.op == ScheduledBackup) {
            EXPECT_EQ(lines[fixedAt + 1].toStdString(), "Количество неудачных попуток автоматической архивации: 1")
                << c.name;
        }
        EXPECT_TRUE(lines.mid(0, fixedAt).join('\n').contains(c.serverSays)) << c.name << "\n" << text.toStdString();
        // the page-size note is never one of the error's lines
        for (const QString& line : lines) {
            if (line.contains("Reducing the database page size")) {
                EXPECT_TRUE(line.startsWith(u(kNotePrefix))) << c.name << "\n" << text.toStdString();
            }
        }
        EXPECT_TRUE(DM->Connected()) << c.name;
        EXPECT_EQ(ended, 0) << c.name;
        if (c.setting == TargetAppears) {
            QFile planted(c.target);
            EXPECT_TRUE(planted.open(QIODevice::ReadOnly) && planted.readAll() == "planted\n") << c.name;
            QFile::remove(c.target);
        } else if (c.op == Restore && c.target != db) {
            EXPECT_FALSE(QFile::exists(c.target)) << c.name;
        }
        if (c.setting == UnreadableJournal) {
            // left as it was, and nothing else was made
            EXPECT_EQ(leftovers(), QStringList{".journal.fdb.restore-journal"}) << c.name;
            QFile::remove(dataFile(".journal.fdb.restore-journal"));
        }
        EXPECT_TRUE(leftovers().isEmpty()) << c.name << ": " << leftovers().join(' ').toStdString();
        // the server and the password are asked before the archive is tried
        EXPECT_FALSE(QFile::exists(childRan)) << c.name;
        // what the restore itself refuses is no matter of the server's
        if (c.op == Restore && c.setting == Nothing) {
            EXPECT_FALSE(c.cause.contains(u("сервер"), Qt::CaseInsensitive)) << c.name;
        }
    }
    EXPECT_EQ(window->ErrorAutoBackup, 1);
    if (!noDisk.isEmpty())
        GTEST_SKIP() << "the full-disk cases did not run: " << noDisk.toStdString();
}

// The note that a restore writes smaller pages (the disk's block) than the
// archive's database had comes with a successful restore too: said, as no
// error.
TEST_F(FailureCauseTest, ThePageSizeNoteIsNoError)
{
    const QString archive = backup();
    // a tmpfs: blocks of 4096 bytes, below the database's 8192-byte pages
    const QString roomy = dir.filePath("roomy");
    SmallDisk disk(roomy, 64 * 1024 * 1024, LocalServer::port());
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    restore(archive, roomy + "/new.fdb");
    const QStringList lines = lastRun(window->mmRestoreLog);
    ASSERT_GE(lines.size(), 3) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[lines.size() - 3],
              u(kNotePrefix) + "gbak:Reducing the database page size from 8192 bytes to 4096 bytes")
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines[lines.size() - 2], u("создан файл базы данных: ") + roomy + "/new.fdb");
    EXPECT_TRUE(lines.last().startsWith(u("Восстановление успешно завершилось в ")));
    EXPECT_TRUE(boxes->calls().size() == 1 && boxes->last().icon == ui::Icon::Question)
        << "only the question before the restore";
    QFile::remove(roomy + "/new.fdb");
}

// A block of zeros or of 0xFF bytes in an archive crashes the engine of
// Firebird 3.0.11 at some places (these blocks among them), which the server
// does not survive. The restore runs in a child process
// with the embedded engine: the archive is refused with its cause, nothing of
// the live database is touched and the server keeps answering.
TEST_F(FailureCauseTest, BlocksOfZerosOrOfOnesNeverReachTheServer)
{
    const QString archive = backup();
    const QStringList live = rows("EVENT_TARA");
    const QString crashed = u("Архив повреждён: восстановление из него завершилось аварийно. Возьмите другой архив.");
    const int middle = int(QFileInfo(archive).size() / 2) / 4096 * 4096;
    const struct {
        char fill;
        int at;
    } blocks[] = {{0, 28672}, {0, 32768}, {0, 36864}, {0, middle}, {char(0xFF), 28672}, {char(0xFF), middle}};
    int crashes = 0;
    for (const auto& b : blocks) {
        const std::string name = (b.fill ? "0xFF" : "zeros") + std::string(" at ") + std::to_string(b.at);
        const QString damaged = editedCopy(archive, "block.fbk", [&](QByteArray& bytes) {
            for (int i = b.at; i < b.at + 4096 && i < bytes.size(); ++i)
                bytes[i] = b.fill;
        });
        window->mmRestoreLog->clear();
        restore(damaged, db);

        const QStringList lines = lastRun(window->mmRestoreLog);
        const std::string text = lines.join('\n').toStdString();
        ASSERT_GE(lines.size(), 2) << name << "\n" << text;
        EXPECT_TRUE(lines.last().startsWith(u("Архив повреждён: ")) ||
                    lines.last().startsWith(u("Архив обрезан или повреждён: ")))
            << name << "\n" << text;
        EXPECT_EQ(lines[lines.size() - 2].toStdString(), "Восстановление прервано из-за ошибки.") << name << "\n" << text;
        crashes += lines.last() == crashed;
        // refused before the database was closed for the restore
        EXPECT_FALSE(lines.contains(u("Отключение от базы данных... OK."))) << name << "\n" << text;
        EXPECT_TRUE(DM->Connected()) << name;
        EXPECT_TRUE(window->PageControl->isEnabled()) << name;
        EXPECT_TRUE(leftovers().isEmpty()) << name << ": " << leftovers().join(' ').toStdString();
        ASSERT_EQ(LocalServer::trouble().toStdString(), "") << name;
    }
    EXPECT_EQ(rows("EVENT_TARA"), live);
    // the archive's layout moved if none crashes: choose the blocks again
    EXPECT_GE(crashes, 1) << "no block crashed the restoring child";
}

// When the child cannot tell whether the archive is whole, the archive does
// not reach the server either, and the scratch file goes.
TEST_F(FailureCauseTest, AnArchiveTheChildCouldNotRestoreGoesNowhere)
{
    const QString archive = backup();
    // an embedded engine that is not installed
    QDir().mkpath(dir.filePath("noengine"));
    QFile conf(dir.filePath("noengine/plugins.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("Plugin = Engine12 {\n\tModule = /nonexistent/libEngine12\n}\n");
    conf.close();

    const QString notRun =
        u("Восстановление не запустилось: проверьте, что установлен пакет firebird3.0-server-core.");
    const struct {
        const char* name;
        QString program;
        const char* says; // among the lines before the fixed one
        const char* fixed;
        QString cause;
    } cases[] = {
        // ended from outside (short of memory, by a user): no fault of the archive's
        {"the child killed while it writes the scratch file",
         script("killed", "echo partial >\"$3\"\nkill -KILL $$"), "Killed", "Восстановление прервано из-за ошибки.",
         u("Восстановление прервано: процесс восстановления завершён извне (Killed). Файл %1 оставлен без изменений.")
             .arg(db)},
        {"the child crashing while it writes the scratch file",
         script("crashes", "echo partial >\"$3\"\nkill -SEGV $$"), "Segmentation fault",
         "Восстановление прервано из-за ошибки.",
         u("Архив повреждён: восстановление из него завершилось аварийно. Возьмите другой архив.")},
        {"no embedded engine on this computer",
         script("noengine.sh", "FIREBIRD=" + dir.filePath("noengine") + " exec " WB_BINARY_DIR "/bin/Stowbase \"$@\""),
         "No providers loaded", "Восстановление прервано из-за ошибки.", notRun},
        {"no program to run", dir.filePath("nonexistent"), "nonexistent", "Восстановление прервано из-за ошибки.",
         notRun},
    };
    for (const auto& c : cases) {
        window->RestoreProgram = c.program;
        window->mmRestoreLog->clear();
        restore(archive, db);

        const QStringList lines = lastRun(window->mmRestoreLog);
        const std::string text = lines.join('\n').toStdString();
        ASSERT_GE(lines.size(), 2) << c.name << "\n" << text;
        EXPECT_EQ(lines.last().toStdString(), c.cause.toStdString()) << c.name << "\n" << text;
        EXPECT_EQ(lines[lines.size() - 2].toStdString(), c.fixed) << c.name << "\n" << text;
        EXPECT_TRUE(lines.mid(0, lines.size() - 2).join('\n').contains(c.says)) << c.name << "\n" << text;
        EXPECT_FALSE(lines.contains(u("Отключение от базы данных... OK."))) << c.name << "\n" << text;
        EXPECT_TRUE(DM->Connected()) << c.name;
        EXPECT_TRUE(leftovers().isEmpty()) << c.name << ": " << leftovers().join(' ').toStdString();
    }
}
