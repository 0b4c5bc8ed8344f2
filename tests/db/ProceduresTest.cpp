// The weighing procedures: what they store, the net figures, and what they do
// to a vehicle's stored tare and gross.
#include "DbFixture.h"

#include <QDateTime>
#include <QSqlQuery>

#include <optional>

using namespace dbtest;

namespace {

// Adds a vehicle, four distinct organizations, a driver of the carrier and a cargo. Payment,
// danger class and trailer rows get the fixed IDs 7, 8 and 9, which fullGross names directly.
class ProceduresTest : public DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        vehicle = insertVehicle("А123ВС");
        consignee = insertOrganization("Получатель");
        consignor = insertOrganization("Отправитель");
        payer = insertOrganization("Плательщик");
        carrier = insertOrganization("Перевозчик");
        driver = insertDriver("Иванов И. И.", carrier);
        cargo = insertCargo("Щебень");
        db.exec("INSERT INTO PAYMENT (ID, NAME) VALUES (7, 'Безнал')");
        db.exec("INSERT INTO CARGO_DANGER (ID, NAME) VALUES (8, 'КЛАСС 3')");
        db.exec("INSERT INTO TRAILER (ID, MARKA_ID, NUMBER) VALUES (9, -1, 'ПР1')");
    }

    // every party distinct, so a swapped parameter shows
    Gross fullGross(double brutto)
    {
        Gross g;
        g.transport = vehicle;
        g.trailer = 9;
        g.poluchatel = consignee;
        g.otpravitel = consignor;
        g.platelshik = payer;
        g.orgTransport = carrier;
        g.driver = driver;
        g.cargo = cargo;
        g.payment = 7;
        g.danger = 8;
        // Direction 1 and count weight 3 differ from the Gross defaults of 0 and 1, so a value the
        // procedure drops or swaps shows up in expectGrossRow.
        g.direction = 1;
        g.countWeight = 3;
        g.brutto = brutto;
        g.price = 100;
        g.loss = 2;
        g.volume = 12.5;
        return g;
    }

    // Reads every stored column of one gross row and compares each with g. The workstation and
    // operator must be the fixture's, and DT_EVENT must be recent. An ASSERT here returns only
    // from this helper, not from the calling test.
    void expectGrossRow(int bruttoId, const Gross& g)
    {
        QSqlQuery q(db.db());
        ASSERT_TRUE(q.exec("SELECT PROGRAM_ID, OPERATOR_ID, TRANSPORT_ID, CARGO_ID, BRUTTO, DIRECTION, "
                           "COUNT_WEIGHT, ORGANIZATION_POLUCHATEL_ID, ORGANIZATION_OTPRAVITEL_ID, "
                           "ORGANIZATION_PLATELSHIK_ID, ORGANIZATION_TRANSPORT_ID, DRIVER_ID, PAYMENT_ID, "
                           "CARGO_PRICE_TONNA, CARGO_VALUME, CARGO_DANGER_ID, CARGO_LOSS, TRAILER_ID, "
                           "DT_EVENT FROM EVENT_BRUTTO WHERE ID = "
                           + QString::number(bruttoId)));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value("PROGRAM_ID").toInt(), Program);
        EXPECT_EQ(q.value("OPERATOR_ID").toInt(), Operator);
        EXPECT_EQ(q.value("TRANSPORT_ID").toInt(), g.transport);
        EXPECT_EQ(q.value("CARGO_ID").toInt(), g.cargo);
        EXPECT_DOUBLE_EQ(q.value("BRUTTO").toDouble(), g.brutto);
        EXPECT_EQ(q.value("DIRECTION").toInt(), g.direction);
        EXPECT_EQ(q.value("COUNT_WEIGHT").toInt(), g.countWeight);
        EXPECT_EQ(q.value("ORGANIZATION_POLUCHATEL_ID").toInt(), g.poluchatel);
        EXPECT_EQ(q.value("ORGANIZATION_OTPRAVITEL_ID").toInt(), g.otpravitel);
        EXPECT_EQ(q.value("ORGANIZATION_PLATELSHIK_ID").toInt(), g.platelshik);
        EXPECT_EQ(q.value("ORGANIZATION_TRANSPORT_ID").toInt(), g.orgTransport);
        EXPECT_EQ(q.value("DRIVER_ID").toInt(), g.driver);
        EXPECT_EQ(q.value("PAYMENT_ID").toInt(), g.payment);
        EXPECT_DOUBLE_EQ(q.value("CARGO_PRICE_TONNA").toDouble(), g.price);
        EXPECT_DOUBLE_EQ(q.value("CARGO_VALUME").toDouble(), g.volume);
        EXPECT_EQ(q.value("CARGO_DANGER_ID").toInt(), g.danger);
        EXPECT_DOUBLE_EQ(q.value("CARGO_LOSS").toDouble(), g.loss);
        EXPECT_EQ(q.value("TRAILER_ID").toInt(), g.trailer);
        expectRecent(q.value("DT_EVENT"));
    }

    // stamped by the server (the embedded engine runs in this process)
    static void expectRecent(const QVariant& stamp)
    {
        ASSERT_FALSE(stamp.isNull());
        // The absolute difference counts a stamp on either side of now. The one-hour window is
        // wide, so only a missing or far-off stamp fails.
        const qint64 seconds = std::llabs(stamp.toDateTime().secsTo(QDateTime::currentDateTime()));
        EXPECT_LT(seconds, 3600) << stamp.toDateTime().toString(Qt::ISODate).toStdString();
    }

    // The columns of one EVENT_NETTO row: real is the net before loss, netto the net after loss,
    // price the money value.
    struct Net {
        double real, netto, price;
        int tara, brutto, passBack, program, op;
        QVariant dt;
    };
    // Values are read by position, so the order of the fields in Net must match the SELECT list. A
    // missing row records a failure and returns a zeroed Net with a null dt, so the test carries
    // on.
    Net netRow(int nettoId)
    {
        QSqlQuery q(db.db());
        q.exec("SELECT REAL_NETTO, NETTO, PRICE, EVENT_TARA_ID, EVENT_BRUTTO_ID, PASS_BACK, PROGRAM_ID, "
               "OPERATOR_ID, DT_EVENT FROM EVENT_NETTO WHERE ID = "
               + QString::number(nettoId));
        if (!q.next()) {
            ADD_FAILURE() << "no net row " << nettoId;
            return {};
        }
        return {q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toInt(),
                q.value(4).toInt(),    q.value(5).toInt(),    q.value(6).toInt(),    q.value(7).toInt(),
                q.value(8)};
    }

    // Filled in SetUp with the keys the database assigned.
    int vehicle = 0, consignee = 0, consignor = 0, payer = 0, carrier = 0, driver = 0, cargo = 0;
};

// Tare 10.5, gross 30.5, loss 2 %, price 100: net without loss 20, net 19.6,
// value 1960 (20 - 20 * 2 / 100 = 19.6; 19.6 * 100 = 1960).
TEST_F(ProceduresTest, GrossAndNetAgainstStoredTare)
{
    const int tara = saveTara(vehicle, 10.5);
    const Gross g = fullGross(30.5);
    // The net comes from the weights passed here: 30.5 - 10.5 = 20. passBack true is stored as
    // PASS_BACK 1.
    const auto [nettoId, bruttoId] = saveBruttoNetto(g, tara, 10.5, /*passBack*/ true);
    ASSERT_GT(nettoId, 0);
    ASSERT_GT(bruttoId, 0);

    const Net n = netRow(nettoId);
    EXPECT_NEAR(n.real, 20.0, 1e-9);
    EXPECT_NEAR(n.netto, 19.6, 1e-9);
    EXPECT_NEAR(n.price, 1960.0, 1e-9);
    EXPECT_EQ(n.tara, tara);
    EXPECT_EQ(n.brutto, bruttoId);
    EXPECT_EQ(n.passBack, 1);
    EXPECT_EQ(n.program, Program);
    EXPECT_EQ(n.op, Operator);
    expectRecent(n.dt);
    expectGrossRow(bruttoId, g);
}

// The reverse order: the gross is stored first, and SAVE_TARA_NETTO then creates the tare row as
// well as the net.
TEST_F(ProceduresTest, TareAndNetAgainstStoredGross)
{
    const Gross g = fullGross(30.5);
    const int brutto = saveBrutto(g);
    expectGrossRow(brutto, g);

    const auto [nettoId, taraId] = saveTaraNetto(g, brutto, 10.5);
    ASSERT_GT(nettoId, 0);
    const Net n = netRow(nettoId);
    EXPECT_NEAR(n.real, 20.0, 1e-9);
    EXPECT_NEAR(n.netto, 19.6, 1e-9);
    EXPECT_NEAR(n.price, 1960.0, 1e-9);
    EXPECT_EQ(n.tara, taraId);
    EXPECT_EQ(n.brutto, brutto);
    EXPECT_EQ(n.passBack, 0);
    expectRecent(n.dt);

    EXPECT_DOUBLE_EQ(db.scalar("SELECT TARA FROM EVENT_TARA WHERE ID = ?", {taraId}).toDouble(), 10.5);
    EXPECT_EQ(db.scalar("SELECT TRANSPORT_ID FROM EVENT_TARA WHERE ID = ?", {taraId}).toInt(), vehicle);
    // The new tare row takes count weight 3 from g, not the value 1 that saveTara uses.
    EXPECT_EQ(db.scalar("SELECT COUNT_WEIGHT FROM EVENT_TARA WHERE ID = ?", {taraId}).toInt(), 3);
    expectRecent(db.scalar("SELECT DT_EVENT FROM EVENT_TARA WHERE ID = ?", {taraId}));
}

// 25.75 - 10.5 = 15.25. With loss 0 the net equals the real net, and with price 0 the value is 0.
TEST_F(ProceduresTest, NetWithoutLossKeepsFullFigures)
{
    Gross g = fullGross(25.75);
    g.loss = 0;
    g.price = 0;
    const int tara = saveTara(vehicle, 10.5);
    const Net n = netRow(saveBruttoNetto(g, tara, 10.5).first);
    EXPECT_NEAR(n.real, 15.25, 1e-9);
    EXPECT_NEAR(n.netto, 15.25, 1e-9);
    EXPECT_NEAR(n.price, 0.0, 1e-9);
}

// What each procedure leaves in the vehicle's stored tare and gross, starting
// from a vehicle that holds a stored tare T0 and a stored gross B0.
TEST_F(ProceduresTest, StoredTareAndGrossOfTheVehicle)
{
    // Unchanged means the column still holds the ID from before the call, Cleared means it is
    // NULL, and New means it holds the ID the call created.
    enum Expect { Unchanged, Cleared, New };
    struct Case {
        const char* name;
        Expect tara, brutto;
    };
    const Case cases[] = {
        {"SAVE_TARA", New, Unchanged},
        {"SAVE_BRUTTO", Unchanged, New},
        {"SAVE_BRUTTO_NETTO once", Unchanged, Unchanged},
        {"SAVE_BRUTTO_NETTO twice", Cleared, Unchanged},
        {"SAVE_TARA_NETTO once", New, Cleared},
        {"SAVE_TARA_NETTO twice", Unchanged, Cleared},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own vehicle, so stored weighings from earlier cases cannot leak in;
        // &c - cases is the case index, giving V0 to V5.
        const int v = insertVehicle(QString("V%1").arg(&c - cases));
        const int t0 = saveTara(v, 10);
        Gross g = fullGross(30);
        g.transport = v;
        const int b0 = saveBrutto(g);
        ASSERT_EQ(vehicleTara(v).toInt(), t0);
        ASSERT_EQ(vehicleBrutto(v).toInt(), b0);

        // -1 stays for the side a call does not create; it is never compared, because every case
        // marked New sets its ID.
        int newTara = -1, newBrutto = -1;
        const QString name = c.name;
        if (name == "SAVE_TARA")
            newTara = saveTara(v, 11);
        else if (name == "SAVE_BRUTTO")
            newBrutto = saveBrutto(g);
        else if (name.startsWith("SAVE_BRUTTO_NETTO"))
            newBrutto = saveBruttoNetto(g, t0, 10, false, name.endsWith("twice")).second;
        else
            newTara = saveTaraNetto(g, b0, 12, false, name.endsWith("twice")).second;

        // A default-constructed QVariant is null and stands for Cleared.
        auto expected = [](Expect e, int old, int fresh) {
            return e == Unchanged ? QVariant(old) : e == New ? QVariant(fresh) : QVariant();
        };
        const QVariant wantTara = expected(c.tara, t0, newTara);
        const QVariant wantBrutto = expected(c.brutto, b0, newBrutto);
        // Nullness is checked first, because toInt() on a NULL column gives 0 and would hide a
        // cleared reference.
        EXPECT_EQ(vehicleTara(v).isNull(), wantTara.isNull());
        if (!wantTara.isNull()) {
            EXPECT_EQ(vehicleTara(v).toInt(), wantTara.toInt());
        }
        EXPECT_EQ(vehicleBrutto(v).isNull(), wantBrutto.isNull());
        if (!wantBrutto.isNull()) {
            EXPECT_EQ(vehicleBrutto(v).toInt(), wantBrutto.toInt());
        }
    }
}

// The vehicle chooser lists the vehicles with a stored tare by this column.
TEST_F(ProceduresTest, VehicleIsOfferedWithStoredTareOnlyAfterTareWeighing)
{
    // Counts 1 only when this vehicle has a non-null stored tare.
    const QString chooser = "SELECT COUNT(*) FROM TRANSPORT WHERE ID = ? AND EVENT_TARA_ID IS NOT NULL";
    EXPECT_EQ(db.scalar(chooser, {vehicle}).toInt(), 0);
    saveTara(vehicle, 9.25);
    EXPECT_EQ(db.scalar(chooser, {vehicle}).toInt(), 1);
}

TEST_F(ProceduresTest, WeighingOfUnknownVehicleOrAgainstMissingWeighingIsRefused)
{
    // 999 names no vehicle in SAVE_TARA, and no stored gross or tare in the two net procedures.
    EXPECT_NE(tryCall("SAVE_TARA", {Program, Operator, 999, 10.0, 1}), QString());
    EXPECT_NE(tryCall("SAVE_TARA_NETTO", {Program, Operator, vehicle, -1, -1, -1, -1, -1, -1, 999, 0, 10.0,
                                          30.0, 1, 0.0, 0.0, 0, 0, 0.0, -1}),
              QString());
    EXPECT_NE(tryCall("SAVE_BRUTTO_NETTO", {Program, Operator, vehicle, -1, -1, -1, -1, -1, -1, 999, 0, 10.0,
                                            30.0, 0, 1, -1, 0.0, 0.0, 0, 0, 0.0, -1}),
              QString());
    // SetUp saves no weighing, so zero rows in all three tables shows that each refused call was
    // fully rolled back.
    EXPECT_EQ(db.count("EVENT_TARA"), 0);
    EXPECT_EQ(db.count("EVENT_BRUTTO"), 0);
    EXPECT_EQ(db.count("EVENT_NETTO"), 0);
}

// Each CHANGE_NETTO_VALUE call flips the net. The first call zeroes netto and price but keeps the
// real net. The second rebuilds them: 20 - 20 * 2 / 100 = 19.6, and 19.6 * 100 = 1960.
TEST_F(ProceduresTest, ZeroingTheNetTwiceRestoresIt)
{
    const int tara = saveTara(vehicle, 10.5);
    const int nettoId = saveBruttoNetto(fullGross(30.5), tara, 10.5).first;

    call("CHANGE_NETTO_VALUE", {nettoId, Program, Operator});
    Net n = netRow(nettoId);
    EXPECT_EQ(n.netto, 0.0);
    EXPECT_EQ(n.price, 0.0); // a zeroed net has no money value
    EXPECT_NEAR(n.real, 20.0, 1e-9);

    call("CHANGE_NETTO_VALUE", {nettoId, Program, Operator});
    n = netRow(nettoId);
    EXPECT_NEAR(n.netto, 19.6, 1e-9);
    EXPECT_NEAR(n.price, 1960.0, 1e-9);
}

// The net is zeroed, then the gross row's loss and price change to 5 and 10. Restoring uses these
// new figures, not the ones the net had when it was zeroed: 19 * 10 = 190.
TEST_F(ProceduresTest, RestoredNetUsesTheGrossWeighingsCurrentLossAndPrice)
{
    const int tara = saveTara(vehicle, 10);
    const auto [nettoId, bruttoId] = saveBruttoNetto(fullGross(30), tara, 10);
    call("CHANGE_NETTO_VALUE", {nettoId, Program, Operator});
    db.exec("UPDATE EVENT_BRUTTO SET CARGO_LOSS = 5, CARGO_PRICE_TONNA = 10 WHERE ID = ?", {bruttoId});
    call("CHANGE_NETTO_VALUE", {nettoId, Program, Operator});
    const Net n = netRow(nettoId);
    EXPECT_NEAR(n.netto, 19.0, 1e-9); // 20 - 20 * 5 / 100
    EXPECT_NEAR(n.price, 190.0, 1e-9);
}

TEST_F(ProceduresTest, CorrectionOfMissingNetIsAnError)
{
    // 4242 names no net row, and both procedures report an error for it.
    EXPECT_NE(tryCall("CHANGE_NETTO_VALUE", {4242, Program, Operator}), QString());
    EXPECT_NE(tryCall("CHANGE_EVENT_NETTO", {4242, Program, Operator, 0, -1, -1, -1, -1, -1, -1, 0, 0.0,
                                             vehicle, -1, 10.0, 0.0, 0.0, -1}),
              QString());
}

// Starts with a net of 30.5 - 10.5 = 20. It adds a second vehicle and cargo for the correction to
// switch to, and operator and workstation 2 to make the correction from.
class ChangeEventNettoTest : public ProceduresTest {
protected:
    void SetUp() override
    {
        ProceduresTest::SetUp();
        const int tara = saveTara(vehicle, 10.5);
        std::tie(nettoId, bruttoId) = saveBruttoNetto(fullGross(30.5), tara, 10.5);
        other = insertVehicle("Е777КХ");
        otherCargo = insertCargo("Песок");
        db.exec("INSERT INTO OPERATOR (ID, LOGIN) VALUES (2, 'OTHER')");
        db.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME) VALUES (2, 0, 'PC2')");
    }

    // the waybill editor's correction, from another workstation and operator;
    // consignee, payer and consignor come in that order
    QString correct(int cargoId, double realNetto, double loss, double price)
    {
        // Argument order: net, workstation 2, operator 2, cargo, then payer, consignor and
        // consignee placed in three organization slots. The expected gross row shows which column
        // each one reaches.
        return tryCall("CHANGE_EVENT_NETTO", {nettoId, 2, 2, cargoId, payer, consignor, consignee, -1, -1, 0,
                                              0, price, other, -1, realNetto, loss, 3.5, 0});
    }

    int nettoId = 0, bruttoId = 0, other = 0, otherCargo = 0;
};

TEST_F(ChangeEventNettoTest, WritesCorrectionsIntoGrossAndRecomputesNet)
{
    ASSERT_EQ(correct(otherCargo, 18.0, 10.0, 50.0), QString());

    // The gross weight 30.5 and count weight 3 keep their weighed values; the other fields are the
    // values the correction passed.
    Gross want;
    want.transport = other;
    want.trailer = -1;
    want.poluchatel = payer;
    want.platelshik = consignor;
    want.otpravitel = consignee;
    want.orgTransport = -1;
    want.driver = -1;
    want.cargo = otherCargo;
    want.payment = 0;
    want.danger = 0;
    want.direction = 0;
    want.countWeight = 3;
    want.brutto = 30.5;
    want.price = 50;
    want.loss = 10;
    want.volume = 3.5;
    expectGrossRow(bruttoId, want);

    const Net n = netRow(nettoId);
    // The net is recomputed from the corrected real net 18, not from gross minus tare: 18 - 1.8 =
    // 16.2, and 16.2 * 50 = 810.
    EXPECT_NEAR(n.real, 18.0, 1e-9);
    EXPECT_NEAR(n.netto, 16.2, 1e-9); // 18 - 18 * 10 / 100
    EXPECT_NEAR(n.price, 810.0, 1e-9);
    // the result keeps the workstation and operator that weighed
    EXPECT_EQ(n.program, Program);
    EXPECT_EQ(n.op, Operator);
}

// Saving a waybill of a net that was zeroed must not bring the net back.
TEST_F(ChangeEventNettoTest, ZeroedNetStaysZeroedAndRestoresWithCorrectedFigures)
{
    // The net is zeroed first. The correction then updates the real net to 18 but leaves netto and
    // price at 0, and the next toggle restores them using the corrected loss 10 and price 50.
    call("CHANGE_NETTO_VALUE", {nettoId, Program, Operator});
    ASSERT_EQ(correct(otherCargo, 18.0, 10.0, 50.0), QString());
    Net n = netRow(nettoId);
    EXPECT_EQ(n.netto, 0.0);
    EXPECT_EQ(n.price, 0.0);
    EXPECT_NEAR(n.real, 18.0, 1e-9);

    call("CHANGE_NETTO_VALUE", {nettoId, Program, Operator});
    n = netRow(nettoId);
    EXPECT_NEAR(n.netto, 16.2, 1e-9);
    EXPECT_NEAR(n.price, 810.0, 1e-9);
}

TEST_F(ChangeEventNettoTest, CorrectionNamingMissingRowChangesNothing)
{
    // The correction names cargo 9999. The call is refused, so both the gross cargo and the real
    // net keep their original values.
    EXPECT_NE(correct(9999, 18.0, 10.0, 50.0), QString());
    EXPECT_EQ(db.scalar("SELECT CARGO_ID FROM EVENT_BRUTTO WHERE ID = ?", {bruttoId}).toInt(), cargo);
    EXPECT_NEAR(netRow(nettoId).real, 20.0, 1e-9);
}

// DELETE_OLD: everything dated before DT goes, a weighing of exactly DT stays,
// and an old weighing that a newer net result uses stays with it.
class DeleteOldTest : public ProceduresTest {
protected:
    // A fixed cutoff; every stamp in these tests is moved relative to it.
    const QDateTime dt{QDate(2024, 3, 10), QTime(12, 0, 0)};

    // The procedures stamp the server time, so the tests rewrite DT_EVENT after saving to place a
    // row before, at or after the cutoff.
    void setDate(const char* table, int id, const QDateTime& when)
    {
        db.exec(QString("UPDATE %1 SET DT_EVENT = ? WHERE ID = ?").arg(table), {when, id});
    }
    bool exists(const char* table, int id)
    {
        return db.count(table, "ID = " + QString::number(id)) == 1;
    }
};

TEST_F(DeleteOldTest, RemovesWhatIsOlderThanDtAndKeepsTheBoundary)
{
    // One millisecond before the cutoff, so a cutoff that included its own moment would show.
    const QDateTime before = dt.addMSecs(-1);
    const QDateTime older = dt.addDays(-3);

    // an old pair with its result, waybill and photos: all go
    const int oldTara = saveTara(vehicle, 10);
    const auto [oldNet, oldGross] = saveBruttoNetto(fullGross(30), oldTara, 10);
    setDate("EVENT_TARA", oldTara, older);
    setDate("EVENT_BRUTTO", oldGross, older);
    // The net is also older than dt, so nothing newer holds on to this pair.
    setDate("EVENT_NETTO", oldNet, before);
    insertTtn(oldNet);
    db.exec("INSERT INTO TARA_FOTO (EVENT_TARA_ID, DT_FOTO, AUTO_NUMBER, MASSA) VALUES (?, ?, '1', 10)",
            {oldTara, older});
    db.exec("INSERT INTO BRUTTO_FOTO (EVENT_BRUTTO_ID, DT_FOTO, AUTO_NUMBER, MASSA) VALUES (?, ?, '2', 30)",
            {oldGross, older});

    // weighings of exactly DT stay
    const int edgeTara = saveTara(insertVehicle("EDGE"), 11);
    setDate("EVENT_TARA", edgeTara, dt);
    const int edgeGross = saveBrutto(fullGross(31));
    setDate("EVENT_BRUTTO", edgeGross, dt);

    // an old tare used by a result of exactly DT stays, and so does its photo
    const int usedTara = saveTara(vehicle, 12);
    setDate("EVENT_TARA", usedTara, older);
    db.exec("INSERT INTO TARA_FOTO (EVENT_TARA_ID, DT_FOTO, AUTO_NUMBER, MASSA) VALUES (?, ?, '3', 12)",
            {usedTara, older});
    // This net is dated exactly dt and refers to usedTara, so usedTara must survive despite its
    // older date.
    const auto [newNet, newGross] = saveBruttoNetto(fullGross(32), usedTara, 12);
    setDate("EVENT_NETTO", newNet, dt);
    const int newTtn = insertTtn(newNet);

    // the vehicle stores an old gross weighing waiting for its tare
    const int waiting = saveBrutto(fullGross(33));
    // This gross becomes the vehicle's stored gross, and it is older than dt.
    setDate("EVENT_BRUTTO", waiting, before);
    ASSERT_EQ(vehicleBrutto(vehicle).toInt(), waiting);
    // Points the stored tare at oldTara, which is about to be deleted, so the test can check that
    // the reference is cleared.
    db.exec("UPDATE TRANSPORT SET EVENT_TARA_ID = ? WHERE ID = ?", {oldTara, vehicle});

    call("DELETE_OLD", {dt});

    EXPECT_FALSE(exists("EVENT_NETTO", oldNet));
    EXPECT_FALSE(exists("EVENT_TARA", oldTara));
    EXPECT_FALSE(exists("EVENT_BRUTTO", oldGross));
    EXPECT_FALSE(exists("EVENT_BRUTTO", waiting));
    EXPECT_EQ(db.count("TTN", "EVENT_NETTO_ID = " + QString::number(oldNet)), 0);
    EXPECT_EQ(db.count("TARA_FOTO", "EVENT_TARA_ID = " + QString::number(oldTara)), 0);
    // oldGross had the only gross photo.
    EXPECT_EQ(db.count("BRUTTO_FOTO"), 0);

    EXPECT_TRUE(exists("EVENT_TARA", edgeTara));
    EXPECT_TRUE(exists("EVENT_BRUTTO", edgeGross));
    EXPECT_TRUE(exists("EVENT_NETTO", newNet));
    EXPECT_TRUE(exists("EVENT_BRUTTO", newGross));
    EXPECT_TRUE(exists("EVENT_TARA", usedTara));
    EXPECT_TRUE(exists("TTN", newTtn));
    EXPECT_EQ(db.count("TARA_FOTO", "EVENT_TARA_ID = " + QString::number(usedTara)), 1);

    // the vehicle no longer points at removed weighings
    EXPECT_TRUE(vehicleTara(vehicle).isNull());
    // Both references pointed at rows that DELETE_OLD removed, so both are now NULL.
    EXPECT_TRUE(vehicleBrutto(vehicle).isNull());
}

TEST_F(DeleteOldTest, NowRemovesEveryWeighing)
{
    const int tara = saveTara(vehicle, 10);
    saveBruttoNetto(fullGross(30), tara, 10);
    saveBrutto(fullGross(31));
    // a moment safely after every stamp, read from the server's own clock
    const QDateTime later = db.scalar("SELECT DATEADD(1 SECOND TO CURRENT_TIMESTAMP) FROM RDB$DATABASE")
                                .toDateTime();
    // The cutoff comes from the server's clock, one second after its current time, so every stamp
    // is older than it.
    call("DELETE_OLD", {later});
    EXPECT_EQ(db.count("EVENT_TARA"), 0);
    EXPECT_EQ(db.count("EVENT_BRUTTO"), 0);
    EXPECT_EQ(db.count("EVENT_NETTO"), 0);
    // Only the weighings go; the fixture's single vehicle stays.
    EXPECT_EQ(db.count("TRANSPORT"), 1);
}

} // namespace
