#include "common/CryptKeys.h"
#include "common/ConnectFailure.h"
#include "common/CryptLib.h"
#include "common/DBConnection.h"
#include "common/PathFormU.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/MessageBox.h"
#include "support/LoopbackServer.h"
#include "support/MessageRecorder.h"
#include "support/TempDatabase.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUuid>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>

namespace {

// A program settings file in a temporary folder, and the program's cipher.
class ConnectionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCryptKeys(lib_, TCryptKeySet::Common);
        CryptLib = &lib_;
        setProgramIniPath(dir_.filePath("Arm.ini"));
    }
    void TearDown() override
    {
        setProgramIniPath(QString());
        CryptLib = nullptr;
    }
    IniFile ini() { return IniFile(dir_.filePath("Arm.ini")); }
    void writeDB(int protocol, const QString& server, int port, const QString& file, const QString& password)
    {
        IniFile i = ini();
        i.writeInteger("DB", "Protocol", protocol);
        i.writeString("DB", "ServerName", server);
        i.writeInteger("DB", "Port", port);
        i.writeString("DB", "DBFile", file);
        i.writeString("DB", "Password", EncryptPassword(password));
    }

    QTemporaryDir dir_;
    TCryptLib lib_;
};

QString u(const char* s) { return QString::fromUtf8(s); }

} // namespace

TEST(ConnectionString, EachProtocol)
{
    const QString f = "D:\\DB\\X.FDB";
    struct Case {
        int protocol;
        const char* expected;
    } cases[] = {
        {1, "SRV/3051:D:\\DB\\X.FDB"},
        {2, "\\\\SRV@3051\\D:\\DB\\X.FDB"},
        {3, "SRV@D:\\DB\\X.FDB"},
        {0, "LOCALHOST/3051:D:\\DB\\X.FDB"},
        {7, "LOCALHOST/3051:D:\\DB\\X.FDB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectionString(c.protocol, "SRV", 3051, f), QString(c.expected)) << c.protocol;
}

TEST_F(ConnectionFixture, ReadsSettingsWithDefaults)
{
    ConnectionParams p = ReadConnectionParams();
    EXPECT_TRUE(p.connectionString.isEmpty());
    EXPECT_TRUE(p.password.isEmpty());

    IniFile i = ini();
    i.writeString("DB", "DBFile", "/data/base.fdb");
    i.writeString("DB", "Password", EncryptPassword(u("секрет")));
    p = ReadConnectionParams();
    EXPECT_EQ(p.connectionString, "LOCALHOST/3050:/data/base.fdb");
    EXPECT_EQ(p.password, u("секрет"));

    i.writeString("DB", "Password", "ZZ-damaged");
    EXPECT_TRUE(ReadConnectionParams().password.isEmpty());
}

TEST_F(ConnectionFixture, WorkstationNameFromSettingsOrComputer)
{
    EXPECT_EQ(ReadWorkstationName(), ComputerName());
    EXPECT_FALSE(ComputerName().contains('.'));
    EXPECT_EQ(ComputerName(), ComputerName().toUpper());
    ini().writeString("Computer", "Name", "Post-2");
    EXPECT_EQ(ReadWorkstationName(), "Post-2"); // upper-cased by the caller
}

TEST_F(ConnectionFixture, ForgettingTheFileKeepsTheRest)
{
    writeDB(1, "SRV", 3051, "/x.fdb", "pw");
    ini().writeString("MF", "Left", "10");
    ForgetDatabaseFile();
    EXPECT_EQ(ini().readString("DB", "DBFile", "missing"), "");
    EXPECT_EQ(ini().readString("DB", "ServerName"), "SRV");
    EXPECT_EQ(DecryptPassword(ini().readString("DB", "Password")), "pw");
    EXPECT_EQ(ini().readString("MF", "Left"), "10");
    EXPECT_TRUE(ReadConnectionParams().connectionString.isEmpty());
}

TEST_F(ConnectionFixture, EmptyFileGoesStraightToTheDialog)
{
    writeDB(0, "", 3050, "", "pw");
    MessageRecorder boxes;
    DialogDriver dialogs;
    dialogs.then([](QDialog& d) {
        EXPECT_NE(qobject_cast<TPathForm*>(&d), nullptr);
        return int(QDialog::Rejected);
    });
    QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", QUuid::createUuid().toString());
    EXPECT_FALSE(ConnectDatabase(db, nullptr, {}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(dialogs.shown(), 1);
}

TEST_F(ConnectionFixture, ServerRefusalShowsItsTextThenTheDialogUntilItConnects)
{
    REQUIRE_LOCAL_SERVER();
    QTemporaryDir serverDir;
    const QString file = LocalServer::createDatabase(serverDir.path());
    ASSERT_FALSE(file.isEmpty());
    writeDB(0, "", LocalServer::port(), file, "wrong-password");

    MessageRecorder boxes;
    DialogDriver dialogs;
    // the dialog shows what the file holds; the user types the right password
    dialogs.then([&](QDialog& d) {
        auto& form = static_cast<TPathForm&>(d);
        EXPECT_EQ(form.edDBFile->text(), file);
        EXPECT_EQ(form.edPassword->text(), "wrong-password");
        form.edPassword->setText(LocalServer::password());
        form.btOk->click();
        return form.result();
    });
    QString status;
    QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", QUuid::createUuid().toString());
    EXPECT_TRUE(ConnectDatabase(db, nullptr, [&](const QString& s) { status = s; }));
    EXPECT_TRUE(db.isOpen());
    ASSERT_EQ(boxes.calls().size(), 1u);
    EXPECT_EQ(boxes.last().caption, u("Ошибка подключения"));
    EXPECT_EQ(boxes.last().icon, ui::Icon::Error);
    // the cause in Russian first, the server's own words after it
    EXPECT_TRUE(boxes.last().text.startsWith(u("Сервер базы данных не принял имя пользователя SYSDBA и пароль")))
        << boxes.last().text.toStdString();
    EXPECT_TRUE(boxes.last().text.contains("\n\nYour user name and password are not defined")) << boxes.last().text.toStdString();
    EXPECT_EQ(LastDBError, boxes.last().text);
    EXPECT_EQ(status, LocalServer::connectionString(file));
    db.close();
}

TEST_F(ConnectionFixture, LeavingTheDialogAfterARefusalEndsTheLoop)
{
    REQUIRE_LOCAL_SERVER();
    writeDB(0, "", LocalServer::port(), "/nonexistent/folder/none.fdb", LocalServer::password());
    MessageRecorder boxes;
    DialogDriver dialogs;
    dialogs.then([](QDialog&) { return int(QDialog::Rejected); });
    QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", QUuid::createUuid().toString());
    EXPECT_FALSE(ConnectDatabase(db, nullptr, {}));
    ASSERT_EQ(boxes.calls().size(), 1u);
    EXPECT_FALSE(boxes.last().text.isEmpty());
}

TEST_F(ConnectionFixture, DialogFillsFromSettingsAndAppliesTheProtocolRule)
{
    writeDB(1, "SRV", 3051, "/base.fdb", "pw");
    TPathForm form;
    form.show();
    EXPECT_EQ(form.cbProtocol->currentIndex(), 1);
    EXPECT_EQ(form.edServerName->text(), "SRV");
    EXPECT_EQ(form.sePort->value(), 3051);
    EXPECT_EQ(form.edPassword->text(), "pw");
    EXPECT_TRUE(form.edServerName->isEnabled());
    EXPECT_FALSE(form.miFindDBFile->isEnabled());

    form.cbProtocol->setCurrentIndex(0);
    EXPECT_FALSE(form.edServerName->isEnabled());
    EXPECT_FALSE(form.lbServerName->isEnabled());
    EXPECT_TRUE(form.edServerName->text().isEmpty());
    EXPECT_TRUE(form.miFindDBFile->isEnabled());
    EXPECT_TRUE(form.sePort->isEnabled());

    form.miDefaultPath->trigger();
    EXPECT_EQ(form.edDBFile->text(), "C:\\Korvanto5\\Base\\Korvanto5.fdb");
}

TEST_F(ConnectionFixture, DialogChecksInOrderAndFocusesTheField)
{
    TPathForm form;
    form.show();
    MessageRecorder boxes;
    struct Step {
        int protocol;
        const char* server;
        const char* file;
        const char* password;
        const char* message;
    } steps[] = {
        {1, "   ", "", "", "Имя компьютера с установленным сервером FireBird не выбрано."},
        {1, "SRV", "", "", "Путь (включая имя файла) к файлу базы данных не выбран."},
        {0, "", "/b.fdb", "", "Пароль пользователя SYSDBA для подключения к базе данных не выбран."},
    };
    QWidget* focus[] = {form.edServerName, form.edDBFile, form.edPassword};
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        form.cbProtocol->setCurrentIndex(s.protocol);
        form.edServerName->setText(s.server);
        form.edDBFile->setText(s.file);
        form.edPassword->setText(s.password);
        boxes.clear();
        form.btOk->click();
        EXPECT_EQ(form.result(), 0) << i;
        ASSERT_EQ(boxes.calls().size(), 1u) << i;
        EXPECT_EQ(boxes.last().text, u(s.message));
        EXPECT_EQ(boxes.last().caption, u("Подключение к базе данных"));
        EXPECT_EQ(boxes.last().icon, ui::Icon::Error);
        EXPECT_EQ(form.focusWidget(), focus[i]) << i;
    }
    EXPECT_FALSE(ini().sectionExists("DB")); // nothing written while a check fails
}

TEST_F(ConnectionFixture, DialogWritesTheSettingsWithTheStoredPassword)
{
    std::vector<QString> stored;
    for (int round = 0; round < 2; ++round) {
        TPathForm form;
        form.show();
        form.cbProtocol->setCurrentIndex(1);
        form.edServerName->setText("DBHOST");
        form.sePort->setValue(3055);
        form.edDBFile->setText("/srv/base.fdb");
        form.edPassword->setText(u("пароль"));
        MessageRecorder boxes;
        form.btOk->click();
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(form.result(), int(QDialog::Accepted));
        stored.push_back(ini().readString("DB", "Password"));
    }
    EXPECT_EQ(ini().readInteger("DB", "Protocol", -1), 1);
    EXPECT_EQ(ini().readString("DB", "ServerName"), "DBHOST");
    EXPECT_EQ(ini().readInteger("DB", "Port", 0), 3055);
    EXPECT_EQ(ini().readString("DB", "DBFile"), "/srv/base.fdb");
    EXPECT_NE(stored[0], u("пароль"));
    EXPECT_NE(stored[0], stored[1]); // a fresh prefix each time
    EXPECT_EQ(DecryptPassword(stored[0]), u("пароль"));
    EXPECT_EQ(DecryptPassword(stored[1]), u("пароль"));
    EXPECT_EQ(ReadConnectionParams().connectionString, "DBHOST/3055:/srv/base.fdb");
}

TEST_F(ConnectionFixture, ServerNameTypesInUpperCaseAndLeavingWritesNothing)
{
    TPathForm form;
    form.show();
    form.cbProtocol->setCurrentIndex(1);
    form.edServerName->setFocus();
    QTest::keyClicks(form.edServerName, "srv-a");
    EXPECT_EQ(form.edServerName->text(), "SRV-A");
    form.btExit->click();
    EXPECT_EQ(form.result(), int(QDialog::Rejected));
    EXPECT_FALSE(QFile::exists(dir_.filePath("Arm.ini")));
}

TEST(ConnectFailure, TheOperatingSystemsErrorTellsAMissingFileFromARefusedOne)
{
    // A server on another computer sends its strerror as text, this
    // computer's engine the number, a Windows server its own number.
    const QList<qint64> openFailed = {335544344, 335544734}; // isc_io_error, isc_io_open_err
    const struct {
        QList<long> numbers;
        QStringList texts;
        TConnectFault fault;
    } cases[] = {
        {{}, {"No such file or directory"}, TConnectFault::NoFile},
        {{}, {"Not a directory"}, TConnectFault::NoFile},
        {{ENOENT}, {}, TConnectFault::NoFile},
        {{2}, {}, TConnectFault::NoFile},
        {{}, {"Permission denied"}, TConnectFault::FileRefused},
        {{}, {"Read-only file system"}, TConnectFault::FileRefused},
        {{EACCES}, {}, TConnectFault::FileRefused},
        {{5}, {}, TConnectFault::FileRefused},
        {{}, {"Too many open files"}, TConnectFault::Other},
    };
    for (const auto& c : cases) {
        TConnectFailure f;
        f.codes = openFailed;
        f.osErrors = c.numbers;
        f.osTexts = c.texts;
        EXPECT_EQ(ClassifyConnectFault(f), c.fault) << c.texts.join(' ').toStdString() << " " << c.numbers.value(0);
    }
}

TEST(ConnectFailure, TheConnectionStringIsTakenApartForTheMessage)
{
    const struct {
        const char* database;
        const char* host;
        const char* port;
        const char* file;
        bool tcp; // reached over TCP by this client (its port looked at before the attachment)
    } cases[] = {
        {"SRV/3051:/data/base.fdb", "SRV", "3051", "/data/base.fdb", true},
        {"SRV:D:\\DB\\X.FDB", "SRV", "", "D:\\DB\\X.FDB", true},
        {"\\\\SRV@3051\\D:\\DB\\X.FDB", "SRV", "3051", "D:\\DB\\X.FDB", false},
        {"SRV@D:\\DB\\X.FDB", "SRV", "", "D:\\DB\\X.FDB", false},
        {"D:\\DB\\X.FDB", "", "", "D:\\DB\\X.FDB", false},
        {"/var/lib/firebird/3.0/data/weighbridge.fdb", "", "", "/var/lib/firebird/3.0/data/weighbridge.fdb", false},
        {"/data/site@2:copy.fdb", "", "", "/data/site@2:copy.fdb", false},
        {"LOCALHOST/3050:/data/site@2.fdb", "LOCALHOST", "3050", "/data/site@2.fdb", true},
    };
    for (const auto& c : cases) {
        const TConnectTarget t = ParseConnectionString(QString::fromLatin1(c.database));
        EXPECT_EQ(t.host, QString::fromLatin1(c.host)) << c.database;
        EXPECT_EQ(t.port, QString::fromLatin1(c.port)) << c.database;
        EXPECT_EQ(t.file, QString::fromLatin1(c.file)) << c.database;
        EXPECT_EQ(t.tcp, c.tcp) << c.database;
    }
}

namespace {
// Greets each connection at once, as a mail server does, and says no more.
class GreetingServer : public LoopbackServer {
public:
    GreetingServer() { start(); }
    ~GreetingServer() override { stop(); }

protected:
    void serve(int fd) override
    {
        SendAll(fd, "220 mail.example ESMTP\r\n", 24);
        while (!pause(100)) {
        }
    }
};
} // namespace

// Something on the port takes the connection but no Firebird server answers
// there (a wrong port, another service): told in Russian with its host and
// port, whether it says nothing (the client's own "connection rejected"
// once its time-out is up) or something else (told by the start-up's look
// at the port at once). Waiting for a port that says nothing ends as soon
// as the program does.
TEST(ConnectFailure, APortWhereNoFirebirdServerAnswersIsNamedAndItsWaitEndsWithTheProgram)
{
    SilentServer silent;
    GreetingServer mail;
    ASSERT_TRUE(silent.listening());
    ASSERT_TRUE(mail.listening());
    const auto at = [](int port) { return QStringLiteral("LOCALHOST/%1:/data/site.fdb").arg(port); };
    const auto sentence = [](int port) {
        return QString::fromUtf8("На компьютере \"LOCALHOST\" соединение с портом %1 принято, но сервер Firebird на нём "
                                 "не отвечает: скорее всего, указан не тот порт или этот порт занят другой программой. "
                                 "Проверьте порт сервера базы данных (обычно 3050).")
            .arg(port);
    };

    TConnectFailure f = TryAttach(at(silent.port()), "SYSDBA", "x", "UTF8", 1);
    EXPECT_EQ(f.fault, TConnectFault::NotFirebird) << f.serverText.toStdString();
    EXPECT_EQ(ConnectFailureText(f, at(silent.port()), "SYSDBA").section(QStringLiteral("\n\n"), 0, 0),
              sentence(silent.port()));

    bool abandoned = true;
    QElapsedTimer t;
    t.start();
    f = TryAttachWhileWaiting(at(mail.port()), "SYSDBA", "x", "UTF8", &abandoned);
    EXPECT_FALSE(abandoned);
    EXPECT_EQ(f.fault, TConnectFault::NotFirebird) << f.serverText.toStdString();
    EXPECT_EQ(ConnectFailureText(f, at(mail.port()), "SYSDBA"), sentence(mail.port()));
    EXPECT_LT(t.elapsed(), kStartConnectTimeout * 1000 / 2) << "an answer is not waited out";

    QTimer::singleShot(300, [] { ui::setProgramEnding(true); });
    t.restart();
    f = TryAttachWhileWaiting(at(silent.port()), "SYSDBA", "x", "UTF8", &abandoned);
    EXPECT_TRUE(abandoned);
    EXPECT_LT(t.elapsed(), kStartConnectTimeout * 1000 / 2) << "the end of the program waited for the attempt";
    ui::setProgramEnding(false);
}
