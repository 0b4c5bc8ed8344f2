// The server stopped while a repair's child works (the repair's own server
// of the test, stopped and started again as an outage or a restart of the
// server does): the repair stops, says that the server does not answer (not
// that the database is damaged), and the database it closed stays closed
// only until the server answers again; the archiver, still running, then
// opens it and attaches, without being started again.
#include "ArchiverFixture.h"

#include "archiver/DMU.h"
#include "platform/fbservices/Services.h"
#include "support/PrivateServer.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>

class OutageTest : public ArchiverFixture {
protected:
    void SetUp() override
    {
        server = std::make_unique<PrivateServer>(serverDir.path());
        QString error;
        ASSERT_TRUE(server->start(&error)) << error.toStdString();
        // the fixture's database, the archiver and the test's own
        // connections: all through this server
        server->serveThisProcess();
        SetUpConnected();
        if (IsSkipped() || HasFatalFailure())
            return;
        addTara(clock.addDays(-1));
        NextArchive = clock.addDays(30);
        window->RecoveryRetryMs = 1000;
    }
    void TearDown() override
    {
        ArchiverFixture::TearDown();
        server.reset();
    }

    QTemporaryDir serverDir;
    std::unique_ptr<PrivateServer> server;
};

TEST_F(OutageTest, AServerStoppedDuringARepairLeavesTheDatabaseOpenOnceItAnswersAgain)
{
    const struct {
        const char* name;
        const char* step;     // the log line after which the server stops
        bool backWhileWaiting; // started again while the repair still waits to connect
    } cases[] = {
        {"while the child backs up", "Архивация базы данных...", false},
        {"while the child restores", "Восстановление базы даннных...", true},
        {"while the child restores, back after the wait", "Восстановление базы даннных...", false},
        {"while the child validates", "Проверяем целостность базы данных...", false},
    };
    const std::function<bool()> pause = window->WaitBeforeReconnect;
    for (const auto& c : cases) {
        addTara(clock);
        const QStringList before = rows("EVENT_TARA");
        bool stopped = false;
        const QMetaObject::Connection stopping =
            QObject::connect(window->mmRepairLog, &QPlainTextEdit::textChanged, [&] {
                if (stopped || !log(window->mmRepairLog).endsWith(u(c.step)))
                    return;
                stopped = true;
                QString error;
                EXPECT_TRUE(server->stop(&error)) << c.name << ": " << error.toStdString();
            });
        QElapsedTimer back;
        int waits = 0;
        window->ReconnectWaitMs = c.backWhileWaiting ? 60000 : 3000;
        window->WaitBeforeReconnect = [&] {
            if (++waits == 3 && c.backWhileWaiting) {
                QString error;
                EXPECT_TRUE(server->start(&error)) << c.name << ": " << error.toStdString();
                back.start();
            }
            return pause();
        };
        clock = clock.addSecs(5);
        window->btRepairClick();
        QObject::disconnect(stopping);
        window->WaitBeforeReconnect = pause;
        ASSERT_TRUE(stopped) << c.name << "\n" << log(window->mmRepairLog).toStdString();
        EXPECT_EQ(ended, 0) << c.name;
        if (!c.backWhileWaiting) {
            // the repair is over, the archiver goes on without its database
            EXPECT_FALSE(DM->QZWDataBase.isOpen()) << c.name;
            QString error;
            ASSERT_TRUE(server->start(&error)) << c.name << ": " << error.toStdString();
            back.start();
        }
        // opened and attached by the running archiver, well within a minute
        ASSERT_TRUE(QTest::qWaitFor([&] { return DM->QZWDataBase.isOpen(); }, 60000))
            << c.name << "\n" << log(window->mmRepairLog).toStdString();
        EXPECT_LT(back.elapsed(), 60000) << c.name;

        const QString text = log(window->mmRepairLog);
        EXPECT_FALSE(text.contains(u("Целостность базы данных нарушена"))) << c.name << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(u("Сервер базы данных не отвечает"))) << c.name << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(u("закрыта прерванным ремонтом, а сервер базы данных не отвечает")))
            << c.name << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(u("снова открыта для подключений"))) << c.name << "\n" << text.toStdString();
        EXPECT_EQ(fbsvc::ModeOf(serverLogin(), db), fbsvc::DatabaseMode::Online) << c.name;
        EXPECT_EQ(rows("EVENT_TARA"), before) << c.name;
        EXPECT_TRUE(leftovers().isEmpty()) << c.name << ": " << leftovers().join(' ').toStdString();
        EXPECT_EQ(ended, 0) << c.name;
        EXPECT_TRUE(window->PageControl->isEnabled()) << c.name;
    }
}
