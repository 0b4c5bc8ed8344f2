// Whether the server answers an attachment at all, asked by a child of the
// archiver within a bound: the project's server answering, refusing (a
// wrong password, a database shut down), a port nobody listens on, and a
// socket that takes the connection and never says a word, as a hung server
// does. The archiver's process goes on in every case.
#include "archiver/ServerProbe.h"
#include "platform/fbservices/Services.h"
#include "support/LoopbackServer.h"
#include "support/TempDatabase.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

} // namespace

TEST(ServerProbeTest, TellsAnAnswerARefusalAServerThatIsNotThereAndSilence)
{
    REQUIRE_LOCAL_SERVER();
    QTemporaryDir dir;
    const QString db = LocalServer::createDatabase(dir.path());
    ASSERT_FALSE(db.isEmpty());
    const QString closed = dir.filePath("closed.fdb");
    ASSERT_TRUE(QFile::copy(db, closed));
    const fbsvc::ServiceLogin server{QStringLiteral("localhost/%1").arg(LocalServer::port()), QStringLiteral("SYSDBA"),
                                     LocalServer::password()};
    {
        const fbsvc::ServiceOutput shut = fbsvc::Shutdown(server, closed, fbsvc::DatabaseMode::FullShutdown);
        ASSERT_TRUE(fbsvc::ServiceSucceeded(shut)) << fbsvc::ServiceReport(shut).join('\n').toStdString();
    }
    SilentServer silent;
    ASSERT_TRUE(silent.listening());
    fbsvc::ServiceLogin wrongPassword = server;
    wrongPassword.password = server.password + QStringLiteral("x");
    const fbsvc::ServiceLogin nobody{QStringLiteral("127.0.0.1/%1").arg(ClosedLoopbackPort()), QStringLiteral("SYSDBA"),
                                     LocalServer::password()};
    const fbsvc::ServiceLogin hung{QStringLiteral("127.0.0.1/%1").arg(silent.port()), QStringLiteral("SYSDBA"),
                                   LocalServer::password()};

    const struct {
        const char* name;
        fbsvc::ServiceLogin login;
        QString database;
        int boundMs;
        ServerAnswer expected;
        QStringList said; // in why
    } cases[] = {
        // a bound no answering server comes near, on a busy machine too
        {"the project's server", server, db, 120000, ServerAnswer::Answered, {}},
        {"a wrong password", wrongPassword, db, 120000, ServerAnswer::Refused,
         {u("не принял имя пользователя SYSDBA и пароль")}},
        {"a database shut down", server, closed, 120000, ServerAnswer::Refused,
         {u("выключена (shutdown)"), u("shutdown")}},
        {"a port nobody listens on", nobody, db, 120000, ServerAnswer::NoServer,
         {u("Нет связи с сервером базы данных")}},
        {"a socket that never answers", hung, db, 1500, ServerAnswer::Silent,
         {u("Сервер базы данных не ответил за 2 с на подключение к базе данных %1").arg(db),
          u("Перезапустите сервер Firebird")}},
    };
    for (const auto& c : cases) {
        QString why;
        const ServerAnswer got = ServerAnswers(WB_BINARY_DIR "/bin/Stowbase", c.login, c.database, c.boundMs, &why);
        EXPECT_EQ(int(got), int(c.expected)) << c.name << ": " << why.toStdString();
        EXPECT_EQ(why.isEmpty(), c.said.isEmpty()) << c.name << ": " << why.toStdString();
        for (const QString& text : c.said)
            EXPECT_TRUE(why.contains(text)) << c.name << ": " << why.toStdString();
    }
    EXPECT_GE(silent.connections(), 1) << "the silent socket was never reached";
}

// A program that cannot run as the child is told as such, never as a
// server that does not answer.
TEST(ServerProbeTest, AChildThatCannotRunIsNotTakenForASilentServer)
{
    QTemporaryDir dir;
    const fbsvc::ServiceLogin login{QStringLiteral("127.0.0.1/%1").arg(ClosedLoopbackPort()), QStringLiteral("SYSDBA"),
                                    QStringLiteral("x")};
    QString why;
    EXPECT_EQ(int(ServerAnswers(dir.filePath("no-such-program"), login, dir.filePath("x.fdb"), 1000, &why)),
              int(ServerAnswer::NotAsked));
    EXPECT_TRUE(why.contains(u("Не удалось проверить, отвечает ли сервер базы данных"))) << why.toStdString();
}
