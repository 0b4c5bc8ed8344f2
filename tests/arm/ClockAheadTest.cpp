// A workstation whose clock is not the server's. The server stamps the
// weighings with its own clock, so the period of the grids must start by that
// clock too, and every other time of a weighing is taken from it. The
// program's side runs in another time zone than the project's server: its
// local time reads ten minutes later than the server's (or an hour earlier).
#include "WeighingFixture.h"

#include "arm/ArmCameras.h"
#include "arm/ArmDialogs.h"
#include "arm/ConfirmTaraU.h"
#include "arm/KvArmU.h"
#include "arm/SendEMailU.h"
#include "arm/StartTimeU.h"
#include "arm/TTNU.h"
#include "common/CryptLib.h"
#include "common/Dataset.h"
#include "common/PasswordFormU.h"
#include "common/ProgramSettings.h"
#include "common/SettingsText.h"
#include "devices/DeviceTiming.h"
#include "devices/IPCamerasU.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Formats.h"
#include "support/CameraSim.h"
#include "support/SmtpTestServer.h"
#include "support/TestCertificates.h"

#include <QCoreApplication>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeEdit>

#include <ctime>
#include <utility>
#include <optional>

namespace {

const QString kPassword = QStringLiteral("mail-pw");

QDateTime ServerClock(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec("SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE") || !q.next()) {
        ADD_FAILURE() << "no time from the server";
        return {};
    }
    const QDateTime now = q.value(0).toDateTime();
    q.finish();
    return now;
}

// This process's local time set some minutes east of the server's (whose
// stamps are its local time), for as long as the object lives.
class LocalClockAhead {
public:
    LocalClockAhead(QSqlDatabase& server, int minutes)
        : hadTz_(qEnvironmentVariableIsSet("TZ")), oldTz_(qgetenv("TZ"))
    {
        const QDateTime s = ServerClock(server);
        const QDateTime utc = QDateTime::currentDateTimeUtc();
        const qint64 serverEast = qRound64(utc.secsTo(QDateTime(s.date(), s.time(), Qt::UTC)) / 60.0);
        const qint64 east = serverEast + minutes;
        // POSIX counts the hours west of Greenwich
        const QByteArray tz = "ARM" + QByteArray(east > 0 ? "-" : "+") + QByteArray::number(qAbs(east) / 60) + ":" +
                              QByteArray::number(qAbs(east) % 60).rightJustified(2, '0');
        qputenv("TZ", tz);
        tzset();
    }
    ~LocalClockAhead()
    {
        if (hadTz_)
            qputenv("TZ", oldTz_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool hadTz_;
    QByteArray oldTz_;
};

int Accept(QDialog&) { return QDialog::Accepted; }

// Cameras that snap at once and a photo folder never too full, for as long
// as the object lives.
struct QuickCameras {
    QuickCameras()
    {
        DeviceTiming::CameraPassMs = 5;
        DeviceTiming::CameraWaitStepMs = 5;
        TIPCamers::MinFreeSpaceMb = 0;
    }
    ~QuickCameras()
    {
        IPCamers = nullptr;
        DeviceTiming::CameraPassMs = 50;
        DeviceTiming::CameraWaitStepMs = 50;
        TIPCamers::MinFreeSpaceMb = 500.0;
    }
};

// Confirms a weighing, keeping the moment its form showed.
std::function<int(QDialog&)> ConfirmKeeping(const char* label, QString& shown)
{
    return [label, &shown](QDialog& d) {
        const auto* l = d.findChild<QLabel*>(QLatin1String(label));
        EXPECT_NE(l, nullptr) << label << " in " << d.metaObject()->className();
        shown = l ? l->text() : QString();
        return int(QDialog::Accepted);
    };
}

// The e-mail window sends by itself and closes.
int LetItSend(QDialog& d)
{
    EXPECT_NE(dynamic_cast<TfrmSendEMail*>(&d), nullptr) << d.metaObject()->className();
    const QDeadlineTimer deadline(60000);
    while (d.isVisible() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(d.isVisible()) << "the e-mail window did not close";
    return d.result();
}

// The workstation's database on the project's server, with e-mail to a
// loopback SMTP server; the program's clock ten minutes ahead of the server's.
class ClockAheadTest : public WeighingFixture {
protected:
    static void SetUpTestSuite() { certs_ = new TestCertificates({QStringLiteral("localhost")}); }
    static void TearDownTestSuite()
    {
        delete certs_;
        certs_ = nullptr;
    }

    void SetUp() override
    {
        WeighingFixture::SetUp();
        REQUIRE_LOCAL_SERVER();
        ASSERT_TRUE(certs_->ok());
        smtp_.emplace(*certs_, SmtpTestServer::Options{QStringLiteral("weigher@site.test"), kPassword, {}, false, {}});
        const QString path = LocalServer::createDatabase(dir_.path());
        ASSERT_FALSE(path.isEmpty());
        DM->CloseDatabase();
        Connect(ConnectionParams{LocalServer::connectionString(path), LocalServer::password()});
        onServer_ = true;

        setProgramIniPath(dir_.filePath("Arm.ini"));
        IniFile ini(dir_.filePath("Arm.ini"));
        ini.writeString("Computer", "Name", "POST-1");
        ini.writeInteger("SMTP", "Port", smtp_->port());
        ini.writeString("SMTP", "CAFile", certs_->caFile());
        const QString config = QStringLiteral("DISCRETE=2\r\nEMAIL_SEND_MSG=1\r\nSMTP_SERVER=localhost\r\n"
                                              "SMTP_EMAIL=weigher@site.test\r\nSMTP_PASSWORD=%1\r\n"
                                              "EMAIL_TO=boss@site.test")
                                   .arg(kPassword);
        sql("INSERT INTO OPERATOR (ID, LOGIN, \"PASSWORD\", FIO, GRANTS) VALUES (1, 'OP', ?, 'F', 'ARM=YES')",
            {EncryptPassword("pw")});
        sql("INSERT INTO OPERATOR (ID, LOGIN, \"PASSWORD\", FIO, GRANTS) VALUES (2, 'OP2', ?, 'F2', 'ARM=YES')",
            {EncryptPassword("pw2")});
        sql("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME, DESCRIPTION, CONFIG) VALUES (1, 0, 'POST-1', ?, ?)",
            {u("Весовая №1"), config});
        sql("INSERT INTO MARKA (ID, NAME) VALUES (1, ?)", {u("КамАЗ")});
        for (const auto& [id, number] : {std::pair{1, "А111АА"}, std::pair{2, "В222ВВ"}})
            sql("INSERT INTO TRANSPORT (ID, ORGANIZATION_ID, DRIVER_ID, MAIN_NUMBER, MARKA_ID, TRAILER_ID) "
                "VALUES (?, -1, -1, ?, 1, -1)",
                {id, u(number)});
        ASSERT_TRUE(DM->GetProgramInfo());

        ahead_.emplace(DM->QZWDataBase, 10);
        // the two clocks really are apart
        const QDateTime server = ServerClock(DM->QZWDataBase);
        ASSERT_GE(server.secsTo(QDateTime::currentDateTime()), 9 * 60);
    }
    void TearDown() override
    {
        ahead_.reset();
        if (onServer_)
            DM->CloseDatabase();
        setProgramIniPath(QString());
        WeighingFixture::TearDown();
    }

    void sql(const QString& statement, const QVariantList& params = {})
    {
        ExecCommitted(DM->QZWDataBase, statement, params);
    }
    QDateTime serverNow() { return ServerClock(DM->QZWDataBase); }

    // The main window as start-up leaves it, its grids open from the login.
    std::unique_ptr<TKvArm> Window()
    {
        auto w = std::make_unique<TKvArm>();
        TKvArm* window = w.get();
        DM->SetStatusPanel = [window](int i, const QString& t) { window->SetStatusPanel(i, t); };
        w->setWindowTitle(ProgramInfo.Discription);
        w->SetupGrids();
        DM->OpenReport();
        DM->WaitForGrids();
        return w;
    }

    // Handlers of the weighing dialogs: choose, weigh, save (its
    // confirmation is the next dialog).
    std::function<int(QDialog&)> TareOf(int vehicle, double weight)
    {
        return [=, this](QDialog& d) {
            auto& tara = dynamic_cast<TfrmTara&>(d);
            pickers_.transports.push_back(Here(vehicle));
            tara.btnTransport->click();
            Weigh(weight);
            tara.btOk->click();
            return tara.result();
        };
    }
    std::function<int(QDialog&)> GrossOf(int vehicle, double weight)
    {
        return [=, this](QDialog& d) {
            auto& gross = dynamic_cast<TfrmBruttoNetto&>(d);
            pickers_.transports.push_back(Here(vehicle));
            gross.btnTransport->click();
            pickers_.cargos.push_back(TCargoChoice{0, u("Продукция по умолчанию"), 0, 0, {}});
            gross.btnCargo->click();
            Weigh(weight);
            gross.btOk->click();
            return gross.result();
        };
    }
    // The vehicle with its stored tare and gross as the server holds them.
    TTransportChoice Here(int vehicle)
    {
        TTransportChoice c;
        static_cast<TTransportRow&>(c) = VehicleRow(DM->QZWDataBase, vehicle);
        return c;
    }

    QTemporaryDir dir_;
    std::optional<SmtpTestServer> smtp_;
    std::optional<LocalClockAhead> ahead_;
    bool onServer_ = false;
    static TestCertificates* certs_;
};
TestCertificates* ClockAheadTest::certs_ = nullptr;

const char* kNotShown = "Взвешивание № %1 сохранено, но не попадает в выбранный период отчета и поэтому не показано "
                        "в списке. Чтобы увидеть его, выберите более раннее время начала отчета.";

} // namespace

// Every way an operator comes in starts the period at the server's moment;
// the status bar and the period dialog show it.
TEST_F(ClockAheadTest, TheLoginMomentIsTheServers)
{
    ASSERT_EQ(DM->GetUserInfo("OP", "pw"), elNoError);
    std::unique_ptr<TKvArm> w = Window();
    const struct {
        const char* name;
        std::function<void()> login;
    } cases[] = {
        {"bound operator",
         [&] {
             sql("UPDATE PROGRAM SET OPERATOR_ID = 1");
             ASSERT_TRUE(DM->GetProgramInfo());
             sql("UPDATE PROGRAM SET OPERATOR_ID = NULL");
         }},
        {"login dialog", [&] { ASSERT_EQ(DM->GetUserInfo("OP", "pw"), elNoError); }},
        {"change of operator",
         [&] {
             DialogDriver dialogs;
             dialogs.then([](QDialog& d) {
                 auto& f = dynamic_cast<TfrmChangeUser&>(d);
                 f.Edit_PasswordNow->setText("pw");
                 f.Edit_NameNext->setText("OP2");
                 f.Edit_PasswordNext->setText("pw2");
                 f.Btn_OK->click();
                 return f.result();
             });
             w->tbChangeUserClick();
             EXPECT_EQ(UserInfo.Login, "OP2");
         }},
    };
    for (const auto& c : cases) {
        UserInfo.DT = QDateTime();
        const QDateTime before = serverNow();
        c.login();
        const QDateTime after = serverNow();
        const auto when = [](const QDateTime& t) { return t.toString(Qt::ISODateWithMs).toStdString(); };
        EXPECT_TRUE(before <= UserInfo.DT && UserInfo.DT <= after)
            << c.name << ": " << when(UserInfo.DT) << " not within the server's " << when(before) << " .. "
            << when(after);
    }

    // the grids were re-opened from the change of operator
    const QDateTime start = UserInfo.DT;
    EXPECT_EQ(w->StatusPanel(0)->text(), u("Начало отчета :   ") + DateTimeToStr(start));
    DialogDriver dialogs;
    dialogs.then([&](QDialog& d) {
        auto& f = dynamic_cast<TfrmStartTime&>(d);
        EXPECT_EQ(f.dtpDate->date(), start.date());
        EXPECT_EQ(f.dtpTime->time().toString("HH:mm:ss"), start.time().toString("HH:mm:ss"));
        return int(QDialog::Rejected);
    });
    w->tbStartTimeClick();
    EXPECT_EQ(dialogs.shown(), 1);
}

// A tare, a gross and a net weighing right after login: each shows in its
// grid as its current row, and the net result is mailed.
TEST_F(ClockAheadTest, WeighingsRightAfterLoginShowAndTheNetIsMailed)
{
    ASSERT_EQ(DM->GetUserInfo("OP", "pw"), elNoError);
    std::unique_ptr<TKvArm> w = Window();
    DialogDriver dialogs;

    dialogs.then(TareOf(1, 12));
    dialogs.then(Accept);
    w->TBtn_TaraClick();
    ASSERT_GT(w->SavedID, 0);
    ASSERT_EQ(DM->qTara->recordCount(), 1);
    EXPECT_EQ(DM->qTara->fieldValue("ID").toInt(), w->SavedID);

    dialogs.then(GrossOf(2, 25));
    dialogs.then(Accept);
    w->TBtn_Brutto_InClick();
    ASSERT_EQ(DM->qBrutto->recordCount(), 1);
    EXPECT_EQ(DM->qBrutto->fieldValue("ID").toInt(), w->SavedID);

    dialogs.then(GrossOf(1, 32.5)); // against the tare just weighed
    dialogs.then(Accept);
    dialogs.then(LetItSend);
    w->TBtn_BruttoNetto_InClick();
    EXPECT_EQ(dialogs.shown(), 7);
    ASSERT_GT(w->NettoID, 0);
    ASSERT_EQ(DM->qNetto->recordCount(), 1);
    EXPECT_EQ(DM->qNetto->fieldValue("ID").toInt(), w->NettoID);
    EXPECT_TRUE(boxes_->empty()) << (boxes_->empty() ? "" : boxes_->last().text.toStdString());

    ASSERT_TRUE(smtp_->waitForLetters(1));
    const ReceivedLetter l = smtp_->letters()[0];
    EXPECT_TRUE(l.text().contains(u("Номер ТС: А111АА\r\n"))) << l.text().toStdString();
    EXPECT_TRUE(l.text().contains(u("Нетто: 20.500 т"))) << l.text().toStdString();
}

// A period chosen to start after the weighings hides them: the weigher is
// told what was saved, and the net result is mailed all the same.
TEST_F(ClockAheadTest, AWeighingOutsideTheShownPeriodIsToldAndStillMailed)
{
    ASSERT_EQ(DM->GetUserInfo("OP", "pw"), elNoError);
    std::unique_ptr<TKvArm> w = Window();
    const QDateTime later = serverNow().addSecs(3600);
    DialogDriver dialogs;
    dialogs.then([&](QDialog& d) {
        auto& f = dynamic_cast<TfrmStartTime&>(d);
        f.dtpDate->setDate(later.date());
        f.dtpTime->setTime(later.time());
        f.btOk->click();
        return f.result();
    });
    w->tbStartTimeClick();

    dialogs.then(TareOf(1, 12));
    dialogs.then(Accept);
    w->TBtn_TaraClick();
    const int taraId = w->SavedID;
    ASSERT_GT(taraId, 0);
    EXPECT_EQ(DM->qTara->recordCount(), 0);
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->last().text, u(kNotShown).arg(taraId));
    EXPECT_EQ(boxes_->last().caption, u("Весовая №1"));
    EXPECT_EQ(boxes_->last().icon, ui::Icon::Warning);
    EXPECT_EQ(boxes_->last().buttons, ui::Ok);

    boxes_->clear();
    dialogs.then(GrossOf(1, 32.5));
    dialogs.then(Accept);
    dialogs.then(LetItSend);
    w->TBtn_BruttoNetto_InClick();
    EXPECT_EQ(dialogs.shown(), 6);
    ASSERT_GT(w->NettoID, 0);
    EXPECT_EQ(DM->qNetto->recordCount(), 0);
    ASSERT_EQ(boxes_->calls().size(), 1u); // one weighing, one word
    EXPECT_EQ(boxes_->last().text, u(kNotShown).arg(w->NettoID));
    EXPECT_EQ(boxes_->last().caption, u("Весовая №1"));

    // the letter is that of the saved row, read from the database
    ASSERT_TRUE(smtp_->waitForLetters(1));
    const ReceivedLetter l = smtp_->letters()[0];
    QSqlQuery q(DM->QZWDataBase);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT DT_EVENT FROM EVENT_NETTO WHERE ID = %1").arg(w->NettoID)) && q.next());
    EXPECT_EQ(l.header("Subject"), u("Взвешивание - ") + FormatDateTime("dd.mm.yyyy hh:nn:ss", q.value(0).toDateTime()));
    q.finish();
    EXPECT_EQ(l.text(), u("Ввоз продукции: Продукция по умолчанию\r\n \r\nНомер ТС: А111АА\r\nМарка ТС: КамАЗ\r\n"
                          "Владелец ТС: \r\n \r\nТара: 12.000 т\r\nБрутто: 32.500 т\r\nНетто: 20.500 т\r\n \r\n"
                          "Грузоотправитель: \r\nГрузополучатель: \r\nПлательщик: "));
}

// One clock: with the workstation's clock an hour behind, every time written
// or shown for a weighing is the server's: the confirmations, the photos, the
// letter and a new waybill.
TEST_F(ClockAheadTest, EveryTimeOfAWeighingIsTheServers)
{
    ahead_.reset();
    ahead_.emplace(DM->QZWDataBase, -60);
    const QDateTime from = serverNow();
    ASSERT_GE(QDateTime::currentDateTime().secsTo(from), 59 * 60) << "the clocks are not an hour apart";

    CameraSim sim;
    const QuickCameras quick;
    QMenu menu;
    ASSERT_EQ(DM->GetUserInfo("OP", "pw"), elNoError);
    std::unique_ptr<TKvArm> w = Window();
    // a camera that keeps the tare and the gross photos, the window's to free
    const QString photos = dir_.filePath("photos");
    QDir().mkpath(photos);
    std::unique_ptr<TIPCamers> cameras =
        MakeCameras({"DIRECTORY_FOTO=" + photos, "CAMERA_COUNT=1", "CAMERA_USE0=1",
                     "CAMERA_SNAPSHOT_URL0=" + sim.url("/snapshot.jpg"), "CAMERA_SAVE0=3"},
                    &menu, nullptr);
    ASSERT_TRUE(cameras->LoadCamera());
    IPCamers = cameras.release();

    QString tareShown, grossShown, netShown;
    DialogDriver dialogs;
    dialogs.then(TareOf(1, 12));
    dialogs.then(ConfirmKeeping("lbTaraDT", tareShown));
    w->TBtn_TaraClick();
    dialogs.then(GrossOf(2, 25));
    dialogs.then(ConfirmKeeping("lbBruttoDT", grossShown));
    w->TBtn_Brutto_InClick();
    dialogs.then(GrossOf(1, 32.5));
    dialogs.then(ConfirmKeeping("lbNettoDT", netShown));
    dialogs.then(LetItSend);
    w->TBtn_BruttoNetto_InClick();
    ASSERT_GT(w->NettoID, 0);
    ASSERT_TRUE(smtp_->waitForLetters(1));
    const ReceivedLetter letter = smtp_->letters()[0];

    // a new waybill of the net row, saved
    ASSERT_TRUE(DM->qNetto->locate("ID", w->NettoID));
    TfrmTTN ed(w.get());
    const QDateTime waybillShown(ed.dtpTTNDate->date(), ed.dtpTTNTime->time());
    const QDate deliveryShown = ed.dtpDostavki->date();
    ed.btOkClick();
    ASSERT_EQ(ed.result(), QDialog::Accepted) << (boxes_->empty() ? "" : boxes_->last().text.toStdString());
    const QDateTime to = serverNow();

    enum Precision { Day, Minute, Second, Exact };
    struct Time {
        QString what;
        QDateTime at;
        Precision precision;
    };
    const auto shown = [](const QString& text) { return QDateTime::fromString(text, "dd.MM.yyyy HH:mm"); };
    const QDateTime dated = QDateTime::fromString(letter.header("Date"), Qt::RFC2822Date);
    std::vector<Time> times = {
        {"tare confirmation", shown(tareShown), Minute},
        {"gross confirmation", shown(grossShown), Minute},
        {"net confirmation", shown(netShown), Minute},
        // the letter's own wall clock, whatever zone it names
        {"the letter's Date", QDateTime(dated.date(), dated.time()), Second},
        {"the letter's subject",
         QDateTime::fromString(letter.header("Subject").mid(u("Взвешивание - ").size()), "dd.MM.yyyy HH:mm:ss"), Second},
        {"new waybill", waybillShown, Minute},
        {"its delivery date", QDateTime(deliveryShown, QTime(0, 0)), Day},
    };
    QSqlQuery q(DM->QZWDataBase);
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT DT_TTN FROM TTN WHERE EVENT_NETTO_ID = %1").arg(w->NettoID)) && q.next());
    times.push_back({"saved waybill", q.value(0).toDateTime(), Minute});
    q.finish();
    // each photo's file is named by its row's time
    ASSERT_TRUE(q.exec("SELECT 'tare', DT_FOTO, AUTO_NUMBER FROM TARA_FOTO UNION ALL "
                       "SELECT 'gross', DT_FOTO, AUTO_NUMBER FROM BRUTTO_FOTO"));
    int photoRows = 0;
    while (q.next()) {
        const QDateTime at = q.value(1).toDateTime();
        const QString name = q.value(2).toString();
        times.push_back({q.value(0).toString().trimmed() + " photo " + name, at, Exact});
        EXPECT_EQ(name, at.toString("yyMMddHHmmsszzz"));
        EXPECT_TRUE(QFile::exists(photos + "/" + name + ".jpg")) << name.toStdString();
        ++photoRows;
    }
    q.finish();
    EXPECT_EQ(photoRows, 3); // one a weighing

    const auto text = [](const QDateTime& t) { return t.toString(Qt::ISODateWithMs).toStdString(); };
    for (const Time& t : times) {
        QDateTime earliest = from;
        switch (t.precision) {
        case Day: earliest = QDateTime(from.date(), QTime(0, 0)); break;
        case Minute: earliest = QDateTime(from.date(), QTime(from.time().hour(), from.time().minute())); break;
        case Second: earliest = from.addMSecs(-from.time().msec()); break;
        case Exact: break;
        }
        EXPECT_TRUE(t.at.isValid() && earliest <= t.at && t.at <= to)
            << t.what.toStdString() << ": " << text(t.at) << " not within the server's " << text(from) << " .. "
            << text(to);
    }
}

// The server out of reach: a confirmation still shows the server's time, by
// the distance between the clocks last measured (the save then says what
// failed).
TEST_F(ClockAheadTest, WithoutTheServerTheLastMeasuredDistanceHolds)
{
    ahead_.reset();
    ahead_.emplace(DM->QZWDataBase, -60);
    ASSERT_EQ(DM->GetUserInfo("OP", "pw"), elNoError); // measures the distance
    const QDateTime server = serverNow();
    DM->QZWDataBase.close();

    TfrmConfirmTara form(nullptr);
    form.show();
    const QDateTime shown = QDateTime::fromString(form.lbTaraDT->text(), "dd.MM.yyyy HH:mm");
    form.close();
    ASSERT_TRUE(shown.isValid()) << form.lbTaraDT->text().toStdString();
    // an hour apart from this computer's clock, minutes from the server's
    EXPECT_LT(qAbs(server.secsTo(shown)), 30 * 60) << shown.toString(Qt::ISODate).toStdString();
}
