// The end of the desktop session (SIGTERM) while a window or a long
// operation is open: every program ends in order, with exit status 0,
// nothing of a damaged heap on its standard error, its window's closing run
// (its placement saved, its attachment to the database gone) and no half
// file under a name the user chose.
//
// The real programs run on a demo site of the project's server (made by
// wb-demosite, as tools/demo makes it, with a simulated weight server as its
// scale and a mail server that never answers): each opens the window by
// pressing its own controls (WB_UI_PRESS), tells where it is (WB_UI_TRACE),
// and gets the signal once the window is there.
#include "platform/ini/IniFile.h"
#include "support/CupsServer.h"
#include "support/LockOwner.h"
#include "support/LoopbackServer.h"
#include "support/ProgramRun.h"
#include "support/TempDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTime>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// What a case leaves to look at after the program ended.
struct Site {
    QString root;   // the test's folder
    QString db;     // the site's database file
    int rtspPort;   // a camera address that takes connections and says nothing
};

struct WindowCase {
    const char* program;
    const char* what;
    // steps after the start-up's own (the login, the main window shown);
    // "{HOME}" is the program's home folder, "{RTSP}" the mute camera's port
    QStringList presses;
    QString stage; // the told line (its start) that says the window is there
    // before the start (files the case looks at afterwards)
    std::function<void(const ProgramRun&)> before = {};
    // after the end: what the case alone checks
    std::function<void(const ProgramRun&, const QStringList& told)> after = {};
    // the signal comes once the letter is on its way to the mail server
    bool letter = false;
    // the program reaches a printing system of the test's own (else none
    // answers, and the print dialog prints to a file only)
    bool printing = false;
    // its printing system takes connections and never answers
    bool stuckPrinting = false;
};

const QStringList kLogin{"LoginEdit=DEMO", "PasswordEdit=demo", "OkButton"};
const QString kPrinted = QStringLiteral("{HOME}/weighings.pdf");

// No document under the name chosen, nor its hidden part beside it.
void noHalfDocument(const ProgramRun& run, const QStringList&)
{
    QDir home(run.home());
    EXPECT_FALSE(QFile::exists(home.filePath("weighings.pdf"))) << "a half document under the chosen name";
    EXPECT_EQ(home.entryList({"*.pdf"}, QDir::Files | QDir::Hidden), QStringList()) << "what the print left";
}

const WindowCase kCases[] = {
    {"Admin", "the user editor", {"tbEditUser"}, "ui dialog\tfrmAddEditUser"},
    {"Admin", "the workstation editor", {"tcMain=АРМы весовщика", "tbEditARM"}, "ui dialog\tfrmAddEditARM"},
    {"Admin", "the device editor", {"tcMain=АРМы весовщика", "tbEditCOM"}, "ui dialog\tfrmAddEditCOM"},
    {"Admin", "the report generator editor", {"tcMain=Генераторы отчетов", "tbEditReport"},
     "ui dialog\tfrmAddEditReport"},
    {"Admin", "the camera dialog over the workstation editor",
     {"tcMain=АРМы весовщика", "tbEditARM", "nAddCamera"}, "ui dialog\tfrmAddEditCamera"},
    {"Admin", "the video test over the camera dialog",
     {"tcMain=АРМы весовщика", "tbEditARM", "nAddCamera", "edCaption=Въезд", "edVideoURL=rtsp://127.0.0.1:{RTSP}/video",
      "btnTestVideo"},
     "ui dialog\tfrmTestCamera"},
    {"Report", "a preview while it is being prepared", {"sbStartReport"}, "ui window\tPreviewDialog", {},
     [](const ProgramRun&, const QStringList& told) {
         EXPECT_FALSE(told.contains("ui dialog\tPreviewDialog")) << "the signal came after the preparation";
     }},
    {"Report", "a preview shown", {"sbStartReport"}, "ui dialog\tPreviewDialog"},
    {"Report", "the product chooser", {"edCargo_Button"}, "ui dialog\tfrmCargo"},
    {"Report", "the vehicle chooser", {"edTransport_Button"}, "ui dialog\tfrmTransport"},
    {"Report", "the hazard class chooser", {"edCargoDanger_Button"}, "ui dialog\tfrmCargoDanger"},
    {"Report", "the payment chooser", {"edPayment_Button"}, "ui dialog\tfrmPayment"},
    {"Report", "an organisation chooser", {"edGruzopoluchatel_Button"}, "ui dialog\tfrmCheckOrg"},
    {"Report", "the designer", {"sbtnEditMaket"}, "ui dialog\tDesignerDialog"},
    {"Report", "a print to a file", {"sbStartReport", "actPrint", "filename=" + kPrinted, "@accept"},
     "ui window\tprogressWindow", {}, noHalfDocument, false, true},
    {"Report", "a print waiting for a printing system that never answers", {"sbStartReport", "actPrint"},
     "ui wait\tprint service", {}, {}, false, false, true},
    {"Arm", "the tare dialog", {"TBtn_Tara"}, "ui dialog\tfrmTara"},
    {"Arm", "the gross dialog", {"TBtn_Brutto_In"}, "ui dialog\tfrmBruttoNetto"},
    {"Arm", "a coupon's preview", {"PM_ReportDoc1"}, "ui dialog\tPreviewDialog"},
    {"Arm", "the waybill editor", {"TBtn_TTN"}, "ui dialog\tfrmTTN"},
    // a gross and net weighing against a stored tare, saved, then its letter
    {"Arm", "the e-mail of a weighing on its way",
     {"TBtn_BruttoNetto_In", "btnTransport", "btOk", "btnCargo", "btOk", "lbMassaNow~30", "btPlus", "btOk", "btSave"},
     "ui dialog\tfrmSendEMail", {}, {}, true},
    {"Stowbase", "the settings dialog", {"mSetting"}, "ui dialog\tfrmSetting"},
    {"Stowbase", "the closing question", {"mExit"}, "ui box\tАрхиватор комплекса Korvanto 5.0\tЗавершить программу?"},
};

const char* titleOf(const QString& program)
{
    if (program == "Admin")
        return "Администратор комплекса";
    if (program == "Report")
        return "Генератор отчётов";
    if (program == "Stowbase")
        return "Архиватор комплекса Korvanto 5.0";
    return nullptr; // Arm runs without one
}

class SessionEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_LOCAL_SERVER();
        ASSERT_TRUE(dir_.isValid());
        site_.root = dir_.path();
        site_.db = LocalServer::createDatabase(dir_.path());
        ASSERT_FALSE(site_.db.isEmpty());
        site_.rtspPort = camera_.port();
        // the workstation's scale: a weight server with 30 t on it
        scale_.setProcessChannelMode(QProcess::SeparateChannels);
        scale_.start(WB_BINARY_DIR "/bin/indicator-sim", {"--type", "10", "--tcp", "0", "--profile", "steady:30"});
        ASSERT_TRUE(scale_.waitForReadyRead(30000));
        const int scalePort = scale_.readLine().trimmed().toInt();
        ASSERT_GT(scalePort, 0);
        // weighings enough for a preview that takes a few seconds to
        // prepare; the letters of the weighings go to a mail server that
        // takes the connection and says nothing
        const QString armIni = dir_.filePath("Arm.ini");
        QProcess demo;
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.start(WB_BINARY_DIR "/bin/wb-demosite",
                   {"--db", LocalServer::connectionString(site_.db), "--password", LocalServer::password(), "--port",
                    QString::number(LocalServer::port()), "--ini", armIni, "--dbfile", site_.db, "--stowbase-ini",
                    dir_.filePath("Stowbase.ini"), "--bind-operator", "--history", "60000", "--device",
                    QStringLiteral("10:-1:VORTAG_MOTION=1;VORTAG_PORT=%1;VORTAG_IP=127.0.0.1").arg(scalePort),
                    "--config", "SMTP_SERVER=127.0.0.1"});
        ASSERT_TRUE(demo.waitForFinished(240000));
        ASSERT_EQ(demo.exitCode(), 0) << demo.readAll().toStdString();
        IniFile(armIni).writeInteger("SMTP", "Port", mail_.port());
        // the workstation lists the weighings since its start: the newest
        // net weighing falls after it, for the coupon and the waybill
        sql("UPDATE EVENT_NETTO SET DT_EVENT = DATEADD(1 HOUR TO CURRENT_TIMESTAMP) "
            "WHERE ID = (SELECT MAX(ID) FROM EVENT_NETTO)");
    }

    // One statement on a connection of its own; the count of its first
    // value when it is a query (-1 on failure).
    int sql(const QString& statement, const QVariantList& params = {})
    {
        int n = -1;
        QString connection;
        {
            QSqlDatabase c = TempDatabase::openConnection(LocalServer::connectionString(site_.db), LocalServer::password());
            connection = c.connectionName();
            c.transaction();
            QSqlQuery q(c);
            q.prepare(statement);
            for (const QVariant& p : params)
                q.addBindValue(p);
            const bool ok = q.exec();
            EXPECT_TRUE(ok) << statement.toStdString();
            if (ok && q.isSelect() && q.next())
                n = q.value(0).toInt();
            else if (ok)
                n = 0;
            q = QSqlQuery();
            c.commit();
            c.close();
        }
        QSqlDatabase::removeDatabase(connection);
        return n;
    }

    // The program's settings: Arm's as the site wrote them, Admin's and
    // Report's connection the same, Stowbase's its own; the archiver's
    // backup far from now.
    void settle(const ProgramRun& run, const QString& program)
    {
        const QString from = dir_.filePath(program == "Stowbase" ? "Stowbase.ini" : "Arm.ini");
        QFile::remove(run.settingsFile());
        ASSERT_TRUE(QFile::copy(from, run.settingsFile()));
        QFile::setPermissions(run.settingsFile(), QFile::ReadOwner | QFile::WriteOwner);
        if (program == "Stowbase")
            IniFile(run.settingsFile())
                .writeString("Setting", "TimeArchive", QTime::currentTime().addSecs(12 * 3600).toString("HH:mm:ss"));
    }

    int attachmentsOf(qint64 pid)
    {
        return sql("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = ?", {pid});
    }

    void runCases(const char* program)
    {
        for (const WindowCase& c : kCases) {
            if (QByteArray(c.program) != program)
                continue;
            SCOPED_TRACE(c.what);
            ProgramRun run(QString::fromLatin1(c.program), site_.root, true);
            settle(run, c.program);
            if (HasFatalFailure())
                return;
            // the start-up's own steps: the login where there is one, then
            // the main window shown (Stowbase's minimised, with no
            // notification area offscreen)
            QStringList steps;
            if (QByteArray(program) == "Admin" || QByteArray(program) == "Report")
                steps << kLogin;
            steps << (QByteArray(program) == "Stowbase" ? QStringLiteral("KvArchiver") : QStringLiteral("Kv") + program);
            for (QString s : c.presses)
                steps << s.replace("{HOME}", run.home()).replace("{RTSP}", QString::number(site_.rtspPort));
            run.setTrace("1");
            run.setPresses(steps);
            std::unique_ptr<testsupport::CupsServer> cups;
            if (c.printing) {
                cups = std::make_unique<testsupport::CupsServer>(std::vector<testsupport::CupsServer::Queue>{});
                ASSERT_TRUE(cups->running()) << cups->error().toStdString();
                run.setEnv("CUPS_SERVER", cups->socket());
            }
            std::unique_ptr<SilentServer> stuck;
            if (c.stuckPrinting) {
                stuck = std::make_unique<SilentServer>();
                run.setEnv("CUPS_SERVER", QStringLiteral("127.0.0.1:%1").arg(stuck->port()));
            }
            if (c.before)
                c.before(run);
            ASSERT_TRUE(run.start());
            const int letters = mail_.connections();
            const bool there = run.waitFor(c.stage, 90000) &&
                               (!c.letter || QTest::qWaitFor([&] { return mail_.connections() > letters; }, 30000));
            EXPECT_TRUE(there) << run.told().join('\n').toStdString() << '\n' << run.otherOutput().toStdString();
            if (!there)
                continue;
            const QStringList before = run.told();
            const qint64 pid = run.pid();
            QElapsedTimer sinceSignal;
            sinceSignal.start();
            const bool ended = run.stop(SIGTERM, 60000);
            EXPECT_TRUE(ended) << "still running after the signal";
            if (!ended)
                continue;
            // nothing is waited out: a letter's session, a video's end
            EXPECT_LT(sinceSignal.elapsed(), 10000);
            EXPECT_TRUE(run.endedNormally()) << run.otherOutput().toStdString();
            EXPECT_EQ(run.exitCode(), 0) << run.otherOutput().toStdString();
            EXPECT_EQ(run.heapTrouble(), QString()) << run.otherOutput().toStdString();
            EXPECT_EQ(run.told(), before) << "opened after the signal";
            EXPECT_TRUE(ProcessesOf(run.exe()).isEmpty());
            // the closing ran: the attachment is gone, the lock let go, the
            // main window's placement saved
            EXPECT_EQ(attachmentsOf(pid), 0);
            if (const char* title = titleOf(c.program))
                EXPECT_FALSE(QFile::exists(LockPathIn(run.runtime(), u(title))));
            if (QByteArray(program) != "Stowbase")
                EXPECT_TRUE(IniFile(run.settingsFile()).sectionExists("MF"));
            if (c.after)
                c.after(run, run.told());
        }
    }

    void TearDown() override
    {
        if (scale_.state() != QProcess::NotRunning) {
            scale_.kill();
            scale_.waitForFinished(30000);
        }
    }

    QTemporaryDir dir_;
    SilentServer camera_;
    SilentServer mail_;
    QProcess scale_;
    Site site_;
};

} // namespace

TEST_F(SessionEndTest, AdminEndsInOrderWithItsEditorsAndCameraTestsOpen)
{
    runCases("Admin");
}

TEST_F(SessionEndTest, ReportEndsInOrderWithAPreviewAChooserTheDesignerOrAPrintOpen)
{
    runCases("Report");
}

TEST_F(SessionEndTest, ArmEndsInOrderWithAWeighingDialogAPreviewOrTheWaybillOpen)
{
    runCases("Arm");
}

TEST_F(SessionEndTest, StowbaseEndsInOrderWithItsDialogsOpen)
{
    runCases("Stowbase");
}
