// Natural keys, dictionary references (-1 and 0 for none), the deletion rule
// of each dictionary, and the declared foreign keys.
#include "DbFixture.h"

#include <QStringList>

using namespace dbtest;

namespace {

// Adds nothing to DbFixture; each test works only through the fixture's db member and the
// statements it runs.
class ReferencesTest : public DbFixture {};

// A second row with the same natural key is refused; the dictionaries report
// every refused save as a duplicate.
TEST_F(ReferencesTest, NaturalKeysRefuseSecondRow)
{
    // A report-generator row (type 1) named PC1 stays in place for all the cases below, so every
    // case runs with rows of both program kinds present.
    db.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME) VALUES (2, 1, 'PC1')"); // other kind
    // Each case pairs a statement that must succeed with one that repeats the same natural key
    // under a new ID.
    struct Case {
        const char* first;
        const char* second;
    };
    // Order matters: the last case renames cargo 10, which exists only because the CARGO case
    // above inserted it, to the name of default row 0. The COMM case varies only HARDWARE_TYPE (0
    // then 5) on workstation 1, port 3, so the key is workstation plus port, whatever the device.
    const Case cases[] = {
        {"INSERT INTO OPERATOR (ID, LOGIN) VALUES (10, 'ИВАНОВ')", "INSERT INTO OPERATOR (ID, LOGIN) VALUES (11, 'ИВАНОВ')"},
        {"INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME) VALUES (10, 0, 'ВЕСЫ')",
         "INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME) VALUES (11, 0, 'ВЕСЫ')"},
        {"INSERT INTO COMM (PROGRAM_ID, HARDWARE_TYPE, COMM) VALUES (1, 0, 3)",
         "INSERT INTO COMM (PROGRAM_ID, HARDWARE_TYPE, COMM) VALUES (1, 5, 3)"},
        {"INSERT INTO CARGO (ID, NAME) VALUES (10, 'Щебень')", "INSERT INTO CARGO (ID, NAME) VALUES (11, 'Щебень')"},
        {"INSERT INTO CARGO_DANGER (ID, NAME) VALUES (10, 'КЛАСС 1')",
         "INSERT INTO CARGO_DANGER (ID, NAME) VALUES (11, 'КЛАСС 1')"},
        {"INSERT INTO PAYMENT (ID, NAME) VALUES (10, 'Наличные')", "INSERT INTO PAYMENT (ID, NAME) VALUES (11, 'Наличные')"},
        {"INSERT INTO MARKA (ID, NAME) VALUES (10, 'КАМАЗ')", "INSERT INTO MARKA (ID, NAME) VALUES (11, 'КАМАЗ')"},
        {"INSERT INTO TRAILER (ID, MARKA_ID, NUMBER) VALUES (10, -1, 'АВ1234')",
         "INSERT INTO TRAILER (ID, MARKA_ID, NUMBER) VALUES (11, -1, 'АВ1234')"},
        {"INSERT INTO TRANSPORT (ID, MAIN_NUMBER) VALUES (10, 'А001АА')",
         "INSERT INTO TRANSPORT (ID, MAIN_NUMBER) VALUES (11, 'А001АА')"},
        {"INSERT INTO ORGANIZATION (ID, NAME) VALUES (10, 'ООО Ромашка')",
         "INSERT INTO ORGANIZATION (ID, NAME) VALUES (11, 'ООО Ромашка')"},
        {"INSERT INTO DRIVER (ID, FIO, ORGANIZATION_ID) VALUES (10, 'Петров П. П.', -1)",
         "INSERT INTO DRIVER (ID, FIO, ORGANIZATION_ID) VALUES (11, 'Петров П. П.', -1)"},
        // the default product already holds its name
        {"SELECT 1 FROM RDB$DATABASE", "UPDATE CARGO SET NAME = (SELECT NAME FROM CARGO WHERE ID = 0) WHERE ID = 10"},
    };
    // Only the words "UNIQUE KEY" count, so a refusal for any other reason, or a success (empty
    // text), fails the case.
    for (const Case& c : cases) {
        // Labels each failure with the colliding statement, since one test covers every
        // dictionary.
        SCOPED_TRACE(c.second);
        db.exec(c.first);
        // tryExec hands back the error text, and the tests compare it with an empty string to mean
        // success.
        const QString error = db.tryExec(c.second);
        EXPECT_TRUE(error.contains("UNIQUE KEY")) << error.toStdString();
    }
}

// The COMM key includes the workstation and the PROGRAM key includes PROGRAM_TYPE, so the same
// port or computer name is allowed once per scope.
TEST_F(ReferencesTest, NaturalKeysAreScopedWhereTheyShouldBe)
{
    // A second workstation (type 0) for the same-port check below.
    db.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME) VALUES (2, 0, 'PC2')");
    db.exec("INSERT INTO COMM (PROGRAM_ID, HARDWARE_TYPE, COMM) VALUES (1, 0, 1)");
    // the same port on another workstation
    EXPECT_EQ(db.tryExec("INSERT INTO COMM (PROGRAM_ID, HARDWARE_TYPE, COMM) VALUES (2, 0, 1)"), QString());
    // the same computer as a report generator
    EXPECT_EQ(db.tryExec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME) VALUES (3, 1, 'PC1')"), QString());
}

// Every dictionary reference: -1 and 0 mean none and are accepted, an ID that
// names no row is refused, on insert and on update.
struct RefColumn {
    // Table and column are spliced into the SQL and also looked for, as TABLE.COLUMN, in the
    // refusal text.
    const char* table;
    const char* column;
};
// Every column listed here must accept -1, 0, 5 and NULL and refuse 77; a reference column left
// out of the list goes unchecked.
const RefColumn refColumns[] = {
    {"TRANSPORT", "ORGANIZATION_ID"},
    {"TRANSPORT", "DRIVER_ID"},
    {"TRANSPORT", "MARKA_ID"},
    {"TRANSPORT", "TRAILER_ID"},
    {"TRANSPORT", "ORGANIZATION_POLUCHATEL_ID"},
    {"TRANSPORT", "ORGANIZATION_OTPRAVITEL_ID"},
    {"TRANSPORT", "ORGANIZATION_PLATELSHIK_ID"},
    {"TRAILER", "MARKA_ID"},
    {"ORGANIZATION", "DRIVER_ID"},
    {"DRIVER", "ORGANIZATION_ID"},
    {"EVENT_TARA", "TRANSPORT_ID"},
    {"EVENT_BRUTTO", "TRANSPORT_ID"},
    {"EVENT_BRUTTO", "CARGO_ID"},
    {"EVENT_BRUTTO", "ORGANIZATION_POLUCHATEL_ID"},
    {"EVENT_BRUTTO", "ORGANIZATION_OTPRAVITEL_ID"},
    {"EVENT_BRUTTO", "ORGANIZATION_PLATELSHIK_ID"},
    {"EVENT_BRUTTO", "ORGANIZATION_TRANSPORT_ID"},
    {"EVENT_BRUTTO", "DRIVER_ID"},
    {"EVENT_BRUTTO", "PAYMENT_ID"},
    {"EVENT_BRUTTO", "CARGO_DANGER_ID"},
    {"EVENT_BRUTTO", "TRAILER_ID"},
    {"TTN", "PUNKT_POGRUZKI_ID"},
    {"TTN", "PUNKT_RASGRUSKI_ID"},
    {"TTN", "PEREADRESOVKA_ID"},
    {"TTN", "DOVER_ORGANIZATION_ID"},
    {"TTN", "GRUZ_POLUCHIL_ID"},
    {"TTN", "GRUZ_OTPUSTIL_ID"},
    {"TTN", "BUXGALTER_ID"},
    {"TTN", "GRUZ_PROIZVEL_ID"},
};

// Each dictionary gets a row with ID 5, so the value 5 resolves whichever dictionary a column
// points at, for example ORGANIZATION for TTN.DOVER_ORGANIZATION_ID or DRIVER for
// TTN.BUXGALTER_ID.
TEST_F(ReferencesTest, NoneIsAcceptedAndMissingRowRefused)
{
    // one row of every dictionary, ID 5
    db.exec("INSERT INTO ORGANIZATION (ID, NAME) VALUES (5, 'Орг')");
    // The driver refers to organisation 5, and the trailer to make 5, so each must be inserted
    // after the row it names; these references are checked themselves.
    db.exec("INSERT INTO DRIVER (ID, FIO, ORGANIZATION_ID) VALUES (5, 'Водитель', 5)");
    db.exec("INSERT INTO MARKA (ID, NAME) VALUES (5, 'МАЗ')");
    db.exec("INSERT INTO TRAILER (ID, MARKA_ID, NUMBER) VALUES (5, 5, 'П5')");
    db.exec("INSERT INTO TRANSPORT (ID, MAIN_NUMBER) VALUES (5, 'Т5')");
    db.exec("INSERT INTO CARGO (ID, NAME) VALUES (5, 'Груз')");
    db.exec("INSERT INTO PAYMENT (ID, NAME) VALUES (5, 'Оплата')");
    db.exec("INSERT INTO CARGO_DANGER (ID, NAME) VALUES (5, 'КЛАСС')");

    // Row IDs start above 100 and are bumped before every insert, the refused one included, so
    // they never meet the ID 5 rows or each other. The first column takes IDs 101 to 104, the
    // second 105 to 108, and so on.
    int n = 100;
    for (const RefColumn& r : refColumns) {
        const QString where = QString("%1.%2").arg(r.table, r.column);
        SCOPED_TRACE(where.toStdString());
        // tables with a natural key get a fresh one per row
        QString keyColumn, keyValue;
        // Without a fresh natural key, the second insert into TRANSPORT, TRAILER, ORGANIZATION or
        // DRIVER would be refused as a duplicate instead of reaching the reference check.
        if (QString(r.table) == "TRANSPORT")
            keyColumn = ", MAIN_NUMBER";
        else if (QString(r.table) == "TRAILER")
            keyColumn = ", NUMBER";
        else if (QString(r.table) == "ORGANIZATION")
            keyColumn = ", NAME";
        else if (QString(r.table) == "DRIVER")
            keyColumn = ", FIO";
        // keyColumn already starts with ", ". For TRANSPORT.DRIVER_ID this gives "INSERT INTO
        // TRANSPORT (ID, DRIVER_ID, MAIN_NUMBER) VALUES (?, ?, ?)"; for EVENT_TARA.TRANSPORT_ID it
        // gives "(ID, TRANSPORT_ID) VALUES (?, ?)".
        const QString insert = QString("INSERT INTO %1 (ID, %2%3) VALUES (?, ?%4)")
                                   .arg(r.table, r.column, keyColumn, keyColumn.isEmpty() ? "" : ", ?");
        // Captures n by reference, so each call takes the next ID. The key value "K" plus that ID
        // is unique because the ID is.
        auto tryInsert = [&](int value) {
            ++n;
            return keyColumn.isEmpty() ? db.tryExec(insert, {n, value})
                                       : db.tryExec(insert, {n, value, QString("K%1").arg(n)});
        };

        EXPECT_EQ(tryInsert(-1), QString());
        EXPECT_EQ(tryInsert(0), QString());
        EXPECT_EQ(tryInsert(5), QString());
        // The row inserted with 5 was the last to succeed, so its ID is the current n (103 for the
        // first column). The updates below work on it.
        const int existing = n;
        // 77 names no row in any dictionary.
        const QString refused = tryInsert(77);
        EXPECT_TRUE(refused.contains("E_MISSING_REFERENCE")) << refused.toStdString();
        // The message must name the offending column, for example "TRANSPORT.DRIVER_ID", not just
        // the table.
        EXPECT_TRUE(refused.contains(where)) << refused.toStdString();

        const QString update = QString("UPDATE %1 SET %2 = ? WHERE ID = ?").arg(r.table, r.column);
        // The refused update runs first. Then -1, 0 and NULL are each accepted on update, NULL
        // included even though no insert above used it.
        EXPECT_TRUE(db.tryExec(update, {77, existing}).contains("E_MISSING_REFERENCE"));
        EXPECT_EQ(db.tryExec(update, {-1, existing}), QString());
        EXPECT_EQ(db.tryExec(update, {0, existing}), QString());
        EXPECT_EQ(db.tryExec(update, {QVariant(), existing}), QString());
    }
}

// A fixture with one row of every dictionary and weighings that refer to
// them, for the deletion rules.
class DeletionTest : public DbFixture {
protected:
    // The base SetUp runs first so db is ready. Makes 1 and 2 are kept apart: the vehicle uses
    // make 1 and the trailer make 2.
    void SetUp() override
    {
        DbFixture::SetUp();
        db.exec("INSERT INTO MARKA (ID, NAME) VALUES (1, 'КАМАЗ')");
        db.exec("INSERT INTO MARKA (ID, NAME) VALUES (2, 'МАЗ')");
        db.exec("INSERT INTO TRAILER (ID, MARKA_ID, NUMBER) VALUES (1, 2, 'ПР1')");
        // owner is the vehicle's organisation and the driver's employer; party appears only on
        // weighings, as consignee.
        owner = insertOrganization("Владелец");
        party = insertOrganization("Сторона");
        driver = insertDriver("Водитель", owner);
        // The vehicle takes its key from GEN_TRANSPORT_ID. The assert pins it to 1 because
        // gross(), weigh() and the vehicle deletion case all name vehicle 1 outright.
        db.exec("INSERT INTO TRANSPORT (ID, ORGANIZATION_ID, DRIVER_ID, MAIN_NUMBER, MARKA_ID, TRAILER_ID) "
                "VALUES (GEN_ID(GEN_TRANSPORT_ID, 1), ?, ?, 'А1', 1, 1)",
                {owner, driver});
        ASSERT_EQ(db.scalar("SELECT ID FROM TRANSPORT").toInt(), 1);
        cargo = insertCargo("Щебень");
        // Payment 3 and hazard class 4 have fixed IDs that gross() and the HazardClass case refer
        // to.
        db.exec("INSERT INTO PAYMENT (ID, NAME) VALUES (3, 'Безнал')");
        db.exec("INSERT INTO CARGO_DANGER (ID, NAME) VALUES (4, 'КЛАСС 3')");
    }

    // Builds a gross weighing that refers to every row SetUp made: vehicle 1, trailer 1, the
    // cargo, hazard class 4, payment 3, the owner as carrier, party as consignee and the owner's
    // driver. Fields not set here keep Gross's own values.
    Gross gross(double brutto)
    {
        Gross g;
        g.transport = 1;
        g.trailer = 1;
        g.cargo = cargo;
        g.danger = 4;
        g.payment = 3;
        g.orgTransport = owner;
        g.poluchatel = party;
        g.driver = driver;
        g.brutto = brutto;
        return g;
    }

    // a tare, a net result on it with a waybill and photos
    void weigh()
    {
        // The tare comes first because saveBruttoNetto takes its ID. The result comes before the
        // waybill because insertTtn needs the net ID. Each photo hangs on its own weighing.
        tara = saveTara(1, 10);
        std::tie(netto, brutto) = saveBruttoNetto(gross(30), tara, 10);
        ttn = insertTtn(netto);
        db.exec("INSERT INTO TARA_FOTO (EVENT_TARA_ID, AUTO_NUMBER, MASSA) VALUES (?, '1', 10)", {tara});
        db.exec("INSERT INTO BRUTTO_FOTO (EVENT_BRUTTO_ID, AUTO_NUMBER, MASSA) VALUES (?, '2', 30)", {brutto});
    }

    // Row IDs filled in by SetUp and weigh(); they stay 0 until then.
    int owner = 0, party = 0, driver = 0, cargo = 0;
    int tara = 0, brutto = 0, netto = 0, ttn = 0;
};

// Deleting a product, hazard class, organisation or vehicle takes the
// weighings that refer to it along, with their results, waybills and photos;
// a tare weighing goes only with its vehicle.
struct CascadeCase {
    const char* name;
    const char* deleteSql;
    // True only where the tare weighings must disappear as well.
    bool taraGoes;
};

// Lets googletest print a parameter by its name instead of its bytes.
void PrintTo(const CascadeCase& c, std::ostream* os) { *os << c.name; }

// Runs the deletion fixture once per CascadeCase.
class CascadeTest : public DeletionTest, public ::testing::WithParamInterface<CascadeCase> {};

TEST_P(CascadeTest, RemovesWeighingsResultsWaybillsAndPhotos)
{
    // Deleting any of the dictionaries then reaches one gross weighing, its result, its waybill
    // and its photos.
    weigh();
    // A second tare on vehicle 1 without a photo. When tares survive, it and the first one give a
    // count of 2, and it is the one the vehicle's stored tare should name.
    const int otherTara = saveTara(1, 11); // refers only to the vehicle
    db.exec("INSERT INTO OPERATOR (ID, LOGIN) VALUES (2, 'X')"); // unrelated rows stay
    // A gross weighing on another vehicle, with no other references, which no case touches;
    // afterwards it must be the one EVENT_BRUTTO row left.
    const int otherGross = [&] {
        Gross g;
        g.transport = insertVehicle("ДРУГОЙ");
        g.brutto = 20;
        return saveBrutto(g);
    }();

    // The deletion must succeed outright; a refusal stops the test here.
    ASSERT_EQ(db.tryExec(GetParam().deleteSql), QString());
    EXPECT_EQ(db.count("EVENT_BRUTTO"), 1);
    EXPECT_EQ(db.count("EVENT_BRUTTO", "ID = " + QString::number(otherGross)), 1);
    EXPECT_EQ(db.count("EVENT_NETTO"), 0);
    EXPECT_EQ(db.count("TTN"), 0);
    EXPECT_EQ(db.count("BRUTTO_FOTO"), 0);
    const bool taraGoes = GetParam().taraGoes;
    // When tares stay, both remain, but only the first tare has a photo, hence 2 and 1.
    EXPECT_EQ(db.count("EVENT_TARA"), taraGoes ? 0 : 2);
    EXPECT_EQ(db.count("TARA_FOTO"), taraGoes ? 0 : 1);
    if (!taraGoes) {
        EXPECT_EQ(vehicleTara(1).toInt(), otherTara);
    }
}

// The Carrier case deletes the owner, which is also the vehicle's organisation. The vehicle and
// its tares still stay, as taraGoes is false. Only the Vehicle case takes the tares along.
INSTANTIATE_TEST_SUITE_P(
    Dictionaries, CascadeTest,
    ::testing::Values(CascadeCase{"Product", "DELETE FROM CARGO WHERE NAME = 'Щебень'", false},
                      CascadeCase{"HazardClass", "DELETE FROM CARGO_DANGER WHERE ID = 4", false},
                      CascadeCase{"Consignee", "DELETE FROM ORGANIZATION WHERE NAME = 'Сторона'", false},
                      CascadeCase{"Carrier", "DELETE FROM ORGANIZATION WHERE NAME = 'Владелец'", false},
                      CascadeCase{"Vehicle", "DELETE FROM TRANSPORT WHERE ID = 1", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Default row 0 is not protected. Of the two gross weighings, only the one with CARGO_ID 0 goes,
// and the one on the SetUp cargo stays.
TEST_F(DeletionTest, DefaultProductCanBeDeletedWithItsWeighings)
{
    Gross g = gross(30);
    g.cargo = 0;
    saveBrutto(g);
    saveBrutto(gross(31));
    ASSERT_EQ(db.tryExec("DELETE FROM CARGO WHERE ID = 0"), QString());
    EXPECT_EQ(db.count("EVENT_BRUTTO"), 1);
    EXPECT_EQ(db.count("EVENT_BRUTTO", "CARGO_ID = 0"), 0);
}

// An organisation's deletion: vehicles and other organisations stay with
// their reference cleared; its staff go unless remaining history names them.
TEST_F(DeletionTest, OrganisationLeavesVehiclesAndDetachesStaffStillNamed)
{
    weigh();
    // kept is the owner's staff but is named by a weighing that survives, so it stays with its
    // organisation cleared.
    const int kept = insertDriver("Экспедитор", owner);
    // lone is named only as another organisation's responsible person, which does not keep it: it
    // goes, and that reference becomes -1.
    const int lone = insertDriver("Кладовщик", owner);
    // a gross weighing of other parties whose driver is staff of the owner
    Gross g;
    g.transport = insertVehicle("В2");
    g.driver = kept;
    g.brutto = 20;
    // This weighing names no organisation, only kept as driver, so nothing about it ties it to the
    // owner's deletion.
    const int foreign = saveBrutto(g);
    const int other = insertOrganization("Другая");
    db.exec("UPDATE ORGANIZATION SET DRIVER_ID = ? WHERE ID = ?", {lone, other});
    // The owner's own driver was named by vehicle 1 and by the weighing from weigh(). That
    // weighing goes with the owner as carrier, so nothing remains to keep this driver.
    db.exec("UPDATE ORGANIZATION SET DRIVER_ID = ? WHERE ID = ?", {driver, owner});
    // With the vehicle's ORGANIZATION_ID, all five of its organisation columns now name the owner,
    // and each must become -1 while the vehicle stays.
    db.exec("UPDATE TRANSPORT SET ORGANIZATION_POLUCHATEL_ID = ?, ORGANIZATION_OTPRAVITEL_ID = ?, "
            "ORGANIZATION_PLATELSHIK_ID = ? WHERE ID = 1",
            {owner, owner, owner});

    ASSERT_EQ(db.tryExec("DELETE FROM ORGANIZATION WHERE ID = ?", {owner}), QString());

    EXPECT_EQ(db.count("TRANSPORT", "ID = 1"), 1);
    EXPECT_EQ(db.scalar("SELECT ORGANIZATION_ID FROM TRANSPORT WHERE ID = 1").toInt(), -1);
    EXPECT_EQ(db.scalar("SELECT DRIVER_ID FROM TRANSPORT WHERE ID = 1").toInt(), -1);
    EXPECT_EQ(db.scalar("SELECT ORGANIZATION_POLUCHATEL_ID FROM TRANSPORT WHERE ID = 1").toInt(), -1);
    EXPECT_EQ(db.scalar("SELECT ORGANIZATION_OTPRAVITEL_ID FROM TRANSPORT WHERE ID = 1").toInt(), -1);
    EXPECT_EQ(db.scalar("SELECT ORGANIZATION_PLATELSHIK_ID FROM TRANSPORT WHERE ID = 1").toInt(), -1);
    EXPECT_EQ(db.scalar("SELECT DRIVER_ID FROM ORGANIZATION WHERE ID = ?", {other}).toInt(), -1);

    EXPECT_EQ(db.count("DRIVER", "ID = " + QString::number(driver)), 0);
    EXPECT_EQ(db.count("DRIVER", "ID = " + QString::number(lone)), 0);
    EXPECT_EQ(db.scalar("SELECT ORGANIZATION_ID FROM DRIVER WHERE ID = ?", {kept}).toInt(), -1);
    // The weighing stays even though its driver lost an organisation.
    EXPECT_EQ(db.count("EVENT_BRUTTO", "ID = " + QString::number(foreign)), 1);
}

TEST_F(DeletionTest, OrganisationNamedOnlyByWaybillTakesTheWaybillNotTheWeighing)
{
    weigh();
    const int point = insertOrganization("Склад");
    // Only the waybill names this organisation, as DOVER_ORGANIZATION_ID; the result and the gross
    // weighing do not.
    db.exec("UPDATE TTN SET DOVER_ORGANIZATION_ID = ? WHERE ID = ?", {point, ttn});
    ASSERT_EQ(db.tryExec("DELETE FROM ORGANIZATION WHERE ID = ?", {point}), QString());
    EXPECT_EQ(db.count("TTN"), 0);
    EXPECT_EQ(db.count("EVENT_NETTO"), 1);
    EXPECT_EQ(db.count("EVENT_BRUTTO"), 1);
}

// Makes, trailers, payment methods and staff are refused while anything
// refers to them, and go once the reference is cleared.
struct RefusalCase {
    const char* name;
    // The table the deletion targets; id is the row deleted there.
    const char* table;
    int id;
    const char* setup;   // the dictionary row, ID 50 (or the default row 0)
    const char* refer;   // one row that refers to it
    const char* release; // clears that reference
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Runs on a bare fixture, once per RefusalCase.
class RefusalTest : public DbFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, RefusedWhileReferredTo)
{
    const RefusalCase& c = GetParam();
    // Organisation 60 employs the drivers below and receives the ResponsiblePerson reference.
    // Result 60 gives the TTN rows an event, which TTN must have (see the declared-key test).
    db.exec("INSERT INTO ORGANIZATION (ID, NAME) VALUES (60, 'Орг')");
    db.exec("INSERT INTO EVENT_NETTO (ID) VALUES (60)");
    // An empty setup skips the insert. The DefaultPaymentOfWeighing case relies on the default
    // payment row 0 that the creation script provides.
    if (*c.setup)
        db.exec(c.setup);
    db.exec(c.refer);
    // For example "DELETE FROM MARKA WHERE ID = 50".
    const QString del = QString("DELETE FROM %1 WHERE ID = %2").arg(c.table).arg(c.id);

    const QString error = db.tryExec(del);
    // The refusal must come with E_ROW_IN_USE and leave the row in place.
    EXPECT_TRUE(error.contains("E_ROW_IN_USE")) << error.toStdString();
    EXPECT_EQ(db.count(c.table, "ID = " + QString::number(c.id)), 1);

    // The release statements have no WHERE clause; only one referring row exists. They set the
    // reference to -1 or 0, after which the same deletion must succeed.
    db.exec(c.release);
    EXPECT_EQ(db.tryExec(del), QString());
    EXPECT_EQ(db.count(c.table, "ID = " + QString::number(c.id)), 0);
}

// In DefaultPaymentOfWeighing, PAYMENT_ID 0 is the default row itself, so it blocks the deletion
// and the release has to use -1 rather than 0.
INSTANTIATE_TEST_SUITE_P(
    Dictionaries, RefusalTest,
    ::testing::Values(
        RefusalCase{"MakeOfVehicle", "MARKA", 50, "INSERT INTO MARKA (ID, NAME) VALUES (50, 'М')",
                    "INSERT INTO TRANSPORT (ID, MAIN_NUMBER, MARKA_ID) VALUES (1, 'Т', 50)",
                    "UPDATE TRANSPORT SET MARKA_ID = -1"},
        RefusalCase{"MakeOfTrailer", "MARKA", 50, "INSERT INTO MARKA (ID, NAME) VALUES (50, 'М')",
                    "INSERT INTO TRAILER (ID, NUMBER, MARKA_ID) VALUES (1, 'П', 50)",
                    "UPDATE TRAILER SET MARKA_ID = 0"},
        RefusalCase{"TrailerOfVehicle", "TRAILER", 50, "INSERT INTO TRAILER (ID, NUMBER) VALUES (50, 'П')",
                    "INSERT INTO TRANSPORT (ID, MAIN_NUMBER, TRAILER_ID) VALUES (1, 'Т', 50)",
                    "UPDATE TRANSPORT SET TRAILER_ID = 0"},
        RefusalCase{"TrailerOfWeighing", "TRAILER", 50, "INSERT INTO TRAILER (ID, NUMBER) VALUES (50, 'П')",
                    "INSERT INTO EVENT_BRUTTO (ID, TRAILER_ID) VALUES (1, 50)",
                    "UPDATE EVENT_BRUTTO SET TRAILER_ID = -1"},
        RefusalCase{"PaymentOfWeighing", "PAYMENT", 50, "INSERT INTO PAYMENT (ID, NAME) VALUES (50, 'О')",
                    "INSERT INTO EVENT_BRUTTO (ID, PAYMENT_ID) VALUES (1, 50)",
                    "UPDATE EVENT_BRUTTO SET PAYMENT_ID = -1"},
        RefusalCase{"DefaultPaymentOfWeighing", "PAYMENT", 0, "",
                    "INSERT INTO EVENT_BRUTTO (ID, PAYMENT_ID) VALUES (1, 0)",
                    "UPDATE EVENT_BRUTTO SET PAYMENT_ID = -1"},
        RefusalCase{"DriverOfVehicle", "DRIVER", 50, "INSERT INTO DRIVER (ID, FIO, ORGANIZATION_ID) VALUES (50, 'Д', 60)",
                    "INSERT INTO TRANSPORT (ID, MAIN_NUMBER, DRIVER_ID) VALUES (1, 'Т', 50)",
                    "UPDATE TRANSPORT SET DRIVER_ID = -1"},
        RefusalCase{"ResponsiblePerson", "DRIVER", 50, "INSERT INTO DRIVER (ID, FIO, ORGANIZATION_ID) VALUES (50, 'Д', 60)",
                    "UPDATE ORGANIZATION SET DRIVER_ID = 50 WHERE ID = 60",
                    "UPDATE ORGANIZATION SET DRIVER_ID = -1"},
        RefusalCase{"DriverOfWeighing", "DRIVER", 50, "INSERT INTO DRIVER (ID, FIO, ORGANIZATION_ID) VALUES (50, 'Д', 60)",
                    "INSERT INTO EVENT_BRUTTO (ID, DRIVER_ID) VALUES (1, 50)",
                    "UPDATE EVENT_BRUTTO SET DRIVER_ID = -1"},
        RefusalCase{"WaybillReceiver", "DRIVER", 50, "INSERT INTO DRIVER (ID, FIO, ORGANIZATION_ID) VALUES (50, 'Д', 60)",
                    "INSERT INTO TTN (ID, EVENT_NETTO_ID, GRUZ_POLUCHIL_ID) VALUES (1, 60, 50)",
                    "UPDATE TTN SET GRUZ_POLUCHIL_ID = 0"},
        RefusalCase{"WaybillReleaser", "DRIVER", 50, "INSERT INTO DRIVER (ID, FIO, ORGANIZATION_ID) VALUES (50, 'Д', 60)",
                    "INSERT INTO TTN (ID, EVENT_NETTO_ID, GRUZ_OTPUSTIL_ID) VALUES (1, 60, 50)",
                    "UPDATE TTN SET GRUZ_OTPUSTIL_ID = 0"},
        RefusalCase{"WaybillAccountant", "DRIVER", 50, "INSERT INTO DRIVER (ID, FIO, ORGANIZATION_ID) VALUES (50, 'Д', 60)",
                    "INSERT INTO TTN (ID, EVENT_NETTO_ID, BUXGALTER_ID) VALUES (1, 60, 50)",
                    "UPDATE TTN SET BUXGALTER_ID = 0"},
        RefusalCase{"WaybillLoader", "DRIVER", 50, "INSERT INTO DRIVER (ID, FIO, ORGANIZATION_ID) VALUES (50, 'Д', 60)",
                    "INSERT INTO TTN (ID, EVENT_NETTO_ID, GRUZ_PROIZVEL_ID) VALUES (1, 60, 50)",
                    "UPDATE TTN SET GRUZ_PROIZVEL_ID = 0"}),
    [](const auto& info) { return std::string(info.param.name); });

// The declared keys: weighings hold on to their workstation and operator;
// results hold on to their weighings; waybills, photos, devices follow.
class DeclaredKeysTest : public DbFixture {};

TEST_F(DeclaredKeysTest, OperatorAndWorkstationThatWeighedCannotGo)
{
    const int v = insertVehicle("А1");
    // One tare weighing is enough to hold both the OPERATOR and the PROGRAM row.
    saveTara(v, 10);
    EXPECT_TRUE(db.tryExec("DELETE FROM OPERATOR WHERE ID = ?", {Operator}).contains("FOREIGN KEY"));
    EXPECT_TRUE(db.tryExec("DELETE FROM PROGRAM WHERE ID = ?", {Program}).contains("FOREIGN KEY"));
    // Counts of 1 mean the refused deletions removed nothing.
    EXPECT_EQ(db.count("OPERATOR"), 1);
    EXPECT_EQ(db.count("PROGRAM"), 1);
}

TEST_F(DeclaredKeysTest, BoundOperatorIsReleasedAndDevicesFollowTheirWorkstation)
{
    db.exec("INSERT INTO OPERATOR (ID, LOGIN) VALUES (2, 'BOUND')");
    // Operator 2 is bound to workstation 2, which has two devices; workstation 1 gets one device
    // on the same port.
    db.exec("INSERT INTO PROGRAM (ID, OPERATOR_ID, PROGRAM_TYPE, COMPUTER_NAME) VALUES (2, 2, 0, 'PC2')");
    db.exec("INSERT INTO COMM (PROGRAM_ID, HARDWARE_TYPE, COMM) VALUES (2, 0, 1)");
    db.exec("INSERT INTO COMM (PROGRAM_ID, HARDWARE_TYPE, COMM) VALUES (2, 11, -5)");
    db.exec("INSERT INTO COMM (PROGRAM_ID, HARDWARE_TYPE, COMM) VALUES (1, 0, 1)");

    // Deleting a bound operator succeeds, and the workstation stays with OPERATOR_ID set to NULL,
    // not -1.
    ASSERT_EQ(db.tryExec("DELETE FROM OPERATOR WHERE ID = 2"), QString());
    EXPECT_EQ(db.count("PROGRAM", "ID = 2"), 1);
    EXPECT_TRUE(db.scalar("SELECT OPERATOR_ID FROM PROGRAM WHERE ID = 2").isNull());

    // Both of workstation 2's device rows go with it; workstation 1's row is the one left.
    ASSERT_EQ(db.tryExec("DELETE FROM PROGRAM WHERE ID = 2"), QString());
    EXPECT_EQ(db.count("COMM"), 1);
    // a device row needs a workstation
    EXPECT_TRUE(db.tryExec("INSERT INTO COMM (PROGRAM_ID, HARDWARE_TYPE, COMM) VALUES (99, 0, 1)")
                    .contains("FOREIGN KEY"));
}

TEST_F(DeclaredKeysTest, WeighingUsedByResultStaysAndItsDependentsFollowIt)
{
    const int v = insertVehicle("А1");
    const int tara = saveTara(v, 10);
    Gross g;
    g.transport = v;
    g.brutto = 30;
    // Tare and gross weighings are both used by this one result.
    const auto [netto, brutto] = saveBruttoNetto(g, tara, 10);
    insertTtn(netto);
    db.exec("INSERT INTO TARA_FOTO (EVENT_TARA_ID, AUTO_NUMBER) VALUES (?, '1')", {tara});

    // A weighing that a result uses cannot be deleted while that result exists.
    EXPECT_TRUE(db.tryExec("DELETE FROM EVENT_TARA WHERE ID = ?", {tara}).contains("FOREIGN KEY"));
    EXPECT_TRUE(db.tryExec("DELETE FROM EVENT_BRUTTO WHERE ID = ?", {brutto}).contains("FOREIGN KEY"));
    // a second waybill for the same result
    EXPECT_TRUE(db.tryExec("INSERT INTO TTN (EVENT_NETTO_ID) VALUES (?)", {netto}).contains("UNIQUE KEY"));
    // photo rows and waybills need their event
    EXPECT_TRUE(db.tryExec("INSERT INTO TARA_FOTO (EVENT_TARA_ID) VALUES (999)").contains("FOREIGN KEY"));
    EXPECT_TRUE(db.tryExec("INSERT INTO TTN (EVENT_NETTO_ID) VALUES (999)").contains("FOREIGN KEY"));

    // Deleting the result takes its waybill along and frees the tare.
    ASSERT_EQ(db.tryExec("DELETE FROM EVENT_NETTO WHERE ID = ?", {netto}), QString());
    EXPECT_EQ(db.count("TTN"), 0);
    // The vehicle must name this tare beforehand, so the NULL check at the end shows the deletion
    // cleared it.
    ASSERT_EQ(vehicleTara(v).toInt(), tara);
    ASSERT_EQ(db.tryExec("DELETE FROM EVENT_TARA WHERE ID = ?", {tara}), QString());
    EXPECT_EQ(db.count("TARA_FOTO"), 0);
    EXPECT_TRUE(vehicleTara(v).isNull());
}

// The vehicle list writes back the stored tare it read; one removed meanwhile
// reads as none instead of failing the save.
TEST_F(DeclaredKeysTest, VehicleSaveWithVanishedStoredWeighingClearsIt)
{
    const int v = insertVehicle("А1");
    // 123 and 456 name no weighing. The update must still succeed, store NULL in both columns and
    // keep the new MAIN_NUMBER.
    EXPECT_EQ(db.tryExec("UPDATE TRANSPORT SET MAIN_NUMBER = 'А2', EVENT_TARA_ID = 123, EVENT_BRUTTO_ID = 456 "
                         "WHERE ID = ?",
                         {v}),
              QString());
    EXPECT_TRUE(vehicleTara(v).isNull());
    EXPECT_TRUE(vehicleBrutto(v).isNull());
    EXPECT_EQ(db.scalar("SELECT MAIN_NUMBER FROM TRANSPORT WHERE ID = ?", {v}).toString(), "А2");
}

} // namespace
