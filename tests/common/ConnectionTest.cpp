/*
 * Checks how the program reads, checks, stores and opens its database connection settings, and how
 * it tells the user why an attachment failed. ConnectionFixture points the settings file at a
 * temporary folder and sets up the cipher for stored passwords; writeDB fills section DB as a
 * person would by hand. The tests go through ReadConnectionParams, the ConnectDatabase loop of
 * message box and dialog driven by DialogDriver and recorded by MessageRecorder, the TPathForm
 * dialog itself, the fault classifier and the parsers that take a database or server name apart.
 * Tests that need a real Firebird server start with REQUIRE_LOCAL_SERVER and create their database
 * in a folder of their own.
 */
#include "common/CryptKeys.h"
#include "common/ConnectFailure.h"
#include "common/CryptLib.h"
#include "common/DatabaseName.h"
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
#include <QSysInfo>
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
    // The keys are set on lib_ and published through CryptLib before any test calls
    // EncryptPassword or DecryptPassword; the settings path then points into dir_.
    void SetUp() override
    {
        SetCryptKeys(lib_, TCryptKeySet::Common);
        CryptLib = &lib_;
        setProgramIniPath(dir_.filePath("Arm.ini"));
    }
    // Both globals are cleared because dir_ and lib_ are destroyed with the fixture, and nothing
    // after it may use them.
    void TearDown() override
    {
        setProgramIniPath(QString());
        CryptLib = nullptr;
    }
    // Each call opens the file afresh, so a read sees whatever the code under test wrote since the
    // last one.
    IniFile ini() { return IniFile(dir_.filePath("Arm.ini")); }
    // Writes all five DB keys, with the password stored encrypted as the dialog stores it.
    void writeDB(int protocol, const QString& server, int port, const QString& file, const QString& password)
    {
        IniFile i = ini();
        i.writeInteger("DB", "Protocol", protocol);
        i.writeString("DB", "ServerName", server);
        i.writeInteger("DB", "Port", port);
        i.writeString("DB", "DBFile", file);
        i.writeString("DB", "Password", EncryptPassword(password));
    }

    // The folder, and the Arm.ini inside it, are removed when the fixture ends.
    QTemporaryDir dir_;
    TCryptLib lib_;
};

// Turns a UTF-8 literal into a QString, for the Russian texts in this file.
QString u(const char* s) { return QString::fromUtf8(s); }

} // namespace

// Protocol 1 gives host/port:file, 2 gives \\host@port\file and 3 gives host@file with no port.
// Protocol 0, and any unknown value such as 7, ignores the server and uses LOCALHOST/port:file.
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

// With no settings the connection string and the password are empty. With only DBFile written, the
// defaults give LOCALHOST and port 3050. A password that cannot be decrypted reads as empty, not
// as its stored text.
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

// Without a Computer Name key the computer's own name is used, in upper case and without a domain
// part. "Post-2" comes back as written.
TEST_F(ConnectionFixture, WorkstationNameFromSettingsOrComputer)
{
    EXPECT_EQ(ReadWorkstationName(), ComputerName());
    EXPECT_FALSE(ComputerName().contains('.'));
    EXPECT_EQ(ComputerName(), ComputerName().toUpper());
    ini().writeString("Computer", "Name", "Post-2");
    EXPECT_EQ(ReadWorkstationName(), "Post-2"); // upper-cased by the caller
}

// DBFile reads back as "" rather than the "missing" default, so the key stays and only its value
// is blanked. The other keys and sections are untouched, and the connection string becomes empty.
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

// With no file to try, ConnectDatabase shows no message and opens TPathForm at once; rejecting it
// makes the call return false after exactly one dialog.
TEST_F(ConnectionFixture, EmptyFileGoesStraightToTheDialog)
{
    writeDB(0, "", 3050, "", "pw");
    MessageRecorder boxes;
    DialogDriver dialogs;
    dialogs.then([](QDialog& d) {
        EXPECT_NE(qobject_cast<TPathForm*>(&d), nullptr);
        return int(QDialog::Rejected);
    });
    // Each test registers its connection under a fresh name, so no test replaces another's
    // QSqlDatabase registration.
    QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", QUuid::createUuid().toString());
    EXPECT_FALSE(ConnectDatabase(db, nullptr, {}));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(dialogs.shown(), 1);
}

// A wrong password gives one error box and then the dialog, which is answered with the right
// password, so ConnectDatabase returns true with the database open. LastDBError keeps the box's
// text, and the status callback is given the connection string that was tried.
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

// A missing file on a live server gives one refusal box; rejecting the dialog after it makes
// ConnectDatabase return false instead of trying again.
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

// Protocol 1 enables the server field and disables the find-file item. Protocol 0 disables the
// server field and its label, empties it, enables find-file and keeps the port enabled.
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

// The fields are checked in order: the server first, where a name of spaces only counts as empty,
// then the file, then the password. Each step fills the fields that failed before it. A refusal
// leaves the result at 0, shows one error box captioned for the connection dialog and focuses the
// field at fault.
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

// The same password is stored twice. The two stored texts differ, yet each decrypts to it, and the
// other fields read back as they were typed.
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

// Keys typed in lower case show in upper case. Leaving through Exit rejects the dialog, and no
// settings file is created.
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

// With the open-failure codes set, the system error decides the fault: ENOENT, 2 or the texts for
// a missing file or directory give NoFile; EACCES, 5, or the texts for a denied or read-only file
// give FileRefused; any other text gives Other.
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
    // Listens from construction and stops in the destructor, so the port is live for the whole
    // test.
    GreetingServer() { start(); }
    ~GreetingServer() override { stop(); }

protected:
    void serve(int fd) override
    {
        // 24 is the greeting's length in bytes, CR and LF included.
        SendAll(fd, "220 mail.example ESMTP\r\n", 24);
        // Keeps the connection open without sending more until pause(100) returns true.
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

    // The first paragraph of the text, the part before the blank line, must be the sentence naming
    // the host and port.
    TConnectFailure f = TryAttach(at(silent.port()), "SYSDBA", "x", "UTF8", 1);
    EXPECT_EQ(f.fault, TConnectFault::NotFirebird) << f.serverText.toStdString();
    EXPECT_EQ(ConnectFailureText(f, at(silent.port()), "SYSDBA").section(QStringLiteral("\n\n"), 0, 0),
              sentence(silent.port()));

    // abandoned starts true, so the check below proves that the call set it to false.
    bool abandoned = true;
    QElapsedTimer t;
    t.start();
    f = TryAttachWhileWaiting(at(mail.port()), "SYSDBA", "x", "UTF8", &abandoned);
    EXPECT_FALSE(abandoned);
    EXPECT_EQ(f.fault, TConnectFault::NotFirebird) << f.serverText.toStdString();
    EXPECT_EQ(ConnectFailureText(f, at(mail.port()), "SYSDBA"), sentence(mail.port()));
    // Half the start-up time-out bounds the wait: a port that sends something else is judged on
    // its greeting, not timed out.
    EXPECT_LT(t.elapsed(), kStartConnectTimeout * 1000 / 2) << "an answer is not waited out";

    // The program's end is flagged 300 ms in, and the wait on the silent port must give up well
    // within the time-out. The flag is reset afterwards so later tests do not see it.
    QTimer::singleShot(300, [] { ui::setProgramEnding(true); });
    t.restart();
    f = TryAttachWhileWaiting(at(silent.port()), "SYSDBA", "x", "UTF8", &abandoned);
    EXPECT_TRUE(abandoned);
    EXPECT_LT(t.elapsed(), kStartConnectTimeout * 1000 / 2) << "the end of the program waited for the attempt";
    ui::setProgramEnding(false);
}

// The names administrators copy from isql-fb and Firebird's documentation,
// typed into section DB by hand and into the connection dialog: each valid
// one connects to the project's server (the start-up's look at the port
// included), and the dialog stores it taken apart, so that every program
// reads it as before; each refused one gives its Russian sentence, at the
// start-up and in the dialog (with the field to correct focused), and
// nothing is stored.
TEST_F(ConnectionFixture, TypedNamesConnectAsFirebirdsToolsOrAreRefusedInRussian)
{
    REQUIRE_LOCAL_SERVER();
    QTemporaryDir serverDir;
    const QString f = LocalServer::createDatabase(serverDir.path());
    ASSERT_FALSE(f.isEmpty());
    const QString p = QString::number(LocalServer::port());
    // other is a port that differs from the server's, used to make the two fields disagree.
    const QString other = QString::number(LocalServer::port() == 3050 ? 3051 : 3050);
    // x is the sample path that several refusal sentences offer.
    const QString x = u("/var/lib/firebird/3.0/data/weighbridge.fdb");

    // Which field a refusal focuses; None marks a valid name.
    enum Field { None, Server, File };
    const struct {
        int protocol;
        QString server;
        int port; // the port field (Port)
        QString file;
        Field refused;
        QString sentence; // the refusal, exactly
    } cases[] = {
        // valid
        {0, "", 3050, "localhost/" + p + ":" + f, None, {}},
        {0, "", 3050, "127.0.0.1/" + p + ":" + f, None, {}},
        {0, "", 3050, "inet://localhost:" + p + "/" + f, None, {}}, // "//" before an absolute path
        {1, "", 3050, "localhost/" + p + ":" + f, None, {}},        // the computer from the file field
        {1, "", 3050, "[127.0.0.1]/" + p + ":" + f, None, {}},
        {1, "", 3050, "inet4://127.0.0.1:" + p + "/" + f, None, {}},
        {1, "LOCALHOST/" + p, 3050, f, None, {}},
        {1, "LOCALHOST", 3050, "localhost/" + p + ":" + f, None, {}},
        {1, "LOCALHOST", LocalServer::port(), "localhost:" + f, None, {}},
        {1, "LOCALHOST/" + p, 3050, "127.0.0.1/" + p + ":" + f, None, {}},
        // refused
        {1, "", LocalServer::port(), f, Server, u("Имя компьютера с установленным сервером FireBird не выбрано.")},
        {1, "DBSERVER", 3050, "localhost/" + p + ":" + f, File,
         u("В поле «Имя компьютера» указан компьютер \"DBSERVER\", а в поле «Файл базы данных» — другой компьютер, "
           "\"localhost\". Компьютер с сервером указывается в поле «Имя компьютера», а в поле «Файл базы данных» — "
           "путь к файлу на том компьютере, без имени компьютера.")},
        {1, "LOCALHOST/" + p, 3050, "localhost/" + other + ":" + f, File,
         u("Порт сервера указан по-разному: %1 в поле «Имя компьютера» и %2 в поле «Файл базы данных». Укажите порт в "
           "одном из этих полей.")
             .arg(p, other)},
        {0, "", 3050, "dbserver/" + p + ":" + f, File,
         u("Протокол «Локальный» подключается к серверу Firebird этого компьютера, а в поле «Файл базы данных» указан "
           "компьютер \"dbserver\". Для сервера на другом компьютере выберите протокол «TCP» и укажите компьютер в "
           "поле «Имя компьютера», а в поле «Файл базы данных» оставьте путь к файлу на том компьютере.")},
        {1, "LOCALHOST:" + p, 3050, f, Server,
         u("В поле «Имя компьютера» указано \"LOCALHOST:%1\", а это поле принимает только имя или адрес компьютера с "
           "сервером Firebird, при необходимости с портом через косую черту (например, SERVER или SERVER/3050). Путь "
           "к файлу базы данных указывается в поле «Файл базы данных».")
             .arg(p)},
        {1, "LOCALHOST/" + p + ":" + f, 3050, f, Server,
         u("В поле «Имя компьютера» указано \"LOCALHOST/%1:%2\", а это поле принимает только имя или адрес компьютера "
           "с сервером Firebird, при необходимости с портом через косую черту (например, SERVER или SERVER/3050). Путь "
           "к файлу базы данных указывается в поле «Файл базы данных».")
             .arg(p, f)},
        {1, "LOCALHOST/70000", 3050, f, Server,
         u("Порт \"70000\" в поле «Имя компьютера» указан неверно: порт — это число от 1 до 65535 (сервер Firebird по "
           "умолчанию слушает порт 3050).")},
        {0, "", 3050, "localhost/gds_db:" + f, File,
         u("Порт \"gds_db\" в поле «Файл базы данных» указан неверно: порт — это число от 1 до 65535 (сервер Firebird "
           "по умолчанию слушает порт 3050).")},
        {0, "", 3050, "localhost:" + p + ":" + f, File,
         u("В поле «Файл базы данных» порт записан через двоеточие: \"localhost:%1:%2\". Порт отделяется от компьютера "
           "косой чертой: localhost/%1:%2.")
             .arg(p, f)},
        {1, "", 3050, "localhost/" + p + ":", File,
         u("В поле «Файл базы данных» после компьютера \"localhost/%1\" нет пути к файлу. Укажите путь к файлу на "
           "компьютере сервера, например localhost/%1:%2.")
             .arg(p, x)},
        {0, "", 3050, "xnet://" + f, File,
         u("Имя вида \"xnet://…\" в поле «Файл базы данных» здесь не подходит: программы подключаются к серверу "
           "Firebird по TCP. Укажите путь к файлу или имя вида компьютер/порт:путь, например localhost/3050:%1.")
             .arg(x)},
        {0, "", 3050, "db server/" + p + ":" + f, File,
         u("В поле «Файл базы данных» имя компьютера \"db server\" записано неверно. Имя базы данных записывается как "
           "путь к файлу или как компьютер:путь, компьютер/порт:путь (например, localhost/3050:%1).")
             .arg(x)},
    };
    // Each case runs twice: first as settings written by hand, then as input typed into the
    // dialog. The settings file is removed before each run so neither run sees the other's writes.
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("protocol %1, server \"%2\", file \"%3\"").arg(c.protocol).arg(c.server, c.file).toStdString());
        QFile::remove(dir_.filePath("Arm.ini"));
        // typed into section DB by hand
        writeDB(c.protocol, c.server, c.port, c.file, LocalServer::password());
        // refusal starts as "stale" to prove that ReadConnectionParams overwrites it, with an
        // empty text for a valid name.
        QString refusal = "stale";
        const ConnectionParams params = ReadConnectionParams(&refusal);
        EXPECT_EQ(refusal, c.sentence);
        QString connectedAs;
        if (c.refused == None) {
            EXPECT_FALSE(params.connectionString.isEmpty());
            QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", QUuid::createUuid().toString());
            ApplyConnectionParams(db, params);
            QString failure;
            EXPECT_TRUE(OpenConnectionAtStart(db, &failure)) << failure.toStdString();
            db.close();
            // Remembered so the dialog's stored form can be checked against it: reading the split
            // form back must rebuild the same string.
            connectedAs = params.connectionString;
        } else {
            EXPECT_TRUE(params.connectionString.isEmpty()) << params.connectionString.toStdString();
        }

        // typed into the dialog
        QFile::remove(dir_.filePath("Arm.ini"));
        TPathForm form;
        form.show();
        form.cbProtocol->setCurrentIndex(c.protocol);
        form.edServerName->setText(c.server);
        form.sePort->setValue(c.port);
        form.edDBFile->setText(c.file);
        form.edPassword->setText(LocalServer::password());
        MessageRecorder boxes;
        form.btOk->click();
        if (c.refused == None) {
            EXPECT_TRUE(boxes.empty()) << boxes.last().text.toStdString();
            EXPECT_EQ(form.result(), int(QDialog::Accepted));
            // stored taken apart: the path alone in DBFile
            EXPECT_EQ(ini().readString("DB", "DBFile"), f);
            // The port is stored as the server's own port, even when it was typed only inside the
            // file field and the port field said 3050.
            EXPECT_EQ(ini().readInteger("DB", "Port", 0), LocalServer::port());
            EXPECT_EQ(ReadConnectionParams().connectionString, connectedAs);
        } else {
            EXPECT_EQ(form.result(), 0);
            ASSERT_EQ(boxes.calls().size(), 1u);
            EXPECT_EQ(boxes.last().text, c.sentence);
            EXPECT_EQ(boxes.last().caption, u("Подключение к базе данных"));
            EXPECT_EQ(form.focusWidget(), c.refused == Server ? static_cast<QWidget*>(form.edServerName)
                                                              : static_cast<QWidget*>(form.edDBFile));
            // A refused name leaves no section DB behind.
            EXPECT_FALSE(ini().sectionExists("DB"));
        }
    }
}

// A refused name in the settings file opens with its sentence under
// "Ошибка подключения", then the dialog; what the dialog stores connects.
// With TCP and an empty server field the name no longer becomes
// "/PORT:localhost/PORT:...".
TEST_F(ConnectionFixture, ARefusedNameAtTheStartIsToldThenTheDialogConnects)
{
    REQUIRE_LOCAL_SERVER();
    QTemporaryDir serverDir;
    const QString file = LocalServer::createDatabase(serverDir.path());
    ASSERT_FALSE(file.isEmpty());
    // A TCP name with the computer and port written in the file field, while the server field
    // names a different computer, which is refused.
    const QString typed = QStringLiteral("localhost/%1:%2").arg(LocalServer::port()).arg(file);
    writeDB(1, "DBSERVER", 3050, typed, LocalServer::password());
    MessageRecorder boxes;
    DialogDriver dialogs;
    dialogs.then([&](QDialog& d) {
        auto& form = static_cast<TPathForm&>(d);
        EXPECT_EQ(form.edDBFile->text(), typed);
        // Clearing the server field lets protocol 1 take the computer from the file field. Stored,
        // the name splits into a server of "localhost" and the path alone, and status receives the
        // text as typed.
        form.edServerName->clear();
        form.btOk->click();
        return form.result();
    });
    QString status;
    QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", QUuid::createUuid().toString());
    EXPECT_TRUE(ConnectDatabase(db, nullptr, [&](const QString& s) { status = s; }));
    ASSERT_EQ(boxes.calls().size(), 1u);
    EXPECT_EQ(boxes.last().caption, u("Ошибка подключения"));
    EXPECT_TRUE(boxes.last().text.startsWith(u("В поле «Имя компьютера» указан компьютер \"DBSERVER\"")))
        << boxes.last().text.toStdString();
    EXPECT_EQ(status, typed);
    EXPECT_EQ(ini().readString("DB", "ServerName"), "localhost");
    EXPECT_EQ(ini().readString("DB", "DBFile"), file);
    db.close();
}

// The start-up's look at the server's port goes to the computer and port
// that the name carries, whichever form it is written in: a port where
// another service answers is told at once with that computer and port.
TEST_F(ConnectionFixture, TheLookAtThePortFollowsTheTypedName)
{
    GreetingServer mail;
    ASSERT_TRUE(mail.listening());
    const QString n = QString::number(mail.port());
    const struct {
        int protocol;
        QString server;
        QString file;
        // The sentence keeps the host as written for the bracket and inet forms, while the bare
        // "localhost/" form of protocol 0 names LOCALHOST.
        const char* host; // as the sentence names it
    } cases[] = {
        {0, "", "localhost/" + n + ":/data/site.fdb", "LOCALHOST"},
        {1, "LOCALHOST/" + n, "/data/site.fdb", "LOCALHOST"},
        {1, "", "[127.0.0.1]/" + n + ":/data/site.fdb", "[127.0.0.1]"},
        {1, "", "inet://localhost:" + n + "//data/site.fdb", "localhost"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // The port field is left at 3050 on purpose, so the look at the port must use the port
        // written in the name.
        writeDB(c.protocol, c.server, 3050, c.file, "x");
        QString refusal;
        const ConnectionParams params = ReadConnectionParams(&refusal);
        ASSERT_TRUE(refusal.isEmpty()) << refusal.toStdString();
        QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", QUuid::createUuid().toString());
        ApplyConnectionParams(db, params);
        QString failure;
        TConnectFault fault = TConnectFault::None;
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(OpenConnectionAtStart(db, &failure, &fault));
        EXPECT_EQ(fault, TConnectFault::NotFirebird) << failure.toStdString();
        EXPECT_TRUE(failure.startsWith(u("На компьютере \"%1\" соединение с портом %2 принято").arg(c.host, n)))
            << failure.toStdString();
        EXPECT_LT(t.elapsed(), kStartConnectTimeout * 1000 / 2) << "an answer is not waited out";
    }
}

// The forms taken apart where the server cannot show them (another
// computer, IPv6, Windows paths).
TEST(DatabaseName, FirebirdsFormsAreTakenApart)
{
    const struct {
        const char* text;
        const char* host;
        const char* port;
        const char* file;
    } names[] = {
        {"/var/lib/firebird/3.0/data/weighbridge.fdb", "", "", "/var/lib/firebird/3.0/data/weighbridge.fdb"},
        {"C:\\Korvanto5\\Base\\Korvanto5.fdb", "", "", "C:\\Korvanto5\\Base\\Korvanto5.fdb"},
        {"/data/site@2:copy.fdb", "", "", "/data/site@2:copy.fdb"},
        {"weighbridge", "", "", "weighbridge"}, // an alias of the server's databases.conf
        {" SRV:C:\\DB\\X.FDB ", "SRV", "", "C:\\DB\\X.FDB"},
        {"srv.site.local/3051:/data/x.fdb", "srv.site.local", "3051", "/data/x.fdb"},
        {"[::1]/3051:/data/x.fdb", "[::1]", "3051", "/data/x.fdb"},
        {"[fe80::1%eth0]:/data/x.fdb", "[fe80::1%eth0]", "", "/data/x.fdb"},
        {"inet6://[::1]:3051//data/x.fdb", "[::1]", "3051", "/data/x.fdb"},
        {"INET://srv/C:/DB/X.FDB", "srv", "", "C:/DB/X.FDB"},
        {"inet://srv:3051/x.fdb", "srv", "3051", "x.fdb"}, // one "/": a relative name, as Firebird reads it
        {"inet:///data/x.fdb", "", "", "/data/x.fdb"},
    };
    for (const auto& c : names) {
        const TDatabaseName n = ParseDatabaseName(QString::fromLatin1(c.text));
        EXPECT_TRUE(n.error.isEmpty()) << c.text << ": " << n.error.toStdString();
        EXPECT_EQ(n.host, QString::fromLatin1(c.host)) << c.text;
        EXPECT_EQ(n.port, QString::fromLatin1(c.port)) << c.text;
        EXPECT_EQ(n.file, QString::fromLatin1(c.file)) << c.text;
    }
    // The server field takes a host, or host/port. The colon form, port 0, a UNC prefix, a URL and
    // an unclosed bracket are refused. SRV/0 is still taken apart into host and port, but only
    // unrefused names have them checked.
    const struct {
        const char* text;
        const char* host;
        const char* port;
        bool refused;
    } servers[] = {
        {"SRV", "SRV", "", false},         {"SRV/3051", "SRV", "3051", false}, {"[::1]/3051", "[::1]", "3051", false},
        {"SRV:3051", "", "", true},        {"SRV/0", "SRV", "0", true},        {"\\\\SRV", "", "", true},
        {"inet://SRV:3051", "", "", true}, {"[::1", "", "", true},
    };
    for (const auto& c : servers) {
        const TServerName s = ParseServerName(QString::fromLatin1(c.text));
        EXPECT_EQ(!s.error.isEmpty(), c.refused) << c.text;
        if (!c.refused) {
            EXPECT_EQ(s.host, QString::fromLatin1(c.host)) << c.text;
            EXPECT_EQ(s.port, QString::fromLatin1(c.port)) << c.text;
        }
    }
    // refused with what to write instead
    const QString ipv6File = u("В поле «Файл базы данных» адрес IPv6 \"%1\" записан без квадратных скобок. Адрес IPv6 "
                               "записывается в квадратных скобках: [%1]:%2 или, с портом, [%1]/3050:%2.");
    // %1 is the address, %2 the file; a name without a path gets x, as in the case for "fe80::1"
    // alone.
    const QString ipv6Server = u("В поле «Имя компьютера» адрес IPv6 \"%1\" записан без квадратных скобок. Адрес IPv6 "
                                 "записывается в квадратных скобках: [%1] или, с портом, [%1]/3050.");
    const QString open = u("В поле «%1» в \"%2\" нет закрывающей квадратной скобки: адрес компьютера в квадратных "
                           "скобках записывается целиком, например %3.");
    const QString x = u("/var/lib/firebird/3.0/data/weighbridge.fdb");
    const struct {
        const char* text;
        bool serverField;
        QString sentence;
    } refusals[] = {
        {"fe80::1:/var/x.fdb", false, ipv6File.arg("fe80::1", "/var/x.fdb")},
        {"fe80::1/3051:/var/x.fdb", false, ipv6File.arg("fe80::1", "/var/x.fdb")},
        {"::1:/var/x.fdb", false, ipv6File.arg("::1", "/var/x.fdb")},
        {"2001:db8:0:0:0:0:0:1:C:\\DB\\X.FDB", false, ipv6File.arg("2001:db8:0:0:0:0:0:1", "C:\\DB\\X.FDB")},
        {"fe80::1", false, ipv6File.arg("fe80::1", x)},
        {"inet6://fe80::1//var/x.fdb", false,
         u("В поле «Файл базы данных» адрес IPv6 \"fe80::1\" записан без квадратных скобок. Адрес IPv6 записывается в "
           "квадратных скобках: inet://[fe80::1]//var/x.fdb или, с портом, inet://[fe80::1]:3050//var/x.fdb.")},
        {"[::1/3051:/x", false, open.arg(u("Файл базы данных"), "[::1/3051:/x", u("[::1]:%1 или [::1]/3050:%1").arg(x))},
        {"inet6://[::1/x", false, open.arg(u("Файл базы данных"), "[::1", u("[::1]:%1 или [::1]/3050:%1").arg(x))},
        {"localhost/:/var/x.fdb", false,
         u("В поле «Файл базы данных» после компьютера \"localhost\" стоит косая черта, а порта за ней нет. Укажите порт "
           "числом (например, localhost/3050:/var/x.fdb) или уберите косую черту (localhost:/var/x.fdb).")},
        {"fe80::1", true, ipv6Server.arg("fe80::1")},
        {"fe80::1/3051", true, ipv6Server.arg("fe80::1")},
        {"[::1/3051", true, open.arg(u("Имя компьютера"), "[::1/3051", "[::1] или [::1]/3050")},
        {"SRV/", true,
         u("В поле «Имя компьютера» после компьютера \"SRV\" стоит косая черта, а порта за ней нет. Укажите порт числом "
           "(например, SRV/3050) или уберите косую черту (SRV).")},
    };
    // The exact sentence is compared for the field each case names.
    for (const auto& c : refusals) {
        const QString error = c.serverField ? ParseServerName(QString::fromLatin1(c.text)).error
                                            : ParseDatabaseName(QString::fromLatin1(c.text)).error;
        EXPECT_EQ(error.toStdString(), c.sentence.toStdString()) << c.text;
    }
    for (const char* local : {"localhost", "LOCALHOST", "127.0.0.1", "127.1.2.3", "[::1]"})
        EXPECT_TRUE(IsThisComputer(QString::fromLatin1(local))) << local;
    EXPECT_TRUE(IsThisComputer(QSysInfo::machineHostName().toUpper()));
    for (const char* remote : {"dbserver", "10.0.0.5", "[fe80::1]", "128.0.0.1", "localhost2"})
        EXPECT_FALSE(IsThisComputer(QString::fromLatin1(remote))) << remote;
}
