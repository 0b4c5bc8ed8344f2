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
        return form.result();
    });
    EXPECT_FALSE(start());
    EXPECT_EQ(dialogs.shown(), 1);
    EXPECT_TRUE(boxes->empty()) << "no wait and no connection error before the dialog";
    EXPECT_FALSE(AutonomousMode);
    const IniFile ini(programIniPath());
    EXPECT_TRUE(ini.valueExists("DB", "DBFile"));
    EXPECT_TRUE(ini.readString("DB", "DBFile").isEmpty());
    EXPECT_FALSE(ini.readString("DB", "Password").isEmpty()) << "the password is written enciphered";
    EXPECT_NE(ini.readString("DB", "Password"), "typed");
}

TEST_F(StartupTest, WhileTheServerDoesNotAnswerTwentyAttemptsThenTheMessageThenTheDialogThenTwoMore)
{
    writeSettings(db, LocalServer::password());
    const int closed = ClosedLoopbackPort();
    IniFile(programIniPath()).writeInteger("DB", "Port", closed);
    TDM dm;
    int waits = 0;
    dm.WaitBeforeRetry = [&] { ++waits; };
    dialogs.then([&](QDialog& d) {
        auto& form = dynamic_cast<stowbase::TPathForm&>(d);
        EXPECT_EQ(waits, 19);
        EXPECT_EQ(boxes->calls().size(), 1u);
        EXPECT_EQ(form.edDBFile->text(), db);
        form.btOk->click(); // unchanged
        return form.result();
    });
    dialogs.then([&](QDialog& d) {
        auto& form = dynamic_cast<stowbase::TPathForm&>(d);
        EXPECT_EQ(waits, 20);
        EXPECT_EQ(boxes->calls().size(), 2u);
        form.edPassword->clear();
        form.btAutonomous->click();
        return form.result();
    });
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
    EXPECT_FALSE(window->BackupTimer->isActive());
    EXPECT_FALSE(window->mSetting->isEnabled());
    QTabWidget* tabs = window->PageControl;
    for (QWidget* page : {window->tsBackup, window->tbRepair, window->tsSqueak})
        EXPECT_FALSE(tabs->isTabVisible(tabs->indexOf(page)));
    EXPECT_TRUE(tabs->isTabVisible(tabs->indexOf(window->tsRestore)));
    EXPECT_EQ(window->findChild<QLabel*>("SB_Main_Panel0")->text(), u(" Автономная работа"));

    // the close box asks; "No" keeps the program
    boxes->answer(ui::No);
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
    EXPECT_TRUE(BackupDir.endsWith('/'));
    EXPECT_EQ(window->findChild<QLabel*>("SB_Main_Panel0")->text(), u("База данных: ") + db);
    EXPECT_TRUE(window->BackupTimer->isActive());

    window->show();
    EXPECT_FALSE(window->close()) << "the close box only hides it";
    EXPECT_TRUE(boxes->empty());
    EXPECT_FALSE(window->SessionEnding);

    boxes->answer(ui::No);
    window->mExitClick();
    EXPECT_FALSE(window->SessionEnding);
    EXPECT_NE(DM, nullptr);

    boxes->answer(ui::Yes);
    window->mExitClick();
    EXPECT_TRUE(window->SessionEnding);
    EXPECT_EQ(DM, nullptr) << "the data module is gone with the window's close";
}
