// Admin as a whole: start-up on the local server through the first run and
// the login, the tabs, closing; a second copy refused while the first runs.
#include "administrator/ARMU.h"
#include "administrator/BadUserU.h"
#include "administrator/DMU.h"
#include "administrator/KvAdminU.h"
#include "administrator/ReportU.h"
#include "administrator/UserU.h"
#include "common/CryptKeys.h"
#include "common/CryptLib.h"
#include "common/Dataset.h"
#include "common/IntroU.h"
#include "common/PasswordFormU.h"
#include "common/ProgramSettings.h"
#include "common/SingleCopy.h"
#include "platform/ini/IniFile.h"
#include "support/LockOwner.h"
#include "support/MessageRecorder.h"
#include "support/TempDatabase.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }
}

TEST(AdminStartup, FirstRunThenLoginThenTheTabsThenClosing)
{
    // Runs only where a local database server is available.
    REQUIRE_LOCAL_SERVER();
    TCryptLib keys;
    SetCryptKeys(keys, TCryptKeySet::Common);
    // The global CryptLib points at keys living on this stack frame, so it is set back to null at
    // the end.
    CryptLib = &keys;
    QTemporaryDir dir, serverDir;
    const QString ini = dir.filePath("Admin.ini");
    setProgramIniPath(ini);
    const QString path = LocalServer::createDatabase(serverDir.path());
    ASSERT_FALSE(path.isEmpty());
    // The ini names the fresh database and its port, and stores the server password in encrypted
    // form.
    IniFile(ini).writeString("DB", "DBFile", path);
    IniFile(ini).writeInteger("DB", "Port", LocalServer::port());
    IniFile(ini).writeString("DB", "Password", EncryptPassword(LocalServer::password()));
    // Clears any logged-in user left by an earlier test.
    UserInfo = RUserInfo();
    {
        MessageRecorder boxes;
        DialogDriver dialogs;
        // The driver answers dialogs in queued order: first the first-run form, accepted as
        // offered, then the login as ADM with the default password.
        dialogs.then([](QDialog& d) {
            auto& f = dynamic_cast<TBadUserForm&>(d);
            f.Btn_OK->click();
            return f.result();
        });
        dialogs.then([](QDialog& d) {
            auto& f = dynamic_cast<TPasswordForm&>(d);
            f.LoginEdit->setText("ADM");
            f.PasswordEdit->setText("qzw");
            f.OkButton->click();
            return f.result();
        });
        TKvAdmin w;
        ASSERT_EQ(w.FormCreate(), TKvAdmin::StartResult::Ready);
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(w.windowTitle(), u("Администратор комплекса"));
        EXPECT_EQ(w.StatusPanel(0)->text(), u("Пользователь : ADM (Администратор)"));
        EXPECT_EQ(w.StatusPanel(1)->text(), u("База данных - ") + LocalServer::connectionString(path));
        EXPECT_EQ(IntroForm, nullptr);
        ASSERT_NE(frUser, nullptr);
        // Only the current tab's frame exists: switching tabs destroys the previous frame and
        // clears its global pointer.
        EXPECT_EQ(frUser->parentWidget(), w.tcMain->widget(0));
        EXPECT_EQ(frUser->qSelUser->recordCount(), 1);
        w.tcMain->setCurrentIndex(1);
        EXPECT_EQ(frUser, nullptr);
        ASSERT_NE(frARM, nullptr);
        EXPECT_EQ(w.CurrentFrame(), frARM);
        w.tcMain->setCurrentIndex(2);
        EXPECT_EQ(frARM, nullptr);
        EXPECT_NE(frReport, nullptr);

        // Answering No to the close question keeps the window and its frame. Yes closes the window
        // and the database, and stores the window width in the ini.
        boxes.answer(ui::No);
        EXPECT_FALSE(w.close());
        EXPECT_EQ(boxes.last().text, u("Завершить программу?"));
        EXPECT_NE(frReport, nullptr);
        boxes.answer(ui::Yes);
        EXPECT_TRUE(w.close());
        EXPECT_EQ(frReport, nullptr);
        EXPECT_FALSE(DM->QZWDataBase.isOpen());
        EXPECT_EQ(IntroForm, nullptr);
        EXPECT_GT(IniFile(ini).readInteger("MF", "Width", 0), 0);
    }
    // the next start goes straight to the login
    {
        MessageRecorder boxes;
        DialogDriver dialogs;
        // ADM now exists, so the first dialog is the login itself; rejecting it makes the start
        // return Quit.
        dialogs.then([](QDialog& d) {
            EXPECT_NE(dynamic_cast<TPasswordForm*>(&d), nullptr);
            return int(QDialog::Rejected);
        });
        TKvAdmin w;
        EXPECT_EQ(w.FormCreate(), TKvAdmin::StartResult::Quit);
        EXPECT_EQ(dialogs.shown(), 1);
    }
    // Restores the globals this test set.
    setProgramIniPath(QString());
    CryptLib = nullptr;
}

TEST(AdminStartup, ASecondCopyIsRefusedWhileTheFirstRuns)
{
    // the first copy: the real program, waiting in its connection dialog
    QTemporaryDir dir;
    const QString exe = dir.filePath("Admin");
    // The real binary is copied into the temporary folder and made executable for its owner.
    ASSERT_TRUE(QFile::copy(WB_BINARY_DIR "/bin/Admin", exe));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // a runtime folder of this test's own: an Admin started elsewhere on the
    // machine by the same user must not hold the title meanwhile
    QTemporaryDir runtime;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    // Puts XDG_RUNTIME_DIR back, or unsets it if it was unset, whenever the test leaves, including
    // through a failed ASSERT.
    struct PutBack {
        QByteArray value;
        ~PutBack() { value.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", value); }
    } putBack{oldRuntime};
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Offscreen, so the first copy needs no display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    first.setProcessEnvironment(env);
    first.start(exe, {});
    ASSERT_TRUE(first.waitForStarted());
    const QString title = u("Администратор комплекса");
    // Waits up to 20 s until the lock for the title names the first copy's process.
    EXPECT_TRUE(QTest::qWaitFor([&] { return LockNamesProcess(TSingleCopy::LockPath(title), first.processId()); }, 20000));

    MessageRecorder boxes;
    TSingleCopy second;
    // The second attempt fails and shows exactly one warning box.
    EXPECT_FALSE(AcquireSingleCopy(second));
    ASSERT_EQ(boxes.calls().size(), 1u);
    EXPECT_EQ(boxes.last().text, u("Приложение \"Администратор комплекса\" уже запущено."));
    EXPECT_EQ(boxes.last().caption, u("Предупреждение"));
    EXPECT_EQ(boxes.last().icon, ui::Icon::Warning);

    first.terminate(); // ends as closing does, from inside its connection dialog
    EXPECT_TRUE(first.waitForFinished(20000));
    // Kills the first copy only if terminate did not end it in time, before the title is tried
    // again.
    if (first.state() != QProcess::NotRunning)
        first.kill();
    EXPECT_TRUE(AcquireSingleCopy(second)) << "the title is free again";
}
