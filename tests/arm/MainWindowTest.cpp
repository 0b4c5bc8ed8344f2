/*
 * Tests the main window TKvArm on a temporary database with its dialogs replaced by FakeDialogs,
 * which record each request and answer from fields the tests set. SetUp opens the window, installs
 * the fakes and a restart counter and inserts vehicle 1; start() logs in operator 1 on workstation
 * 1, applies icons and rights, opens the grids and then starts recording message boxes. The tests
 * cover rights and configuration flags on the commands, the mode each weighing command hands over,
 * grid refreshes after dialogs, mailing, the waybill, photos, the period dialog, reconnecting,
 * termination, row colours, column layout, dictionaries and status panel widths.
 */
#include "arm/ArmIcons.h"
#include "arm/DMU.h"
#include "ArmOnDatabase.h"
#include "arm/KvArmU.h"
#include "common/AppSetup.h"
#include "arm/StartTimeU.h"
#include "common/CryptLib.h"
#include "common/DBConnection.h"
#include "common/DBGrid.h"
#include "common/Dataset.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "platform/net/Net.h"
#include "support/MessageRecorder.h"
#include "support/TempDatabase.h"
#include "platform/ui/AppTitle.h"

#include <QAction>
#include <QDateEdit>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <gtest/gtest.h>

#include <csignal>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Records what the window asks of its dialogs and answers as told.
struct FakeDialogs : TArmDialogFactory {
    // Every weighing request is appended in call order.
    std::vector<TWeighingRequest> weighings;
    // Returned as is, so a test can answer OK, Cancel or no answer at all (nullopt).
    std::optional<bool> weighingAnswer = true;
    // Runs before the answer is returned, so the rows it writes already exist when the window
    // refreshes.
    std::function<void(TKvArm&, const TWeighingRequest&)> onWeighing; // the "save"
    // nullopt unless a test sets it, so the window gets no waybill result.
    std::optional<TWaybillResult> waybillAnswer;
    int mails = 0, prints = 0, dictionaries = 0;
    bool lastPreview = false;
    QString lastCaption;
    // Records each photo list asked for as "T<id>" or "B<id>", reports photos only where the
    // owner's flags say so, and counts how often it is shown.
    struct Viewer : TPhotoViewer {
        FakeDialogs* owner;
        bool LoadTaraList(int id) override
        {
            owner->loaded << QStringLiteral("T%1").arg(id);
            return owner->taraPhotos;
        }
        bool LoadBruttoList(int id) override
        {
            owner->loaded << QStringLiteral("B%1").arg(id);
            return owner->bruttoPhotos;
        }
        void ShowModal() override { ++owner->viewerShown; }
    };
    QStringList loaded;
    bool taraPhotos = false, bruttoPhotos = false;
    int viewerShown = 0;

    // Records the request, lets onWeighing act as the dialog's save, then answers.
    std::optional<bool> Weighing(TKvArm& w, const TWeighingRequest& r) override
    {
        weighings.push_back(r);
        if (onWeighing)
            onWeighing(w, r);
        return weighingAnswer;
    }
    std::optional<TWaybillResult> Waybill(TKvArm&) override { return waybillAnswer; }
    std::unique_ptr<TPhotoViewer> PhotoViewer(TKvArm&) override
    {
        auto v = std::make_unique<Viewer>();
        v->owner = this;
        return v;
    }
    bool Dictionary(TKvArm&, TDictionary, const QString& caption) override
    {
        ++dictionaries;
        lastCaption = caption;
        return true;
    }
    bool SendWeighingMail(TKvArm& w) override
    {
        ++mails;
        // Reads the net grid's current row, so mailedRow shows which row the window stood on when
        // it mailed.
        mailedRow = DM->qNetto->fieldValue("ID").toInt();
        return true;
    }
    bool SendWeighingMailOf(TKvArm&, int nettoId) override
    {
        ++mails;
        mailedRow = nettoId;
        return true;
    }
    int mailedRow = 0;
    bool PrintTTN(TKvArm&, bool preview) override
    {
        ++prints;
        lastPreview = preview;
        return true;
    }
};

// A main window on an embedded database, started as far as the grids.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OpenArmOnDatabase(iniDir_, db_, w_));
        auto fake = std::make_unique<FakeDialogs>();
        // The raw pointer is taken before the move, because afterwards the window holds the fake.
        dialogs_ = fake.get();
        w_->Dialogs = std::move(fake);
        // Restarts are counted and reported as successful.
        w_->StartOwnCopy = [this] {
            ++restarts_;
            return true;
        };
        db_.exec("INSERT INTO TRANSPORT (ID, ORGANIZATION_ID, DRIVER_ID, MAIN_NUMBER, MARKA_ID, TRAILER_ID) "
                 "VALUES (1, -1, -1, 'A1', -1, -1)");
    }
    void TearDown() override
    {
        boxes_.reset();
        w_.reset();
        setProgramIniPath(QString());
    }

    // Workstation, operator with these rights, grids open since an hour ago.
    void start(const QString& config = "DISCRETE=1", const QString& grants = "ARM=YES")
    {
        db_.exec("INSERT INTO OPERATOR (ID, LOGIN, \"PASSWORD\", FIO, GRANTS) VALUES (1, 'OP', ?, 'F', ?)",
                 {EncryptPassword("pw"), grants});
        db_.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME, DESCRIPTION, CONFIG) VALUES (1, 0, 'POST-1', 'W', ?)",
                 {config});
        ASSERT_TRUE(DM->GetProgramInfo());
        ASSERT_EQ(DM->GetUserInfo("OP", "pw"), elNoError);
        // With the period starting an hour back, every weighing the test writes falls inside it.
        UserInfo.DT = QDateTime::currentDateTime().addSecs(-3600);
        w_->SetupGrids();
        w_->ApplyIconView();
        w_->ApplyRights();
        // The grids are opened before the recorder exists, so boxes raised while opening are not
        // counted.
        openGrids();
        boxes_ = std::make_unique<MessageRecorder>();
    }
    // The grids read in the background: what the test writes next comes
    // after what they read.
    void openGrids()
    {
        DM->OpenReport();
        // Waiting here puts the test's next writes after the grids' reads.
        DM->WaitForGrids();
    }
    int tara(double t)
    {
        // Tare t for vehicle 1; SAVE_TARA returns the new row's ID.
        return db_.scalar("EXECUTE PROCEDURE SAVE_TARA(1, 1, 1, ?, 1)", {t}).toInt();
    }
    int brutto(double b)
    {
        // Gross b for vehicle 1 with the other procedure arguments fixed; returns the new row's
        // ID.
        return db_.scalar("EXECUTE PROCEDURE SAVE_BRUTTO(1, 1, 0, 1, -1, ?, 0, 1, -1, -1, -1, -1, -1, 0, 100, 0, 0, 0)", {b}).toInt();
    }
    // A gross with net against a tare; returns the net row's ID.
    int netto(int taraId, double t, double b, int passBack = 0)
    {
        // passBack goes into the procedure's arguments unchanged; NetRowsAreColouredByTheirState
        // passes 1 for a confirmed row.
        return db_.scalar("EXECUTE PROCEDURE SAVE_BRUTTO_NETTO(1, 1, 1, -1, -1, -1, -1, -1, -1, ?, 0, ?, ?, 0, 1, 0, 100, 0, ?, 0, 0, 0)",
                          {taraId, t, b, passBack})
            .toInt();
    }

    QTemporaryDir iniDir_;
    TempDatabase db_;
    std::unique_ptr<TKvArm> w_;
    FakeDialogs* dialogs_ = nullptr;
    std::unique_ptr<MessageRecorder> boxes_;
    int restarts_ = 0;
};

} // namespace

// Each right is granted alone and must enable exactly the controls of its grant string: "TTN=YES"
// turns on both TBtn_TTN and TBtn_PrintTTN, and the two ADM=YES controls come on together.
TEST_F(MainWindowTest, RightsEnableTheirCommands)
{
    struct Case {
        const char* grants;
        QAction* TKvArm::*control;
    } cases[] = {
        {"ADM=YES", &TKvArm::mmReconnect},
        {"ADM=YES", &TKvArm::PM_Report_TTNMaket},
        {"ZERO_NETTO=YES", &TKvArm::TBtn_ZeroNetto},
        {"ARM_BACK_NETTO=YES", &TKvArm::TBtn_BackNetto},
        {"BUTTON_TARA=YES", &TKvArm::TBtn_Tara},
        {"BUTTON_TARA_NETTO=YES", &TKvArm::TBtn_TaraNetto},
        {"BUTTON_BRUTTO_OUT=YES", &TKvArm::TBtn_Brutto_Out},
        {"BUTTON_BRUTTO_NETTO_OUT=YES", &TKvArm::TBtn_BruttoNetto_Out},
        {"BUTTON_BRUTTO_IN=YES", &TKvArm::TBtn_Brutto_In},
        {"BUTTON_BRUTTO_NETTO_IN=YES", &TKvArm::TBtn_BruttoNetto_In},
        {"TTN=YES", &TKvArm::TBtn_TTN},
        {"TTN=YES", &TKvArm::TBtn_PrintTTN},
    };
    start();
    for (const auto& c : cases) {
        // each right alone enables exactly its own controls; "yes" grants nothing
        for (const char* value : {"YES", "yes"}) {
            QString grants = QString(c.grants);
            grants.replace("YES", value);
            // The whole list is replaced, ARM=YES included, so nothing from start() adds to the
            // right under test.
            UserInfo.Grants = QStringList{grants};
            w_->ApplyRights();
            for (const auto& other : cases) {
                // A control is expected on only when the value is upper-case YES and its grant
                // string equals the one granted.
                const bool expected = QString(value) == "YES" && QString(other.grants) == QString(c.grants);
                EXPECT_EQ((w_.get()->*other.control)->isEnabled(), expected) << c.grants << " / " << other.grants;
            }
        }
    }
}

// With the camera and IN_OUT set, the camera and photo actions are on, wizard pages 3 and 4 are
// off with a grey top and the notice label shown, and page 1 stays on.
TEST_F(MainWindowTest, CameraFlagAndWeighingTwice)
{
    start("USE_CAMERA=1\r\nIN_OUT=1", "ARM=YES\r\nBUTTON_TARA=YES");
    for (QAction* a : {w_->tbCamera, w_->tbtnFotoTara, w_->tbtnFotoBrutto, w_->tbtnFotoNetto})
        EXPECT_TRUE(a->isEnabled());
    EXPECT_FALSE(w_->Panel_Var3->isEnabled());
    EXPECT_FALSE(w_->Panel_Var4->isEnabled());
    EXPECT_FALSE(w_->SBtn_Var3_Tara->isEnabled());
    EXPECT_FALSE(w_->SBtn_Var4_Brutto->isEnabled());
    EXPECT_FALSE(w_->Label_Var3_Disable->isHidden());
    EXPECT_EQ(w_->Panel_Var3Top->palette().color(QPalette::Window), QColor(128, 128, 128));
    EXPECT_TRUE(w_->Panel_Var1->isEnabled());

    // Only the in-memory configuration changes; ApplyRights reads ProgramInfo.Config again.
    ProgramInfo.Config = QStringList{"USE_CAMERA=0"};
    w_->ApplyRights();
    EXPECT_FALSE(w_->tbCamera->isEnabled());
    EXPECT_FALSE(w_->tbtnFotoNetto->isEnabled());
    EXPECT_FALSE(w_->Panel_Var3->isEnabled()); // nothing turns them back on
}

// ICON_VIEW=1 gives gross-in picture 5 and gross-net-out picture 6; ICON_VIEW=0 or no setting
// exchanges them, and the wizard buttons' images swap to match.
TEST_F(MainWindowTest, EntryDirectionExchangesThePictures)
{
    // Icons are compared as 32×32 images, since icon objects themselves do not compare by content.
    const auto image = [](const QToolButton* b) { return b->icon().pixmap(32, 32).toImage(); };
    start("ICON_VIEW=1");
    EXPECT_EQ(TKvArm::ImageIndex(w_->TBtn_Brutto_In), 5);
    EXPECT_EQ(TKvArm::ImageIndex(w_->TBtn_BruttoNetto_Out), 6);
    const QImage in = image(w_->SBtn_Var1_Brutto);
    const QImage out = image(w_->SBtn_Var2_Brutto);
    ASSERT_NE(in, out);

    for (const char* config : {"ICON_VIEW=0", ""}) {
        // A fresh window is built for each configuration, so the started window's icons stay as
        // they were.
        TKvArm other;
        ProgramInfo.Config = QStringList{QString(config)};
        other.ApplyIconView();
        EXPECT_EQ(TKvArm::ImageIndex(other.TBtn_Brutto_In), 6) << config;
        EXPECT_EQ(TKvArm::ImageIndex(other.TBtn_BruttoNetto_In), 6);
        EXPECT_EQ(TKvArm::ImageIndex(other.TBtn_Brutto_Out), 5);
        EXPECT_EQ(TKvArm::ImageIndex(other.TBtn_BruttoNetto_Out), 5);
        EXPECT_EQ(image(other.SBtn_Var1_Brutto), out);
        EXPECT_EQ(image(other.SBtn_Var3_Brutto), out);
        EXPECT_EQ(image(other.SBtn_Var2_Brutto), in);
        EXPECT_EQ(image(other.SBtn_Var4_Brutto), in);
    }
}

// Each command must open the weighing dialog once with its tare flag, net action, direction (-1
// for tare commands) and curtain mode; since the dialog answers Cancel, nothing is mailed.
TEST_F(MainWindowTest, WeighingCommandsHandOverTheirModes)
{
    start();
    struct Case {
        void (TKvArm::*command)();
        bool tara;
        TNettoAction action;
        int direction;
        int zaves;
        const char* caption;
    } cases[] = {
        {&TKvArm::TBtn_TaraClick, true, naBrutto, -1, 0, "Замер ТАРЫ"},
        {&TKvArm::TBtn_Brutto_InClick, false, naBrutto, 0, 1, "Замер БРУТТО (Ввоз продукции)"},
        {&TKvArm::TBtn_Brutto_OutClick, false, naBrutto, 1, 1, "Замер БРУТТО (Вывоз продукции)"},
        {&TKvArm::TBtn_BruttoNetto_InClick, false, naBruttoNetto, 0, 1, "Замер БРУТТО и расчёт НЕТТО (Ввоз продукции)"},
        {&TKvArm::TBtn_BruttoNetto_OutClick, false, naBruttoNetto, 1, 1, "Замер БРУТТО и расчёт НЕТТО (Вывоз продукции)"},
        {&TKvArm::TBtn_TaraNettoClick, false, naTaraNetto, -1, 0, "Замер ТАРЫ и расчёт НЕТТО"},
    };
    dialogs_->weighingAnswer = false;
    for (const auto& c : cases) {
        dialogs_->weighings.clear();
        (w_.get()->*c.command)();
        ASSERT_EQ(dialogs_->weighings.size(), 1u) << c.caption;
        const TWeighingRequest& r = dialogs_->weighings[0];
        EXPECT_EQ(r.tara, c.tara) << c.caption;
        EXPECT_EQ(r.nettoAction, c.action) << c.caption;
        EXPECT_EQ(r.direction, c.direction) << c.caption;
        EXPECT_EQ(r.zavesAction, c.zaves) << c.caption;
        EXPECT_EQ(r.caption, u(c.caption));
    }
    EXPECT_EQ(dialogs_->mails, 0);
}

// Tare grid: one row at first; a cancelled dialog does not re-read it, so it stays at 1. After OK
// it holds 10, 11 and 11, three rows, standing on the newest. The gross grid is re-read either
// way: 1, then 2.
TEST_F(MainWindowTest, RefreshesAfterOkAndCancel)
{
    start();
    const int t0 = tara(10);
    openGrids();
    // the dialog "saves" a new tare and a new gross while it is open
    dialogs_->onWeighing = [this](TKvArm&, const TWeighingRequest&) {
        tara(11);
        brutto(30);
    };
    // the grids the command did not re-read itself follow in the background
    const auto settled = [] {
        // Waits up to 30 seconds for both background key reads to finish.
        return QTest::qWaitFor([] { return !DM->qNetto->readingKeys() && !DM->qBrutto->readingKeys(); }, 30000);
    };
    dialogs_->weighingAnswer = false; // cancelled: net and gross refresh, tare does not
    w_->TBtn_TaraClick();
    ASSERT_TRUE(settled());
    EXPECT_EQ(DM->qTara->recordCount(), 1);
    EXPECT_EQ(DM->qBrutto->recordCount(), 1);

    dialogs_->weighingAnswer = true;
    w_->TBtn_TaraClick();
    ASSERT_TRUE(settled());
    EXPECT_EQ(DM->qTara->recordCount(), 3);
    EXPECT_EQ(DM->qTara->currentRow(), 2); // the newest
    EXPECT_EQ(DM->qBrutto->recordCount(), 2);

    // the real tare dialog, cancelled: the tare grid stays as it was
    w_->Dialogs = std::make_unique<TArmDialogFactory>();
    // Written before the real dialog opens; the tare grid still shows three rows afterwards,
    // proving a cancel leaves it unread.
    tara(12);
    DialogDriver driver;
    driver.then([](QDialog& d) {
        d.reject();
        return d.result();
    });
    boxes_->answer(ui::Yes); // "Закрыть окно взвешивания?"
    w_->TBtn_TaraClick();
    EXPECT_EQ(driver.shown(), 1);
    EXPECT_EQ(DM->qTara->recordCount(), 3);
    EXPECT_EQ(boxes_->calls().size(), 1u);
    (void)t0;
}

// Only the exact line EMAIL_SEND_MSG=1 mails; with a space after the equals sign, or no line at
// all, nothing is sent.
TEST_F(MainWindowTest, NetWeighingLocatesItsRowAndMailsOnlyWhenSet)
{
    struct Case {
        const char* config;
        bool mailed;
    } cases[] = {{"EMAIL_SEND_MSG=1", true}, {"EMAIL_SEND_MSG=0", false}, {"", false}, {"EMAIL_SEND_MSG= 1", false}};
    start();
    const int t = tara(10);
    const int older = netto(t, 10, 30);
    int made = 0;
    dialogs_->onWeighing = [&](TKvArm& w, const TWeighingRequest&) {
        made = netto(t, 10, 31);
        // The saved net's ID is handed to the window the way the dialog would.
        w.NettoID = made;
    };
    for (const auto& c : cases) {
        ProgramInfo.Config = QStringList{QString(c.config)};
        dialogs_->mails = 0;
        // The grid is put back on an older row first, so finding the new row proves the window
        // moved to it.
        DM->qNetto->locate("ID", older);
        w_->TBtn_BruttoNetto_InClick();
        EXPECT_EQ(DM->qNetto->fieldValue("ID").toInt(), made) << c.config;
        EXPECT_EQ(dialogs_->mails, c.mailed ? 1 : 0) << c.config;
        if (c.mailed) {
            EXPECT_EQ(dialogs_->mailedRow, made);
        }
    }
    EXPECT_TRUE(boxes_->empty());
    // a gross alone never mails
    ProgramInfo.Config = QStringList{"EMAIL_SEND_MSG=1"};
    dialogs_->mails = 0;
    dialogs_->onWeighing = nullptr;
    w_->TBtn_Brutto_InClick();
    EXPECT_EQ(dialogs_->mails, 0);
    EXPECT_TRUE(boxes_->empty());
    // a net row outside the period: the weigher is told, and it is mailed all the same
    w_->NettoID = 999999;
    w_->TBtn_TaraNettoClick();
    EXPECT_EQ(dialogs_->mails, 1);
    EXPECT_EQ(dialogs_->mailedRow, 999999);
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_TRUE(boxes_->last().text.startsWith(u("Взвешивание № 999999 сохранено, но не попадает в выбранный период")));
    EXPECT_EQ(boxes_->last().caption, w_->windowTitle());
    EXPECT_EQ(boxes_->last().icon, ui::Icon::Warning);
}

// A wizard button switches to its page in any case, but runs its weighing only when the command is
// enabled: of the three here, only gross-in has its right.
TEST_F(MainWindowTest, WizardSwitchesThePageAndRunsOnlyEnabledCommands)
{
    start("", "ARM=YES\r\nBUTTON_BRUTTO_IN=YES");
    dialogs_->weighingAnswer = false;
    w_->SBtn_Var1_Brutto->click();
    EXPECT_EQ(w_->pgMain->currentWidget(), w_->tsBrutto);
    ASSERT_EQ(dialogs_->weighings.size(), 1u);
    EXPECT_EQ(dialogs_->weighings[0].direction, 0);

    w_->SBtn_Var2_Tara->click(); // no right to weigh a tare
    EXPECT_EQ(w_->pgMain->currentWidget(), w_->tsTara);
    EXPECT_EQ(dialogs_->weighings.size(), 1u);
    w_->SBtn_Var4_Brutto->click();
    EXPECT_EQ(w_->pgMain->currentWidget(), w_->tsNetto);
    EXPECT_EQ(dialogs_->weighings.size(), 1u);
}

// Without a net the waybill is refused with a warning; a zero net is refused too; otherwise only
// an answer of all three true prints, and not as a preview.
TEST_F(MainWindowTest, WaybillRefusesWithoutANetAndPrintsAsAsked)
{
    start();
    w_->TBtn_TTNClick();
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->last().text, u("Вы не можете заполнить товарно-транспортную часть, так как нет ни одного замера веса Нетто."));
    EXPECT_EQ(boxes_->last().icon, ui::Icon::Warning);

    const int t = tara(10);
    const int n = netto(t, 10, 30);
    openGrids();
    // The first call makes the row's net zero, as the next message shows; the second call makes it
    // non-zero again.
    DM->pChangeNettoValue(n);
    DM->qNetto->refresh();
    boxes_->clear();
    w_->TBtn_TTNClick();
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->last().text, u("Вы не можете заполнить товарно-транспортную часть, так как Нетто равно нулю."));

    DM->pChangeNettoValue(n);
    DM->qNetto->refresh();
    boxes_->clear();
    dialogs_->waybillAnswer = TWaybillResult{true, true, true};
    w_->TBtn_TTNClick();
    EXPECT_TRUE(boxes_->empty());
    EXPECT_EQ(dialogs_->prints, 1);
    EXPECT_FALSE(dialogs_->lastPreview);
    dialogs_->waybillAnswer = TWaybillResult{true, false, false};
    w_->TBtn_TTNClick();
    EXPECT_EQ(dialogs_->prints, 1);
    dialogs_->waybillAnswer = TWaybillResult{false, true, false};
    w_->TBtn_TTNClick();
    EXPECT_EQ(dialogs_->prints, 1);
}

// Every empty grid reports an error; the net grid's button loads the gross list and then the tare
// list, and the viewer appears only when one of them has photos.
TEST_F(MainWindowTest, PhotosOfTheSelectedWeighing)
{
    start("USE_CAMERA=1");
    struct Empty {
        int grid;
        const char* text;
    } empty[] = {{0, "Нет замеров тары для просмотра фотоснимков."},
                 {1, "Нет замеров брутто для просмотра фотоснимков."},
                 {2, "Нет замеров нетто для просмотра фотоснимков."}};
    for (const auto& e : empty) {
        boxes_->clear();
        w_->FotoClick(e.grid);
        ASSERT_EQ(boxes_->calls().size(), 1u);
        EXPECT_EQ(boxes_->last().text, u(e.text));
        EXPECT_EQ(boxes_->last().icon, ui::Icon::Error);
    }
    const int t = tara(10);
    const int n = netto(t, 10, 30);
    openGrids();
    // The gross ID is read from the net row, since netto() returns only the net's own ID.
    const int b = DM->qNetto->fieldValue("EVENT_BRUTTO_ID").toInt();

    boxes_->clear();
    w_->FotoClick(2); // neither has photos
    EXPECT_EQ(dialogs_->loaded, QStringList({QString("B%1").arg(b), QString("T%1").arg(t)}));
    EXPECT_EQ(dialogs_->viewerShown, 0);
    EXPECT_EQ(boxes_->last().text, u("Фото с IP-камер отсутствуют."));

    dialogs_->taraPhotos = true; // only the tare has photos
    dialogs_->loaded.clear();
    w_->FotoClick(2);
    EXPECT_EQ(dialogs_->viewerShown, 1);
    EXPECT_EQ(dialogs_->loaded.size(), 2);
    dialogs_->loaded.clear();
    w_->FotoClick(1);
    EXPECT_EQ(dialogs_->loaded, QStringList({QString("B%1").arg(b)}));
    (void)n;
}

// Cancelling keeps the period start and re-reads nothing: the tare written after opening stays
// unseen. OK sets the chosen start to the second and re-reads the grids.
TEST_F(MainWindowTest, PeriodDialogReopensOrChangesNothing)
{
    start();
    const QDateTime before = UserInfo.DT;
    tara(10);
    DialogDriver dialogs;
    dialogs.then([](QDialog&) { return int(QDialog::Rejected); });
    w_->tbStartTimeClick();
    EXPECT_EQ(UserInfo.DT, before);
    EXPECT_EQ(DM->qTara->recordCount(), 0); // not re-opened

    const QDateTime chosen(QDate(2020, 5, 4), QTime(7, 30, 15));
    dialogs.then([&](QDialog& d) {
        auto& f = static_cast<TfrmStartTime&>(d);
        // The dialog opens on the current period start's date and hour.
        EXPECT_EQ(f.dtpDate->date(), before.date());
        EXPECT_EQ(f.dtpTime->time().hour(), before.time().hour());
        f.dtpDate->setDate(chosen.date());
        f.dtpTime->setTime(chosen.time());
        f.btOk->click();
        return f.result();
    });
    w_->tbStartTimeClick();
    EXPECT_EQ(UserInfo.DT, chosen);
    EXPECT_EQ(DM->qTara->recordCount(), 1);
    EXPECT_TRUE(w_->StatusPanel(0)->text().startsWith(u("Начало отчета :   ")));
}

// Answering No leaves the database file setting as it was; Yes empties it, closes the database,
// saves the window placement and restarts once, with no closing question asked.
TEST_F(MainWindowTest, ReconnectLeavesAnEmptyFileAndStartsAgain)
{
    start();
    IniFile ini(programIniPath());
    ini.writeString("DB", "DBFile", "/srv/base.fdb");
    boxes_->answer(ui::No);
    w_->mmReconnectClick();
    EXPECT_EQ(ini.readString("DB", "DBFile"), "/srv/base.fdb");
    EXPECT_EQ(restarts_, 0);
    EXPECT_EQ(boxes_->last().text, u("Подключиться к другой базе данных?"));
    EXPECT_EQ(boxes_->last().defaultButton, ui::No);

    boxes_->answer(ui::Yes);
    w_->mmReconnectClick();
    // The default "missing" tells an empty value apart from a deleted key.
    EXPECT_EQ(ini.readString("DB", "DBFile", "missing"), "");
    EXPECT_EQ(restarts_, 1);
    EXPECT_EQ(ui::applicationTitle(), "GO2");
    EXPECT_FALSE(DM->QZWDataBase.isOpen());
    EXPECT_TRUE(ini.sectionExists("MF")); // placement saved
    EXPECT_EQ(boxes_->calls().size(), 2u); // no closing question
}

// The session ends (SIGTERM): the signal frees nothing (a dialog's handler
// may still run below it); after the event loop the normal shutdown runs,
// without the closing question.
TEST_F(MainWindowTest, TerminationSignalClosesInOrderWithoutAsking)
{
    start();
    w_->show();
    InstallTerminationHandler([this] { w_->Terminate(); });
    ::raise(SIGTERM);
    // Polls up to 200 times for 20 ms each, about four seconds in all.
    for (int i = 0; i < 200 && !w_->Terminating(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(w_->Terminating());
    EXPECT_TRUE(ui::programEnding());
    EXPECT_TRUE(DM->QZWDataBase.isOpen()) << "freed under the handlers";
    w_->EndAfterLoop();
    EXPECT_FALSE(DM->QZWDataBase.isOpen());
    EXPECT_TRUE(IniFile(programIniPath()).sectionExists("MF")); // placement saved
    EXPECT_TRUE(boxes_->empty());
    // Resets the global shutdown state so the tests that follow run normally.
    ui::setProgramEnding(false);
    net::StopAllRequests(false);
}

// Rows in order: plain with no colour, zeroed in silver, confirmed with pass-back in salmon, and a
// second partial gross against the same tare also in salmon.
TEST_F(MainWindowTest, NetRowsAreColouredByTheirState)
{
    start();
    const int t = tara(10);
    netto(t, 10, 30);                   // plain
    const int zero = netto(t, 10, 31);  // zeroed below
    netto(t, 10, 32, 1);                // confirmed inside the minimum interval
    const int b2 = db_.scalar("EXECUTE PROCEDURE SAVE_BRUTTO(1, 1, 0, 1, -1, 33, 0, 2, -1, -1, -1, -1, -1, 0, 100, 0, 0, 0)").toInt();
    db_.exec("INSERT INTO EVENT_NETTO (ID, DT_EVENT, REAL_NETTO, NETTO, PRICE, OPERATOR_ID, EVENT_TARA_ID, EVENT_BRUTTO_ID, PROGRAM_ID, PASS_BACK) "
             "VALUES (GEN_ID(GEN_EVENT_NETTO_ID, 1), CURRENT_TIMESTAMP, 23, 23, 0, 1, ?, ?, 1, 0)",
             {t, b2}); // two partial gross weighings against one tare
    // Zeroes that row's net before the grids are read.
    DM->pChangeNettoValue(zero);
    openGrids();
    ASSERT_EQ(DM->qNetto->recordCount(), 4);
    const QColor silver(192, 192, 192), salmon(243, 193, 177);
    const QColor expected[] = {QColor(), silver, salmon, salmon};
    for (int row = 0; row < 4; ++row) {
        // A selected row moves its colour from the background to the text.
        const TDBGrid::CellLook normal = w_->dbgNetto->cellLook(row, 0, false);
        const TDBGrid::CellLook selected = w_->dbgNetto->cellLook(row, 0, true);
        EXPECT_EQ(normal.background, expected[row]) << row;
        EXPECT_FALSE(normal.foreground.isValid()) << row;
        EXPECT_EQ(selected.foreground, expected[row]) << row;
        EXPECT_FALSE(selected.background.isValid()) << row;
    }
    EXPECT_FALSE(w_->dbgTara->cellLook(0, 0, false).background.isValid()); // no colouring there
}

TEST_F(MainWindowTest, GridsShowTheirColumnsAndKeepTheirLayout)
{
    start();
    const int t = tara(10);
    netto(t, 10, 30);
    openGrids();
    QStringList titles;
    for (int i = 0; i < w_->dbgNetto->model()->columnCount(); ++i)
        titles << w_->dbgNetto->model()->headerData(i, Qt::Horizontal).toString();
    // The net grid has 21 columns; NETTO shows 30 − 10 = 20 with three decimals, TARA with two.
    EXPECT_EQ(titles.size(), 21);
    EXPECT_EQ(titles.first(), u("№ взв."));
    EXPECT_EQ(titles.last(), u("№ ТТН"));
    EXPECT_EQ(w_->dbgNetto->model()->index(0, w_->dbgNetto->columnOfField("NETTO")).data().toString(), u("20.000 т"));
    EXPECT_EQ(w_->dbgTara->model()->index(0, w_->dbgTara->columnOfField("TARA")).data().toString(), u("10.00 т"));

    // the chooser refuses to hide every column, then hides one
    DialogDriver dialogs;
    // Unchecking every column and pressing OK must raise a message and keep the dialog open
    // (result 0); with the first column checked again it closes.
    dialogs.then([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), u("Выбор колонок"));
        auto* list = d.findChild<QListWidget*>("lbColumns");
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(Qt::Unchecked);
        d.findChild<QPushButton*>("btOk")->click();
        EXPECT_EQ(boxes_->last().text, u("Должна быть выбрана хоть одна колонка."));
        EXPECT_EQ(d.result(), 0);
        list->item(0)->setCheckState(Qt::Checked);
        d.findChild<QPushButton*>("btOk")->click();
        return d.result();
    });
    w_->tbColumnsTara->trigger();
    EXPECT_EQ(w_->dbgTara->visibleFields(), QStringList({"ID"}));

    IniFile ini(programIniPath());
    // A layout saved and then restored must bring back the chooser's single visible column over
    // the change made in between.
    w_->dbgTara->SaveLayout(ini, "MF");
    w_->dbgTara->setVisibleFields({"ID", "TARA"});
    w_->dbgTara->RestoreLayout(ini, "MF");
    EXPECT_EQ(w_->dbgTara->visibleFields(), QStringList({"ID"}));
}

// Columns fit what the first rows show until the operator sizes them; only
// the operator's widths are kept in the layout.
TEST_F(MainWindowTest, NetColumnsFitTheirContentUntilTheOperatorSizesThem)
{
    start();
    // Appending the ID makes each product name long and distinct, so a fitted column must be wide.
    db_.exec("UPDATE CARGO SET NAME = 'Щебень гранитный фр. 20-40 мм ' || ID");
    const int t = tara(10);
    netto(t, 10, 30);
    w_->resize(1200, 800);
    w_->show();
    openGrids();
    TDBGrid* grid = w_->dbgNetto;
    const int cargo = grid->columnOfField("CARGO_NAME");
    const QString name = grid->model()->index(0, cargo).data().toString();
    ASSERT_TRUE(name.startsWith(u("Щебень гранитный"))) << name.toStdString();
    EXPECT_GT(grid->columnWidth(cargo), grid->fontMetrics().horizontalAdvance(name)) << "not cut";
    const int id = grid->columnOfField("ID");
    const int idWidth = grid->columnWidth(id);
    // Fitting never shrinks a column below its designed width, and a number column stays narrow.
    EXPECT_GE(idWidth, 60) << "never narrower than designed";
    EXPECT_LT(idWidth, 120) << "a number column stays narrow";

    // the operator narrows the product column: that width is kept, the rest fit again
    grid->setColumnWidth(cargo, 90);
    IniFile ini(programIniPath());
    grid->SaveLayout(ini, "MF");
    const QString saved = ini.readString("MF", grid->objectName() + ".Columns");
    // The operator's width is stored as 90; the fitted ID column is stored with width 0, which is
    // not kept.
    EXPECT_TRUE(saved.contains("CARGO_NAME,90,1")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("ID,0,1")) << saved.toStdString();

    w_->SetupGrids();
    grid->RestoreLayout(ini, "MF");
    openGrids();
    EXPECT_EQ(grid->columnWidth(cargo), 90);
    // After rebuilding and restoring, the sized column keeps 90 and the ID column fits to its
    // earlier width again.
    EXPECT_EQ(grid->columnWidth(id), idWidth);
}

// Each dictionary opens with its caption; closing one re-reads the net and gross grids but not the
// tare grid, so the tare written after start() stays unseen.
TEST_F(MainWindowTest, DictionariesEditAndRefreshTheGrids)
{
    start();
    const int t = tara(10);
    w_->mmCar->trigger();
    EXPECT_EQ(dialogs_->dictionaries, 1);
    EXPECT_EQ(dialogs_->lastCaption, u("Справочник \"Транспортные средства\""));
    netto(t, 10, 30);
    w_->mmMarka->trigger();
    EXPECT_EQ(dialogs_->lastCaption, u("Справочник \"Марки ТС\""));
    EXPECT_EQ(DM->qNetto->recordCount(), 1); // net and gross refreshed
    EXPECT_EQ(DM->qTara->recordCount(), 0);  // tare not
}
// Dates and times of another locale may be longer: the panel widens.
TEST_F(MainWindowTest, StatusPanelsShowTheirWholeTextInAnyLocale)
{
    const QLocale pinned;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::Russian, QLocale::Russia)}) {
        QLocale::setDefault(locale);
        // The database is reopened when a previous pass left it closed.
        if (!DM->QZWDataBase.isOpen()) {
            ASSERT_TRUE(DM->QZWDataBase.open());
        }
        // The workstation and operator are removed so start() can insert them again for each
        // locale.
        db_.exec("DELETE FROM OPERATOR");
        db_.exec("DELETE FROM PROGRAM");
        start();
        w_->resize(1024, 700);
        w_->show();
        QCoreApplication::processEvents();
        for (int i = 0; i < 2; ++i) {
            QLabel* panel = w_->StatusPanel(i);
            // Each of the first two panels must be at least as wide as its text in the current
            // font.
            EXPECT_GE(panel->contentsRect().width(), panel->fontMetrics().horizontalAdvance(panel->text()))
                << locale.name().toStdString() << " " << panel->text().toStdString();
        }
    }
    // The locale saved at the start is restored, so later tests run under it.
    QLocale::setDefault(pinned);
}
