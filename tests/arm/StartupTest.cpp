/*
 * Starts the weighing workstation's main window TKvArm against a database on the local server and
 * checks each way start-up can end: Ready, Quit or Failed. The fixture builds a fresh site for
 * each test with makeSite, then seeds rows through sql. Each test then constructs TKvArm and calls
 * FormCreate, which reads the Arm.ini that makeSite wrote. MessageRecorder and DialogDriver record
 * message boxes and modal dialogs, and their answers are set before the step that asks.
 */
#include "arm/DMU.h"
#include "arm/KvArmU.h"
#include "common/CryptKeys.h"
#include "common/CryptLib.h"
#include "common/DBConnection.h"
#include "common/IntroU.h"
#include "common/PasswordFormU.h"
#include "common/ProgramSettings.h"
#include "devices/DeviceFactory.h"
#include "platform/ini/IniFile.h"
#include "support/MessageRecorder.h"
#include "support/TempDatabase.h"
#include "platform/ui/AppTitle.h"

#include <QFile>
#include <QGuiApplication>
#include "common/Dataset.h"
#include "devices/ShowDataT.h"
#include <QSqlError>
#include <QSqlQuery>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Turns the UTF-8 Cyrillic literals of these tests into QString, so comparisons with the program's
// texts match.
QString u(const char* s) { return QString::fromUtf8(s); }

// A scale that starts and does nothing else.
class IdleScale : public TDevice {
public:
    // Reports a successful start, so the device start-up step passes without any hardware.
    bool StartComm() override { return true; }
};

// A site on the local server and an Arm.ini pointing at it.
class ArmStartup : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_LOCAL_SERVER();
        // The crypt keys live in the fixture and CryptLib points at them for the test; UserInfo
        // and ProgramInfo are reset so nothing carries over from an earlier test.
        SetCryptKeys(keys_, TCryptKeySet::Common);
        CryptLib = &keys_;
        UserInfo = RUserInfo();
        ProgramInfo = RProgramInfo();
        // Arm.ini lives in the per-test temporary directory, and setProgramIniPath makes the
        // program read its settings from there.
        ini_ = dir_.filePath("Arm.ini");
        setProgramIniPath(ini_);
        // Device registry entry 0 now builds an IdleScale; the COMM row that addWorkstation
        // inserts has hardware type 0 as well. ResetDeviceRegistry in TearDown restores the entry.
        DeviceRegistry()[0].create = [](int, quint8, const QStringList&) { return std::make_unique<IdleScale>(); };
    }
    void TearDown() override
    {
        ResetDeviceRegistry();
        setProgramIniPath(QString());
        // CryptLib is cleared only while it still points at this fixture's keys, which are
        // destroyed with the fixture.
        if (CryptLib == &keys_)
            CryptLib = nullptr;
        // Closes any splash a start-up left open, such as the one NoDeviceRowsEndWithTheirMessage
        // checks.
        CloseIntro();
    }
    void makeSite(const QString& schema = WB_SCHEMA_SQL)
    {
        // Creates the database from the given schema in its own temporary directory; an empty path
        // means creation failed, and the test stops here.
        path_ = LocalServer::createDatabase(serverDir_.path(), schema);
        ASSERT_FALSE(path_.isEmpty());
        IniFile ini(ini_);
        ini.writeString("DB", "DBFile", path_);
        ini.writeInteger("DB", "Port", LocalServer::port());
        // The server password is stored encrypted with the keys installed in SetUp, so SetUp must
        // run before makeSite.
        ini.writeString("DB", "Password", EncryptPassword(LocalServer::password()));
        ini.writeString("Computer", "Name", "armtest");
    }
    void sql(const QString& statement, const QVariantList& params = {})
    {
        // Each call opens its own connection and commits before returning, so the rows are visible
        // when FormCreate later opens the program's connection.
        QSqlDatabase db = TempDatabase::openConnection(LocalServer::connectionString(path_), LocalServer::password());
        db.transaction();
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare(statement)) << statement.toStdString();
        // Parameters bind by position, in the order of the ? marks.
        for (const auto& p : params)
            q.addBindValue(p);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        q.finish();
        db.commit();
        const QString name = db.connectionName();
        db.close();
        // The handle is dropped before removeDatabase because Qt warns and keeps the connection
        // while any QSqlDatabase still refers to it.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    void addWorkstation(QVariant boundOperator = {})
    {
        // Inserts program row 1 with the given operator. A default QVariant binds as NULL, which
        // leaves the workstation without a bound operator, so start-up asks for a login.
        // DESCRIPTION becomes the window and application title.
        sql("INSERT INTO PROGRAM (ID, OPERATOR_ID, PROGRAM_TYPE, COMPUTER_NAME, DESCRIPTION, CONFIG) "
            "VALUES (1, ?, 0, 'ARMTEST', ?, 'DISCRETE=2')",
            {boundOperator, u("Весовая у ворот")});
        // Inserts one device row for program 1; without any device row start-up fails, as
        // NoDeviceRowsEndWithTheirMessage shows.
        sql("INSERT INTO COMM (PROGRAM_ID, HARDWARE_TYPE, COMM, CONFIG) VALUES (1, 0, 1, '')");
    }
    void addOperator(int id, const QString& login)
    {
        // Every operator gets the encrypted password "pw", which the login test types in.
        sql("INSERT INTO OPERATOR (ID, LOGIN, \"PASSWORD\", FIO, GRANTS) VALUES (?, ?, ?, 'F', 'ARM=YES')",
            {id, login, EncryptPassword("pw")});
    }

    TCryptLib keys_;
    QTemporaryDir dir_, serverDir_;
    QString ini_, path_;
};

} // namespace

TEST_F(ArmStartup, NoWorkstationRowEndsWithItsMessage)
{
    // No PROGRAM row is added, so start-up fails with a single error box and the window stays
    // hidden, while the status bar still shows the connection string.
    makeSite();
    MessageRecorder boxes;
    TKvArm w;
    EXPECT_EQ(w.FormCreate(), TKvArm::StartResult::Failed);
    EXPECT_FALSE(w.isVisible());
    ASSERT_EQ(boxes.calls().size(), 1u);
    EXPECT_EQ(boxes.last().text, u("Для программы данного типа, в базе данных нет настроенного компьютера с текущим именем."));
    EXPECT_EQ(boxes.last().caption, "DEZ Eviridera");
    EXPECT_EQ(boxes.last().icon, ui::Icon::Error);
    EXPECT_TRUE(w.StatusPanel(2)->text().startsWith(u("База данных: ") + LocalServer::connectionString("")));
}

TEST_F(ArmStartup, BoundOperatorSkipsTheLoginAndTheGridsOpen)
{
    makeSite();
    addOperator(5, "BOUND");
    addWorkstation(5);
    MessageRecorder boxes;
    DialogDriver dialogs; // no dialog may appear
    TKvArm w;
    // A bound operator means the password form is never shown.
    ASSERT_EQ(w.FormCreate(), TKvArm::StartResult::Ready);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(dialogs.shown(), 0);
    EXPECT_EQ(w.windowTitle(), u("Весовая у ворот"));
    EXPECT_EQ(ui::applicationTitle(), u("Весовая у ворот"));
    EXPECT_EQ(w.StatusPanel(1)->text(), u("Пользователь: BOUND"));
    EXPECT_TRUE(w.StatusPanel(0)->text().startsWith(u("Начало отчета :   ")));
    // The net grid is open, the splash is gone, the display thread exists and one communication
    // thread runs for the single COMM row.
    EXPECT_TRUE(DM->qNetto->active());
    EXPECT_EQ(IntroForm, nullptr);
    ASSERT_NE(ShowDataThread, nullptr);
    EXPECT_EQ(w.ComThreadList->count(), 1);

    // closing asks first; No keeps everything running
    boxes.answer(ui::No);
    EXPECT_FALSE(w.close());
    EXPECT_EQ(boxes.last().text, u("Завершить программу?"));
    EXPECT_EQ(boxes.last().buttons, ui::Yes | ui::No);
    EXPECT_EQ(boxes.last().defaultButton, ui::No);
    EXPECT_TRUE(DM->QZWDataBase.isOpen());
    // Yes closes the database and stops and frees the display thread and the communication
    // threads.
    boxes.answer(ui::Yes);
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(DM->QZWDataBase.isOpen());
    EXPECT_EQ(ShowDataThread, nullptr);
    EXPECT_FALSE(w.ComThreadList);
    EXPECT_EQ(IntroForm, nullptr);
}

TEST_F(ArmStartup, LoginDialogDecidesAndLeavingItEndsQuietly)
{
    makeSite();
    addOperator(7, "PETROV");
    addWorkstation();
    {
        MessageRecorder boxes;
        DialogDriver dialogs;
        dialogs.then([](QDialog& d) {
            EXPECT_NE(qobject_cast<TPasswordForm*>(&d), nullptr);
            // Rejecting the password form ends start-up with Quit and no message box.
            return int(QDialog::Rejected);
        });
        TKvArm w;
        EXPECT_EQ(w.FormCreate(), TKvArm::StartResult::Quit);
        EXPECT_TRUE(boxes.empty());
    }
    MessageRecorder boxes;
    DialogDriver dialogs;
    dialogs.then([](QDialog& d) {
        auto& f = static_cast<TPasswordForm&>(d);
        f.LoginEdit->setText("PETROV");
        f.PasswordEdit->setText("pw");
        f.OkButton->click();
        // The form's result after OK decides: valid credentials for operator 7 give Accepted, and
        // start-up continues.
        return f.result();
    });
    TKvArm w;
    ASSERT_EQ(w.FormCreate(), TKvArm::StartResult::Ready);
    // UserInfo now holds the operator who logged in.
    EXPECT_EQ(UserInfo.ID, 7);
    EXPECT_EQ(w.StatusPanel(1)->text(), u("Пользователь: PETROV"));
    boxes.answer(ui::Yes);
    w.close();
}

TEST_F(ArmStartup, DatabaseErrorInAStepEndsWithTheServersText)
{
    // a database without the system's tables
    QFile schema(dir_.filePath("empty.sql"));
    ASSERT_TRUE(schema.open(QIODevice::WriteOnly));
    // This schema only creates the database, so the first query on PROGRAM fails on the server.
    schema.write("CREATE DATABASE 'weighbridge.fdb' USER 'SYSDBA' DEFAULT CHARACTER SET WIN1251;\nCOMMIT;\n");
    schema.close();
    makeSite(schema.fileName());
    MessageRecorder boxes;
    TKvArm w;
    EXPECT_EQ(w.FormCreate(), TKvArm::StartResult::Failed);
    EXPECT_FALSE(w.isVisible());
    ASSERT_EQ(boxes.calls().size(), 1u);
    EXPECT_TRUE(boxes.last().text.contains("PROGRAM")) << boxes.last().text.toStdString();
    // The box shows the server's text exactly as it was stored in LastDBError.
    EXPECT_EQ(boxes.last().text, LastDBError);
}

TEST_F(ArmStartup, NoDeviceRowsEndWithTheirMessage)
{
    makeSite();
    addOperator(5, "BOUND");
    addWorkstation(5);
    // Removing every COMM row makes the device step fail after the workstation and operator checks
    // have passed.
    sql("DELETE FROM COMM");
    MessageRecorder boxes;
    TKvArm w;
    EXPECT_EQ(w.FormCreate(), TKvArm::StartResult::Failed);
    ASSERT_EQ(boxes.calls().size(), 1u);
    EXPECT_EQ(boxes.last().text, u("В базе данных не обнаружено ни одного запрограммированного СОМ-порта."));
    EXPECT_FALSE(w.ComThreadList);
    // The failure leaves no communication or display thread behind.
    EXPECT_EQ(ShowDataThread, nullptr);
    ASSERT_NE(IntroForm, nullptr); // the splash stays until the end
    EXPECT_EQ(IntroForm->InfoLabel->text(), u("Завершение работы..."));
}
