// A server that hangs (its process stopped: it takes connections and
// answers nothing) while the archiver is attached, or while it attaches
// again after the connection was lost: the window goes on, never waiting on
// the server with the user's input held; the hang is told once, with what
// mends it; once the server goes on, the archiver is attached again by
// itself. A stop signal ends the program within seconds while the hung
// server still holds its call.
#include "ArchiverFixture.h"

#include "archiver/DMU.h"
#include "common/CryptKeys.h"
#include "common/CryptLib.h"
#include "platform/ini/IniFile.h"
#include "support/LockOwner.h"
#include "support/PrivateServer.h"
#include "support/ProgramRun.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr int kAnswerMs = 3000;

// Lets a stopped server go on after a while, whatever the test does
// meanwhile: code that waits on it without a bound comes back then, and the
// test fails instead of hanging.
class Watchdog {
public:
    Watchdog(PrivateServer& server, int ms)
        : thread_([this, &server, ms] {
              std::unique_lock lock(mutex_);
              if (!woken_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_; })) {
                  fired_ = true;
                  server.resume();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        woken_.notify_all();
        thread_.join();
    }
    bool fired() const { return fired_; }

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// How much of a while the window's thread spent inside a wait that holds
// the user's input back (a nested event loop): sampled by a timer, which
// runs in such loops too.
class HeldInput {
public:
    HeldInput()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            ++samples_;
            if (QThread::currentThread()->loopLevel() > 0)
                ++held_;
        });
        timer_.start(20);
    }
    int samples() const { return samples_; }
    int held() const { return held_; }

private:
    QTimer timer_;
    int samples_ = 0;
    int held_ = 0;
};

} // namespace

class HangTest : public ArchiverFixture {
protected:
    void SetUp() override
    {
        usePrivateServer();
        if (HasFatalFailure())
            return;
        SetUpConnected();
        if (IsSkipped() || HasFatalFailure())
            return;
        NextArchive = clock.addDays(30);
        window->ServerAnswerMs = kAnswerMs;
        window->RecoveryRetryMs = 500;
    }
    int told(const QString& text) const { return log(window->mmBackupLog).count(text); }
    QString hang() const { return u("Сервер базы данных не ответил за %1 с").arg(kAnswerMs / 1000); }

};

TEST_F(HangTest, WhileTheServerHangsTheWindowGoesOnAndTheArchiverAttachesOnceItAnswers)
{
    const struct {
        const char* name;
        bool lostFirst; // the connection lost (the server restarted), then the new server hangs
    } cases[] = {{"attached", false}, {"attaching again", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window->mmBackupLog->clear();
        if (c.lostFirst) {
            ASSERT_TRUE(server->stop());
            // the minutes pass as the schedule looks
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    clock = clock.addSecs(5);
                    return told(u("Потеря связи с базой данных")) > 0;
                },
                60000))
                << log(window->mmBackupLog).toStdString();
            QString error;
            ASSERT_TRUE(server->start(&error)) << error.toStdString();
        }
        ASSERT_TRUE(server->pause());
        {
            Watchdog watchdog(*server, 60000);
            // the schedule's check, as its timer makes it
            clock = clock.addSecs(61);
            window->BackupTimerTimer();
            ASSERT_TRUE(QTest::qWaitFor([&] { return told(hang()) > 0; }, 30000))
                << log(window->mmBackupLog).toStdString();
            // the schedule goes on asking while the server hangs; the
            // window never waits on it with the user's input held
            HeldInput held;
            QTest::qWait(3 * kAnswerMs);
            EXPECT_GT(held.samples(), 0);
            EXPECT_EQ(held.held(), 0) << "of " << held.samples() << " samples";
            EXPECT_FALSE(watchdog.fired()) << "the window waited until the server was let go";
        }
        EXPECT_EQ(told(hang()), 1) << "told once\n" << log(window->mmBackupLog).toStdString();
        EXPECT_TRUE(log(window->mmBackupLog).contains(u("Перезапустите сервер Firebird")));
        EXPECT_FALSE(DM->Connected());

        ASSERT_TRUE(server->resume());
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return DM->Connected() && told(u("Связь с базой данных восстановлена")) > 0;
            },
            60000))
            << log(window->mmBackupLog).toStdString();
        EXPECT_TRUE(log(window->mmBackupLog).contains(u("Сервер базы данных снова отвечает")));
        EXPECT_EQ(ended, 0);
    }
}

// The real program, its scheduled backup waiting on a server that hangs:
// a stop signal ends it within seconds, in order (status 0, its single-copy
// lock let go, nothing of it left running).
TEST_F(HangTest, AStopSignalEndsTheProgramWhileTheHungServerHoldsItsBackup)
{
    const QTime soon = QTime::currentTime().addSecs(30);
    if (soon < QTime(0, 0, 40)) {
        std::cout << "[ NOTE ] the backup would fall on tomorrow; skipped\n";
        return;
    }
    window.reset();
    ProgramRun run("Stowbase", dir.path());
    {
        TCryptLib lib;
        SetCryptKeys(lib, TCryptKeySet::Archiver);
        TCryptLib* saved = CryptLib;
        CryptLib = &lib;
        QFile::remove(run.settingsFile());
        IniFile ini(run.settingsFile());
        ini.writeInteger("DB", "Port", server->port());
        ini.writeString("DB", "DBFile", db);
        ini.writeString("DB", "Password", EncryptPassword(server->password()));
        ini.writeString("Setting", "TimeArchive", soon.toString("HH:mm:ss"));
        CryptLib = saved;
    }
    run.setTrace("1");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return scalar("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = ?", {run.pid()}).toInt() > 0; },
        60000))
        << run.told().join('\n').toStdString() << run.otherOutput().toStdString();
    if (QTime::currentTime() > soon.addSecs(-3)) {
        std::cout << "[ NOTE ] the program attached too late for its backup on this machine; skipped\n";
        return;
    }
    ASSERT_TRUE(server->pause());
    Watchdog watchdog(*server, 150000);
    // the backup has begun and waits on the server
    ASSERT_TRUE(run.waitFor("ui wait\tserver-work", 90000))
        << run.told().join('\n').toStdString() << run.otherOutput().toStdString();
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ASSERT_TRUE(run.stop(SIGTERM, 60000)) << "still running after the signal";
    EXPECT_LT(sinceSignal.elapsed(), 10000);
    EXPECT_FALSE(watchdog.fired()) << "it ended only once the server was let go";
    EXPECT_TRUE(run.endedNormally());
    EXPECT_EQ(run.exitCode(), 0) << run.otherOutput().toStdString();
    EXPECT_TRUE(ProcessesOf(run.exe()).isEmpty());
    EXPECT_FALSE(QFile::exists(LockPathIn(run.runtime(), u("Архиватор комплекса Korvanto 5.0"))));
}
