// The repair against programs that write meanwhile, through the project's
// server over TCP as every workstation does: short connections (connect,
// insert, commit, leave) in a loop, a connection held open, a program that
// attaches as soon as the database lets it. Every row whose commit the
// server confirmed is in the database afterwards, whatever the repair came
// to; a repair that stops leaves the database open with no journal; the
// archiver connects again and goes on. And the archiver's own reconnection
// after a restore or repair, under clients that connect every 50 ms and
// while the database comes back online.
#include "ArchiverFixture.h"

#include "archiver/DMU.h"
#include "archiver/StopPoint.h"
#include "platform/fbservices/Services.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ctime>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace {

// A program on a thread of its own that connects to the database through the
// project's server.
class Client {
public:
    enum Kind {
        ShortWrites, // connect, insert a weighing, commit, leave; again after pauseMs
        HeldWrites,  // one connection, a weighing committed every pauseMs
        Attaches,    // once go() is called: connects as soon as it can, writes once, stays
        Visits,      // connect, read, leave, every pauseMs
    };
    Client(const QString& database, Kind kind, int pauseMs, int firstId)
        : database_(database), kind_(kind), pauseMs_(pauseMs), next_(firstId)
    {
        thread_ = std::thread([this] { run(); });
    }
    ~Client() { stop(); }
    void go() { go_ = true; }
    void stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // The weighings whose commit the server confirmed.
    std::set<int> committed() const
    {
        std::lock_guard lock(m_);
        return committed_;
    }
    int connections() const { return connections_; }
    bool attached() const { return attached_; }

private:
    void run()
    {
        const QString name = QStringLiteral("client-") + QUuid::createUuid().toString(QUuid::Id128);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
            db.setDatabaseName(LocalServer::connectionString(database_));
            db.setUserName(QStringLiteral("SYSDBA"));
            db.setPassword(LocalServer::password());
            db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
            bool wrote = false;
            while (!stop_) {
                if (kind_ == Attaches && !go_) {
                    pause(5);
                    continue;
                }
                if (!db.isOpen()) {
                    if (!db.open()) {
                        pause(kind_ == Attaches ? 5 : pauseMs_);
                        continue;
                    }
                    ++connections_;
                    attached_ = true;
                }
                if (kind_ == Visits) {
                    QSqlQuery q(db);
                    q.exec(QStringLiteral("SELECT 1 FROM RDB$DATABASE"));
                } else if (kind_ != Attaches || !wrote) {
                    write(db);
                    wrote = true;
                }
                if (kind_ == ShortWrites || kind_ == Visits) {
                    db.close();
                    attached_ = false;
                }
                pause(kind_ == Attaches ? 5 : pauseMs_);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    void write(QSqlDatabase& db)
    {
        const int id = next_++;
        if (!db.transaction())
            return;
        bool ok = false;
        {
            QSqlQuery q(db);
            ok = q.prepare(QStringLiteral("INSERT INTO EVENT_TARA (ID, TARA, DT_EVENT, COUNT_WEIGHT) VALUES (?, 20.5, "
                                          "CURRENT_TIMESTAMP, 1)"));
            q.addBindValue(id);
            ok = ok && q.exec();
        }
        if (ok && db.commit()) {
            std::lock_guard lock(m_);
            committed_.insert(id);
        } else {
            db.rollback();
        }
    }
    // the client's own pace, not a wait for the test
    void pause(int ms)
    {
        if (ms > 0 && !stop_)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    const QString database_;
    const Kind kind_;
    const int pauseMs_;
    int next_;
    std::atomic<bool> stop_{false}, go_{false}, attached_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex m_;
    std::set<int> committed_;
    std::thread thread_;
};

} // namespace

class RepairTest : public ArchiverFixture {
protected:
    void SetUp() override
    {
        SetUpConnected();
        if (IsSkipped() || HasFatalFailure())
            return;
        addTara(clock.addDays(-1));
        // the tests move the clock on: the scheduled backup stays out of them
        NextArchive = clock.addDays(30);
    }

    std::set<int> presentFrom(int firstId)
    {
        std::set<int> ids;
        for (const QString& row : rows("EVENT_TARA")) {
            const int id = row.section('|', 0, 0).toInt();
            if (id >= firstId)
                ids.insert(id);
        }
        return ids;
    }

    // After any repair or restore: the database open to all, nothing left
    // of the work beside it, the archiver connected and running.
    void expectSettled(const std::string& name)
    {
        EXPECT_EQ(fbsvc::ModeOf(serverLogin(), db), fbsvc::DatabaseMode::Online) << name;
        EXPECT_TRUE(leftovers().isEmpty()) << name << ": " << leftovers().join(' ').toStdString();
        EXPECT_TRUE(DM && DM->Connected()) << name;
        EXPECT_EQ(ended, 0) << name;
        EXPECT_TRUE(window->PageControl->isEnabled()) << name;
    }
};

TEST_F(RepairTest, EveryCommittedWeighingOutlivesRepairsUnderWriters)
{
    enum Expect { Succeeds, Stops, Either };
    const struct {
        const char* name;
        Client::Kind kind;
        int pauseMs;
        int repairs; // at most
        Expect expect;
    } cases[] = {
        // some repairs find a moment without the writer, and close it out
        {"short connections every 200 ms", Client::ShortWrites, 200, 12, Succeeds},
        {"short connections back to back", Client::ShortWrites, 0, 2, Either},
        {"a connection held open", Client::HeldWrites, 20, 1, Stops},
        // it gets in once the database is replaced, after the check
        {"a program attaching as soon as it can", Client::Attaches, 0, 1, Succeeds},
    };
    int firstId = 1000000;
    for (const auto& c : cases) {
        Client client(db, c.kind, c.pauseMs, firstId);
        // the attaching program starts once the repair has closed the database
        const QMetaObject::Connection closed =
            QObject::connect(window->mmRepairLog, &QPlainTextEdit::textChanged, [&] {
                if (log(window->mmRepairLog).contains(u("Закрытие базы данных для других подключений... OK.")))
                    client.go();
            });
        int succeeded = 0;
        for (int i = 0; i < c.repairs && succeeded == 0; ++i) {
            const std::string name = c.name + std::string(", repair ") + std::to_string(i + 1);
            // the writer is at work when the repair begins
            if (c.kind != Client::Attaches) {
                const size_t before = client.committed().size();
                ASSERT_TRUE(QTest::qWaitFor([&] { return client.committed().size() >= before + 2; }, 60000)) << name;
            }
            clock = clock.addSecs(5); // an archive of its own
            window->btRepairClick();
            const QString text = log(window->mmRepairLog);
            const bool ok = text.endsWith(u("---- Ремонт удачно завершен ----"));
            succeeded += ok ? 1 : 0;
            if (ok) {
                EXPECT_TRUE(text.contains(u("Проверяем целостность базы данных... OK.\n"
                                            "Замена базы данных восстановленной... OK.")))
                    << name << "\n" << text.toStdString();
            } else {
                EXPECT_TRUE(text.endsWith(u("---- Ремонт завершился неудачей ----"))) << name << "\n" << text.toStdString();
                // only a program attached stops it, and it is named
                EXPECT_TRUE(text.contains(u("Ремонт прерван: базу данных не удалось закрыть для других подключений.")))
                    << name << "\n" << text.toStdString();
                EXPECT_FALSE(text.contains(u("Архивация базы данных"))) << name << "\n" << text.toStdString();
            }
            if (c.kind == Client::HeldWrites) {
                EXPECT_TRUE(text.contains(u("Файл базы данных используется, он оставлен без изменений.")))
                    << name << "\n" << text.toStdString();
                EXPECT_TRUE(text.contains(u("программа ")) && text.contains("test_archiver")) << name << "\n"
                                                                                            << text.toStdString();
            }
            expectSettled(name);
        }
        QObject::disconnect(closed);
        if (c.kind == Client::Attaches) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !client.committed().empty(); }, 60000)) << c.name;
        }
        client.stop();
        switch (c.expect) {
        case Succeeds:
            EXPECT_EQ(succeeded, 1) << c.name;
            break;
        case Stops:
            EXPECT_EQ(succeeded, 0) << c.name;
            break;
        case Either:
            break;
        }
        const std::set<int> committed = client.committed();
        const std::set<int> present = presentFrom(firstId);
        for (int id : committed)
            EXPECT_TRUE(present.count(id)) << c.name << ": the committed weighing " << id << " is gone";
        EXPECT_FALSE(committed.empty()) << c.name;
        firstId += 100000;
    }
}

// A repair that stops at a later step leaves the database as it was (the
// same file, every row, open to all, nothing beside it) and says why; its
// archive stays. A new file that fails its check never replaces the
// database. After a failed restore the server checks the database as it
// stays, and a program attached then is named as what kept the check from
// running.
TEST_F(RepairTest, ARepairThatStopsLeavesTheDatabaseAsItWasAndSaysWhy)
{
    const QString stowbase = window->RestoreProgram;
    // the program, one of its children failing as told
    int programs = 0;
    const auto failing = [&](const char* argument, const QString& instead) {
        QFile f(dir.filePath(QStringLiteral("failing-%1-%2").arg(argument + 2).arg(++programs)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nif [ \"$1\" = %1 ]; then %2; fi\nexec '%3' \"$@\"\n")
                    .arg(argument, instead, stowbase)
                    .toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return f.fileName();
    };
    const struct {
        const char* name;
        QString program;
        bool noArchiveFolder;
        bool attachAtCheck; // a program attaches once the database is open again
        QStringList said;   // in the log, in this order
        QStringList notSaid = {};
    } cases[] = {
        {"no folder for the archive", stowbase, true, false,
         {u("Архивация базы данных..."), u("Ремонт прерван из-за ошибки при архивации базы данных."),
          u("Папки %1 для архива нет: архив не создан, база данных оставлена без изменений.").arg(dir.filePath("gone"))}},
        {"the restore fails, a program attaches before the check",
         failing("--restore-archive", "exit 3"), false, true,
         {u("Восстановление базы даннных..."), u("Восстановление базы данных прервано из-за ошибки."),
          u("Проверяем целостность базы данных..."), u("secondary server attachments cannot validate databases"),
          u("программа "),
          u("Проверка целостности базы данных не выполнена: к базе данных подключена другая программа (о ней "
            "сказано выше), а сервер проверяет базу данных, только когда к ней никто не подключён. База данных не "
            "изменена; закройте все программы комплекса и повторите ремонт."),
          u("Временный архив ремонта сохранён: ")}},
        {"the new file fails its check",
         failing("--validate-database",
                 "echo 'V {\"lines\":[\"Summary of validation errors\",\"Number of record level errors : "
                 "1\"],\"errorCodes\":[]}'; exit 0"),
         false, false,
         {u("Проверяем целостность базы данных..."), u("Number of record level errors : 1"),
          u("ОШИБКА: Целостность базы данных нарушена."),
          u("Восстановленная база данных не прошла проверку и не заменила текущую: база данных оставлена без "
            "изменений."),
          u("Временный архив ремонта сохранён: ")}},
        // killed before its verdict: nothing is known of damage
        {"the check's process killed from outside", failing("--validate-database", "kill -KILL $$"), false, false,
         {u("Проверяем целостность базы данных..."),
          u("Проверка целостности восстановленной базы данных не выполнена, и она не заменила текущую."),
          u("Проверка целостности базы данных прервана: её процесс завершён извне (%1). База данных оставлена без "
            "изменений.")
              .arg(QString::fromLocal8Bit(::strsignal(SIGKILL))),
          u("Временный архив ремонта сохранён: ")},
         {u("Целостность базы данных нарушена")}},
    };
    const QString backupDir = BackupDir;
    for (const auto& c : cases) {
        addTara(clock);
        const QStringList before = rows("EVENT_TARA");
        struct stat file {};
        ASSERT_EQ(::stat(QFile::encodeName(db).constData(), &file), 0);
        window->RestoreProgram = c.program;
        BackupDir = c.noArchiveFolder ? dir.filePath("gone") + '/' : backupDir;
        QSqlDatabase other;
        const QMetaObject::Connection checking =
            QObject::connect(window->mmRepairLog, &QPlainTextEdit::textChanged, [&] {
                if (c.attachAtCheck && !other.isValid() &&
                    log(window->mmRepairLog).endsWith(u("Проверяем целостность базы данных...")))
                    other = TempDatabase::openConnection(LocalServer::connectionString(db), LocalServer::password());
            });
        clock = clock.addSecs(5);
        window->btRepairClick();
        QObject::disconnect(checking);
        if (other.isValid()) {
            const QString name = other.connectionName();
            other.close();
            other = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
        BackupDir = backupDir;

        const QString text = log(window->mmRepairLog);
        qsizetype at = 0;
        for (const QString& line : c.said) {
            const qsizetype found = text.indexOf(line, at);
            EXPECT_GE(found, 0) << c.name << ": " << line.toStdString() << "\n" << text.toStdString();
            at = std::max(at, found);
        }
        for (const QString& line : c.notSaid)
            EXPECT_FALSE(text.contains(line)) << c.name << ": " << line.toStdString() << "\n" << text.toStdString();
        EXPECT_TRUE(text.endsWith(u("Подключение к базе данных... OK.\n---- Ремонт завершился неудачей ----")))
            << c.name << "\n" << text.toStdString();
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(db).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, file.st_ino) << c.name << ": the database was replaced";
        EXPECT_EQ(rows("EVENT_TARA"), before) << c.name;
        expectSettled(c.name);
    }
}

// A file the repair reads no longer as its backup found it is never replaced:
// the database opened and written meanwhile (an administrator's gfix -online)
// keeps what was written.
TEST_F(RepairTest, ADatabaseOpenedAndWrittenDuringTheRepairIsNotReplaced)
{
    // the moment the restored file is made, someone opens the database and writes
    bool opened = false;
    const QMetaObject::Connection restoring =
        QObject::connect(window->mmRepairLog, &QPlainTextEdit::textChanged, [&] {
            if (opened || !log(window->mmRepairLog).contains(u("Восстановление базы даннных...")))
                return;
            opened = true;
            EXPECT_TRUE(fbsvc::ServiceSucceeded(fbsvc::Online(serverLogin(), db)));
            addTara(clock);
        });
    const QStringList written = [&] {
        window->btRepairClick();
        return rows("EVENT_TARA");
    }();
    QObject::disconnect(restoring);
    ASSERT_TRUE(opened);
    const QString text = log(window->mmRepairLog);
    EXPECT_TRUE(text.contains(u("Ремонт прерван: восстановленная база данных не заменила текущую.\n"
                                "Во время ремонта базу данных %1 изменил не архиватор")
                                  .arg(db)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(u("Временный архив ремонта сохранён: "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(u("---- Ремонт завершился неудачей ----"))) << text.toStdString();
    EXPECT_EQ(written.size(), 2) << "the weighing written meanwhile stays";
    expectSettled("opened during the repair");
}

// The archiver's own connection after a restore or repair over its database,
// while a client connects every 50 ms: the server may answer "shutdown" for a
// moment right after the swap; the archiver tries again and goes on.
TEST_F(RepairTest, TheArchiverConnectsAgainUnderAClientConnectingEvery50ms)
{
    const QString archive = backup();
    std::vector<std::unique_ptr<Client>> clients;
    clients.push_back(std::make_unique<Client>(db, Client::Visits, 50, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clients.front()->connections() > 0; }, 60000));
    for (int i = 0; i < 2; ++i) {
        const std::string name = "round " + std::to_string(i + 1);
        window->mmRestoreLog->clear();
        restore(archive, db);
        const QString text = log(window->mmRestoreLog);
        EXPECT_TRUE(text.contains(u("Восстановление успешно завершилось в ")) ||
                    text.contains(u("Восстановление прервано из-за ошибки.")))
            << name << "\n" << text.toStdString();
        EXPECT_FALSE(text.contains(u("Неизвестная ошибка"))) << name << "\n" << text.toStdString();
        expectSettled(name + ", restore");
        clock = clock.addSecs(5);
        window->btRepairClick();
        expectSettled(name + ", repair");
        if (ended)
            break;
    }
    for (auto& c : clients)
        c->stop();
    for (const ui::MessageCall& call : boxes->calls())
        EXPECT_NE(call.icon, ui::Icon::Error) << call.text.toStdString();
}

// While the database does not open for a cause that may pass (here it is shut
// down by another program and comes back online), the archiver waits and
// tries again; while it stays closed after the bounded wait, the program goes
// on and its schedule attaches once it opens.
TEST_F(RepairTest, AfterARepairTheArchiverWaitsForTheDatabaseAndGoesOnWithoutIt)
{
    // another program closes the database fully: the repair leaves it so
    const auto closeByAnotherProgram = [&] {
        exec("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0");
        const fbsvc::ServiceOutput shut = fbsvc::Shutdown(serverLogin(), db, fbsvc::DatabaseMode::FullShutdown);
        ASSERT_TRUE(fbsvc::ServiceSucceeded(shut)) << fbsvc::ServiceReport(shut).join('\n').toStdString();
    };
    const std::function<bool()> pause = window->WaitBeforeReconnect;
    for (const bool comesBack : {true, false}) {
        const std::string name = comesBack ? "brought back online" : "left closed";
        closeByAnotherProgram();
        if (HasFatalFailure())
            return;
        int waits = 0;
        window->ReconnectWaitMs = comesBack ? 60000 : 1500;
        window->WaitBeforeReconnect = [&] {
            if (++waits == 1 && comesBack) {
                EXPECT_TRUE(fbsvc::ServiceSucceeded(fbsvc::Online(serverLogin(), db))) << name;
            }
            return pause();
        };
        boxes->clear();
        window->btRepairClick();
        const QString text = log(window->mmRepairLog);
        EXPECT_TRUE(text.contains(u("закрыта для подключений не архиватором"))) << name << "\n" << text.toStdString();
        EXPECT_GE(waits, 1) << name;
        if (comesBack) {
            EXPECT_TRUE(text.endsWith(u("Подключение к базе данных... OK.\n---- Ремонт завершился неудачей ----")))
                << name << "\n" << text.toStdString();
            EXPECT_EQ(boxes->calls().size(), 1u) << name << ": the question alone";
            EXPECT_EQ(ended, 0) << name;
            EXPECT_TRUE(DM->Connected()) << name;
        } else {
            // the program goes on; its schedule attaches once the database opens
            EXPECT_TRUE(text.contains(u("Подключение к базе данных... не удалось.\nБаза данных не открылась за 1 с: ")))
                << name << "\n" << text.toStdString();
            EXPECT_TRUE(text.endsWith(u("подключится к базе данных, когда она откроется (попытка раз в минуту).\n"
                                        "---- Ремонт завершился неудачей ----")))
                << name << "\n" << text.toStdString();
            EXPECT_EQ(boxes->calls().size(), 1u) << name << ": the question alone";
            EXPECT_EQ(ended, 0) << name;
            EXPECT_FALSE(DM->Connected()) << name;
            EXPECT_TRUE(window->PageControl->isEnabled()) << name;
            EXPECT_TRUE(fbsvc::ServiceSucceeded(fbsvc::Online(serverLogin(), db))) << name;
            clock = clock.addSecs(61);
            window->BackupTimerTimer();
            // the schedule's check runs while the window goes on
            EXPECT_TRUE(QTest::qWaitFor([&] { return DM->Connected(); }, 60000)) << name;
            EXPECT_TRUE(log(window->mmBackupLog).contains(u("Связь с базой данных восстановлена в ")))
                << name << "\n" << log(window->mmBackupLog).toStdString();
        }
    }
}

namespace {

// What a server in Super mode does to a database a moment after it closed
// it: the header page written again, the page's own write counter moved on
// and nothing else of it, the file's times with it.
void rewriteHeaderAsTheServerDoes(const QString& database)
{
    const int fd = ::open(QFile::encodeName(database).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << database.toStdString();
    unsigned char generation[4] = {};
    ASSERT_EQ(::pread(fd, generation, 4, 4), 4);
    quint32 value = quint32(generation[0]) | quint32(generation[1]) << 8 | quint32(generation[2]) << 16 |
                    quint32(generation[3]) << 24;
    ++value;
    for (int i = 0; i < 4; ++i)
        generation[i] = (value >> (8 * i)) & 0xFF;
    ASSERT_EQ(::pwrite(fd, generation, 4, 4), 4);
    ASSERT_EQ(::fsync(fd), 0);
    const struct timespec later[2] = {{::time(nullptr) + 2, 0}, {::time(nullptr) + 2, 0}};
    ASSERT_EQ(::futimens(fd, later), 0);
    ::close(fd);
}

} // namespace

// The header page written again by the server after the close, with no
// transaction since, at each moment the repair looks at the database: the
// repair goes through, since what tells that somebody used the database
// (its transactions, its mode, its size) is as it was.
TEST_F(RepairTest, AHeaderThatTheServerWritesAgainAfterTheCloseDoesNotStopTheRepair)
{
    for (const char* step : {"shutdown", "backup", "swapping"}) {
        addTara(clock);
        const QStringList before = rows("EVENT_TARA");
        bool written = false;
        StopHook = [&](const char* at) {
            if (written || std::string(at) != step)
                return;
            written = true;
            rewriteHeaderAsTheServerDoes(db);
        };
        clock = clock.addSecs(5);
        window->btRepairClick();
        StopHook = nullptr;
        EXPECT_TRUE(written) << step;
        const QString text = log(window->mmRepairLog);
        EXPECT_TRUE(text.endsWith(u("---- Ремонт удачно завершен ----"))) << step << "\n" << text.toStdString();
        EXPECT_EQ(rows("EVENT_TARA"), before) << step;
        expectSettled(step);
    }
}

// An administrator opens the database (gfix -online) and a weighing is
// committed in the moments the swap takes. Before the last look at the
// database the repair stops, and the database keeps the weighing; after it
// the rename goes on, and the old file, the only one that holds the
// weighing, is kept beside the new one and told of.
TEST_F(RepairTest, ACommitSlippedInBeforeTheRenameIsNeverRemoved)
{
    const struct {
        const char* step;
        bool replaced; // the new file took the database's place
    } cases[] = {{"swapping", false}, {"swap", true}};
    for (const auto& c : cases) {
        addTara(clock);
        const QStringList before = rows("EVENT_TARA");
        QStringList meanwhile;
        StopHook = [&](const char* at) {
            if (!meanwhile.isEmpty() || std::string(at) != c.step)
                return;
            EXPECT_TRUE(fbsvc::ServiceSucceeded(fbsvc::Online(serverLogin(), db))) << c.step;
            addTara(clock);
            meanwhile = rows("EVENT_TARA");
        };
        clock = clock.addSecs(5);
        window->btRepairClick();
        StopHook = nullptr;
        ASSERT_EQ(meanwhile.size(), before.size() + 1) << c.step;
        const QString text = log(window->mmRepairLog);
        EXPECT_TRUE(text.endsWith(u("---- Ремонт завершился неудачей ----"))) << c.step << "\n" << text.toStdString();
        if (!c.replaced) {
            EXPECT_TRUE(text.contains(u("Ремонт прерван: восстановленная база данных не заменила текущую.\n"
                                        "Во время ремонта базу данных %1 изменил не архиватор: она снова открыта для "
                                        "подключений не архиватором.")
                                          .arg(db)))
                << c.step << "\n" << text.toStdString();
            EXPECT_EQ(rows("EVENT_TARA"), meanwhile) << c.step;
            expectSettled(c.step);
            continue;
        }
        // the new database, as the repair's archive had it; the weighing in the old one, kept
        EXPECT_EQ(rows("EVENT_TARA"), before) << c.step;
        const QStringList kept = leftovers();
        ASSERT_EQ(kept.size(), 1) << c.step << ": " << kept.join(' ').toStdString();
        const QString old = dataFile(kept.first());
        EXPECT_TRUE(text.contains(u("Прежняя база данных осталась как %1 и после этого снова открыта для подключений "
                                    "не архиватором. Она не удалена: сравните их и оставьте нужную")
                                      .arg(old)))
            << c.step << "\n" << text.toStdString();
        EXPECT_EQ(rows("EVENT_TARA", old), meanwhile) << c.step;
        EXPECT_EQ(fbsvc::ModeOf(serverLogin(), db), fbsvc::DatabaseMode::Online) << c.step;
        EXPECT_TRUE(DM && DM->Connected()) << c.step;
        EXPECT_EQ(ended, 0) << c.step;
        ASSERT_TRUE(QFile::remove(old));
    }
}

// The children's engine crashes now and then in its own shutdown, its
// service thread still ending (Firebird 3.0.11, seen about once in 200
// backups under load): a crash after the child has told what its service
// did leaves that standing, and a restore that crashes is tried once more
// (a damaged archive crashes it again). The repair goes through.
TEST_F(RepairTest, AChildsCrashInTheEnginesShutdownIsNoFailure)
{
    const QString stowbase = window->RestoreProgram;
    const struct {
        const char* name;
        const char* argument;
        const char* script; // run instead of the child; "$P" is the program
    } cases[] = {
        // the child's parent is this script: it does not look for the archiver's
        {"the backup's child crashes after its verdict", "--backup-closed-database",
         "WB_RESTORE_PARENT= \"$P\" \"$@\"; kill -SEGV $$"},
        {"the check's child crashes after its verdict", "--validate-database",
         "WB_RESTORE_PARENT= \"$P\" \"$@\"; kill -SEGV $$"},
        {"the restore's child crashes once", "--restore-archive",
         "if [ ! -e \"$0.crashed\" ]; then : > \"$0.crashed\"; kill -SEGV $$; fi; exec \"$P\" \"$@\""},
    };
    int programs = 0;
    for (const auto& c : cases) {
        QFile f(dir.filePath(QStringLiteral("crashing-%1").arg(++programs)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("#!/bin/sh\nP='%1'\nif [ \"$1\" = %2 ]; then %3; fi\nexec \"$P\" \"$@\"\n")
                    .arg(stowbase, QString::fromLatin1(c.argument), QString::fromLatin1(c.script))
                    .toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        window->RestoreProgram = f.fileName();
        addTara(clock);
        const QStringList before = rows("EVENT_TARA");
        clock = clock.addSecs(5);
        window->btRepairClick();
        const QString text = log(window->mmRepairLog);
        EXPECT_TRUE(text.endsWith(u("---- Ремонт удачно завершен ----"))) << c.name << "\n" << text.toStdString();
        EXPECT_EQ(rows("EVENT_TARA"), before) << c.name;
        expectSettled(c.name);
    }
    window->RestoreProgram = stowbase;
}
