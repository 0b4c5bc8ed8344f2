// The waybill editor on a real database: what a new and an existing waybill
// open with, the choosers and their side effects, the refusals, and the save
// of the waybill with the corrections of the net row in one transaction.
#include "DocFixture.h"

#include "arm/ArmDialogs.h"
#include "arm/TTNU.h"
#include "dictionaries/Pickers.h"

#include <QAction>
#include <QComboBox>
#include <QCheckBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

using namespace doctest;

namespace {

// Answers the choosers without windows and records what each was asked.
class FakePickers : public TDictPickers {
public:
    // One entry per chooser opened: its caption, the id it was opened with, and the organisation
    // passed to the driver chooser, which is 0 for every other chooser.
    struct Call {
        QString caption;
        int id;
        int organization;
    };
    std::vector<Call> calls;
    // The answer each chooser returns; left empty, that chooser returns no choice.
    std::optional<TOrgChoice> org;
    std::optional<TDriverChoice> driver;
    std::optional<TTransportChoice> transport;
    std::optional<TTrailerChoice> trailer;
    std::optional<TCargoChoice> cargo;

    std::optional<TOrgChoice> Org(QWidget*, const QString& caption, int id) override
    {
        // Every chooser records its call before answering, so a test can also check that a chooser
        // was never opened.
        calls.push_back({caption, id, 0});
        return org;
    }
    std::optional<TDriverChoice> Driver(QWidget*, const QString& caption, int id, int organizationId) override
    {
        calls.push_back({caption, id, organizationId});
        return driver;
    }
    std::optional<TTransportChoice> Transport(QWidget*, const QString& caption, int id, TTransportAction) override
    {
        calls.push_back({caption, id, 0});
        return transport;
    }
    std::optional<TTrailerChoice> Trailer(QWidget*, const QString& caption, int id) override
    {
        calls.push_back({caption, id, 0});
        return trailer;
    }
    std::optional<TCargoChoice> Cargo(QWidget*, const QString& caption, int id) override
    {
        calls.push_back({caption, id, 0});
        return cargo;
    }
};

// Builds an organisation choice; a contact id of 0 with no name gives an organisation without a
// contact person, as the consignee test relies on.
TOrgChoice OrgChoice(int id, const QString& name, const QString& adr, int lico = 0, const QString& fio = {})
{
    TOrgChoice c;
    c.ID = id;
    c.OrgName = name;
    c.Adr = adr;
    c.LicoID = lico;
    c.LicoFIO = fio;
    return c;
}

// All the grants the editor tests need, one per line and separated by CR LF.
const char* kAllRights = "ARM=YES\r\nTTN=YES\r\nCHANGE_TS=YES\r\nCHANGE_REAL_NETTO=YES\r\nCHANGE_CARGO=YES\r\n"
                         "CHANGE_VALUME=YES\r\nCHANGE_DANGER=YES";

class WaybillEditorTest : public DocFixture {
protected:
    void SetUp() override
    {
        DocFixture::SetUp();
        // The fake pickers replace the program's choosers for the test. The ones in place before
        // are kept and put back in TearDown, before the base fixture tears down.
        previous_ = SetPickers(&pickers_);
    }
    void TearDown() override
    {
        SetPickers(previous_);
        DocFixture::TearDown();
    }

    // Consignor 10 with contact 100, consignee 20 with contact 200, and
    // a third organisation 30 without one.
    void parties()
    {
        org(10, u("ООО «Карьер»"), u("г. Тверь"));
        org(20, u("АО «Бетон»"), u("г. Клин"));
        org(30, u("ИП Петров"), u("д. Горки"));
        person(100, u("Иванов Иван Иванович"), 10, u("начальник участка"));
        person(200, u("Смирнов Олег Петрович"), 20);
        person(101, u("Кузнецова Мария"), 10, u("бухгалтер"));
        // An organisation's DRIVER_ID holds its contact person, whom the editor fills in as
        // releaser for the consignor and as receiver for the consignee.
        db_.exec("UPDATE ORGANIZATION SET DRIVER_ID = 100 WHERE ID = 10");
        db_.exec("UPDATE ORGANIZATION SET DRIVER_ID = 200 WHERE ID = 20");
    }

    int ttnCount() { return db_.scalar("SELECT COUNT(*) FROM TTN").toInt(); }
    QVariant ttn(const QString& column, int nettoId)
    {
        // The column name is concatenated into the query, so only names written in these tests go
        // here; the row is found by its net event.
        return db_.scalar("SELECT " + column + " FROM TTN WHERE EVENT_NETTO_ID = ?", {nettoId});
    }
    QVariant brutto(const QString& column, int nettoId)
    {
        // Reads a column of the gross row joined to the given net row, where the editor's
        // corrections to cargo, direction and payment land.
        return db_.scalar("SELECT B." + column +
                              " FROM EVENT_NETTO N JOIN EVENT_BRUTTO B ON B.ID = N.EVENT_BRUTTO_ID WHERE N.ID = ?",
                          {nettoId});
    }

    FakePickers pickers_;
    TDictPickers* previous_ = nullptr;
};

} // namespace

TEST(WaybillNumber, FormatAndId)
{
    const struct {
        const char* format;
        const char* id;
        const char* number;
    } cases[] = {
        {"", "187", "187"},                  // no format: the bare ID
        {"ВС-", "7", "ВС-7"},                // no "#": the ID follows
        {"ЖТ / ######", "187", "ЖТ / 000187"}, // padded to the count of "#"
        {"№#####", "12", "№00012"},
        {"##-#-2013", "5", "005--2013"},     // every "#" counts, the ID stands at the first
        {"A#B#", "42", "A42B"},
        {"##", "12345", "12345"},            // a longer ID is not cut
        {"#", "42", "42"},                   // one "#": the bare ID
        {"Н-#", "3", "Н-3"},
    };
    // Each # is counted, and the ID is zero-padded to that count. For example, "A#B#" has two, so
    // 42 needs no padding, the second # disappears and the result is "A42B".
    for (const auto& c : cases)
        EXPECT_EQ(FormatTTNNumber(u(c.format), u(c.id)), u(c.number)) << c.format << " " << c.id;
}

TEST_F(WaybillEditorTest, NewWaybillOpensFromTheNetRowAndSavesWithItsCorrections)
{
    parties();
    db_.exec("INSERT INTO PAYMENT (ID, NAME) VALUES (5, ?)", {u("Безналичный расчёт")});
    db_.exec("INSERT INTO CARGO (ID, NAME) VALUES (7, ?)", {u("Щебень")});
    start("DISCRETE=2", kAllRights, u("ВС-####"));
    // Gross 30 and tare 10 give a real net of 20, which the editor shows; the loss is 2 percent.
    const int id = netto({.poluchatel = 20, .otpravitel = 10, .cargo = 7, .tara = 10, .brutto = 30, .direction = 1,
                          .payment = 5, .price = 100, .loss = 2});
    standOn(id);

    TfrmTTN ed(w_.get());
    EXPECT_EQ(ed.windowTitle(), u("Товарно-транспортная накладная"));
    // The format "ВС-####" pads the net row's id to four digits.
    EXPECT_EQ(ed.edTTNNum->text(), QStringLiteral("ВС-%1").arg(id, 4, 10, QChar('0')));
    EXPECT_EQ(ed.dtpTTNDate->date(), QDate::currentDate());
    EXPECT_EQ(ed.dtpDostavki->date(), QDate::currentDate());
    EXPECT_EQ(ed.edGruzootpravitel->ID(), 10);
    EXPECT_EQ(ed.edGruzootpravitel->Text(), u("ООО «Карьер» (г. Тверь)"));
    EXPECT_EQ(ed.edGruzopoluchatel->Text(), u("АО «Бетон» (г. Клин)"));
    // The weighing has no payer, so the payer field holds -1.
    EXPECT_EQ(ed.edPlatelshik->ID(), -1);
    EXPECT_EQ(ed.edTransport->Text(), u("А123ВС750 (КамАЗ)"));
    // the contact persons of consignor and consignee, and the weighing's operator
    EXPECT_EQ(ed.edGruzOtpustil->ID(), 100);
    EXPECT_EQ(ed.edGruzOtpustil->Text(), u("Иванов Иван Иванович"));
    EXPECT_EQ(ed.edGruzPoluchil->ID(), 200);
    // The producer field holds the weighing's operator by name, with id 0.
    EXPECT_EQ(ed.edGruzProizvel->ID(), 0);
    EXPECT_EQ(ed.edGruzProizvel->Text(), u("Сидорова Анна Викторовна"));
    EXPECT_EQ(ed.edCargo->Text(), u("Щебень"));
    EXPECT_EQ(ed.edPayment->ID(), 5);
    EXPECT_EQ(ed.cbDirection->currentIndex(), 1);
    EXPECT_DOUBLE_EQ(ed.ceRealNetto->value(), 20.0);
    EXPECT_DOUBLE_EQ(ed.ceCargoPrice->value(), 100.0);

    // Leading and trailing spaces are dropped, and the kind of transport is stored in lower case.
    ed.edVidPerevozki->setEditText(u("  Повременная "));
    ed.edDovNum->setText(u(" 15/3 "));
    ed.cePriceTransTonna->setValue(250.5);
    ed.ceRealNetto->setValue(25);
    // btOkClick saves the waybill together with the net row's corrections.
    ed.btOkClick();
    EXPECT_TRUE(boxes_->empty());
    EXPECT_EQ(ed.result(), QDialog::Accepted);

    EXPECT_EQ(ttnCount(), 1);
    EXPECT_EQ(ttn("NUMBER", id).toString(), QStringLiteral("ВС-%1").arg(id, 4, 10, QChar('0')));
    EXPECT_EQ(ttn("VID_PEREVOZKI", id).toString(), u("повременная"));
    EXPECT_EQ(ttn("DOVER_NUM", id).toString(), u("15/3"));
    // No power-of-attorney date was entered, so the column stays NULL.
    EXPECT_TRUE(ttn("DOVER_DATE", id).isNull());
    EXPECT_EQ(ttn("GRUZ_OTPUSTIL_ID", id).toInt(), 100);
    EXPECT_EQ(ttn("GRUZ_POLUCHIL_ID", id).toInt(), 200);
    EXPECT_DOUBLE_EQ(ttn("PRICE_TRANS_TONNA", id).toDouble(), 250.5);
    EXPECT_EQ(ttn("CAST(DT_TTN AS DATE)", id).toDate(), QDate::currentDate());
    // the corrections reached the net row and its gross; the payment stayed
    EXPECT_DOUBLE_EQ(db_.scalar("SELECT REAL_NETTO FROM EVENT_NETTO WHERE ID = ?", {id}).toDouble(), 25.0);
    // The stored net is the real net less the loss: 25 − 25 × 2 % = 24.5.
    EXPECT_DOUBLE_EQ(db_.scalar("SELECT NETTO FROM EVENT_NETTO WHERE ID = ?", {id}).toDouble(), 24.5);
    EXPECT_EQ(brutto("PAYMENT_ID", id).toInt(), 5);
    EXPECT_EQ(brutto("DIRECTION", id).toInt(), 1);
    EXPECT_EQ(brutto("CARGO_ID", id).toInt(), 7);
}

TEST_F(WaybillEditorTest, ExistingWaybillOpensAsSavedAndIsUpdatedInPlace)
{
    parties();
    start("DISCRETE=2", kAllRights, u("ВС-####"));
    // Only consignee and consignor are set; the rest of the weighing keeps the netto defaults.
    const int id = netto({.poluchatel = 20, .otpravitel = 10});
    // A saved waybill for the net row, with organisation 20 as power-of-attorney issuer, 30 as
    // loading point and 20 as unloading point.
    db_.exec("INSERT INTO TTN (ID, EVENT_NETTO_ID, NUMBER, DT_TTN, DT_DOSTAVKI, DOVER_NUM, DOVER_DATE, "
             "DOVER_ORGANIZATION_ID, PUNKT_POGRUZKI_ID, PUNKT_RASGRUSKI_ID, VID_PEREVOZKI, GRUZ_OTPUSTIL_ID, "
             "BUXGALTER_ID, GRUZ_PROIZVEL_ID, PRICE_TRANS_TONNA) "
             "VALUES (1, ?, 'X-1', '2026-03-04 08:15:00', '2026-03-06', '77', '2026-03-01', 20, 30, 20, ?, "
             "100, 101, 0, 12)",
             {id, u("сдельная")});
    standOn(id);

    TfrmTTN ed(w_.get());
    EXPECT_EQ(ed.edTTNNum->text(), u("X-1"));
    EXPECT_EQ(ed.dtpTTNDate->date(), QDate(2026, 3, 4));
    EXPECT_EQ(ed.dtpTTNTime->time(), QTime(8, 15));
    EXPECT_EQ(ed.dtpDostavki->date(), QDate(2026, 3, 6));
    EXPECT_EQ(ed.deDovDate->date(), QDate(2026, 3, 1));
    EXPECT_EQ(ed.edDovNum->text(), u("77"));
    EXPECT_EQ(ed.edDovOrg->ID(), 20);
    EXPECT_EQ(ed.edDovOrg->Text(), u("АО «Бетон»")); // the name alone when loaded
    EXPECT_EQ(ed.edPunktPogruzki->Text(), u("ИП Петров (д. Горки)"));
    EXPECT_EQ(ed.edBuxgalter->Text(), u("Кузнецова Мария"));
    EXPECT_EQ(ed.edGruzProizvel->Text(), u("Сидорова Анна Викторовна"));
    EXPECT_EQ(ed.edVidPerevozki->currentText(), u("сдельная"));
    EXPECT_DOUBLE_EQ(ed.cePriceTransTonna->value(), 12.0);

    // Only the number changes, and the save updates row 1 instead of inserting a second waybill.
    ed.edTTNNum->setText(u("X-2"));
    ed.btOkClick();
    EXPECT_EQ(ed.result(), QDialog::Accepted);
    EXPECT_EQ(ttnCount(), 1);
    EXPECT_EQ(ttn("NUMBER", id).toString(), u("X-2"));
    EXPECT_EQ(ttn("ID", id).toInt(), 1);
    EXPECT_EQ(ttn("PUNKT_POGRUZKI_ID", id).toInt(), 30);
}

TEST_F(WaybillEditorTest, RefusalsWriteNothingAndKeepTheEditorOpen)
{
    start("DISCRETE=2", kAllRights);
    // netto() with its defaults gives a valid weighing, so each refusal comes from its spoiled
    // field alone.
    const int id = netto();
    const struct {
        const char* message;
        // Each case spoils one field of an otherwise valid editor.
        std::function<void(TfrmTTN&)> spoil;
    } cases[] = {
        {"Укажите направление.", [](TfrmTTN& e) { e.cbDirection->setCurrentIndex(-1); }},
        {"Укажите автомобиль.", [](TfrmTTN& e) { e.edTransport->Clear(); }},
        {"Укажите Нетто без засора.", [](TfrmTTN& e) { e.ceRealNetto->setValue(0); }},
        // a number longer than its column is never cut
        {"Номер накладной длиннее 16 знаков. Сократите номер.",
         [](TfrmTTN& e) { e.edTTNNum->setText(QStringLiteral("12345678901234567")); }},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh editor, so a spoiled field does not carry over to the next case.
        standOn(id);
        boxes_->clear();
        TfrmTTN ed(w_.get());
        c.spoil(ed);
        ed.btOkClick();
        ASSERT_EQ(boxes_->calls().size(), 1u) << c.message;
        EXPECT_EQ(boxes_->last().text, u(c.message));
        EXPECT_EQ(boxes_->last().icon, ui::Icon::Warning);
        EXPECT_NE(ed.result(), QDialog::Accepted) << c.message;
        EXPECT_EQ(ttnCount(), 0) << c.message;
    }
}

TEST_F(WaybillEditorTest, FailingCorrectionLeavesNoWaybill)
{
    start("DISCRETE=2", kAllRights);
    const int id = netto();
    standOn(id);
    TfrmTTN ed(w_.get());
    // a product deleted meanwhile: the correction of the gross is refused
    pickers_.cargo = TCargoChoice{999, u("Песок"), 0, 0, {}};
    ed.edCargo->Button()->click();
    ASSERT_EQ(ed.edCargo->ID(), 999);
    ed.btOkClick();
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->last().icon, ui::Icon::Error);
    EXPECT_TRUE(boxes_->last().text.contains("CARGO_ID")) << boxes_->last().text.toStdString();
    EXPECT_NE(ed.result(), QDialog::Accepted);
    // The waybill insert is rolled back with the failed correction, so no TTN row remains.
    EXPECT_EQ(ttnCount(), 0);

    // put right, the same editor saves both
    pickers_.cargo = TCargoChoice{-1, QString(), 0, 0, {}};
    ed.edCargo->Button()->click();
    ed.btOkClick();
    EXPECT_EQ(ed.result(), QDialog::Accepted);
    EXPECT_EQ(ttnCount(), 1);
}

TEST_F(WaybillEditorTest, ConsignorCarriesLoadingPointAndPowerOfAttorneyAlongOnlyFromItself)
{
    parties();
    start("DISCRETE=2", kAllRights);
    const int id = netto({.poluchatel = 20, .otpravitel = 10});
    const struct {
        // -1 means no loading point or issuer before the choice; 10 is the old consignor and 20
        // another organisation.
        int loadingPoint; // before the choice; -1 none
        int dovOrg;
        int loadingAfter;
        int dovAfter;
    } cases[] = {
        {-1, -1, 30, -1},  // empty point follows
        {10, 10, 30, 30},  // both stood on the old consignor
        {20, 20, 20, 20},  // another organisation stays
    };
    for (const auto& c : cases) {
        standOn(id);
        TfrmTTN ed(w_.get());
        ed.edPunktPogruzki->Set(c.loadingPoint, QString());
        ed.edDovOrg->Set(c.dovOrg, QString());
        ed.edBuxgalter->Set(101, u("Кузнецова Мария"));
        pickers_.org = OrgChoice(30, u("ИП Петров"), u("д. Горки"));
        pickers_.calls.clear();
        ed.edGruzootpravitel->Button()->click();
        ASSERT_EQ(pickers_.calls.size(), 1u);
        EXPECT_EQ(pickers_.calls[0].caption, u("Выбор организации - грузоотправителя"));
        // The consignor chooser opens on the current consignor, 10.
        EXPECT_EQ(pickers_.calls[0].id, 10);
        EXPECT_EQ(ed.edGruzootpravitel->Text(), u("ИП Петров (д. Горки)"));
        // The loading point follows the new consignor when it was empty or stood on the old one.
        // The issuer follows only when it stood on the old one, so an empty issuer stays empty.
        EXPECT_EQ(ed.edPunktPogruzki->ID(), c.loadingAfter);
        EXPECT_EQ(ed.edDovOrg->ID(), c.dovAfter);
        // no contact person: the release stays, the accountant and the releaser go
        EXPECT_EQ(ed.edGruzOtpustil->ID(), 100);
        EXPECT_EQ(ed.edBuxgalter->ID(), -1);
        EXPECT_EQ(ed.edGruzProizvel->ID(), -1);
        EXPECT_EQ(ed.edGruzProizvel->Text(), QString());
    }
}

TEST_F(WaybillEditorTest, ConsigneeBringsItsContactOrNone)
{
    parties();
    start("DISCRETE=2", kAllRights);
    standOn(netto({.poluchatel = 20, .otpravitel = 10}));
    TfrmTTN ed(w_.get());
    pickers_.org = OrgChoice(10, u("ООО «Карьер»"), u("г. Тверь"), 100, u("Иванов Иван Иванович"));
    ed.edGruzopoluchatel->Button()->click();
    EXPECT_EQ(ed.edGruzPoluchil->ID(), 100);
    // The consignee chooser brings its contact 100 as receiver and fills the empty unloading
    // point.
    EXPECT_EQ(ed.edPunktRazgruzki->ID(), 10); // the empty unloading point follows
    pickers_.org = OrgChoice(30, u("ИП Петров"), u("д. Горки"));
    ed.edGruzopoluchatel->Button()->click();
    EXPECT_EQ(ed.edPunktRazgruzki->ID(), 30); // it stood on the old consignee
    // An organisation without a contact leaves the receiver at 0 with no text, whereas on the
    // consignor side the releaser is kept.
    EXPECT_EQ(ed.edGruzPoluchil->ID(), 0);
    EXPECT_EQ(ed.edGruzPoluchil->Text(), QString());
}

TEST_F(WaybillEditorTest, StaffChoosersAskForTheirOrganisationFirst)
{
    parties();
    start("DISCRETE=2", kAllRights);
    standOn(netto({.otpravitel = 10}));
    TfrmTTN ed(w_.get());
    const struct {
        // A pointer to the chooser field under test, so one loop covers all four fields.
        TChooserEdit* TfrmTTN::*field;
        const char* caption;
        int organization; // 0: not chosen
        const char* message;
    } cases[] = {
        {&TfrmTTN::edBuxgalter, "Бухгалтер (грузоотправитель)", 10, nullptr},
        {&TfrmTTN::edGruzOtpustil, "Отпуск разрешил (грузоотправитель)", 10, nullptr},
        {&TfrmTTN::edGruzPoluchil, "Груз получил (грузополучатель)", 0, "Не выбрана организация-грузополучатель."},
        {&TfrmTTN::edDriver, "Водители владельца ТС", 0, "Не выбрана организация-владелец транспортного средства."},
    };
    // Every staff chooser answers with the same person.
    pickers_.driver = TDriverChoice{101, u("Кузнецова Мария"), QString(), {}};
    for (const auto& c : cases) {
        pickers_.calls.clear();
        boxes_->clear();
        TChooserEdit* field = ed.*c.field;
        // Cleared first, so a refused open leaves the field at -1 rather than an earlier pick.
        field->Clear();
        field->Button()->click();
        // This weighing sets neither consignee nor vehicle owner, so their staff choosers refuse
        // with a message and never open the picker.
        if (c.message) {
            EXPECT_TRUE(pickers_.calls.empty()) << c.caption;
            ASSERT_EQ(boxes_->calls().size(), 1u);
            EXPECT_EQ(boxes_->last().text, u(c.message));
            EXPECT_EQ(field->ID(), -1);
        } else {
            ASSERT_EQ(pickers_.calls.size(), 1u) << c.caption;
            EXPECT_EQ(pickers_.calls[0].caption, u(c.caption));
            // The accountant and releaser choosers are filtered by the consignor, 10.
            EXPECT_EQ(pickers_.calls[0].organization, c.organization);
            EXPECT_EQ(field->Text(), u("Кузнецова Мария"));
        }
    }
}

TEST_F(WaybillEditorTest, VehicleBringsItsTrailerAndDriverButOnlyWithTheRight)
{
    start("DISCRETE=2", kAllRights);
    const int id = netto();
    standOn(id);
    TTransportChoice car;
    car.ID = 1;
    car.MainNumber = u("Е001КХ77");
    car.MarkaName = u("МАЗ");
    car.TrailerID = 4;
    car.TrailerNumber = u("АВ1234");
    car.TrailerMarkaName = u("Тонар");
    car.DriverID = 9;
    car.DriverFIO = u("Орлов П.П.");
    pickers_.transport = car;
    {
        TfrmTTN ed(w_.get());
        // A double-click in the edit opens the chooser just as its button does.
        QTest::mouseDClick(ed.edTransport->Edit(), Qt::LeftButton);
        ASSERT_EQ(pickers_.calls.size(), 1u);
        EXPECT_EQ(ed.edTransport->Text(), u("Е001КХ77 (МАЗ)"));
        // The chosen vehicle fills in its trailer and driver.
        EXPECT_EQ(ed.edTrailer->ID(), 4);
        EXPECT_EQ(ed.edTrailer->Text(), u("АВ1234 (Тонар)"));
        EXPECT_EQ(ed.edDriver->Text(), u("Орлов П.П."));
    }
    pickers_.calls.clear();
    // Reducing the grants to ARM alone and logging in again removes the rights the editor checks
    // when it opens.
    db_.exec("UPDATE OPERATOR SET GRANTS = 'ARM=YES' WHERE ID = 1");
    ASSERT_EQ(DM->GetUserInfo("OP", "pw"), elNoError);
    TfrmTTN ed(w_.get());
    EXPECT_FALSE(ed.edTransport->Button()->isEnabled());
    EXPECT_FALSE(ed.edTrailer->Button()->isEnabled());
    EXPECT_FALSE(ed.findChild<QToolButton*>("btResetTrailer")->isEnabled());
    EXPECT_TRUE(ed.ceRealNetto->isReadOnly());
    EXPECT_TRUE(ed.ceCargoPrice->isReadOnly());
    EXPECT_FALSE(ed.edCargo->Button()->isEnabled());
    QTest::mouseClick(ed.edTransport->Edit(), Qt::LeftButton);
    QTest::mouseDClick(ed.edTrailer->Edit(), Qt::LeftButton);
    // Clicks on the locked fields open no chooser, and the weighing's vehicle stays.
    EXPECT_TRUE(pickers_.calls.empty());
    EXPECT_EQ(ed.edTransport->Text(), u("А123ВС750 (КамАЗ)"));
}

// A vehicle or trailer without a make and an organisation without an
// address show as their name alone, loaded or chosen.
TEST_F(WaybillEditorTest, NoMakeOrAddressShowsTheNameAlone)
{
    org(10, u("ООО «Карьер»"), QString());
    // Organisation 10 gets a NULL address and 20 a blank one; both show the name alone.
    db_.exec("UPDATE ORGANIZATION SET ADDRESS = NULL WHERE ID = 10");
    org(20, u("АО «Бетон»"), u("  ")); // a blank address
    // Make id -1 leaves the trailer, and below it the vehicle, without a make.
    db_.exec("INSERT INTO TRAILER (ID, MARKA_ID, NUMBER) VALUES (4, -1, ?)", {u("ЕЕ 7777 77")});
    db_.exec("INSERT INTO TRANSPORT (ID, ORGANIZATION_ID, DRIVER_ID, MAIN_NUMBER, MARKA_ID, TRAILER_ID) "
             "VALUES (2, -1, -1, ?, -1, 4)",
             {u("Е789КХ77")});
    start("DISCRETE=2", kAllRights);
    // The weighing uses vehicle 2 with trailer 4 and owner 10, none of which has a make or an
    // address.
    const int id = netto({.transport = 2, .trailer = 4, .poluchatel = 20, .otpravitel = 10, .transportOrg = 10});
    db_.exec("INSERT INTO TTN (ID, EVENT_NETTO_ID, NUMBER, PUNKT_POGRUZKI_ID) VALUES (1, ?, '1', 20)", {id});
    standOn(id);
    TfrmTTN ed(w_.get());

    TTransportChoice car;
    car.ID = 1;
    car.MainNumber = u("Е001КХ77");
    car.TrailerID = 5;
    car.TrailerNumber = u("АВ1234");
    TTrailerChoice trailer;
    trailer.ID = 6;
    trailer.TrailerNumber = u("ВВ 0001 50");
    const struct {
        const char* what;
        std::function<void()> choose; // nothing: as the editor opened
        TChooserEdit* TfrmTTN::*field;
        const char* shown;
    } cases[] = {
        {"vehicle of the weighing", nullptr, &TfrmTTN::edTransport, "Е789КХ77"},
        {"trailer of the weighing", nullptr, &TfrmTTN::edTrailer, "ЕЕ 7777 77"},
        {"consignor", nullptr, &TfrmTTN::edGruzootpravitel, "ООО «Карьер»"},
        {"consignee, blank address", nullptr, &TfrmTTN::edGruzopoluchatel, "АО «Бетон»"},
        {"vehicle owner", nullptr, &TfrmTTN::edTransportOrg, "ООО «Карьер»"},
        {"loading point of the waybill", nullptr, &TfrmTTN::edPunktPogruzki, "АО «Бетон»"},
        {"chosen vehicle", [&] { pickers_.transport = car; ed.edTransport->Button()->click(); },
         &TfrmTTN::edTransport, "Е001КХ77"},
        {"its trailer", nullptr, &TfrmTTN::edTrailer, "АВ1234"},
        {"chosen trailer", [&] { pickers_.trailer = trailer; ed.edTrailer->Button()->click(); },
         &TfrmTTN::edTrailer, "ВВ 0001 50"},
        {"chosen payer",
         [&] {
             pickers_.org = OrgChoice(30, u("ИП Петров"), QString());
             ed.edPlatelshik->Button()->click();
         },
         &TfrmTTN::edPlatelshik, "ИП Петров"},
        {"chosen unloading point",
         [&] {
             pickers_.org = OrgChoice(31, u("Склад №2"), u(" "));
             ed.edPunktRazgruzki->Button()->click();
         },
         &TfrmTTN::edPunktRazgruzki, "Склад №2"},
    };
    // The cases run in order on one editor and build on each other: the trailer check after the
    // chosen vehicle sees the trailer that vehicle brought.
    for (const auto& c : cases) {
        if (c.choose)
            c.choose();
        EXPECT_EQ((ed.*c.field)->Text(), u(c.shown)) << c.what;
    }
}

TEST_F(WaybillEditorTest, NetLabelShowsNetMinusLoss)
{
    start("DISCRETE=2", kAllRights);
    standOn(netto());
    const QLocale was;
    // The Russian locale makes the label use a comma as the decimal separator; the previous
    // default is restored at the end.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    TfrmTTN ed(w_.get());
    const struct {
        double real, loss;
        const char* shown;
    } cases[] = {{10, 2, "9,800"}, {20, 0, "20,000"}, {-5, 2, "0,000"}, {1.25, 99.99, "0,000"}};
    for (const auto& c : cases) {
        ed.ceRealNetto->setValue(c.real);
        ed.ceCargoLoss->setValue(c.loss);
        EXPECT_EQ(ed.lblNetto->text(), u(c.shown)) << c.real << " " << c.loss;
    }
    QLocale::setDefault(was);
}

TEST_F(WaybillEditorTest, ResetOfConsignorAsksThenClearsItsRow)
{
    parties();
    start("DISCRETE=2", kAllRights);
    standOn(netto({.poluchatel = 20, .otpravitel = 10}));
    TfrmTTN ed(w_.get());
    ed.edDovOrg->Set(10, u("ООО «Карьер»"));
    ed.edBuxgalter->Set(101, u("Кузнецова Мария"));
    // The reset button has no member, so it is found by its object name.
    auto* reset = ed.findChild<QToolButton*>("btResetGrusootpravitel");
    boxes_->answer(ui::No);
    reset->click();
    // No keeps the consignor; the question begins the list of parameters to clear.
    EXPECT_EQ(ed.edGruzootpravitel->ID(), 10);
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_TRUE(boxes_->last().text.startsWith(u("Вы действительно хотите очистить следующие параметры :\n \n1.) ")));
    EXPECT_EQ(boxes_->last().caption, u("Очистить ряд параметров"));
    boxes_->answer(ui::Yes);
    reset->click();
    // Yes clears the consignor and the four fields tied to it, while the consignee stays.
    for (TChooserEdit* f : {ed.edGruzootpravitel, ed.edGruzOtpustil, ed.edBuxgalter, ed.edGruzProizvel, ed.edDovOrg})
        EXPECT_EQ(f->ID(), -1) << f->objectName().toStdString();
    EXPECT_EQ(ed.edGruzopoluchatel->ID(), 20);

    // the power-of-attorney menu copies a party, and clears with its number
    ed.pmDovOrg->findChild<QAction*>("miDovPoluchatel")->trigger();
    EXPECT_EQ(ed.edDovOrg->ID(), 20);
    EXPECT_EQ(ed.edDovOrg->Text(), u("АО «Бетон» (г. Клин)"));
    ed.edDovNum->setText("5");
    ed.pmDovOrg->findChild<QAction*>("miDovClear")->trigger();
    EXPECT_EQ(ed.edDovOrg->ID(), -1);
    EXPECT_EQ(ed.edDovNum->text(), QString());
}

TEST_F(WaybillEditorTest, KindsOfTransportKeepTheirFileAndEncoding)
{
    start("DISCRETE=2", kAllRights);
    const int id = netto();
    // The list's file path comes from the editor itself, and each case starts from that file
    // removed or rewritten.
    const QString file = TfrmTTN::TransportKindsFile();
    const struct {
        QByteArray before;
        QByteArray after;
    } cases[] = {
        // no file: the design list and the new kind, in the 8-bit code page
        {QByteArray(), "\xef\xe5\xf0\xe5\xe2\xee\xe7\xea\xe0\r\n\xf1\xe4\xe5\xeb\xfc\xed\xe0\xff\r\n"},
        // a file with a byte-order mark keeps it
        {"\xef\xbb\xbf\xd1\x80\xd0\xb5\xd0\xb9\xd1\x81\r\n",
         "\xef\xbb\xbf\xd0\xbf\xd0\xb5\xd1\x80\xd0\xb5\xd0\xb2\xd0\xbe\xd0\xb7\xd0\xba\xd0\xb0\r\n"
         "\xd1\x80\xd0\xb5\xd0\xb9\xd1\x81\r\n"},
    };
    for (const auto& c : cases) {
        QFile::remove(file);
        if (!c.before.isNull()) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.before);
        }
        standOn(id);
        TfrmTTN ed(w_.get());
        // typed in upper case, kept in lower case also when cancelled
        ed.edVidPerevozki->lineEdit()->clear();
        for (QChar ch : u("ПЕРЕВОЗКА")) {
            // Each key event carries its character as text with Shift held, and the combo shows
            // the result in lower case.
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::ShiftModifier, QString(ch));
            QCoreApplication::sendEvent(ed.edVidPerevozki->lineEdit(), &key);
        }
        EXPECT_EQ(ed.edVidPerevozki->currentText(), u("перевозка"));
        // Rejecting the editor still writes the new kind to the file.
        ed.reject();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.after);
    }
    // the list read back holds both, sorted
    standOn(id);
    TfrmTTN ed(w_.get());
    // Read back, the list holds both kinds, with the new one first.
    ASSERT_EQ(ed.edVidPerevozki->count(), 2);
    EXPECT_EQ(ed.edVidPerevozki->itemText(0), u("перевозка"));
}

TEST_F(WaybillEditorTest, MainWindowOpensTheEditorAndShowsTheSavedNumber)
{
    start("DISCRETE=2", kAllRights, u("ВС-######"));
    const int id = netto();
    standOn(id);
    DialogDriver dialogs;
    dialogs.then([](QDialog& d) {
        auto* ed = qobject_cast<TfrmTTN*>(&d);
        EXPECT_NE(ed, nullptr);
        if (!ed)
            return int(QDialog::Rejected);
        // Printing is unchecked before the save, so the save runs without printing.
        ed->cbPrint->setChecked(false);
        ed->btOkClick();
        return ed->result();
    });
    // The toolbar action opens the editor modally, and the driver above saves it.
    w_->TBtn_TTN->trigger();
    EXPECT_EQ(dialogs.shown(), 1);
    ASSERT_TRUE(DM->qNetto->locate("ID", id));
    // The grid row shows the saved number, padded to six digits by the "######" format.
    EXPECT_EQ(DM->qNetto->fieldValue("TTN_NUMBER").toString(), QStringLiteral("ВС-%1").arg(id, 6, 10, QChar('0')));
    // the print options are kept for the next time, also after a cancel
    {
        TfrmTTN ed(w_.get());
        // No-preview is disabled because printing was last saved as off.
        EXPECT_FALSE(ed.cbNoPreview->isEnabled());
        ed.cbPrint->setChecked(true);
        ed.cbNoPreview->setChecked(true);
        // The editor is cancelled, yet both options are kept for the next editor.
        ed.reject();
    }
    TfrmTTN again(w_.get());
    EXPECT_TRUE(again.PrintAfterSave());
    EXPECT_TRUE(again.NoPreview());
}

// The editor is taller than many a weighbridge office's screen: there its
// pages scroll and the buttons stay in reach.
TEST_F(WaybillEditorTest, ALowScreenScrollsThePagesAndKeepsTheButtonsInView)
{
    start("DISCRETE=2", kAllRights);
    standOn(netto({}));
    TfrmTTN ed(w_.get());
    ed.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ed));
    const QRect screen = ed.screen()->availableGeometry();
    ASSERT_LT(screen.height(), 900) << "the test screen must be lower than the editor";
    // The frame must fit within the screen's available area, top and bottom.
    EXPECT_LE(ed.frameGeometry().height(), screen.height());
    EXPECT_GE(ed.frameGeometry().top(), screen.top());
    EXPECT_LE(ed.frameGeometry().bottom(), screen.bottom());
    for (QPushButton* b : {ed.btOk, ed.btCancel}) {
        const QRect shown(b->mapTo(&ed, QPoint(0, 0)), b->size());
        // Each button's rectangle, mapped into editor coordinates, must lie inside the editor.
        EXPECT_TRUE(ed.rect().contains(shown)) << b->objectName().toStdString();
    }
    ed.close();
}
