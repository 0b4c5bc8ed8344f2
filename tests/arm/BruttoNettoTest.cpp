/*
 * Drives the workstation's gross/net weighing form in its three modes: gross only, gross with net
 * against a stored tare, and tare with net against a stored gross. Each case follows the same
 * order of calls. It queues an answer for each fake picker and then clicks the button that opens
 * that picker. It sets the scale reading with Weigh, scripts the confirmation dialog with a
 * DialogDriver, and only then clicks OK. The rows written to EVENT_TARA, EVENT_BRUTTO and
 * EVENT_NETTO, and the tare or gross a vehicle holds in TRANSPORT, are read back and compared.
 * Other tests cover refusals, default organisations, the pickers' rules, the clear menu and the
 * net arithmetic.
 */
#include "WeighingFixture.h"

#include "arm/ConfirmBruttoU.h"
#include "arm/ConfirmNettoU.h"
#include "arm/WeighingForms.h"

#include <QDoubleSpinBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <map>

namespace {

class BruttoNettoTest : public WeighingFixture {
protected:
    // The base fixture is set up first so the database exists before the owner, driver, three
    // organisations and cargo are inserted.
    void SetUp() override
    {
        WeighingFixture::SetUp();
        owner_ = Org("ООО Перевозчик");
        driver_ = Driver("Иванов И.И.", owner_);
        poluchatel_ = Org("Получатель");
        otpravitel_ = Org("Отправитель");
        platelshik_ = Org("Плательщик");
        cargo_ = Cargo("Щебень", 100, 2);
    }
    // A vehicle of the owner with the default organisations of its documents.
    int OwnVehicle(const char* number)
    {
        // The vehicle gets the owner and driver from SetUp, and then TRANSPORT also names its
        // default consignee, consignor and payer, so a gross form fills all three from the
        // vehicle.
        const int v = Vehicle(number, owner_, driver_);
        db_.exec("UPDATE TRANSPORT SET ORGANIZATION_POLUCHATEL_ID = ?, ORGANIZATION_OTPRAVITEL_ID = ?, "
                 "ORGANIZATION_PLATELSHIK_ID = ? WHERE ID = ?",
                 {poluchatel_, otpravitel_, platelshik_, v});
        return v;
    }
    TCargoChoice CargoChoice(int id, const char* name, double loss, double price)
    {
        TCargoChoice c;
        c.ID = id;
        c.CargoName = u(name);
        c.Loss = loss;
        c.Price = price;
        return c;
    }
    TOrgChoice OrgChoice(int id, const char* name)
    {
        TOrgChoice o;
        o.ID = id;
        o.OrgName = u(name);
        return o;
    }
    // Returns the first row of a query keyed by one id. When the query fails or finds nothing, the
    // test is marked failed and an empty record is returned, so later reads yield invalid values
    // and the checks fail instead of crashing.
    QSqlRecord Row(const QString& sql, int id)
    {
        QSqlQuery q(db_.db());
        q.prepare(sql);
        q.addBindValue(id);
        if (!q.exec() || !q.next()) {
            ADD_FAILURE() << "no row " << id << " of " << sql.toStdString();
            return {};
        }
        QSqlRecord r = q.record();
        // The query's result set is released before the record is returned.
        q.finish();
        return r;
    }

    // Ids of the rows SetUp creates; they stay 0 until SetUp has run.
    int owner_ = 0, driver_ = 0, poluchatel_ = 0, otpravitel_ = 0, platelshik_ = 0, cargo_ = 0;
};

// The labels of a confirmation form by their names.
using Texts = std::map<std::string, const char*>;

// ASSERT_TRUE inside this void helper returns only from the helper, so a missing label ends the
// check of this form and not the whole test.
void ExpectTexts(QDialog& form, const Texts& texts, const char* name)
{
    for (const auto& [label, text] : texts) {
        auto* l = form.findChild<QLabel*>(QString::fromStdString(label));
        ASSERT_TRUE(l) << label;
        EXPECT_EQ(l->text(), u(text)) << name << ": " << label;
    }
}

} // namespace

TEST_F(BruttoNettoTest, EachModeReadsAndWritesItsWeighing)
{
    struct Case {
        const char* name;
        TNettoAction action;
        int direction;
        // These stored values are written to the vehicle before the form opens; they are what the
        // net is computed against.
        double storedTara; // 0: none
        double storedBrutto; // 0: none
        int storedDirection;
        double loss;
        bool passBack;
        bool weighTwice;
        // Worked example for the gross with net: weighed 30.5 minus stored tare 10.5 gives a real
        // net of 20. A 2% loss leaves 20 × 0.98 = 19.6, and at a price of 100 per tonne that is
        // 1960.
        double weighed;
        const char* massaCaption;
        const char* massa;
        Texts confirm;
        // realNetto is gross minus tare; netto is the net after the loss; price is netto times the
        // cargo's price per tonne. For the tare cases: stored gross 30 minus weighed 12 gives 18,
        // then 18 × 0.98 = 17.64, priced at 1764.
        double realNetto, netto, price; // of the net row, when there is one
    } cases[] = {
        {"gross inbound", naBrutto, 0, 0, 0, 0, 2, false, false, 30.5, "", "",
         {{"lbDirection", "Ввоз"}, {"lbButto", "30.50 т"}, {"lbValume", "3.50 м3"}, {"lbCargoName", "Щебень"},
          {"lbPoluchatel", "Получатель"}, {"lbPlatelshik", "Плательщик"}, {"lbOtpravitel", "Отправитель"},
          {"lbCargoDangerName", "Не указан"}},
         0, 0, 0},
        {"gross outbound", naBrutto, 1, 0, 0, 0, 2, false, false, 30.5, "", "", {{"lbDirection", "Вывоз"}}, 0, 0, 0},
        {"gross with net, inbound", naBruttoNetto, 0, 10.5, 0, 0, 2, false, false, 30.5, "Тара :", "10.50 т",
         {{"lbDirection", "Ввоз продукции"}, {"lbButto", "30.50 т"}, {"lbTara", "10.50 т"},
          {"lbNetto_Cap", "Вес \"Нетто\" - 2.00% :"}, {"lbNetto", "19.600 т"}, {"lbPrice", "1960.00 р"},
          {"lbValume", "3.50 м3"}, {"lbPoluchatel", "Получатель"}},
         20, 19.6, 1960},
        {"gross with net, outbound, no loss, inside the interval", naBruttoNetto, 1, 10.5, 0, 0, 0, true, false, 30.5,
         "Тара :", "10.50 т",
         {{"lbDirection", "Вывоз продукции"}, {"lbNetto_Cap", "Вес \"Нетто\" :"}, {"lbNetto", "20.000 т"},
          {"lbPrice", "2000.00 р"}},
         20, 20, 2000},
        {"tare with net after an outbound gross", naTaraNetto, -1, 0, 30, 1, 2, false, false, 12, "Брутто на выезде:",
         "30.00 т",
         {{"lbDirection", "Вывоз продукции"}, {"lbButto", "30.00 т"}, {"lbTara", "12.00 т"}, {"lbNetto", "17.640 т"},
          {"lbPrice", "1764.00 р"}, {"lbCargoName", "Щебень"}, {"lbOtpravitel", "Отправитель"}},
         18, 17.64, 1764},
        {"tare with net after an inbound gross, weighing twice", naTaraNetto, -1, 0, 30, 0, 2, false, true, 12,
         "Брутто на въеде :", "30.00 т", {{"lbDirection", "Ввоз продукции"}}, 18, 17.64, 1764},
    };
    // The form's camera calls go to the fixture's fake, which records them by name.
    FakeCameras& cameras = cameras_;
    IPCamers = &cameras;
    int n = 0;
    for (const Case& c : cases) {
        // The flag is set on every case, so a case never inherits it from the one before.
        ProgramInfo.WeighTwice = c.weighTwice;
        // Each case gets a vehicle of its own, for example "А001ВС" then "А002ВС", so a case's
        // stored tare or gross cannot reach another case.
        const QByteArray number = QByteArray("А00") + QByteArray::number(++n) + "ВС";
        const int vehicle = OwnVehicle(number.constData());
        const int tara = c.storedTara > 0 ? StoredTara(vehicle, c.storedTara) : 0;
        const int brutto = c.storedBrutto > 0 ? StoredBrutto(vehicle, c.storedBrutto, c.storedDirection, cargo_,
                                                              poluchatel_, otpravitel_, platelshik_, 100, c.loss)
                                              : 0;
        // The stored gross carries the owner and driver too, because in the tare-with-net mode the
        // form takes them from the stored gross.
        if (brutto)
            db_.exec("UPDATE EVENT_BRUTTO SET ORGANIZATION_TRANSPORT_ID = ?, DRIVER_ID = ? WHERE ID = ?",
                     {owner_, driver_, brutto});
        // Counts taken before OK, so each mode can be checked to add exactly the rows it should.
        const int taraRows = db_.count("EVENT_TARA"), bruttoRows = db_.count("EVENT_BRUTTO");
        const int nettoRows = db_.count("EVENT_NETTO");

        auto d = Gross(c.action, c.direction);
        // The transport picker pops this queued answer when the click opens it.
        pickers_.transports.push_back(Chosen(vehicle, c.passBack));
        d->btnTransport->click();
        EXPECT_EQ(d->Label_Massa->text(), u(c.massaCaption)) << c.name;
        EXPECT_EQ(d->lblMassa->text(), u(c.massa)) << c.name;
        EXPECT_EQ(d->lblAvtoOwner->text(), u("ООО Перевозчик")) << c.name;
        // In tare-with-net mode the cargo, loss and volume come from the stored gross, so no cargo
        // is chosen there.
        if (c.action != naTaraNetto) {
            pickers_.cargos.push_back(CargoChoice(cargo_, "Щебень", c.loss, 100));
            d->btnCargo->click();
            d->ceCargoValume->setValue(3.5);
        }
        Weigh(c.weighed);
        // Cleared here so that only the calls made by OK are compared below.
        cameras.calls.clear();
        DialogDriver confirm;
        confirm.then([&](QDialog& f) {
            // Only the gross-only mode confirms a gross; both net modes show the net confirmation.
            EXPECT_EQ(f.windowTitle(), u(c.action == naBrutto ? "Подтверждение веса БРУТТО" : "Подтверждение веса НЕТТО"));
            ExpectTexts(f, c.confirm, c.name);
            return int(QDialog::Accepted);
        });
        d->btOk->click();
        // A message box here would mean OK was refused; its text is printed to show why.
        EXPECT_TRUE(boxes_->empty()) << c.name << (boxes_->empty() ? "" : boxes_->last().text.toStdString());
        ASSERT_EQ(d->result(), QDialog::Accepted) << c.name;

        if (c.action == naTaraNetto) {
            ASSERT_EQ(db_.count("EVENT_TARA"), taraRows + 1);
            EXPECT_EQ(db_.count("EVENT_BRUTTO"), bruttoRows);
            // The highest id is taken as the row just added, which holds while the test inserts
            // rows one at a time.
            const int newTara = db_.scalar("SELECT MAX(ID) FROM EVENT_TARA").toInt();
            EXPECT_DOUBLE_EQ(db_.scalar("SELECT TARA FROM EVENT_TARA WHERE ID = ?", {newTara}).toDouble(), c.weighed);
            EXPECT_EQ(cameras.calls, (QStringList{"WaitWork", QStringLiteral("SaveTaraFoto %1").arg(newTara)}));
            // the stored gross has its net; the new tare is stored unless every net takes two passes
            EXPECT_TRUE(db_.scalar("SELECT EVENT_BRUTTO_ID FROM TRANSPORT WHERE ID = ?", {vehicle}).isNull());
            // The new tare stays on the vehicle for later weighings, except when WeighTwice asks
            // for two passes for every net.
            const QVariant storedTara = db_.scalar("SELECT EVENT_TARA_ID FROM TRANSPORT WHERE ID = ?", {vehicle});
            EXPECT_EQ(storedTara.isNull(), c.weighTwice) << c.name;
            const QSqlRecord net = Row("SELECT * FROM EVENT_NETTO WHERE ID = ?", d->NettoID);
            EXPECT_EQ(net.value("EVENT_TARA_ID").toInt(), newTara);
            EXPECT_EQ(net.value("EVENT_BRUTTO_ID").toInt(), brutto);
        } else {
            ASSERT_EQ(db_.count("EVENT_BRUTTO"), bruttoRows + 1) << c.name;
            EXPECT_EQ(db_.count("EVENT_TARA"), taraRows);
            const int newBrutto = db_.scalar("SELECT MAX(ID) FROM EVENT_BRUTTO").toInt();
            const QSqlRecord b = Row("SELECT * FROM EVENT_BRUTTO WHERE ID = ?", newBrutto);
            EXPECT_DOUBLE_EQ(b.value("BRUTTO").toDouble(), c.weighed);
            EXPECT_EQ(b.value("DIRECTION").toInt(), c.direction);
            EXPECT_EQ(b.value("CARGO_ID").toInt(), cargo_);
            EXPECT_DOUBLE_EQ(b.value("CARGO_PRICE_TONNA").toDouble(), 100);
            EXPECT_DOUBLE_EQ(b.value("CARGO_LOSS").toDouble(), c.loss);
            EXPECT_DOUBLE_EQ(b.value("CARGO_VALUME").toDouble(), 3.5);
            EXPECT_EQ(b.value("ORGANIZATION_POLUCHATEL_ID").toInt(), poluchatel_);
            EXPECT_EQ(b.value("ORGANIZATION_OTPRAVITEL_ID").toInt(), otpravitel_);
            EXPECT_EQ(b.value("ORGANIZATION_PLATELSHIK_ID").toInt(), platelshik_);
            EXPECT_EQ(b.value("ORGANIZATION_TRANSPORT_ID").toInt(), owner_);
            EXPECT_EQ(b.value("DRIVER_ID").toInt(), driver_);
            // A gross saved from this form has no payment, -1, and counts one weighing.
            EXPECT_EQ(b.value("PAYMENT_ID").toInt(), -1);
            EXPECT_EQ(b.value("COUNT_WEIGHT").toInt(), 1);
            EXPECT_EQ(cameras.calls, (QStringList{"WaitWork", QStringLiteral("SaveBruttoFoto %1").arg(newBrutto)}));
            const QVariant stored = db_.scalar("SELECT EVENT_BRUTTO_ID FROM TRANSPORT WHERE ID = ?", {vehicle});
            if (c.action == naBrutto) {
                // A gross-only weighing leaves no net and waits on the vehicle for its tare.
                EXPECT_EQ(stored.toInt(), newBrutto); // waits for its tare
                EXPECT_EQ(d->NettoID, 0);
            } else {
                const QSqlRecord net = Row("SELECT * FROM EVENT_NETTO WHERE ID = ?", d->NettoID);
                EXPECT_EQ(net.value("EVENT_TARA_ID").toInt(), tara);
                EXPECT_EQ(net.value("EVENT_BRUTTO_ID").toInt(), newBrutto);
            }
        }
        // Only the net modes write an EVENT_NETTO row; a gross-only case must leave that count
        // unchanged.
        if (c.action == naBrutto) {
            EXPECT_EQ(db_.count("EVENT_NETTO"), nettoRows) << c.name;
            continue;
        }
        ASSERT_EQ(db_.count("EVENT_NETTO"), nettoRows + 1) << c.name;
        const QSqlRecord net = Row("SELECT * FROM EVENT_NETTO WHERE ID = ?", d->NettoID);
        EXPECT_NEAR(net.value("REAL_NETTO").toDouble(), c.realNetto, 1e-9) << c.name;
        EXPECT_NEAR(net.value("NETTO").toDouble(), c.netto, 1e-9) << c.name;
        // The price is compared with a looser tolerance than the masses because it is about a
        // hundred times larger.
        EXPECT_NEAR(net.value("PRICE").toDouble(), c.price, 1e-6) << c.name;
        EXPECT_EQ(net.value("PASS_BACK").toInt(), c.passBack ? 1 : 0) << c.name;
        // Both ids are expected as 1 in every case.
        EXPECT_EQ(net.value("PROGRAM_ID").toInt(), 1);
        EXPECT_EQ(net.value("OPERATOR_ID").toInt(), 1);
    }
}

TEST_F(BruttoNettoTest, RefusalsWriteNothing)
{
    struct Case {
        const char* name;
        TNettoAction action;
        bool vehicle;
        bool cargo;
        int minKg;
        double weighed;
        // When null, the case reaches the confirmation and declines it; otherwise the refusal's
        // error box is expected instead of the confirmation.
        const char* message; // null: the confirmation, declined
        const char* focus;
    } cases[] = {
        {"no vehicle", naBrutto, false, true, 0, 20, "Не выбран автомобиль.", "btnTransport"},
        {"no cargo", naBrutto, true, false, 0, 20, "Не выбрана продукция.", "btnCargo"},
        {"below the minimum", naBruttoNetto, true, true, 300, 0.29,
         "Масса автомобиля меньше допустимого значения: 0.30 т.", nullptr},
        {"gross equal to the stored tare", naBruttoNetto, true, true, 0, 10.5,
         "Вес \"Брутто\" меньше или равен ранее взвешенному весу \"Тара\", что является ошибкой.", nullptr},
        {"tare equal to the stored gross", naTaraNetto, true, false, 0, 30,
         "Вес \"Тара\" больше или равен ранее взвешенному весу \"Брутто\", что является ошибкой.", nullptr},
        {"declined", naBruttoNetto, true, true, 0, 30.5, nullptr, nullptr},
    };
    // One vehicle serves every case: it holds a stored tare of 10.5 and a stored outbound gross of
    // 30, which are the values the equality refusals compare against.
    const int vehicle = OwnVehicle("А123ВС");
    StoredTara(vehicle, 10.5);
    StoredBrutto(vehicle, 30, 1, cargo_, poluchatel_, otpravitel_, platelshik_);
    TTabloState* board = Board();
    // No case may change these counts, and no net row may exist at all.
    const int taraRows = db_.count("EVENT_TARA"), bruttoRows = db_.count("EVENT_BRUTTO");
    for (const Case& c : cases) {
        // The minimum is in tonnes: 300 kg gives 0.3. A weighing of 0.29 is refused, and the box
        // shows the limit as "0.30 т".
        BlockControl.MinWeight = c.minKg / 1000.0;
        auto d = Gross(c.action, 0);
        // The form is shown here, unlike in the other tests, while the box hook reads its focus
        // widget.
        d->show();
        if (c.vehicle) {
            pickers_.transports.push_back(Chosen(vehicle));
            d->btnTransport->click();
        }
        if (c.cargo) {
            pickers_.cargos.push_back(CargoChoice(cargo_, "Щебень", 2, 100));
            d->btnCargo->click();
        }
        Weigh(c.weighed);
        // Boxes raised while picking are cleared, so only those raised by OK are counted.
        boxes_->clear();
        QString focused;
        // The focus is read at the moment the box is raised, to check that a missing choice moves
        // the focus to the button that fixes it.
        boxes_->onMessage([&](const ui::MessageCall&) {
            focused = d->focusWidget() ? d->focusWidget()->objectName() : QString();
        });
        DialogDriver confirm;
        if (!c.message)
            confirm.then([](QDialog&) { return int(QDialog::Rejected); });
        d->btOk->click();
        if (c.message) {
            ASSERT_EQ(boxes_->calls().size(), 1u) << c.name;
            EXPECT_EQ(boxes_->last().text, u(c.message)) << c.name;
            EXPECT_EQ(boxes_->last().icon, ui::Icon::Error);
            EXPECT_EQ(boxes_->last().caption, d->windowTitle());
            if (c.focus) {
                EXPECT_EQ(focused, c.focus) << c.name;
            }
        } else {
            EXPECT_EQ(confirm.shown(), 1);
        }
        EXPECT_EQ(db_.count("EVENT_TARA"), taraRows) << c.name;
        EXPECT_EQ(db_.count("EVENT_BRUTTO"), bruttoRows) << c.name;
        EXPECT_EQ(db_.count("EVENT_NETTO"), 0) << c.name;
        EXPECT_EQ(d->NettoID, 0);
        EXPECT_NE(d->result(), QDialog::Accepted);
        // After a refusal the OK button is enabled again and the board has not been told that a
        // weight was accepted.
        EXPECT_TRUE(d->btOk->isEnabled());
        EXPECT_FALSE(board->WeightAccepted.load());
        // The hook captures this iteration's form and local variable, so it is removed before both
        // go out of scope.
        boxes_->onMessage(nullptr);
    }
}

TEST_F(BruttoNettoTest, AGrossWithNothingChosenStoresNone)
{
    // The vehicle has no owner, driver or default organisations, so nothing fills them.
    const int vehicle = Vehicle("А123ВС");
    auto d = Gross(naBrutto, 0);
    pickers_.transports.push_back(Chosen(vehicle));
    d->btnTransport->click();
    pickers_.cargos.push_back(CargoChoice(0, "Продукция по умолчанию", 0, 0)); // ID 0 is a product
    d->btnCargo->click();
    Weigh(20);
    DialogDriver confirm;
    confirm.then([](QDialog&) { return int(QDialog::Accepted); });
    d->btOk->click();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    const QSqlRecord b = Row("SELECT * FROM EVENT_BRUTTO WHERE TRANSPORT_ID = ?", vehicle);
    // Every optional reference is saved as -1 when nothing was chosen, while the cargo keeps its
    // id of 0.
    for (const char* f : {"ORGANIZATION_POLUCHATEL_ID", "ORGANIZATION_OTPRAVITEL_ID", "ORGANIZATION_PLATELSHIK_ID",
                          "ORGANIZATION_TRANSPORT_ID", "DRIVER_ID", "PAYMENT_ID", "TRAILER_ID", "CARGO_DANGER_ID"})
        EXPECT_EQ(b.value(f).toInt(), -1) << f;
    EXPECT_EQ(b.value("CARGO_ID").toInt(), 0);
}

// A cargo's loss and price reach the procedure through RoundTo2 also when
// the dictionary holds more decimals; the edit box's own rounding would lift
// the exact halves 0.625 and 0.125 to 0.63 and 0.13. Expected values as in
// RoundTo2's own test (Python's decimal on the double's exact value).
TEST_F(BruttoNettoTest, CargoValuesPassThroughTheOneRounding)
{
    const struct {
        const char* number;
        double loss, price, savedLoss, savedPrice;
    } cases[] = {{"Р001РР", 0.625, 0.125, 0.62, 0.12}, {"Р002РР", 2.675, 12.345, 2.67, 12.35}};
    for (const auto& c : cases) {
        const int vehicle = Vehicle(c.number);
        auto d = Gross(naBrutto, 0);
        pickers_.transports.push_back(Chosen(vehicle));
        d->btnTransport->click();
        pickers_.cargos.push_back(CargoChoice(cargo_, "Щебень", c.loss, c.price));
        d->btnCargo->click();
        // The edit boxes already hold the rounded values, and the saved row must hold the same
        // values.
        EXPECT_DOUBLE_EQ(d->ceCargoLoss->value(), c.savedLoss) << c.number;
        EXPECT_DOUBLE_EQ(d->ceCargoPrice->value(), c.savedPrice) << c.number;
        Weigh(20);
        DialogDriver confirm;
        confirm.then([](QDialog&) { return int(QDialog::Accepted); });
        d->btOk->click();
        ASSERT_EQ(d->result(), QDialog::Accepted) << c.number;
        const QSqlRecord b = Row("SELECT * FROM EVENT_BRUTTO WHERE TRANSPORT_ID = ?", vehicle);
        EXPECT_DOUBLE_EQ(b.value("CARGO_LOSS").toDouble(), c.savedLoss) << c.number;
        EXPECT_DOUBLE_EQ(b.value("CARGO_PRICE_TONNA").toDouble(), c.savedPrice) << c.number;
    }
}

TEST_F(BruttoNettoTest, DefaultOrganisations)
{
    // the latest gross weighing in the database, of another vehicle and workstation
    const int a = Org("A"), b = Org("B");
    const int stranger = Vehicle("Х999ХХ");
    // A gross saved straight through the procedure for a vehicle of its own; as the expected
    // values show, it names A as consignee and B as payer and has no consignor.
    db_.exec("EXECUTE PROCEDURE SAVE_BRUTTO(2, 1, -1, ?, -1, 20, 0, 1, ?, -1, ?, -1, -1, -1, 0, 0, 0, -1)",
             {stranger, a, b});
    struct Case {
        const char* name;
        int poluchatel, otpravitel, platelshik; // the vehicle's own
        const char* expected[3]; // consignee, consignor, payer
    } cases[] = {
        {"payer only: the latest gross is not asked", -1, -1, platelshik_, {"Не указан", "Не указан", "Плательщик"}},
        {"none: those of the latest gross", -1, -1, -1, {"A", "Не указан", "B"}},
        {"all three", poluchatel_, otpravitel_, platelshik_, {"Получатель", "Отправитель", "Плательщик"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QByteArray number = QByteArray("Д") + QByteArray::number(++n);
        const int v = Vehicle(number.constData());
        db_.exec("UPDATE TRANSPORT SET ORGANIZATION_POLUCHATEL_ID = ?, ORGANIZATION_OTPRAVITEL_ID = ?, "
                 "ORGANIZATION_PLATELSHIK_ID = ? WHERE ID = ?",
                 {c.poluchatel, c.otpravitel, c.platelshik, v});
        // Each vehicle is checked on both gross forms; the form that computes a net needs a stored
        // tare, so the tare is added before that form opens.
        for (TNettoAction action : {naBrutto, naBruttoNetto}) {
            if (action == naBruttoNetto)
                StoredTara(v, 10);
            auto d = Gross(action, 0);
            pickers_.transports.push_back(Chosen(v));
            d->btnTransport->click();
            QLabel* labels[] = {d->lblGruzopoluchatel, d->lblGruzootpravitel, d->lblPlatelshik};
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(labels[i]->text(), u(c.expected[i])) << c.name << " " << i;
                // Each organisation label's tooltip repeats its text, including the "none" text.
                EXPECT_EQ(labels[i]->toolTip(), labels[i]->text());
            }
            // The consignor's tag is the vehicle's own consignor id. It is -1 in the first two
            // cases, where neither the vehicle nor the latest gross has one.
            EXPECT_EQ(Tag(d->lblGruzootpravitel), c.otpravitel) << c.name;
        }
    }
}

TEST_F(BruttoNettoTest, TareWithNetTakesEverythingFromTheStoredGross)
{
    // The hazard class id is drawn from the cargo generator so that it cannot clash with any
    // existing id.
    const int danger = db_.scalar("SELECT GEN_ID(GEN_CARGO_ID, 1) FROM RDB$DATABASE").toInt();
    db_.exec("INSERT INTO CARGO_DANGER (ID, NAME) VALUES (?, 'Класс 3')", {danger});
    const int vehicle = Vehicle("А123ВС", -1, -1); // the vehicle's own owner and defaults do not count here
    // The stored gross has inbound direction 0, no consignor, a price of 250 and a loss of 1.5;
    // the form must show these values rather than any of the vehicle's own.
    const int brutto = StoredBrutto(vehicle, 30, 0, cargo_, poluchatel_, -1, platelshik_, 250, 1.5);
    db_.exec("UPDATE EVENT_BRUTTO SET CARGO_DANGER_ID = ?, ORGANIZATION_TRANSPORT_ID = ?, DRIVER_ID = ? WHERE ID = ?",
             {danger, owner_, driver_, brutto});
    auto d = Gross(naTaraNetto, -1);
    // Before a vehicle is chosen in this mode, the cargo, owner, price and payer cannot be set.
    for (QWidget* w : std::initializer_list<QWidget*>{d->btnCargo, d->btnAvtoOwner, d->ceCargoPrice, d->btnPlatelshik})
        EXPECT_FALSE(w->isEnabled());
    pickers_.transports.push_back(Chosen(vehicle));
    d->btnTransport->click();
    EXPECT_EQ(pickers_.calls.back().caption, u("Выбрать ТС c замеренным БРУТТО"));
    // This picker lists only vehicles that have a stored gross.
    EXPECT_EQ(pickers_.calls.back().extra, int(taBrutto));
    EXPECT_EQ(d->Brutto.ID, brutto);
    EXPECT_DOUBLE_EQ(d->Brutto.Value, 30);
    // The direction is taken from the stored gross; the form was opened with -1.
    EXPECT_EQ(d->Direction, 0);
    EXPECT_EQ(d->Label_Massa->text(), u("Брутто на въеде :"));
    EXPECT_EQ(Tag(d->btnCargo), cargo_);
    EXPECT_EQ(d->lblCargo->text(), u("Щебень"));
    EXPECT_DOUBLE_EQ(d->ceCargoPrice->value(), 250);
    EXPECT_DOUBLE_EQ(d->ceCargoLoss->value(), 1.5);
    EXPECT_DOUBLE_EQ(d->ceCargoValume->value(), 3.5);
    EXPECT_EQ(d->lblCargoDanger->text(), u("Класс 3"));
    EXPECT_EQ(d->lblAvtoOwner->text(), u("ООО Перевозчик"));
    EXPECT_EQ(d->Transport.DriverID, driver_);
    EXPECT_EQ(d->lblGruzopoluchatel->text(), u("Получатель"));
    EXPECT_EQ(d->lblGruzootpravitel->text(), u("Не указан"));
    EXPECT_EQ(Tag(d->lblGruzootpravitel), -1);
    for (QWidget* w : std::initializer_list<QWidget*>{d->btnCargo, d->btnAvtoOwner, d->ceCargoPrice, d->btnPlatelshik})
        EXPECT_TRUE(w->isEnabled());
}

TEST_F(BruttoNettoTest, PickersAndTheirRules)
{
    const int vehicle = OwnVehicle("А123ВС");
    auto d = Gross(naBrutto, 0);
    // before a vehicle only the cargo can be chosen
    EXPECT_TRUE(d->btnCargo->isEnabled());
    EXPECT_TRUE(d->ceCargoValume->isEnabled());
    EXPECT_FALSE(d->btnAvtoOwner->isEnabled());
    // The handler is called directly because the button is disabled; it answers with a warning and
    // opens no picker.
    d->btnAvtoOwnerClick();
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->last().text, u("Выберите транспортное средства"));
    EXPECT_EQ(boxes_->last().icon, ui::Icon::Warning);
    pickers_.cargos.push_back(CargoChoice(cargo_, "Щебень", 2, 100));
    d->btnCargo->click();
    EXPECT_DOUBLE_EQ(d->ceCargoLoss->value(), 2);
    EXPECT_DOUBLE_EQ(d->ceCargoPrice->value(), 100);

    pickers_.transports.push_back(Chosen(vehicle));
    d->btnTransport->click();
    EXPECT_EQ(pickers_.calls.back().caption, u("Выбрать ТС для замера БРУТТО"));
    EXPECT_EQ(pickers_.calls.back().extra, int(taAll));
    EXPECT_TRUE(d->btnAvtoOwner->isEnabled());
    EXPECT_EQ(d->lblDriver->text(), u("Иванов И.И."));
    // Choosing the vehicle after the cargo does not replace the cargo that was chosen first.
    EXPECT_EQ(Tag(d->btnCargo), cargo_); // the cargo chosen first stays

    // the driver belongs to the owner: choosing the owner again, even the same, clears him
    pickers_.drivers.push_back(TDriverChoice{driver_, u("Иванов И.И."), {}, {}});
    d->btnDriver->click();
    // The driver picker is limited to the current owner's drivers.
    EXPECT_EQ(pickers_.calls.back().extra, owner_);
    pickers_.orgs.push_back(OrgChoice(owner_, "ООО Перевозчик"));
    d->btnAvtoOwner->click();
    EXPECT_EQ(pickers_.calls.back().caption, u("Выбор организации - Владелец ТС"));
    EXPECT_EQ(d->Transport.DriverID, -1);
    EXPECT_EQ(d->lblDriver->text(), u("Не указан"));

    // a consignee chosen while there is no payer is the payer too; choosing it again changes nothing
    d->PopupComponent = d->btnPlatelshik;
    // The payer is cleared through the popup menu so that the next consignee meets an empty payer.
    d->pmmClear->trigger();
    const int a = Org("A");
    pickers_.orgs.push_back(OrgChoice(a, "A"));
    d->btnGruzopoluchatel->click();
    EXPECT_EQ(d->lblGruzopoluchatel->text(), "A");
    EXPECT_EQ(Tag(d->lblPlatelshik), a);
    EXPECT_EQ(d->lblPlatelshik->text(), "A");
    d->PopupComponent = d->btnPlatelshik;
    d->pmmClear->trigger();
    pickers_.orgs.push_back(OrgChoice(a, "A"));
    d->btnGruzopoluchatel->click();
    // A consignee that does not change leaves the payer empty, even after the payer was cleared.
    EXPECT_EQ(Tag(d->lblPlatelshik), -1);
    // the consignor copies to nobody
    pickers_.orgs.push_back(OrgChoice(a, "A"));
    d->btnGruzootpravitel->click();
    EXPECT_EQ(pickers_.calls.back().caption, u("Выбор организации - Грузоотправитель"));
    EXPECT_EQ(Tag(d->lblPlatelshik), -1);
    // a list left without choosing changes nothing
    pickers_.orgs.push_back(std::nullopt);
    d->btnPlatelshik->click();
    EXPECT_EQ(Tag(d->lblPlatelshik), -1);

    // the driver picker waits for an owner
    d->PopupComponent = d->btnAvtoOwner;
    // Clearing the owner also leaves the driver picker with no owner to list drivers for.
    d->pmmClear->trigger();
    boxes_->clear();
    d->btnDriverClick();
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->last().text, u("Выберите сначала владелеца транспортного средства."));
}

TEST_F(BruttoNettoTest, ClearingAValue)
{
    const int vehicle = OwnVehicle("А123ВС");
    struct Case {
        // A pointer to a button member of the form, so one loop can drive each button's clear
        // menu.
        QToolButton* TfrmBruttoNetto::*button;
        const char* cleared; // labels that read "none" afterwards
        const char* kept;
    } cases[] = {
        {&TfrmBruttoNetto::btnAvtoOwner, "lblAvtoOwner lblDriver", "lblPlatelshik lblTrailerNumber"},
        {&TfrmBruttoNetto::btnDriver, "lblDriver", "lblAvtoOwner"},
        {&TfrmBruttoNetto::btnPlatelshik, "lblPlatelshik", "lblGruzopoluchatel lblGruzootpravitel"},
        {&TfrmBruttoNetto::btnGruzopoluchatel, "lblGruzopoluchatel", "lblPlatelshik lblGruzootpravitel"},
        {&TfrmBruttoNetto::btnGruzootpravitel, "lblGruzootpravitel", "lblPlatelshik lblGruzopoluchatel"},
        {&TfrmBruttoNetto::btnTrailer, "lblTrailerNumber lblTrailerMarka", "lblAvtoOwner"},
        {&TfrmBruttoNetto::btnCargoDanger, "lblCargoDanger", "lblCargo"},
    };
    for (const auto& c : cases) {
        auto d = Gross(naBrutto, 0);
        pickers_.transports.push_back(Chosen(vehicle));
        d->btnTransport->click();
        pickers_.cargos.push_back(CargoChoice(cargo_, "Щебень", 2, 100));
        d->btnCargo->click();
        // Hazard class 0 is a real choice; after it is cleared, its tag reads -1, not 0.
        pickers_.dangers.push_back(TCargoDangerChoice{0, u("НЕ ОПАСНЫЙ ГРУЗ"), {}});
        d->btnCargoDanger->click();
        pickers_.trailers.push_back(TTrailerChoice{5, 1, u("ПР123"), u("МАЗ"), {}});
        d->btnTrailer->click();
        const QString hint = d->lblAvtoOwner->toolTip();

        // the menu acts on the button that opened it
        QToolButton* button = d.get()->*c.button;
        QTest::mousePress(button, Qt::LeftButton);
        // Letting go outside the button sends no click, so no picker opens; the press alone must
        // record which button the menu belongs to.
        QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-5, -5)); // let go outside: no click
        EXPECT_EQ(d->PopupComponent, button);
        d->pmmClear->trigger();
        for (const QString& name : QString(c.cleared).split(' ')) {
            auto* l = d->findChild<QLabel*>(name);
            // Either gendered form of "none" is accepted, as the labels differ in grammatical
            // gender.
            EXPECT_TRUE(l->text() == u("Не указан") || l->text() == u("Не указана")) << name.toStdString();
        }
        for (const QString& name : QString(c.kept).split(' ')) {
            auto* l = d->findChild<QLabel*>(name);
            EXPECT_FALSE(l->text() == u("Не указан") || l->text() == u("Не указана")) << name.toStdString();
        }
        EXPECT_EQ(d->lblAvtoOwner->toolTip(), hint); // hints stay
        if (button == d->btnAvtoOwner) {
            // Clearing the owner clears the stored id as well as the owner and driver labels.
            EXPECT_EQ(d->Transport.OrganizationID, -1);
        }
        if (button == d->btnTrailer) {
            EXPECT_EQ(d->Transport.TrailerID, -1);
        }
        if (button == d->btnCargoDanger) {
            EXPECT_EQ(Tag(d->lblCargoDanger), -1);
        }
    }
    // Picker calls recorded by the loop are dropped when the test ends.
    pickers_.calls.clear();
}

TEST(NetArithmetic, Nets)
{
    // the rounding of the loss is RoundTo2's, tested beside it
    struct Net {
        double brutto, tara, loss, expected;
    } nets[] = {{30.5, 10.5, 2, 19.6}, {30.5, 10.5, 0, 20}, {25, 5, 0.125, 19.976}, {20, 12.3456, 0, 7.6544}};
    for (const auto& n : nets)
        EXPECT_NEAR(TfrmBruttoNetto::NettoOf(n.brutto, n.tara, n.loss), n.expected, 1e-12) << n.brutto;
}
