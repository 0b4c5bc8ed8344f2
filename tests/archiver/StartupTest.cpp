/*
 * Tests how the archiver starts. With no settings file, the path dialog comes at once. An
 * unanswering server gets retries, then a message, then the dialog. Autonomous mode leaves only
 * the restore tab. A connected window hides on close and quits only through Exit. Database names
 * written in Firebird's forms connect at the port they carry, or are refused when they name
 * another computer. Each then() handler answers the next path dialog in turn, and boxes records
 * every message box with its caption and text.
 */
#include "ArchiverFixture.h"

#include "archiver/DMU.h"
#include "archiver/PathFormU.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "support/LoopbackServer.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>


class StartupTest : public ArchiverFixture {
protected:
    // Holds the queued handlers for the path dialogs and counts how many were shown.
    DialogDriver dialogs;
};

TEST_F(StartupTest, WithoutASettingsFileTheDialogComesAtOnceAndExitKeepsWhatWasTyped)
{
    dialogs.then([&](QDialog& d) {
        auto& form = dynamic_cast<stowbase::TPathForm&>(d);
        EXPECT_EQ(form.windowTitle(), u("База данных"));
        EXPECT_TRUE(form.edDBFile->text().isEmpty());
        form.edPassword->setText("typed");
        form.btExit->click();
        // The returned result code is what the startup code sees as the dialog's answer.
        return form.result();
    });
    // Exit ends the startup with false, yet the settings typed so far are written.
    EXPECT_FALSE(start());
    EXPECT_EQ(dialogs.shown(), 1);
    EXPECT_TRUE(boxes->empty()) << "no wait and no connection error before the dialog";
    EXPECT_FALSE(AutonomousMode);
    const IniFile ini(programIniPath());
    EXPECT_TRUE(ini.valueExists("DB", "DBFile"));
    EXPECT_TRUE(ini.readString("DB", "DBFile").isEmpty());
    // The password is stored, but not as the typed text.
    EXPECT_FALSE(ini.readString("DB", "Password").isEmpty()) << "the password is written enciphered";
    EXPECT_NE(ini.readString("DB", "Password"), "typed");
}

TEST_F(StartupTest, WhileTheServerDoesNotAnswerTwentyAttemptsThenTheMessageThenTheDialogThenTwoMore)
{
    writeSettings(db, LocalServer::password());
    // A loopback port with no listener, so every attempt fails for lack of a connection.
    const int closed = ClosedLoopbackPort();
    IniFile(programIniPath()).writeInteger("DB", "Port", closed);
    TDM dm;
    int waits = 0;
    // Replaces the pause between attempts, so the test does not sleep and counts the retries.
    dm.WaitBeforeRetry = [&] { ++waits; };
    dialogs.then([&](QDialog& d) {
        auto& form = dynamic_cast<stowbase::TPathForm&>(d);
        // Twenty attempts have 19 pauses between them, then one message, then this dialog.
        EXPECT_EQ(waits, 19);
        EXPECT_EQ(boxes->calls().size(), 1u);
        EXPECT_EQ(form.edDBFile->text(), db);
        form.btOk->click(); // unchanged
        return form.result();
    });
    dialogs.then([&](QDialog& d) {
        auto& form = dynamic_cast<stowbase::TPathForm&>(d);
        // OK with the same settings brings two more attempts, 1 more pause (20 in all) and a
        // second message before this dialog.
        EXPECT_EQ(waits, 20);
        EXPECT_EQ(boxes->calls().size(), 2u);
        form.edPassword->clear();
        form.btAutonomous->click();
        return form.result();
    });
    // The connection itself still fails; only the autonomous flag is set.
    EXPECT_FALSE(dm.ConnectDB());
    EXPECT_EQ(dialogs.shown(), 2);
    for (const auto& call : boxes->calls()) {
        EXPECT_EQ(call.caption, u("Ошибка подключения"));
        EXPECT_TRUE(call.text.startsWith(u("Нет связи с сервером базы данных на компьютере \"localhost\" (порт %1)").arg(closed)))
            << call.text.toStdString();
    }
    // "Автономно" with an empty password still works without a database
    EXPECT_TRUE(AutonomousMode);
    EXPECT_TRUE(dm.ServiceLogin.password.isEmpty());
}

TEST_F(StartupTest, AutonomousModeOffersTheRestoreTabAlone)
{
    dialogs.then([&](QDialog& d) {
        auto& form = dynamic_cast<stowbase::TPathForm&>(d);
        form.edPassword->setText(LocalServer::password());
        form.btAutonomous->click();
        return form.result();
    });
    ASSERT_TRUE(start());
    EXPECT_TRUE(AutonomousMode);
    EXPECT_TRUE(window->isVisible());
    // Without a database there is no scheduled backup and the settings menu is disabled.
    EXPECT_FALSE(window->BackupTimer->isActive());
    EXPECT_FALSE(window->mSetting->isEnabled());
    QTabWidget* tabs = window->PageControl;
    for (QWidget* page : {window->tsBackup, window->tbRepair, window->tsSqueak})
        EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(page)));
    EXPECT_TRUE(tabs->isTabVisible(tabs->indexOf(window->tsRestore)));
    EXPECT_EQ(window->findChild<QLabel*>("SB_Main_Panel0")->text(), u(" Автономная работа"));

    // the close box asks; "No" keeps the program
    boxes->answer(ui::No);
    // With No as the queued answer, close is refused and the program keeps running.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(boxes->last().text, u("Завершить программу?"));
    EXPECT_FALSE(window->SessionEnding);
}

TEST_F(StartupTest, ConnectedItWorksOutOfSightAndOnlyTheExitCommandEndsIt)
{
    writeSettings(db, LocalServer::password());
    ASSERT_TRUE(start());
    EXPECT_FALSE(AutonomousMode);
    EXPECT_EQ(DBFileName, db);
    // The trailing slash lets archive names be appended directly.
    EXPECT_TRUE(BackupDir.endsWith('/'));
    EXPECT_EQ(window->findChild<QLabel*>("SB_Main_Panel0")->text(), u("База данных: ") + db);
    EXPECT_TRUE(window->BackupTimer->isActive());

    window->show();
    // No question is asked here; close only hides the window.
    EXPECT_FALSE(window->close()) << "the close box only hides it";
    EXPECT_TRUE(boxes->empty());
    EXPECT_FALSE(window->SessionEnding);

    // Exit asks first, and No leaves the data module in place.
    boxes->answer(ui::No);
    window->mExitClick();
    EXPECT_FALSE(window->SessionEnding);
    EXPECT_NE(DM, nullptr);

    boxes->answer(ui::Yes);
    window->mExitClick();
    EXPECT_TRUE(window->SessionEnding);
    EXPECT_EQ(DM, nullptr) << "the data module is gone with the window's close";
}

// Stowbase.ini's file written as Firebird writes it: the archiver connects
// to the server of this computer at the port the name carries (over Port),
// backs up the path alone; a name of another computer is told in Russian,
// then the dialog, which stores a name it accepts taken apart.
TEST_F(StartupTest, TheFileWrittenAsFirebirdWritesItConnectsAtItsPortOrIsRefused)
{
    // The real server's port. The Port key set below points elsewhere, so a successful connect
    // shows that the port in the name was used.
    const QString p = QString::number(LocalServer::port());
    const int closed = ClosedLoopbackPort();
    const QString refusal =
        u("Архиватор работает с сервером Firebird этого компьютера, а в поле «Файл базы данных» указан компьютер "
          "\"dbserver\". Укажите путь к файлу на этом компьютере, например /var/lib/firebird/3.0/data/weighbridge.fdb "
          "(если сервер слушает не порт 3050 — с портом: localhost/3051:/var/lib/firebird/3.0/data/weighbridge.fdb).");
    const struct {
        QString file;
        QString refused; // the sentence; empty: it connects
    } cases[] = {
        {"localhost/" + p + ":" + db, {}},
        {"inet://127.0.0.1:" + p + "/" + db, {}},
        {"dbserver/" + p + ":" + db, refusal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        writeSettings(c.file, LocalServer::password());
        // A port with no listener, so a connection made anyway came through the name's port.
        IniFile(programIniPath()).writeInteger("DB", "Port", closed); // the name's port wins
        boxes->clear();
        TDM dm;
        int shown = 0;
        // Only the refused name brings the dialog, so the handler is queued for that case alone.
        if (!c.refused.isEmpty())
            dialogs.then([&](QDialog& d) {
                auto& form = dynamic_cast<stowbase::TPathForm&>(d);
                ++shown;
                // the dialog refuses it too, then takes Firebird's classic form
                form.btOk->click();
                // The first OK keeps the dialog open with result 0, shows the same sentence and
                // puts focus on the file field.
                EXPECT_EQ(form.result(), 0);
                EXPECT_EQ(boxes->last().text, c.refused);
                EXPECT_EQ(form.focusWidget(), form.edDBFile);
                form.edDBFile->setText("localhost/" + p + ":" + db);
                form.btOk->click();
                return form.result();
            });
        EXPECT_TRUE(dm.ConnectDB()) << (boxes->empty() ? "" : boxes->last().text.toStdString());
        EXPECT_EQ(DBFileName, db);
        EXPECT_EQ(dm.ServiceLogin.server, "localhost/" + p);
        EXPECT_EQ(TDM::ServerAddress(), "localhost/" + p);
        if (c.refused.isEmpty()) {
            EXPECT_EQ(shown, 0);
            EXPECT_TRUE(boxes->empty());
        } else {
            EXPECT_EQ(shown, 1);
            ASSERT_GE(boxes->calls().size(), 1u);
            EXPECT_EQ(boxes->calls().front().caption, u("Ошибка подключения"));
            EXPECT_EQ(boxes->calls().front().text, c.refused);
            const IniFile ini(programIniPath());
            // The accepted name is stored split into its parts: the path under DBFile and the port
            // under Port.
            EXPECT_EQ(ini.readString("DB", "DBFile"), db);
            EXPECT_EQ(ini.readInteger("DB", "Port", 0), LocalServer::port());
        }
    }
}
