// The creation script on its own: the tables with their columns in order and
// their types, the generators, the procedures' parameters, the default rows,
// keys for rows inserted without one, and text through the UTF8 connection.
#include "DbFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>

#include <map>

using namespace dbtest;

namespace {

// Column lists as the programs write them: NAME:TYPE with I integer,
// F double, T timestamp, D date, B text blob, Vn text of n characters.
const std::map<QString, QString> expectedTables = {
    {"PROGRAM", "ID:I OPERATOR_ID:I PROGRAM_TYPE:I COMPUTER_NAME:V16 DESCRIPTION:V64 CONFIG:B TTN_FORMAT:V32"},
    {"OPERATOR",
     "ID:I LOGIN:V16 PASSWORD:V40 FIO:V96 WORKSTATUS:V64 GRANTS:B TAB_NUM:V16 ADDRESS:V128 DOCUMENT:V32 "
     "DOCUMENT_SERIAL:V32 DOCUMENT_NUM:V32 DOCUMENT_VYDAN:V128 DOCUMENT_DATE:D"},
    {"COMM", "PROGRAM_ID:I HARDWARE_TYPE:I COMM:I CONFIG:B"},
    {"EVENT_TARA", "ID:I PROGRAM_ID:I OPERATOR_ID:I TRANSPORT_ID:I TARA:F DT_EVENT:T COUNT_WEIGHT:I"},
    {"EVENT_BRUTTO",
     "ID:I PROGRAM_ID:I OPERATOR_ID:I TRANSPORT_ID:I CARGO_ID:I BRUTTO:F DIRECTION:I DT_EVENT:T COUNT_WEIGHT:I "
     "ORGANIZATION_POLUCHATEL_ID:I ORGANIZATION_OTPRAVITEL_ID:I ORGANIZATION_PLATELSHIK_ID:I "
     "ORGANIZATION_TRANSPORT_ID:I DRIVER_ID:I PAYMENT_ID:I CARGO_PRICE_TONNA:F CARGO_VALUME:F CARGO_DANGER_ID:I "
     "CARGO_LOSS:F TRAILER_ID:I"},
    {"EVENT_NETTO",
     "ID:I DT_EVENT:T REAL_NETTO:F NETTO:F PRICE:F OPERATOR_ID:I EVENT_TARA_ID:I EVENT_BRUTTO_ID:I PROGRAM_ID:I "
     "PASS_BACK:I"},
    {"TTN",
     "ID:I EVENT_NETTO_ID:I DT_TTN:T PUNKT_POGRUZKI_ID:I DT_DOSTAVKI:T PRICE_TRANS_TONNA:F PUNKT_RASGRUSKI_ID:I "
     "PEREADRESOVKA_ID:I VID_PEREVOZKI:V64 DOVER_NUM:V16 DOVER_DATE:D DOVER_ORGANIZATION_ID:I GRUZ_POLUCHIL_ID:I "
     "GRUZ_OTPUSTIL_ID:I BUXGALTER_ID:I GRUZ_PROIZVEL_ID:I NUMBER:V16"},
    {"TARA_FOTO", "EVENT_TARA_ID:I DT_FOTO:T AUTO_NUMBER:V16 MASSA:F"},
    {"BRUTTO_FOTO", "EVENT_BRUTTO_ID:I DT_FOTO:T AUTO_NUMBER:V16 MASSA:F"},
    {"TRANSPORT",
     "ID:I ORGANIZATION_ID:I EVENT_TARA_ID:I EVENT_BRUTTO_ID:I DRIVER_ID:I MAIN_NUMBER:V32 MARKA_ID:I COMMENTS:B "
     "TRAILER_ID:I ORGANIZATION_POLUCHATEL_ID:I ORGANIZATION_OTPRAVITEL_ID:I ORGANIZATION_PLATELSHIK_ID:I"},
    {"ORGANIZATION",
     "ID:I NAME:V128 NAME_DOC:V128 ADDRESS:V256 INN:V16 KPP:V16 RCHET:V32 KCHET:V32 OKPO:V16 BIK:V16 BANK:V128 "
     "COMMENTS:B DRIVER_ID:I DEFAULT_TYPE:I"},
    {"DRIVER",
     "ID:I FIO:V64 WORKSTATUS:V64 TAB_NUM:V32 ADDRESS:V128 DOCUMENT:V32 DOCUMENT_SERIAL:V32 DOCUMENT_NUM:V32 "
     "DOCUMENT_VYDAN:V128 DOCUMENT_DATE:V10 ORGANIZATION_ID:I"},
    {"CARGO", "ID:I NAME:V32 PRICE:F LOSS:F CODE:V32 ARTIKUL:V32 ED:V32 PACKING:V32"},
    {"CARGO_DANGER", "ID:I NAME:V64"},
    {"PAYMENT", "ID:I NAME:V64"},
    {"MARKA", "ID:I NAME:V64"},
    {"TRAILER", "ID:I MARKA_ID:I NUMBER:V32"},
};

// Inputs in call order, then outputs, with the same type letters.
const std::map<QString, std::pair<QString, QString>> expectedProcedures = {
    {"SAVE_TARA", {"PROGRAM_ID:I OPERATOR_ID:I TRANSPORT_ID:I TARA:F COUNT_WEIGHT:I", "EVENT_TARA_ID:I"}},
    {"SAVE_BRUTTO",
     {"PROGRAM_ID:I OPERATOR_ID:I CARGO_ID:I TRANSPORT_ID:I TRAILER_ID:I BRUTTO:F DIRECTION:I COUNT_WEIGHT:I "
      "ORGANIZATION_POLUCHATEL_ID:I ORGANIZATION_OTPRAVITEL_ID:I ORGANIZATION_PLATELSHIK_ID:I "
      "ORGANIZATION_TRANSPORT_ID:I DRIVER_ID:I PAYMENT_ID:I CARGO_PRICE_TONNA:F CARGO_LOSS:F CARGO_VALUME:F "
      "CARGO_DANGER_ID:I",
      "EVENT_BRUTTO_ID:I"}},
    {"SAVE_BRUTTO_NETTO",
     {"PROGRAM_ID:I OPERATOR_ID:I TRANSPORT_ID:I TRAILER_ID:I ORGANIZATION_POLUCHATEL_ID:I "
      "ORGANIZATION_OTPRAVITEL_ID:I ORGANIZATION_PLATELSHIK_ID:I ORGANIZATION_TRANSPORT_ID:I DRIVER_ID:I "
      "EVENT_TARA_ID:I CARGO_ID:I TARA:F BRUTTO:F DIRECTION:I COUNT_WEIGHT:I PAYMENT_ID:I CARGO_PRICE_TONNA:F "
      "CARGO_LOSS:F PASS_BACK:I WEIGH_TWICE:I CARGO_VALUME:F CARGO_DANGER_ID:I",
      "EVENT_NETTO_ID:I EVENT_BRUTTO_ID:I"}},
    {"SAVE_TARA_NETTO",
     {"PROGRAM_ID:I OPERATOR_ID:I TRANSPORT_ID:I TRAILER_ID:I ORGANIZATION_POLUCHATEL_ID:I "
      "ORGANIZATION_OTPRAVITEL_ID:I ORGANIZATION_PLATELSHIK_ID:I ORGANIZATION_TRANSPORT_ID:I DRIVER_ID:I "
      "EVENT_BRUTTO_ID:I CARGO_ID:I TARA:F BRUTTO:F COUNT_WEIGHT:I CARGO_PRICE_TONNA:F CARGO_LOSS:F PASS_BACK:I "
      "WEIGH_TWICE:I CARGO_VALUME:F CARGO_DANGER_ID:I",
      "EVENT_NETTO_ID:I EVENT_TARA_ID:I"}},
    {"CHANGE_NETTO_VALUE", {"EVENT_NETTO_ID:I PROGRAM_ID:I OPERATOR_ID:I", ""}},
    {"CHANGE_EVENT_NETTO",
     {"EVENT_NETTO_ID:I PROGRAM_ID:I OPERATOR_ID:I CARGO_ID:I POLUCHATEL_ID:I PLATELSHIK_ID:I OTPRAVITEL_ID:I "
      "DRIVER_ID:I ORGANIZATION_TRANSPORT_ID:I PAYMENT_ID:I DIRECTION:I PRICE_CARGO:F TRANSPORT_ID:I TRAILER_ID:I "
      "REAL_NETTO:F CARGO_LOSS:F CARGO_VALUME:F CARGO_DANGER_ID:I",
      ""}},
    {"DELETE_OLD", {"DT:T", ""}},
};

// Turns a Firebird RDB$FIELD_TYPE into the letters of the expected lists: 8 integer, 27 double, 35
// timestamp, 12 date, 37 varchar with its character length, and 261 blob. Only blob sub-type 1
// (text) gives "B"; other blobs give "BLOB" and unknown types "?" with the code, so either shows
// up in a failed comparison. A VARCHAR(16) gives "V16".
QString typeLetters(int type, int subType, const QVariant& length)
{
    switch (type) {
    case 8: return "I";
    case 27: return "F";
    case 35: return "T";
    case 12: return "D";
    case 37: return "V" + QString::number(length.toInt());
    case 261: return subType == 1 ? "B" : "BLOB";
    default: return "?" + QString::number(type);
    }
}

// googletest builds a new fixture, and so a new db, for each test.
class SchemaScriptTest : public ::testing::Test {
protected:
    TempDatabase db;

    // Returns the first column of every row, trimmed because Firebird system names come padded
    // with blanks. A failed query records a failure and returns an empty list, so the caller's
    // comparison fails too.
    QStringList column(const QString& sql)
    {
        QStringList out;
        QSqlQuery q(db.db());
        if (!q.exec(sql))
            ADD_FAILURE() << sql.toStdString();
        while (q.next())
            out << q.value(0).toString().trimmed();
        return out;
    }
};

TEST_F(SchemaScriptTest, TablesHaveTheirColumnsInOrderWithTheirTypes)
{
    // User tables only: system flag 0 and no view definition, sorted by name.
    const QStringList tables =
        column("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$SYSTEM_FLAG = 0 AND RDB$VIEW_BLR IS NULL "
               "ORDER BY 1");
    QStringList want;
    for (const auto& [name, columns] : expectedTables)
        want << name;
    // Sorted so the list matches the ORDER BY above, whatever order the map gave.
    want.sort();
    EXPECT_EQ(tables, want);

    for (const auto& [table, columns] : expectedTables) {
        SCOPED_TRACE(table.toStdString());
        QSqlQuery q(db.db());
        // Joins each column to its domain for type, sub-type, character length and character set.
        // Ordering by position makes column order part of the check.
        q.prepare("SELECT RF.RDB$FIELD_NAME, F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, F.RDB$CHARACTER_LENGTH, "
                  "F.RDB$CHARACTER_SET_ID "
                  "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                  "WHERE RF.RDB$RELATION_NAME = ? ORDER BY RF.RDB$FIELD_POSITION");
        q.addBindValue(table);
        ASSERT_TRUE(q.exec());
        QStringList got;
        while (q.next()) {
            const int type = q.value(1).toInt();
            // For example "COMPUTER_NAME:V16".
            got << q.value(0).toString().trimmed() + ":" + typeLetters(type, q.value(2).toInt(), q.value(3));
            // texts are kept in WIN1251 (character set 52)
            if (type == 37 || type == 261) {
                EXPECT_EQ(q.value(4).toInt(), 52) << got.last().toStdString();
            }
        }
        // Compared as one space-separated string, so a column added, dropped, moved or retyped all
        // fail here.
        EXPECT_EQ(got.join(' '), columns);
    }
}

TEST_F(SchemaScriptTest, ThirteenGenerators)
{
    // The exact list of user generators; one added or renamed fails the test.
    EXPECT_EQ(column("SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE RDB$SYSTEM_FLAG = 0 ORDER BY 1"),
              QStringList({"GEN_CARGO_ID", "GEN_DRIVER_ID", "GEN_EVENT_BRUTTO_ID", "GEN_EVENT_NETTO_ID",
                           "GEN_EVENT_TARA_ID", "GEN_MARKA_ID", "GEN_OPERATOR_ID", "GEN_ORGANIZATION_ID",
                           "GEN_PAYMENT_ID", "GEN_PROGRAM_ID", "GEN_TRAILER_ID", "GEN_TRANSPORT_ID",
                           "GEN_TTN_ID"}));
}

TEST_F(SchemaScriptTest, ProceduresTakeTheirParametersInCallOrder)
{
    for (const auto& [procedure, params] : expectedProcedures) {
        SCOPED_TRACE(procedure.toStdString());
        // Indexed by RDB$PARAMETER_TYPE, 0 for inputs and 1 for outputs. The query orders by type
        // and then number, so each side comes out in call order.
        QStringList sides[2];
        QSqlQuery q(db.db());
        q.prepare("SELECT P.RDB$PARAMETER_NAME, P.RDB$PARAMETER_TYPE, F.RDB$FIELD_TYPE, F.RDB$FIELD_SUB_TYPE, "
                  "F.RDB$CHARACTER_LENGTH FROM RDB$PROCEDURE_PARAMETERS P "
                  "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = P.RDB$FIELD_SOURCE "
                  "WHERE P.RDB$PROCEDURE_NAME = ? ORDER BY P.RDB$PARAMETER_TYPE, P.RDB$PARAMETER_NUMBER");
        q.addBindValue(procedure);
        ASSERT_TRUE(q.exec());
        while (q.next())
            sides[q.value(1).toInt()] << q.value(0).toString().trimmed() + ":" +
                                             typeLetters(q.value(2).toInt(), q.value(3).toInt(), q.value(4));
        EXPECT_EQ(sides[0].join(' '), params.first);
        // Procedures with no outputs leave sides[1] empty, which joins to the empty string the map
        // expects.
        EXPECT_EQ(sides[1].join(' '), params.second);
    }
}

TEST_F(SchemaScriptTest, DefaultRowsWithIdZero)
{
    for (const char* table : {"CARGO", "PAYMENT", "CARGO_DANGER"}) {
        SCOPED_TRACE(table);
        // Exactly one row, the default one with ID 0 and a non-empty name.
        EXPECT_EQ(db.count(table), 1);
        EXPECT_FALSE(db.scalar(QString("SELECT NAME FROM %1 WHERE ID = 0").arg(table)).toString().isEmpty());
    }
    // the next key a list fetches is 1
    EXPECT_EQ(db.scalar("SELECT GEN_ID(GEN_CARGO_ID, 1) FROM RDB$DATABASE").toInt(), 1);
}

// The first-run repair inserts its operator without a key.
TEST_F(SchemaScriptTest, OperatorInsertedWithoutIdGetsAFreshKey)
{
    db.exec("INSERT INTO OPERATOR (LOGIN, \"PASSWORD\", FIO, WORKSTATUS, GRANTS) "
            "VALUES ('ADM', '0123ABCD', 'Администратор', 'Администратор', 'ADM=YES')");
    // a key fetched by Admin before its own insert
    const int fetched = db.scalar("SELECT GEN_ID(GEN_OPERATOR_ID, 1) FROM RDB$DATABASE").toInt();
    db.exec("INSERT INTO OPERATOR (ID, LOGIN) VALUES (?, 'OP2')", {fetched});
    // Without an ID, this row must get a key that neither of the two above holds.
    db.exec("INSERT INTO OPERATOR (LOGIN) VALUES ('OP3')");

    const QStringList ids = column("SELECT ID FROM OPERATOR ORDER BY ID");
    ASSERT_EQ(ids.size(), 3);
    // The smallest key, which must be positive and must belong to ADM, the first row inserted.
    EXPECT_GT(ids[0].toInt(), 0);
    // removeDuplicates works on a copy and returns how many it removed; 0 means all three keys
    // differ.
    EXPECT_EQ(QStringList(ids).removeDuplicates(), 0);
    EXPECT_EQ(db.scalar("SELECT LOGIN FROM OPERATOR WHERE ID = ?", {ids[0].toInt()}).toString(), "ADM");
}

// Cyrillic, as the forms and the settings texts hold it, comes back as it was
// written; the texts are full-length Cyrillic where the width matters.
TEST_F(SchemaScriptTest, CyrillicTextRoundTripsThroughUtf8Connection)
{
    const QString grants = "ARM=YES\r\nADM=NO\r\nКОММЕНТАРИЙ=Проверка «ёЁ» №5 — тест\r\n";
    const QString config = QString("TITLE=Весовая №1\r\n") + QString("Ж").repeated(5000);
    // 96 characters fill OPERATOR.FIO (V96). Likewise, the computer name below is 16 characters
    // for COMPUTER_NAME (V16), and orgName is 128 characters for NAME (V128).
    const QString fio = QString("Щ").repeated(96);
    db.exec("INSERT INTO OPERATOR (ID, LOGIN, FIO, GRANTS) VALUES (1, 'ЙЦУКЕН', ?, ?)", {fio, grants});
    db.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME, DESCRIPTION, CONFIG) VALUES (1, 0, ?, ?, ?)",
            {QString("ЭВМ-Ъ").repeated(3) + "Ы", "Весовая — въезд", config});
    const QString orgName = QString("Я").repeated(128);
    db.exec("INSERT INTO ORGANIZATION (ID, NAME) VALUES (1, ?)", {orgName});

    // The \r\n line ends and the symbols in GRANTS must come back unchanged.
    EXPECT_EQ(db.scalar("SELECT GRANTS FROM OPERATOR WHERE LOGIN = 'ЙЦУКЕН'").toString(), grants);
    EXPECT_EQ(db.scalar("SELECT FIO FROM OPERATOR WHERE ID = 1").toString(), fio);
    // More than 5000 characters go through the CONFIG blob.
    EXPECT_EQ(db.scalar("SELECT CONFIG FROM PROGRAM WHERE ID = 1").toString(), config);
    EXPECT_EQ(db.scalar("SELECT COMPUTER_NAME FROM PROGRAM WHERE ID = 1").toString(),
              QString("ЭВМ-Ъ").repeated(3) + "Ы");
    EXPECT_EQ(db.scalar("SELECT DESCRIPTION FROM PROGRAM WHERE ID = 1").toString(), "Весовая — въезд");
    EXPECT_EQ(db.scalar("SELECT NAME FROM ORGANIZATION WHERE ID = 1").toString(), orgName);
    // one character past the width is refused, not cut
    EXPECT_NE(db.tryExec("INSERT INTO ORGANIZATION (ID, NAME) VALUES (2, ?)", {orgName + "Я"}), QString());
}

// tools/create-db runs the script by itself; isql can then query the file.
TEST(SchemaScript, CreateDbMakesADatabaseThatIsqlCanQuery)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("fresh.fdb");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the Firebird lock files into the temporary directory, which is why "lock" is the one
    // other entry expected below.
    env.insert("FIREBIRD_LOCK", dir.filePath("lock"));
    QDir().mkpath(dir.filePath("lock"));

    QProcess create;
    create.setProcessEnvironment(env);
    create.start(WB_SOURCE_DIR "/tools/create-db", {target, WB_SCHEMA_SQL});
    // Waits up to two minutes for the tool.
    ASSERT_TRUE(create.waitForFinished(120000));
    ASSERT_EQ(create.exitCode(), 0) << create.readAllStandardError().toStdString();
    ASSERT_TRUE(QFile::exists(target));
    // nothing is left behind in the folder but the database and the lock folder
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList({"fresh.fdb", "lock"}));

    QProcess isql;
    isql.setProcessEnvironment(env);
    // Quiet isql on a UTF8 connection as SYSDBA, with the statements fed on standard input.
    isql.start("isql-fb", {"-q", "-ch", "UTF8", "-user", "SYSDBA", target});
    ASSERT_TRUE(isql.waitForStarted());
    isql.write("SET LIST ON;\n"
               "SELECT MON$SQL_DIALECT AS DIALECT, MON$PAGE_SIZE AS PAGE_SIZE FROM MON$DATABASE;\n"
               "SELECT RDB$CHARACTER_SET_NAME AS CHARSET FROM RDB$DATABASE;\n"
               "SELECT NAME AS PAYMENT_NAME FROM PAYMENT WHERE ID = 0;\n"
               "EXECUTE PROCEDURE DELETE_OLD(CURRENT_TIMESTAMP);\n");
    // Closing the input lets isql reach end of input and exit.
    isql.closeWriteChannel();
    ASSERT_TRUE(isql.waitForFinished(60000));
    const QString out = QString::fromUtf8(isql.readAllStandardOutput());
    const QString err = QString::fromUtf8(isql.readAllStandardError());
    EXPECT_TRUE(err.trimmed().isEmpty()) << err.toStdString();
    // With SET LIST ON, isql prints each value after its column name, hence a name, white space
    // and the value.
    EXPECT_TRUE(out.contains(QRegularExpression("DIALECT\\s+3"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression("PAGE_SIZE\\s+8192"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression("CHARSET\\s+WIN1251"))) << out.toStdString();
    // read back in UTF-8 through the converting server
    TempDatabase ref;
    const QString name = ref.scalar("SELECT NAME FROM PAYMENT WHERE ID = 0").toString();
    EXPECT_TRUE(out.contains(name)) << out.toStdString();
}

// tools/create-db --server has a running server create the file, so that
// it belongs to the server's user; it never replaces a file and drops a
// database whose script failed.
TEST(SchemaScript, CreateDbThroughAServer)
{
    // Without a local server the test is skipped, not failed.
    if (!LocalServer::available())
        GTEST_SKIP() << "no local Firebird server (FB_SERVER_PASSWORD)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString server = QString("localhost/%1").arg(LocalServer::port());
    // Removes ISC_USER and ISC_PASSWORD from the inherited environment, so the only password the
    // tool can see is the one passed here; with password false it has none. Returns the exit code
    // and the error output.
    auto createDb = [&](const QString& path, const QString& schema, bool password = true) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("ISC_USER");
        env.remove("ISC_PASSWORD");
        if (password)
            env.insert("ISC_PASSWORD", LocalServer::password());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(WB_SOURCE_DIR "/tools/create-db", {"--server", server, path, schema});
        EXPECT_TRUE(p.waitForFinished(120000));
        return std::make_pair(p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError()));
    };

    // a quote in the path goes through the script's literal
    const QString made = dir.filePath("site's.fdb");
    // The quote in "site's.fdb" must survive the tool's quoting.
    const auto [code, err] = createDb(made, WB_SCHEMA_SQL);
    ASSERT_EQ(code, 0) << err.toStdString();
    // through the server: its character set, its rows; "marker" shows later
    // that the file was not made anew
    auto onServer = [&](const QString& sql) {
        // Each call opens its own connection and commits, so the marker insert persists.
        QSqlDatabase c = TempDatabase::openConnection(LocalServer::connectionString(made), LocalServer::password());
        QStringList values;
        {
            QSqlQuery q(c);
            EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
            while (q.next())
                for (int i = 0; i < q.record().count(); ++i)
                    values << q.value(i).toString().trimmed();
        }
        c.commit();
        const QString name = c.connectionName();
        c.close();
        // The handle is dropped before removeDatabase, since Qt keeps a connection in use while
        // any QSqlDatabase copy of it is alive.
        c = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return values;
    };
    EXPECT_EQ(onServer("SELECT RDB$CHARACTER_SET_NAME, (SELECT COUNT(*) FROM PAYMENT WHERE ID = 0) FROM RDB$DATABASE"),
              QStringList({"WIN1251", "1"}));
    // The marker row shows later that the existing database was not made anew.
    onServer("INSERT INTO MARKA (ID, NAME) VALUES (GEN_ID(GEN_MARKA_ID, 1), 'marker')");

    QFile schema(WB_SCHEMA_SQL);
    ASSERT_TRUE(schema.open(QIODevice::ReadOnly));
    const QString broken = dir.filePath("broken.sql");
    QFile out(broken);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The whole schema followed by one broken statement, so the script fails only after the
    // database exists. The tool must then drop it.
    out.write(schema.readAll() + "\nCREATE TABLE HALF (;\n");
    out.close();

    const struct {
        const char* name;
        QString path, schema;
        bool password;
        bool leavesFile;
    } cases[] = {
        {"an existing file", made, WB_SCHEMA_SQL, true, true},
        {"a script that fails", dir.filePath("half.fdb"), broken, true, false},
        {"no password", dir.filePath("none.fdb"), WB_SCHEMA_SQL, false, false},
    };
    // Each case must fail with a message on standard error. Only the existing-file case leaves a
    // file, and that file is the original.
    for (const auto& c : cases) {
        const auto [failed, text] = createDb(c.path, c.schema, c.password);
        EXPECT_NE(failed, 0) << c.name;
        EXPECT_FALSE(text.trimmed().isEmpty()) << c.name;
        EXPECT_EQ(QFile::exists(c.path), c.leavesFile) << c.name << ": " << text.toStdString();
    }
    EXPECT_EQ(onServer("SELECT NAME FROM MARKA WHERE NAME = 'marker'"), QStringList({"marker"}))
        << "the existing database is left as it was";
}

// The README's own command, without a connection character set on the
// command line: the script sets its own, so the texts are the same as
// through tools/create-db.
TEST(SchemaScript, IsqlAloneMakesTheSameTextsAsTheTools)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FIREBIRD_LOCK", dir.filePath("lock"));
    QDir().mkpath(dir.filePath("lock"));
    QProcess isql;
    isql.setProcessEnvironment(env);
    isql.setWorkingDirectory(dir.path());
    // -b stops at the first error, -q is quiet and -i reads the script. The working directory is
    // the temporary one, so the database the script creates, weighbridge.fdb, lands there.
    isql.start("isql-fb", {"-b", "-q", "-i", WB_SCHEMA_SQL});
    ASSERT_TRUE(isql.waitForFinished(120000));
    ASSERT_EQ(isql.exitCode(), 0) << isql.readAllStandardError().toStdString()
                                  << isql.readAllStandardOutput().toStdString();

    QSqlDatabase made = TempDatabase::openConnection(dir.filePath("weighbridge.fdb"));
    ASSERT_TRUE(made.isOpen());
    TempDatabase ref;
    for (const char* sql : {"SELECT NAME FROM CARGO WHERE ID = 0", "SELECT NAME FROM PAYMENT WHERE ID = 0",
                            "SELECT NAME FROM CARGO_DANGER WHERE ID = 0"}) {
        QSqlQuery q(made);
        ASSERT_TRUE(q.exec(sql) && q.next()) << sql;
        // Each default name must equal the one read through the fixture's own database.
        EXPECT_EQ(q.value(0).toString(), ref.scalar(sql).toString()) << sql;
    }
    const QString name = made.connectionName();
    // The handle is released before removeDatabase, as in onServer.
    made.close();
    made = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

} // namespace
