/*
 * Exercises the workstation data module TDM against a temporary database. Each test seeds
 * OPERATOR, PROGRAM, TRANSPORT and weighing rows directly, then calls GetProgramInfo, GetUserInfo,
 * OpenReport, the photo inserts or the netto correction. It then checks the global ProgramInfo,
 * UserInfo and BlockControl records, the captured status panels, and the grid datasets qTara,
 * qBrutto, qNetto and qTTN. The fixture points the settings at a temporary ini naming this
 * computer, resets the globals and opens the module's connection before every test. GetProgramInfo
 * then finds the PROGRAM row by that name: the lowercase post-1 in the ini finds the row stored as
 * POST-1.
 */
#include "arm/DMU.h"
#include "common/CryptLib.h"
#include "common/DBConnection.h"
#include "common/Dataset.h"
#include "platform/text/Formats.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "support/TempDatabase.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Builds QStrings from UTF-8 literals so the Cyrillic expected values compare exactly.
QString u(const char* s) { return QString::fromUtf8(s); }

// A workstation database and a data module connected to it (embedded).
class DataModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The ini path is set and the computer name written before the module is created, so a
        // later GetProgramInfo looks for post-1.
        setProgramIniPath(iniDir_.filePath("Arm.ini"));
        IniFile(iniDir_.filePath("Arm.ini")).writeString("Computer", "Name", "post-1");
        // The user and program records are globals shared by all tests; resetting them keeps one
        // test's operator or workstation out of the next.
        UserInfo = RUserInfo();
        ProgramInfo = RProgramInfo();
        dm_ = std::make_unique<TDM>();
        // Keeps each status text by panel index; the tests read panel 0 for the report start and
        // panel 1 for the logged-in user.
        dm_->SetStatusPanel = [this](int i, const QString& t) { panels_[i] = t; };
        // ASSERT inside SetUp stops the test at once if the connection cannot open, before any
        // query runs.
        ApplyConnectionParams(dm_->QZWDataBase, ConnectionParams{db_.path(), "x"});
        ASSERT_TRUE(dm_->QZWDataBase.open());
    }
    void TearDown() override
    {
        // The module is released explicitly so it is gone before the ini path is cleared.
        dm_.reset();
        setProgramIniPath(QString());
    }

    // Takes the next id from the operator generator and stores the password through
    // EncryptPassword; UserInfo.Password later comes back as plain text. FIO is the login plus a
    // fixed suffix, and WORKSTATUS is a fixed title.
    int addOperator(const QString& login, const QString& password, const QString& grants)
    {
        const int id = db_.scalar("SELECT GEN_ID(GEN_OPERATOR_ID, 1) FROM RDB$DATABASE").toInt();
        db_.exec("INSERT INTO OPERATOR (ID, LOGIN, \"PASSWORD\", FIO, WORKSTATUS, GRANTS) VALUES (?, ?, ?, ?, ?, ?)",
                 {id, login, EncryptPassword(password), login + u(" Ф.И.О."), u("Весовщик"), grants});
        return id;
    }
    // op defaults to a null QVariant, which leaves OPERATOR_ID null so no operator is bound.
    // DESCRIPTION is a fixed prefix plus the name, and it comes back as ProgramInfo.Discription.
    int addProgram(int type, const QString& name, const QString& config, QVariant op = {})
    {
        const int id = db_.scalar("SELECT GEN_ID(GEN_PROGRAM_ID, 1) FROM RDB$DATABASE").toInt();
        db_.exec("INSERT INTO PROGRAM (ID, OPERATOR_ID, PROGRAM_TYPE, COMPUTER_NAME, DESCRIPTION, CONFIG) "
                 "VALUES (?, ?, ?, ?, ?, ?)",
                 {id, op, type, name, u("Весовая ") + name, config});
        return id;
    }

    // Holds Arm.ini for the lifetime of the test.
    QTemporaryDir iniDir_;
    TempDatabase db_;
    std::unique_ptr<TDM> dm_;
    // Three slots, indexed by the panel number passed to SetStatusPanel.
    QString panels_[3];
};

} // namespace

TEST_F(DataModuleTest, ProgramInfoFindsThisComputersWorkstation)
{
    addProgram(1, "POST-1", "USE_CAMERA=1"); // a report generator of the same name is not this program
    // With only a type 1 row carrying the name, GetProgramInfo returns false and ProgramInfo.ID
    // stays 0.
    EXPECT_FALSE(dm_->GetProgramInfo());
    EXPECT_EQ(ProgramInfo.ID, 0);

    // Config lines are KEY=VALUE separated by CRLF. Keys match regardless of case, as use_camera
    // shows, and MIN_WEIGHT=300 arrives in BlockControl as 0.3.
    const int id = addProgram(0, "POST-1",
                              "MIN_WEIGHT=300\r\nCOUNT_WEIGHT=3\r\nuse_camera=1\r\nIN_OUT=1\r\nSAVE_PRINT=yes\r\n"
                              "MIN_PASS_BACK=15\r\nDISCRETE=2");
    ASSERT_TRUE(dm_->GetProgramInfo());
    EXPECT_EQ(ProgramInfo.ID, id);
    EXPECT_EQ(ProgramInfo.Discription, u("Весовая POST-1"));
    EXPECT_TRUE(ProgramInfo.UseCamera);
    EXPECT_TRUE(ProgramInfo.WeighTwice);
    EXPECT_FALSE(ProgramInfo.DisableSavePrint); // only exactly "1"
    EXPECT_FALSE(ProgramInfo.UseDirVLC);
    EXPECT_EQ(ProgramInfo.MinPassBack, 15);
    EXPECT_DOUBLE_EQ(BlockControl.MinWeight.load(), 0.3);
    EXPECT_EQ(BlockControl.CountWeight.load(), 3);
    EXPECT_EQ(UserInfo.ID, 0); // nobody bound: the login dialog follows
    // With DISCRETE=2 the mass gets three decimals, so 12.3456 rounds to 12.346.
    EXPECT_EQ(dm_->MassaToStr(12.3456), "12.346");
}

TEST_F(DataModuleTest, SettingsWithoutNumbersTakeDefaults)
{
    // Traced cases: a fractional or non-numeric value falls back to MinWeight 0 and CountWeight 1,
    // as an empty config does. Lines split by a bare LF still parse, so 1200 becomes 1.2 and 2 is
    // kept as is.
    struct Case {
        const char* config;
        double minWeight;
        int countWeight;
    } cases[] = {{"MIN_WEIGHT=300.5", 0, 1}, {"MIN_WEIGHT=abc\r\nCOUNT_WEIGHT=x", 0, 1}, {"", 0, 1},
                 {"MIN_WEIGHT=1200\nCOUNT_WEIGHT=2", 1.2, 2}};
    const int id = addProgram(0, "POST-1", "");
    for (const auto& c : cases) {
        // Every case rewrites the same row and reloads it, so each result depends only on that
        // case's config.
        db_.exec("UPDATE PROGRAM SET CONFIG = ? WHERE ID = ?", {QString(c.config), id});
        ASSERT_TRUE(dm_->GetProgramInfo());
        EXPECT_DOUBLE_EQ(BlockControl.MinWeight.load(), c.minWeight) << c.config;
        EXPECT_EQ(BlockControl.CountWeight.load(), c.countWeight) << c.config;
    }
}

TEST_F(DataModuleTest, BoundOperatorIsTakenWithoutCheck)
{
    // The bound operator has ARM=NO, yet GetProgramInfo loads them without the access check that a
    // login makes.
    const int op = addOperator("SMENA", u("пароль"), "ARM=NO\r\nTTN=YES");
    addProgram(0, "POST-1", "", op);
    ASSERT_TRUE(dm_->GetProgramInfo());
    EXPECT_EQ(UserInfo.ID, op);
    EXPECT_EQ(UserInfo.Login, "SMENA");
    EXPECT_EQ(UserInfo.Password, u("пароль"));
    // A bound operator's WorkStatus stays empty even though the row holds a title.
    EXPECT_TRUE(UserInfo.WorkStatus.isEmpty());
    EXPECT_TRUE(dm_->CheckAccess("TTN"));
    EXPECT_TRUE(UserInfo.DT.isValid());

    // an operator who goes leaves the workstation unbound
    db_.exec("DELETE FROM OPERATOR WHERE ID = ?", {op});
    // UserInfo is cleared by hand, so an ID of 0 afterwards shows that GetProgramInfo found no
    // operator; it cannot be left over from the first load.
    UserInfo = RUserInfo();
    ASSERT_TRUE(dm_->GetProgramInfo());
    EXPECT_EQ(UserInfo.ID, 0);
}

TEST_F(DataModuleTest, LoginCheckRefusesInOrderAndKeepsThePreviousOperator)
{
    // IVANOV has ADM but ARM=NO, PETROV has the ARM key in lowercase, and SIDOROV has the value in
    // lowercase.
    addOperator("IVANOV", "Secret", "ADM=YES\r\nARM=NO");
    addOperator("PETROV", "pw", "arm=YES\r\nZERO_NETTO=YES");
    addOperator("SIDOROV", "pw", "ARM=yes");
    // Every refusal must leave this prior operator in place.
    UserInfo.ID = 77;
    UserInfo.Login = "BEFORE";

    struct Case {
        const char* login;
        const char* password;
        TErrorLogin expected;
    } refusals[] = {
        {"NOBODY", "pw", elUnknownUser},
        {"IVANOV", "secret", elInvalidPassword}, // letter case counts
        {"IVANOV", "Secret", elNoAccess},
        {"SIDOROV", "pw", elNoAccess}, // the value's case counts
    };
    // Refusals come in order: unknown login first, then a wrong password compared with case, then
    // an ARM grant whose value is not YES.
    for (const auto& c : refusals) {
        EXPECT_EQ(dm_->GetUserInfo(c.login, c.password), c.expected) << c.login;
        EXPECT_EQ(UserInfo.ID, 77);
        EXPECT_EQ(UserInfo.Login, "BEFORE");
    }
    // No refusal writes the user panel.
    EXPECT_TRUE(panels_[1].isEmpty());

    ASSERT_EQ(dm_->GetUserInfo("PETROV", "pw"), elNoError); // the key's case does not
    EXPECT_EQ(UserInfo.Login, "PETROV");
    EXPECT_EQ(UserInfo.Password, "pw");
    EXPECT_EQ(UserInfo.FIO, u("PETROV Ф.И.О."));
    EXPECT_EQ(UserInfo.WorkStatus, u("Весовщик"));
    EXPECT_TRUE(dm_->CheckAccess("ZERO_NETTO"));
    // CheckAccess matches the whole key, so a longer name built on ZERO_NETTO is refused.
    EXPECT_FALSE(dm_->CheckAccess("zero_netto_x"));
    EXPECT_EQ(panels_[1], u("Пользователь: PETROV"));
}

TEST_F(DataModuleTest, MassaToStrFollowsTheDisplayStep)
{
    // Traced cases: DISCRETE 0, 1 and 2 give one, two and three decimals, and no key gives two.
    // Halves round away from zero: 12.345 gives 12.35, 0.05 gives 0.1 and -0.0005 gives -0.001. A
    // space after the equals sign yields two decimals, as with no key.
    struct Case {
        const char* discrete;
        double massa;
        const char* text;
    } cases[] = {
        {"DISCRETE=0", 12.3456, "12.3"}, {"DISCRETE=2", 12.3456, "12.346"}, {"DISCRETE=1", 12.3456, "12.35"},
        {"", 12.3456, "12.35"},          {"DISCRETE=2", -0.0005, "-0.001"}, {"DISCRETE=1", 12.345, "12.35"},
        {"DISCRETE=0", 0.05, "0.1"},     {"DISCRETE= 2", 1, "1.00"},
    };
    for (const auto& c : cases) {
        // Setting ProgramInfo.Config directly skips the database, because MassaToStr reads the
        // step from the config held in memory.
        ProgramInfo.Config = QStringList{QString(c.discrete)};
        EXPECT_EQ(dm_->MassaToStr(c.massa), QString(c.text)) << c.discrete << " " << c.massa;
    }
}

namespace {
// Weighings inserted as they stand in the tables, with chosen times.
struct Weighings {
    TempDatabase& db;
    // TRANSPORT_ID used for every row these helpers insert.
    int vehicle;
    // Takes an id from the tara generator and stores the given time unchanged; COUNT_WEIGHT is
    // always 1.
    int tara(int prog, int op, double t, const QDateTime& at)
    {
        const int id = db.scalar("SELECT GEN_ID(GEN_EVENT_TARA_ID, 1) FROM RDB$DATABASE").toInt();
        db.exec("INSERT INTO EVENT_TARA (ID, PROGRAM_ID, OPERATOR_ID, TRANSPORT_ID, TARA, DT_EVENT, COUNT_WEIGHT) "
                "VALUES (?, ?, ?, ?, ?, ?, 1)",
                {id, prog, op, vehicle, t, at});
        return id;
    }
    // Cargo price 100, loss 2 and volume 3.5 are fixed so the grid tests can check their
    // formatting. The 0 and -1 reference ids are stored as given.
    int brutto(int prog, int op, double b, const QDateTime& at, int direction)
    {
        const int id = db.scalar("SELECT GEN_ID(GEN_EVENT_BRUTTO_ID, 1) FROM RDB$DATABASE").toInt();
        db.exec("INSERT INTO EVENT_BRUTTO (ID, PROGRAM_ID, OPERATOR_ID, TRANSPORT_ID, CARGO_ID, BRUTTO, DIRECTION, "
                "DT_EVENT, COUNT_WEIGHT, CARGO_PRICE_TONNA, CARGO_LOSS, CARGO_VALUME, CARGO_DANGER_ID, TRAILER_ID, "
                "ORGANIZATION_POLUCHATEL_ID, ORGANIZATION_OTPRAVITEL_ID, ORGANIZATION_PLATELSHIK_ID, "
                "ORGANIZATION_TRANSPORT_ID, DRIVER_ID, PAYMENT_ID) "
                "VALUES (?, ?, ?, ?, 0, ?, ?, ?, 1, 100, 2, 3.5, 0, -1, -1, -1, -1, -1, -1, 0)",
                {id, prog, op, vehicle, b, direction, at});
        return id;
    }
    // NETTO and REAL_NETTO both take n, and PRICE is n times 100, so 18.55 becomes 1855.
    int netto(int prog, int op, int t, int b, double n, const QDateTime& at)
    {
        const int id = db.scalar("SELECT GEN_ID(GEN_EVENT_NETTO_ID, 1) FROM RDB$DATABASE").toInt();
        db.exec("INSERT INTO EVENT_NETTO (ID, DT_EVENT, REAL_NETTO, NETTO, PRICE, OPERATOR_ID, EVENT_TARA_ID, "
                "EVENT_BRUTTO_ID, PROGRAM_ID, PASS_BACK) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
                {id, at, n, n, n * 100, op, t, b, prog});
        return id;
    }
};
} // namespace

TEST_F(DataModuleTest, GridsShowThisWorkstationAndOperatorSinceTheLogin)
{
    const int op = addOperator("PETROV", "pw", "ARM=YES");
    const int other = addOperator("OTHER", "pw", "ARM=YES");
    const int prog = addProgram(0, "POST-1", "DISCRETE=0");
    const int prog2 = addProgram(0, "POST-2", "");
    db_.exec("INSERT INTO TRANSPORT (ID, ORGANIZATION_ID, DRIVER_ID, MAIN_NUMBER, MARKA_ID, TRAILER_ID) VALUES (1, -1, -1, ?, -1, -1)",
             {u("А001АА69")});
    ASSERT_TRUE(dm_->GetProgramInfo());
    ASSERT_EQ(dm_->GetUserInfo("PETROV", "pw"), elNoError);
    // The login time is overwritten with a fixed moment so the weighing times can be placed around
    // it.
    const QDateTime since = QDateTime(QDate(2026, 3, 1), QTime(8, 0));
    UserInfo.DT = since;

    Weighings w{db_, 1};
    const QDateTime in = since.addSecs(3600);
    w.tara(prog, op, 10.5, since.addSecs(-1));  // before the period
    w.tara(prog2, op, 10.6, in);                // another workstation
    w.tara(prog, other, 10.7, in);              // another operator
    const int t1 = w.tara(prog, op, 11.04, since); // the period's first moment counts
    const int t2 = w.tara(prog, op, 12.0, in);
    const int b1 = w.brutto(prog, op, 30.55, in, 1);
    const int n1 = w.netto(prog, op, t1, b1, 19.51, in);
    const int n2 = w.netto(prog, op, t2, b1, 18.55, in.addSecs(60));

    // OpenReport keeps only rows of this workstation and this operator dated at or after
    // UserInfo.DT, as the three excluded taras and the included t1 show.
    dm_->OpenReport();
    EXPECT_EQ(dm_->qTara->recordCount(), 2);
    EXPECT_EQ(dm_->qTara->currentRow(), 1); // the newest
    EXPECT_EQ(dm_->qTara->fieldValue("ID").toInt(), t2);
    // DISCRETE=0 gives one decimal here. NETTO below shows three decimals and REAL_NETTO one, so
    // not every column follows the step.
    EXPECT_EQ(dm_->qTara->fieldText("TARA"), u("12.0 т"));
    EXPECT_EQ(dm_->qTara->fieldText("MAIN_NUMBER"), u("А001АА69"));
    EXPECT_EQ(dm_->qTara->fieldText("DT_EVENT"), "01.03.2026 09:00");
    EXPECT_EQ(dm_->qBrutto->recordCount(), 1);
    EXPECT_EQ(dm_->qBrutto->fieldText("DIRECTION"), u("Вывоз"));
    EXPECT_EQ(dm_->qBrutto->fieldText("CARGO_PRICE_TONNA"), u("100.00 руб."));
    EXPECT_EQ(dm_->qBrutto->fieldText("CARGO_LOSS"), u("2.00 %"));
    EXPECT_EQ(dm_->qBrutto->fieldText("CARGO_VALUME"), u("3.50 м3"));
    ASSERT_EQ(dm_->qNetto->recordCount(), 2);
    // n2 is current because it is the newest, a minute after n1.
    EXPECT_EQ(dm_->qNetto->fieldValue("ID").toInt(), n2);
    EXPECT_EQ(dm_->qNetto->fieldText("NETTO"), u("18.550 т"));
    EXPECT_EQ(dm_->qNetto->fieldText("REAL_NETTO"), u("18.6 т"));
    EXPECT_EQ(dm_->qNetto->fieldText("PRICE"), u("1855.00 р"));
    EXPECT_EQ(dm_->qNetto->fieldText("OPERATOR_FIO"), u("PETROV Ф.И.О."));
    EXPECT_EQ(panels_[0], u("Начало отчета :   ") + DateTimeToStr(since));

    // the columns the templates name, in their order
    const QStringList& f = dm_->qNetto->fieldNames();
    EXPECT_EQ(f.size(), 101);
    EXPECT_EQ(f.mid(0, 12), QStringList({"ID", "DT_EVENT", "REAL_NETTO", "NETTO", "PRICE", "PASS_BACK", "DT_BRUTTO",
                                         "BRUTTO_COUNT", "CARGO_VALUME", "CARGO_LOSS", "CARGO_PRICE_TONNA",
                                         "ORGANIZATION_POLUCHATEL_ID"}));
    // Each LICO block sits right after its organization's BANK column, and the next organization
    // follows the LICO WORKSTATUS.
    EXPECT_EQ(f.indexOf("LICO_POLUCHATEL_ID"), f.indexOf("ORGANIZATION_POLUCHATEL_BANK") + 1);
    EXPECT_EQ(f.indexOf("ORGANIZATION_PLATELSHIK_ID"), f.indexOf("LICO_POLUCHATEL_WORKSTATUS") + 1);
    EXPECT_EQ(f.indexOf("LICO_OTPRAVITEL_ID"), f.indexOf("ORGANIZATION_OTPRAVITEL_BANK") + 1);
    EXPECT_EQ(f.indexOf("ORGANIZATION_TRANSPORT_ID"), f.indexOf("LICO_OTPRAVITEL_WORKSTATUS") + 1);
    EXPECT_EQ(f.mid(f.size() - 4), QStringList({"TTN_ID", "DT_TTN", "TTN_NUMBER", "TTN_FORMAT"}));
    for (const char* name : {"DRIVER_DOCUMENT_DATE", "PAYMENT_NAME", "OPERATOR_WORKSTATUS", "DT_TARA", "TARA_COUNT",
                             "EVENT_BRUTTO_ID", "TRAILER_MARKA", "CARGO_PACKING", "CARGO_DANGER_NAME"})
        EXPECT_GE(f.indexOf(name), 0) << name;

    // a weighing with nothing since the login: empty grids
    UserInfo.DT = in.addDays(1);
    dm_->OpenReport();
    EXPECT_TRUE(dm_->qTara->isEmpty());
    // With no rows, the current row is -1 rather than 0.
    EXPECT_EQ(dm_->qNetto->currentRow(), -1);
    (void)n1;
}

TEST_F(DataModuleTest, WaybillFollowsTheNetRowAndCorrectionsCommit)
{
    const int op = addOperator("PETROV", "pw", "ARM=YES");
    const int prog = addProgram(0, "POST-1", "");
    db_.exec("INSERT INTO TRANSPORT (ID, ORGANIZATION_ID, DRIVER_ID, MAIN_NUMBER, MARKA_ID, TRAILER_ID) VALUES (1, -1, -1, 'X1', -1, -1)");
    ASSERT_TRUE(dm_->GetProgramInfo());
    ASSERT_EQ(dm_->GetUserInfo("PETROV", "pw"), elNoError);
    // Rows are dated ten seconds after the login time set by GetUserInfo, so they fall inside the
    // period.
    const QDateTime at = UserInfo.DT.addSecs(10);
    Weighings w{db_, 1};
    const int t = w.tara(prog, op, 10, at);
    const int b = w.brutto(prog, op, 30, at, 0);
    const int n1 = w.netto(prog, op, t, b, 19.6, at);
    const int n2 = w.netto(prog, op, t, b, 5, at);
    // Only n1 has a waybill, with id 5.
    db_.exec("INSERT INTO TTN (ID, EVENT_NETTO_ID, NUMBER, PUNKT_POGRUZKI_ID, PUNKT_RASGRUSKI_ID, PEREADRESOVKA_ID, "
             "DOVER_ORGANIZATION_ID, GRUZ_POLUCHIL_ID, GRUZ_OTPUSTIL_ID, BUXGALTER_ID, GRUZ_PROIZVEL_ID, PRICE_TRANS_TONNA) "
             "VALUES (5, ?, 'T-5', -1, -1, -1, -1, -1, -1, -1, -1, 12.5)",
             {n1});

    // TTNFollowDelayMs is static and shared, so it is shortened here and set to 50 again at the
    // end.
    TDM::TTNFollowDelayMs = 5;
    dm_->OpenReport();
    EXPECT_EQ(dm_->qNetto->fieldValue("ID").toInt(), n2);
    EXPECT_TRUE(dm_->qTTN->isEmpty()); // the newest result has no waybill
    // The TTN_ID column of qNetto pads the id to six digits, while qTTN's own ID below shows
    // seven.
    EXPECT_EQ(dm_->qNetto->displayText(0, "TTN_ID"), "000005");

    dm_->qNetto->locate("ID", n1);
    // qTTN reloads only after the delay, so the test polls for up to five seconds instead of
    // checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dm_->qTTN->recordCount() == 1; }, 5000));
    EXPECT_EQ(dm_->qTTN->fieldText("ID"), "0000005");
    EXPECT_EQ(dm_->qTTN->fieldText("PRICE_TRANS_TONNA"), u("12.50 руб"));
    EXPECT_GE(dm_->qTTN->fieldIndex("GRUZ_PROIZVEL_DOCUMENT_NUM"), 0);
    EXPECT_GE(dm_->qTTN->fieldIndex("PUNKT_POGRUZKI_COMMENTS"), 0);
    EXPECT_GE(dm_->qTTN->fieldIndex("DOVER_ORGANIZATION_ADR"), 0);

    dm_->InsertTaraFoto(t, at, "260301120000123", 10.0);
    dm_->InsertBruttoFoto(b, at, "260301120500456", 30.0);
    EXPECT_EQ(db_.count("TARA_FOTO", QString("EVENT_TARA_ID = %1").arg(t)), 1);
    EXPECT_EQ(db_.count("BRUTTO_FOTO", QString("EVENT_BRUTTO_ID = %1").arg(b)), 1);

    // The correction writes NETTO as 0 in the table itself.
    dm_->pChangeNettoValue(n1);
    EXPECT_DOUBLE_EQ(db_.scalar("SELECT NETTO FROM EVENT_NETTO WHERE ID = ?", {n1}).toDouble(), 0.0);
    dm_->qNetto->locate("ID", n1);
    dm_->qNetto->refresh(); // stays on the same result
    EXPECT_EQ(dm_->qNetto->fieldValue("ID").toInt(), n1);
    EXPECT_EQ(dm_->qNetto->fieldText("NETTO"), u("0.000 т"));

    // An unknown tara id makes the insert fail. The failure surfaces as EDatabaseError, and its
    // text is kept in LastDBError.
    EXPECT_THROW(dm_->InsertTaraFoto(999999, at, "x", 1), EDatabaseError);
    EXPECT_FALSE(LastDBError.isEmpty());
    TDM::TTNFollowDelayMs = 50;
}

TEST_F(DataModuleTest, ServiceLoginWeighsWithoutAnOperator)
{
    const int op = addOperator("PETROV", "pw", "ARM=YES");
    const int prog = addProgram(0, "POST-1", "");
    db_.exec("INSERT INTO TRANSPORT (ID, ORGANIZATION_ID, DRIVER_ID, MAIN_NUMBER, MARKA_ID, TRAILER_ID) VALUES (1, -1, -1, 'X1', -1, -1)");
    ASSERT_TRUE(dm_->GetProgramInfo());
    // The period starts five seconds back so both procedure calls fall inside it.
    UserInfo.DT = QDateTime::currentDateTime().addSecs(-5);
    // Operator 0 is stored as a null OPERATOR_ID, which the next line checks.
    const int withoutOperator =
        db_.scalar("EXECUTE PROCEDURE SAVE_TARA(?, ?, ?, ?, ?)", {prog, 0, 1, 10.25, 1}).toInt();
    db_.scalar("EXECUTE PROCEDURE SAVE_TARA(?, ?, ?, ?, ?)", {prog, op, 1, 11.0, 1});
    EXPECT_TRUE(db_.scalar("SELECT OPERATOR_ID FROM EVENT_TARA WHERE ID = ?", {withoutOperator}).isNull());

    dm_->OpenReport(); // nobody logged in: only what was weighed without an operator
    ASSERT_EQ(dm_->qTara->recordCount(), 1);
    EXPECT_EQ(dm_->qTara->fieldValue("ID").toInt(), withoutOperator);
}
