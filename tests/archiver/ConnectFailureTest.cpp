// Why a connection failed, as every program tells it: a Russian sentence
// naming the cause opens the message and the server's own words follow.
// Each cause is produced for real: the project's server over TCP, a closed
// loopback port, a name under the reserved ".invalid" domain. It lives in
// this suite because shutting a database down is a service call, and the
// service calls of the tests take turns.
#include "common/ConnectFailure.h"
#include "common/DBConnection.h"
#include "platform/fbservices/Services.h"
#include "support/LoopbackServer.h"
#include "support/RefusedFile.h"
#include "support/TempDatabase.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }
} // namespace

TEST(ConnectFailureTest, EachCauseOpensWithItsRussianSentenceThenTheServersWords)
{
    REQUIRE_LOCAL_SERVER();
    QTemporaryDir dir;
    // The other databases are copies of this freshly created one, so each case differs from a
    // working database only in the one thing it breaks.
    const QString good = LocalServer::createDatabase(dir.path());
    ASSERT_FALSE(good.isEmpty());
    const QString shut = dir.filePath("shut.fdb");
    const QString locked = dir.filePath("locked.fdb");
    // A plain text file under a database's name gives the "not a database" case.
    const QString text = dir.filePath("notes.fdb");
    ASSERT_TRUE(QFile::copy(good, shut));
    ASSERT_TRUE(QFile::copy(good, locked));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a database\n");
    }
    // The result decides two things later: whether the FileRefused case runs and whether access is
    // given back at the end.
    const bool refused = RefuseToServer(locked);
    const fbsvc::ServiceLogin login{QStringLiteral("localhost/%1").arg(LocalServer::port()), "SYSDBA",
                                    LocalServer::password()};
    // The shutdown goes through the service manager on the copy only; if it failed, the "shut
    // down" case would test nothing, so the test stops here.
    const fbsvc::ServiceOutput down = fbsvc::Shutdown(login, shut);
    ASSERT_FALSE(down.errorStatus()) << down.errorText.toStdString();

    const int port = LocalServer::port();
    // This port goes into a "LOCALHOST/port:path" string, so the attach reaches a host with no
    // server listening on it.
    const int closed = ClosedLoopbackPort();
    const QString pw = LocalServer::password();
    // Each case pairs a connection string and password with the fault TryAttach must report and
    // the two paragraphs OpenConnection must write.
    const struct {
        const char* cause;
        QString database;
        QString password;
        TConnectFault fault;
        QString sentence;       // the message's first paragraph, exactly
        const char* serverSaid; // a pattern of the server's words after it
    } cases[] = {
        {"wrong password", LocalServer::connectionString(good), "wrong", TConnectFault::Login,
         u("Сервер базы данных не принял имя пользователя SYSDBA и пароль: пароль неверен или такого пользователя на "
           "сервере нет. Проверьте пароль пользователя SYSDBA."),
         "user name and password are not defined"},
        {"no server on the port", QStringLiteral("LOCALHOST/%1:%2").arg(closed).arg(good), pw, TConnectFault::NoServer,
         u("Нет связи с сервером базы данных на компьютере \"LOCALHOST\" (порт %1): сервер Firebird там не запущен, "
           "порт закрыт или компьютер недоступен по сети.")
             .arg(closed),
         "Unable to complete network request to host \"LOCALHOST\""},
        {"unknown host", QStringLiteral("no-such-host.invalid/%1:%2").arg(port).arg(good), pw,
         TConnectFault::UnknownHost,
         u("Компьютер \"no-such-host.invalid\" не найден: такое имя в сети неизвестно. Проверьте имя компьютера с "
           "сервером базы данных."),
         "no-such-host\\.invalid"},
        {"no such file", LocalServer::connectionString(dir.filePath("absent.fdb")), pw, TConnectFault::NoFile,
         u("Файла базы данных \"%1\" нет на компьютере сервера. Проверьте путь к файлу: он указывается так, как его "
           "видит компьютер сервера.")
             .arg(dir.filePath("absent.fdb")),
         "No such file or directory"},
        {"a file the server may not open", LocalServer::connectionString(locked), pw, TConnectFault::FileRefused,
         u("Сервер базы данных не может открыть файл \"%1\" для чтения и записи: у сервера нет прав на этот файл или "
           "его папку, или его настройки запрещают этот путь.")
             .arg(locked),
         "(Permission denied|no permission for read-write access)"},
        {"not a database", LocalServer::connectionString(text), pw, TConnectFault::NotADatabase,
         u("Файл \"%1\" не является базой данных Firebird или повреждён.").arg(text), "I/O error"},
        {"shut down", LocalServer::connectionString(shut), pw, TConnectFault::ShutDown,
         u("База данных \"%1\" выключена (shutdown): подключаться к ней нельзя, пока её не вернут в работу.").arg(shut),
         "shutdown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        // Without a refused file there is nothing to tell apart from a readable one, so this case
        // is skipped rather than failed.
        if (c.fault == TConnectFault::FileRefused && !refused) {
            std::cout << "[ NOTE ] this file system cannot keep the server out of a file; case skipped\n";
            continue;
        }
        // The fault is checked on its own first, apart from the message text built from it below.
        EXPECT_EQ(TryAttach(c.database, "SYSDBA", c.password, "UTF8").fault, c.fault);

        // A fresh name per case means no case reuses another's registered connection, and each one
        // can be removed afterwards.
        const QString name = QUuid::createUuid().toString();
        {
            // The inner scope ends this handle before removeDatabase below, because Qt warns when
            // a connection is removed while a QSqlDatabase still refers to it.
            QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", name);
            ApplyConnectionParams(db, {c.database, c.password});
            // LastDBError is cleared first, so the equality below shows OpenConnection itself
            // stored the message.
            LastDBError.clear();
            QString message;
            EXPECT_FALSE(OpenConnection(db, &message));
            EXPECT_FALSE(db.isOpen());
            EXPECT_EQ(LastDBError, message);
            // The message must be exactly two paragraphs split by one blank line: the Russian
            // sentence, then the server's words; a third paragraph would fail the case.
            const QStringList parts = message.split(QStringLiteral("\n\n"));
            ASSERT_EQ(parts.size(), 2) << message.toStdString();
            EXPECT_EQ(parts[0], c.sentence);
            // serverSaid is read as a regular expression: the unknown-host pattern escapes its
            // dot, and the refused-file pattern accepts either of two server wordings.
            EXPECT_TRUE(parts[1].contains(QRegularExpression(QString::fromLatin1(c.serverSaid))))
                << parts[1].toStdString();
            // the grids' reading threads tell a failed open the same way
            EXPECT_EQ(ExplainConnectFailure(db), message);
        }
        // Removing the name after each case keeps Qt's list of registered connections from growing
        // across the loop.
        QSqlDatabase::removeDatabase(name);
    }

    if (refused)
        AdmitServer(locked); // else the folder cannot go
    // Puts the shut-down copy back online before the temporary folder is removed.
    fbsvc::Online(login, shut);
}
