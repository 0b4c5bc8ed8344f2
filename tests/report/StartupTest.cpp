// Report as a whole: start-up against a database file named in Report.ini,
// the report-generator row, the login with the right REPORT, the tabs, the
// wait window, reconnect and closing; a second copy refused.
#include "ReportFixture.h"

#include "common/CryptKeys.h"
#include "common/IntroU.h"
#include "common/PasswordFormU.h"
#include "common/SingleCopy.h"
#include "platform/ini/IniFile.h"
#include "report/FotoU.h"
#include "report/KvReportU.h"
#include "report/NettoU.h"
#include "report/UserMaketU.h"
#include "report/WaitU.h"
#include "support/LockOwner.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest/QTest>

namespace {

// A site on the local server and a Report.ini pointing at it.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every later step talks to the local server, so its check comes first.
        REQUIRE_LOCAL_SERVER();
        // The key set is installed as CryptLib before the first EncryptPassword call below.
        SetCryptKeys(keys_, TCryptKeySet::Common);
        CryptLib = &keys_;
        ini_ = dir_.filePath("Report.ini");
        setProgramIniPath(ini_);
        SetMaketsPath(dir_.filePath("Makets"));
        // An empty path means the database was not created, and the ASSERT then ends SetUp.
        path_ = LocalServer::createDatabase(serverDir_.path());
        ASSERT_FALSE(path_.isEmpty());
        // The ini gives the database file, the port, the encrypted server password and the
        // computer name "report-pc". addRow files rows under "REPORT-PC" by default, and the tests
        // expect such a row to be found.
        IniFile ini(ini_);
        ini.writeString("DB", "DBFile", path_);
        ini.writeInteger("DB", "Port", LocalServer::port());
        ini.writeString("DB", "Password", EncryptPassword(LocalServer::password()));
        ini.writeString("Computer", "Name", "report-pc");
        // Operator 1, REP, has REPORT=YES; operator 2, ARM, has ARM=YES but REPORT=NO. Grants are
        // CRLF-separated KEY=VALUE lines.
        sql("INSERT INTO OPERATOR (ID, LOGIN, \"PASSWORD\", FIO, GRANTS) VALUES (1, 'REP', ?, ?, ?)",
            {EncryptPassword("pw"), u("Отчётов Иван"), "REPORT=YES\r\n"});
        sql("INSERT INTO OPERATOR (ID, LOGIN, \"PASSWORD\", FIO, GRANTS) VALUES (2, 'ARM', ?, ?, ?)",
            {EncryptPassword("pw"), u("Весовщик"), "ARM=YES\r\nREPORT=NO\r\n"});
    }
    void sql(const QString& statement, const QVariantList& params = {})
    {
        // Each call opens its own connection and commits at once, so the rows are already
        // committed when the report opens its own connection later.
        QSqlDatabase db = TempDatabase::openConnection(LocalServer::connectionString(path_), LocalServer::password());
        db.transaction();
        QSqlQuery q(db);
        ASSERT_TRUE(q.prepare(statement)) << statement.toStdString();
        for (const auto& p : params)
            q.addBindValue(p);
        ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        // The statement is finished before the commit so that no open result is left on the
        // transaction.
        q.finish();
        db.commit();
    }
    void TearDown() override
    {
        SetMaketsPath(QString());
        setProgramIniPath(QString());
        // CryptLib pointed at keys_, a member that dies with the fixture, so the global is cleared
        // here.
        CryptLib = nullptr;
    }
    void addRow(const QVariant& operatorId, const QString& config, const QString& name = "REPORT-PC")
    {
        // The ID comes from the generator GEN_PROGRAM_ID. A null operatorId leaves the row bound
        // to no operator, and the tests then expect the login dialog.
        sql("INSERT INTO PROGRAM (ID, OPERATOR_ID, PROGRAM_TYPE, COMPUTER_NAME, DESCRIPTION, CONFIG) "
            "VALUES (GEN_ID(GEN_PROGRAM_ID, 1), ?, 1, ?, 'r', ?)",
            {operatorId, name, config});
    }

    TCryptLib keys_;
    QTemporaryDir dir_, serverDir_;
    QString ini_, path_;
    MessageRecorder boxes_;
};

} // namespace

TEST_F(StartupTest, LoginWithTheRightReportThenTheTabsThenClosing)
{
    // With no bound operator the login dialog is shown, and without USE_CAMERA=1 no photo tab
    // appears.
    addRow(QVariant(), "USE_CAMERA=0\r\n");
    DialogDriver dialogs;
    dialogs.then([](QDialog& d) {
        auto& f = dynamic_cast<TPasswordForm&>(d);
        f.LoginEdit->setText("ARM");
        f.PasswordEdit->setText("pw");
        // ARM's refusal keeps the same dialog open and raises one box, so shown() stays 1 and
        // boxes_ holds exactly that error.
        f.OkButton->click(); // refused: no REPORT
        EXPECT_TRUE(f.isVisible());
        f.LoginEdit->setText("REP");
        f.PasswordEdit->setText("pw");
        f.OkButton->click();
        // Hands back whatever result REP's click left on the dialog.
        return f.result();
    });
    TKvReport w;
    ASSERT_EQ(w.FormCreate(), TKvReport::StartResult::Ready);
    EXPECT_EQ(dialogs.shown(), 1);
    ASSERT_EQ(boxes_.calls().size(), 1u);
    EXPECT_EQ(boxes_.last().text, LoginErrorText(elNoAccess));
    EXPECT_EQ(w.windowTitle(), u("Генератор отчётов"));
    EXPECT_EQ(w.StatusPanel(0)->text(), u("Пользователь: REP"));
    EXPECT_EQ(w.StatusPanel(1)->text(), u("База данных: ") + LocalServer::connectionString(path_));
    EXPECT_EQ(IntroForm, nullptr);
    EXPECT_EQ(w.pgMain->tabText(0), u("Взвешивания"));
    EXPECT_EQ(w.pgMain->tabText(1), u("Пользовательские отчёты"));
    EXPECT_FALSE(w.pgMain->isTabVisible(2)) << "no USE_CAMERA: two tabs";
    ASSERT_NE(frNetto, nullptr);
    EXPECT_EQ(frNetto->caption(), u("Взвешивания"));
    EXPECT_FALSE(frNetto->sbtnEditMaket->isEnabled()) << "no ADM";
    ASSERT_NE(frUserMaket, nullptr);
    EXPECT_EQ(frUserMaket->caption(), u("Пользовательские отчёты"));
    EXPECT_EQ(frFoto, nullptr);

    // The first close is answered No, so the window stays and frNetto survives. The second,
    // answered Yes, frees both frames, closes the database and leaves the MF and Netto sections in
    // Report.ini.
    boxes_.clear();
    boxes_.answer(ui::No);
    EXPECT_FALSE(w.close());
    EXPECT_EQ(boxes_.last().text, u("Завершить программу?"));
    EXPECT_NE(frNetto, nullptr);
    boxes_.answer(ui::Yes);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(frNetto, nullptr);
    EXPECT_EQ(frUserMaket, nullptr);
    EXPECT_FALSE(DM->QZWDataBase.isOpen());
    EXPECT_EQ(IntroForm, nullptr);
    EXPECT_TRUE(IniFile(ini_).sectionExists("MF"));
    EXPECT_TRUE(IniFile(ini_).sectionExists("Netto"));
}

TEST_F(StartupTest, InstallationRowDecidesLoginTabsAndPhotoFolder)
{
    struct Case {
        const char* name;
        QVariant operatorId;
        const char* config;
        bool rowHere;
        TKvReport::StartResult result;
        int logins;
        bool photos;
        const char* dirFoto;
    };
    // The bound operator 2 is let in without a login although his grants say REPORT=NO.
    // DIRECTORY_FOTO gets a trailing / when it lacks one, so an empty value gives "/". Any
    // USE_CAMERA other than exactly 1 hides the photo tab. A row under another computer name fails
    // with one box.
    const Case cases[] = {
        {"bound operator without REPORT: no login", 2, "USE_CAMERA=0", true, TKvReport::StartResult::Ready, 0, false, ""},
        {"camera on with a folder", 1, "USE_CAMERA=1\r\nDIRECTORY_FOTO=/srv/foto", true, TKvReport::StartResult::Ready, 0, true, "/srv/foto/"},
        {"camera on, folder with its delimiter", 1, "USE_CAMERA=1\r\nDIRECTORY_FOTO=/srv/foto/", true, TKvReport::StartResult::Ready, 0, true, "/srv/foto/"},
        {"camera on, empty folder", 1, "USE_CAMERA=1\r\nDIRECTORY_FOTO=", true, TKvReport::StartResult::Ready, 0, true, "/"},
        {"camera flag not exactly 1", 1, "USE_CAMERA=yes\r\nDIRECTORY_FOTO=/srv", true, TKvReport::StartResult::Ready, 0, false, ""},
        {"no row for this computer", QVariant(), "", false, TKvReport::StartResult::Failed, 0, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only this case's row stays in PROGRAM, so a row left by an earlier case cannot be
        // matched.
        sql("DELETE FROM PROGRAM");
        addRow(c.operatorId, QString::fromLatin1(c.config), c.rowHere ? "REPORT-PC" : "OTHER-PC");
        boxes_.clear();
        DialogDriver dialogs;
        TKvReport w;
        EXPECT_EQ(w.FormCreate(), c.result);
        EXPECT_EQ(dialogs.shown(), c.logins);
        if (c.result != TKvReport::StartResult::Ready) {
            ASSERT_EQ(boxes_.calls().size(), 1u);
            EXPECT_EQ(boxes_.last().text,
                      u("Для программы данного типа, в базе данных нет настроенного компьютера с текущим именем."));
            EXPECT_EQ(IntroForm, nullptr);
            continue;
        }
        EXPECT_TRUE(boxes_.empty());
        EXPECT_EQ(w.pgMain->isTabVisible(2), c.photos);
        EXPECT_EQ(frFoto != nullptr, c.photos);
        EXPECT_EQ(ProgramInfo.DirFoto, QString::fromLatin1(c.dirFoto));
        // Yes lets this window close before the next case builds another TKvReport; the result of
        // close() is not checked.
        boxes_.answer(ui::Yes);
        w.close();
    }
}

TEST_F(StartupTest, LeavingTheLoginEndsWithoutAMessage)
{
    addRow(QVariant(), "");
    DialogDriver dialogs;
    // Rejecting the login gives Quit, not Failed, and shows no box at all.
    dialogs.then([](QDialog&) { return int(QDialog::Rejected); });
    TKvReport w;
    EXPECT_EQ(w.FormCreate(), TKvReport::StartResult::Quit);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(IntroForm, nullptr);
}

TEST_F(StartupTest, ReconnectAsksThenForgetsTheDatabaseAndStartsAgain)
{
    addRow(1, "");
    TKvReport w;
    ASSERT_EQ(w.FormCreate(), TKvReport::StartResult::Ready);
    int started = 0;
    // ++started > 0 is true on every call, so the stub reports success and counts the starts.
    w.StartOwnCopy = [&] { return ++started > 0; };
    // No leaves everything as it was: no new copy is started and DBFile still names the database.
    boxes_.answer(ui::No);
    w.mmReconnectClick();
    EXPECT_EQ(boxes_.last().text, u("Подключиться к другой базе данных?"));
    EXPECT_EQ(started, 0);
    EXPECT_EQ(IniFile(ini_).readString("DB", "DBFile"), path_);
    // Yes clears DBFile, starts the own copy once, and frees the frames and the database
    // connection.
    boxes_.answer(ui::Yes);
    w.mmReconnectClick();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(IniFile(ini_).readString("DB", "DBFile"), QString());
    EXPECT_EQ(frNetto, nullptr);
    EXPECT_FALSE(DM->QZWDataBase.isOpen());
}

TEST(ReportWait, TwoShowsMakeOneWindowAndHideFreesIt)
{
    // A second ShowWait while the window is up reuses it and keeps the first text. HideWait frees
    // it and nulls WaitForm, and an empty text shows the default message.
    ShowWait(u("первый"));
    TWaitForm* first = WaitForm;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Label_WaitInfo->text(), u("первый"));
    ShowWait(u("второй"));
    EXPECT_EQ(WaitForm, first);
    EXPECT_EQ(first->Label_WaitInfo->text(), u("первый"));
    HideWait();
    EXPECT_EQ(WaitForm, nullptr);
    ShowWait(QString());
    ASSERT_NE(WaitForm, nullptr);
    EXPECT_EQ(WaitForm->Label_WaitInfo->text(), u("Выполняется запрос к базе данных."));
    HideWait();
}

TEST(ReportStartup, ASecondCopyIsRefusedWhileTheFirstRuns)
{
    QTemporaryDir dir;
    const QString exe = dir.filePath("Report");
    // The binary is copied into an empty folder, so no Report.ini lies beside it.
    ASSERT_TRUE(QFile::copy(WB_BINARY_DIR "/bin/Report", exe));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // the locks in a runtime folder of this test's own: a Report started
    // elsewhere on the machine by the same user must not hold the title
    QTemporaryDir runtime;
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    // This is set before systemEnvironment() is read below, so the child inherits this folder, and
    // LockPath in this process resolves under it too.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    struct PutBack {
        QByteArray value;
        ~PutBack() { value.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", value); }
    } putBack{oldRuntime};
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    first.setProcessEnvironment(env);
    first.start(exe, {}); // waits in its connection dialog: no Report.ini there
    ASSERT_TRUE(first.waitForStarted());
    const QString title = u("Генератор отчётов");
    // Polls for up to 20 s until the lock at LockPath(title) names the child's process ID, so the
    // refusal below does not race with the child's start-up.
    EXPECT_TRUE(QTest::qWaitFor([&] { return LockNamesProcess(TSingleCopy::LockPath(title), first.processId()); }, 20000));
    MessageRecorder boxes;
    TSingleCopy second;
    // The second acquire must fail and show exactly one warning box.
    EXPECT_FALSE(AcquireSingleCopy(second, title));
    ASSERT_EQ(boxes.calls().size(), 1u);
    EXPECT_EQ(boxes.last().text, u("Приложение \"Генератор отчётов\" уже запущено."));
    EXPECT_EQ(boxes.last().caption, u("Предупреждение"));
    // terminate() asks the child to stop; kill() follows only if the child is still running after
    // 20 s.
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(20000));
    if (first.state() != QProcess::NotRunning) {
        first.kill();
        first.waitForFinished(20000); // a killed copy holds its lock until it is gone
    }
    // Once the first copy is gone its lock is free, so the same TSingleCopy now succeeds.
    EXPECT_TRUE(AcquireSingleCopy(second, title));
}

// Root's shell or a service: no runtime folder, and a TMPDIR that names no
// folder (Qt then gives an empty temporary path). The lock and Qt's runtime
// folder go under /tmp, never into "/". That lock is the user's, shared by
// every Report started so: it is held while the test runs (by the test, or
// by a Report the user runs meanwhile), and the Report started here must
// find it there and refuse to run.
TEST(ReportStartup, WithoutAUsableTemporaryFolderTheLockGoesUnderTmp)
{
    QTemporaryDir dir;
    const QString exe = dir.filePath("Report");
    ASSERT_TRUE(QFile::copy(WB_BINARY_DIR "/bin/Report", exe));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // Both are unset in this process so that LockPath below resolves as it would in such a shell.
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("TMPDIR");
    struct PutBack {
        QByteArray runtime, tmp;
        ~PutBack()
        {
            runtime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", runtime);
            tmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", tmp);
        }
    } putBack{oldRuntime, oldTmp};
    const QString title = u("Генератор отчётов");
    const QString lock = TSingleCopy::LockPath(title);
    // The lock must lie under /tmp/; any other path, including one directly under "/", fails here
    // and is printed.
    ASSERT_TRUE(lock.startsWith(QStringLiteral("/tmp/"))) << lock.toStdString();
    TSingleCopy held;
    // The result is not checked: either the test takes the lock or a Report the user runs already
    // holds it, and both leave it held.
    held.Acquire(title); // false: a Report of the user's holds it

    QProcess report;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // TMPDIR names a folder inside dir that does not exist.
    env.insert("TMPDIR", dir.filePath("gone"));
    env.remove("XDG_RUNTIME_DIR");
    env.insert("WB_UI_TRACE", "answer"); // the refusal's box is told and answered
    report.setProcessEnvironment(env);
    // stderr is kept apart so that the trace of the box can be read below.
    report.setProcessChannelMode(QProcess::SeparateChannels);
    report.start(exe, {});
    ASSERT_TRUE(report.waitForStarted());
    // Waits up to 60 s for the child to refuse and exit; if it is still running, it is killed.
    EXPECT_TRUE(report.waitForFinished(60000)) << "it ran: its lock is somewhere else";
    if (report.state() != QProcess::NotRunning) {
        report.kill();
        report.waitForFinished(20000);
    }
    EXPECT_EQ(report.exitStatus(), QProcess::NormalExit);
    // A refusal ends as a normal exit with code 0.
    EXPECT_EQ(report.exitCode(), 0);
    const QString said = QString::fromUtf8(report.readAllStandardError());
    EXPECT_TRUE(said.contains(u("ui box\tПредупреждение\tПриложение \"Генератор отчётов\" уже запущено.")))
        << said.toStdString();
    // A quoted path starting with /runtime- would mean Qt put its runtime folder directly under
    // "/".
    EXPECT_FALSE(said.contains(QStringLiteral("'/runtime-"))) << said.toStdString();
}
