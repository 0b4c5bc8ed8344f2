// The server stopped while a repair's child works (the repair's own server
// of the test, stopped and started again as an outage or a restart of the
// server does): the repair stops, says that the server does not answer (not
// that the database is damaged), and the database it closed stays closed
// only until the server answers again; the archiver, still running, then
// opens it and attaches, without being started again.
#include "ArchiverFixture.h"

#include "archiver/DMU.h"
#include "archiver/StopPoint.h"
#include "platform/fbservices/Services.h"
#include "support/PrivateServer.h"

#include <QPlainTextEdit>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A port that takes connections (the kernel's backlog) and never says a word.
class SilentPort {
public:
    ~SilentPort() { close(); }
    bool listen(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(quint16(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 64) == 0;
    }
    bool listening() const { return fd_ >= 0; }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

} // namespace

class OutageTest : public ArchiverFixture {
protected:
    void SetUp() override
    {
        usePrivateServer();
        if (HasFatalFailure())
            return;
        SetUpConnected();
        if (IsSkipped() || HasFatalFailure())
            return;
        addTara(clock.addDays(-1));
        NextArchive = clock.addDays(30);
        window->RecoveryRetryMs = 1000;
    }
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
        int waits = 0;
        window->ReconnectWaitMs = c.backWhileWaiting ? 60000 : 3000;
        window->WaitBeforeReconnect = [&] {
            if (++waits == 3 && c.backWhileWaiting) {
                QString error;
                EXPECT_TRUE(server->start(&error)) << c.name << ": " << error.toStdString();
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
            EXPECT_FALSE(DM->Connected()) << c.name;
            QString error;
            ASSERT_TRUE(server->start(&error)) << c.name << ": " << error.toStdString();
        }
        // opened and attached by the running archiver, well within a minute
        ASSERT_TRUE(QTest::qWaitFor([&] { return DM->Connected(); }, 60000))
            << c.name << "\n" << log(window->mmRepairLog).toStdString();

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

// The server stops answering right after the new file took the database's
// name (as Debian's 3.0.11 in Super mode has hung, every attachment
// waiting): here its port takes connections and says nothing. The archiver
// asks within a bound, in a child, and never attaches itself: it says that
// the server hangs and to restart it, goes on, and finishes the swap and
// attaches once the server answers again.
TEST_F(OutageTest, AServerThatHangsRightAfterTheSwapIsToldAndTheArchiverGoesOn)
{
    addTara(clock);
    const QStringList before = rows("EVENT_TARA");
    window->ServerAnswerMs = 2000;
    window->ReconnectWaitMs = 3000;
    SilentPort silent;
    StopHook = [&](const char* at) {
        if (std::string(at) != "cleanup" || silent.listening())
            return;
        QString error;
        EXPECT_TRUE(server->stop(&error)) << error.toStdString();
        EXPECT_TRUE(silent.listen(server->port())) << std::strerror(errno);
    };
    clock = clock.addSecs(5);
    window->btRepairClick();
    StopHook = nullptr;
    ASSERT_TRUE(silent.listening());
    const QString text = log(window->mmRepairLog);
    EXPECT_TRUE(text.contains(u("Ремонт не закончен: восстановленная база данных уже заменила текущую, но замена не "
                                "завершена.")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(u("но сервер базы данных перестал отвечать"))) << text.toStdString();
    EXPECT_TRUE(text.contains(u("Сервер базы данных не ответил за 2 с на подключение к базе данных %1").arg(db)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(u("Перезапустите сервер Firebird"))) << text.toStdString();
    // the file at the database's name is the new database, open: not "closed"
    EXPECT_FALSE(text.contains(u("закрыта прерванным ремонтом"))) << text.toStdString();
    EXPECT_FALSE(DM->Connected());
    EXPECT_EQ(ended, 0);
    EXPECT_TRUE(window->PageControl->isEnabled());

    // the server restarted: the swap is finished, and the archiver attaches
    silent.close();
    QString error;
    ASSERT_TRUE(server->start(&error)) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return DM->Connected(); }, 60000))
        << log(window->mmRepairLog).toStdString() << "\n" << log(window->mmBackupLog).toStdString();
    EXPECT_TRUE(log(window->mmRepairLog).contains(u("после замены файла: прежний файл удалён.")))
        << log(window->mmRepairLog).toStdString();
    EXPECT_EQ(fbsvc::ModeOf(serverLogin(), db), fbsvc::DatabaseMode::Online);
    EXPECT_EQ(rows("EVENT_TARA"), before);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    EXPECT_EQ(ended, 0);
}
