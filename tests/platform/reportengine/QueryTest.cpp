// Data from the database: a template's own queries on the program's
// connection, the guard that lets only a SELECT through, and grid models.
#include "Helpers.h"

#include "platform/reportengine/SqlDataSource.h"
#include "platform/reportengine/SqlGuard.h"
#include "support/TempDatabase.h"

#include <QSortFilterProxyModel>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTemporaryDir>

using namespace reportengine;
using rtest::page;
using rtest::templateXml;
using rtest::textsOf;

namespace {

// Fixture that gives each test its own temporary database holding three weighings and three
// photos; weighing 2 has no photo and weighing 1 has two, so master/detail tests can check both an
// empty and a multi-row detail.
class ReportQueries : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.exec("CREATE TABLE WEIGHING (ID INTEGER NOT NULL PRIMARY KEY, CARGO VARCHAR(40), NETTO NUMERIC(15,3), "
                "DT TIMESTAMP)");
        db.exec("CREATE TABLE PHOTO (ID INTEGER NOT NULL PRIMARY KEY, WEIGHING_ID INTEGER, AUTO_NUMBER VARCHAR(16))");
        db.exec("INSERT INTO WEIGHING VALUES (1, 'Щебень', 12.5, '2024-03-05 07:09:00')");
        db.exec("INSERT INTO WEIGHING VALUES (2, 'Песок', 7.25, '2024-03-06 10:00:00')");
        db.exec("INSERT INTO WEIGHING VALUES (3, 'Щебень', 1.125, '2024-03-07 11:30:00')");
        db.exec("INSERT INTO PHOTO VALUES (1, 1, '20240305070900')");
        db.exec("INSERT INTO PHOTO VALUES (2, 1, '20240305070901')");
        db.exec("INSERT INTO PHOTO VALUES (3, 3, '20240307113000')");
    }
    TempDatabase db;
};

} // namespace

// W gets FROM_DT from the From variable (2024-03-01) and SKIP = 2, so it yields weighings 1 and 3.
// P runs again for each W row with ID bound to that row's ID. That gives two photos under 1 and
// one under 3. The total is 12.5 + 1.125 = 13.625.
TEST_F(ReportQueries, TemplateQueriesRunOnTheProgramsConnectionWithTypedParameters)
{
    Report r;
    rtest::load(r, templateXml(page(R"(
<band type="MasterData" name="MD" height="5" dataset="W"><memo name="Row" left="0" top="0" width="90" height="5">[W."ID"] [W."CARGO"] [W."NETTO"|0.000 т] [W."DT"|dd.mm.yyyy hh:nn]</memo></band>
<band type="DetailData" name="DD" height="5" dataset="P" link="MD"><memo name="Photo" left="10" top="0" width="90" height="5">[P."AUTO_NUMBER"]</memo></band>
<band type="ReportSummary" name="S" height="5"><memo name="Total" left="0" top="0" width="90" height="5">[SUM(W."NETTO", MD)|0.000]</memo></band>)"),
                               R"(<query name="W"><sql>SELECT ID, CARGO, NETTO, DT FROM WEIGHING
WHERE DT >= :FROM_DT AND ID &lt;&gt; :SKIP ORDER BY ID</sql>
<param name="FROM_DT" type="datetime">[From]</param><param name="SKIP" type="integer">2</param></query>
<query name="P"><sql>SELECT AUTO_NUMBER FROM PHOTO WHERE WEIGHING_ID = :ID ORDER BY ID</sql>
<param name="ID" type="integer">[W."ID"]</param></query>)"));
    // The report runs the template's queries on this connection; without it preparation fails, as
    // a later test shows.
    r.setDatabase(db.db());
    r.setVariable("From", QDateTime(QDate(2024, 3, 1), QTime(0, 0)));
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    EXPECT_EQ(rtest::texts(r.prepared().pages[0]),
              (QStringList{"1 Щебень 12.500 т 05.03.2024 07:09", "20240305070900", "20240305070901",
                           "3 Щебень 1.125 т 07.03.2024 11:30", "20240307113000", "13.625"}));
}

TEST_F(ReportQueries, OnlyASingleSelectRunsAndTheDataStaysUntouched)
{
    // Each statement either does not start with a SELECT or hides a second statement after a
    // semicolon or behind a comment, and each must be refused.
    const char* statements[] = {
        "DELETE FROM WEIGHING",
        "UPDATE WEIGHING SET NETTO = 0",
        "INSERT INTO WEIGHING (ID) VALUES (99)",
        "EXECUTE BLOCK RETURNS (N INTEGER) AS BEGIN DELETE FROM WEIGHING; N = 1; SUSPEND; END",
        "SELECT ID FROM WEIGHING; DELETE FROM WEIGHING",
        "/* SELECT */ DELETE FROM WEIGHING",
        "-- SELECT\nDELETE FROM WEIGHING",
        "DROP TABLE WEIGHING",
        "SELECT ID FROM WEIGHING WHERE CARGO = 'x' ; DELETE FROM WEIGHING",
    };
    for (const char* sql : statements) {
        Report r;
        // The SQL is HTML-escaped so quotes, angle brackets and ampersands survive inside the
        // template XML.
        QString xml = QStringLiteral(R"(<query name="Q"><sql>%1</sql></query>)").arg(QString::fromUtf8(sql).toHtmlEscaped());
        rtest::load(r, templateXml(page(R"(<band type="MasterData" name="MD" height="5" dataset="Q"/>)"), xml));
        r.setDatabase(db.db());
        EXPECT_FALSE(r.prepare()) << sql;
        EXPECT_FALSE(r.errorText().isEmpty()) << sql;
        // The row count is checked after every statement, so a statement that ran before being
        // refused would show up here.
        EXPECT_EQ(db.count("WEIGHING"), 3) << sql;
    }
    EXPECT_EQ(db.count("WEIGHING"), 3);
}

TEST_F(ReportQueries, TheGuardPassesSelectsWithCommentsAndLiteralsAndPreparesThem)
{
    // Semicolons inside a comment or a string literal, lowercase keywords, leading blanks and a
    // WITH clause must not cause a refusal.
    const char* selects[] = {
        "SELECT ID FROM WEIGHING",
        "  select ID from WEIGHING -- trailing; comment",
        "/* a; b */ SELECT ID FROM WEIGHING WHERE CARGO <> 'a;b'",
        "WITH X AS (SELECT ID FROM WEIGHING) SELECT ID FROM X",
    };
    for (const char* sql : selects) {
        QSqlQuery q(db.db());
        QString error;
        EXPECT_TRUE(prepareSelect(q, QString::fromUtf8(sql), &error)) << sql << ": " << error.toStdString();
    }
    // a program's query with a template's SQL tail appended
    QSqlQuery q(db.db());
    QString error;
    // The guard accepts the query with the tail on a new line and leaves it prepared, so exec()
    // runs it directly; descending order puts ID 3 first.
    EXPECT_TRUE(prepareSelect(q, "SELECT ID FROM WEIGHING\nORDER BY ID DESC", &error)) << error.toStdString();
    EXPECT_TRUE(q.exec());
    EXPECT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 3);
    EXPECT_FALSE(prepareSelect(q, "SELECT ID FROM WEIGHING\n; DELETE FROM WEIGHING", &error));
    // This passes the textual guard but fails when prepared, and the error text carries the
    // server's message naming the table.
    EXPECT_FALSE(prepareSelect(q, "SELECT ID FROM NO_SUCH_TABLE", &error));
    EXPECT_TRUE(error.contains("NO_SUCH_TABLE")) << error.toStdString();
}

TEST_F(ReportQueries, AFailingQueryOrAMissingConnectionFailsThePreparation)
{
    Report r;
    rtest::load(r, templateXml(page(R"(<band type="MasterData" name="MD" height="5" dataset="Q"/>)"),
                               R"(<query name="Q"><sql>SELECT NOSUCHCOLUMN FROM WEIGHING</sql></query>)"));
    // No connection has been set yet, so preparation fails before any SQL runs.
    EXPECT_FALSE(r.prepare());
    r.setDatabase(db.db());
    EXPECT_FALSE(r.prepare());
    EXPECT_TRUE(r.errorText().contains("NOSUCHCOLUMN")) << r.errorText().toStdString();
}

namespace {
// A grid model as the workstation has them: its display role carries the format.
class GridModel : public QSqlQueryModel {
public:
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The column is looked up by the record's field name, not by position, so any query that
        // selects NETTO gets the suffix. The raw value comes from EditRole; 7.25 becomes "7.250
        // т".
        if (role == Qt::DisplayRole && record().fieldName(index.column()) == "NETTO")
            return QString::number(QSqlQueryModel::data(index, Qt::EditRole).toDouble(), 'f', 3) + " т";
        return QSqlQueryModel::data(index, role);
    }
};
} // namespace

TEST_F(ReportQueries, GridModelsGiveEveryRowTheirDisplayTextAndTheirCurrentRow)
{
    // Adds IDs 4 to 300, that is 297 rows, each with NETTO 1, for 300 rows in all. That is more
    // than the model fetches at once.
    for (int i = 4; i <= 300; ++i)
        db.exec("INSERT INTO WEIGHING (ID, CARGO, NETTO) VALUES (?, 'Глина', 1)", {i});
    GridModel grid;
    grid.setQuery("SELECT ID, CARGO, NETTO FROM WEIGHING ORDER BY ID", db.db());
    ASSERT_LT(grid.rowCount(), 300); // the model fetches lazily
    auto src = std::make_shared<ModelDataSource>(&grid);
    int gridRow = 1;
    // The provider reports the grid's current row (index 1, ID 2). The move handler records each
    // row the source moves the grid to while the report walks it.
    src->setCurrentRowProvider([&] { return gridRow; });
    std::vector<int> moves;
    src->setMoveHandler([&](int row) { moves.push_back(row); });

    Report r;
    rtest::load(r, templateXml(page(R"(
<band type="ReportTitle" name="T" height="5"><memo name="Current" left="0" top="0" width="90" height="5">[DBDataset_Netto."CARGO"] [DBDataset_Netto."NETTO"] [DBDataset_Netto.NETTO|0.0]</memo></band>
<band type="MasterData" name="MD" height="0.5" dataset="DBDataset_Netto"/>
<band type="ReportSummary" name="S" height="5"><memo name="Count" left="0" top="0" width="90" height="5">[COUNT(MD)] [SUM(DBDataset_Netto."NETTO", MD)]</memo></band>)")));
    r.bindDataSource("DBDataset_Netto", src);
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    // The title reads the grid's current row. The quoted field gives the model's display text
    // "7.250 т", while the unquoted field with a format gives 7.3 from 7.25.
    EXPECT_EQ(textsOf(r.prepared(), "Current"), QStringList{"Песок 7.250 т 7.3"});
    // 12.5 + 7.25 + 1.125 + 297 * 1
    EXPECT_EQ(textsOf(r.prepared(), "Count"), QStringList{"300 317.875"});
    // The report moves the grid through all 300 rows. The last recorded move returns it to row 1,
    // where it started.
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back(), 1); // the grid is put back on its row
    EXPECT_EQ(src->currentRow(), 1);

    // a sorting grid: the rows in the grid's order, the fields still the query's
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&grid);
    sorted.sort(0, Qt::DescendingOrder);
    // The proxy is sorted descending on ID, so row 0 is ID 300. Field names still come from the
    // query, and fieldIndex matches "id" to ID regardless of case.
    ModelDataSource view(&sorted);
    QString error;
    ASSERT_TRUE(view.open(&error));
    EXPECT_EQ(view.fieldNames(), (QStringList{"ID", "CARGO", "NETTO"}));
    EXPECT_EQ(view.value(0, view.fieldIndex("id")).toInt(), 300);
    // The display text passes through the proxy from GridModel, so the NETTO suffix survives
    // sorting.
    EXPECT_EQ(view.displayText(0, 2), "1.000 т");
}

TEST_F(ReportQueries, AQuerySnapshotKeepsItsRowsAndFormats)
{
    QSqlQuery q(db.db());
    ASSERT_TRUE(q.exec("SELECT ID, NETTO, DT FROM WEIGHING ORDER BY ID"));
    TableDataSource t;
    // loadFrom copies the query's rows, so the table keeps them after the query moves on. Format
    // names match regardless of case: "netto" applies to NETTO.
    t.loadFrom(q);
    t.setFieldFormat("netto", "0.00 т");
    ASSERT_EQ(t.rowCount(), 3);
    EXPECT_EQ(t.fieldNames(), (QStringList{"ID", "NETTO", "DT"}));
    // Row 2 holds 1.125, which the two-decimal format "0.00 т" renders as "1.13 т".
    EXPECT_EQ(t.displayText(2, 1), "1.13 т");
    EXPECT_EQ(t.displayText(0, 2), "05.03.2024 07:09:00");
    // A snapshot has no current row until one is set, and -1 stands for that.
    EXPECT_EQ(t.currentRow(), -1);
}

TEST_F(ReportQueries, PhotoReportDetailsFollowTheProgramsGridAndPicturesComeFromFiles)
{
    // Only two of the three photo numbers get a file. The third, 20240305070901, is left without
    // one so its picture stays empty.
    QTemporaryDir photos;
    QImage jpg(64, 48, QImage::Format_RGB32);
    jpg.fill(Qt::darkCyan);
    ASSERT_TRUE(jpg.save(photos.filePath("20240305070900.jpg")));
    ASSERT_TRUE(jpg.save(photos.filePath("20240307113000.jpg")));

    // the program's grid and its detail, which it re-reads when the grid moves
    QSqlQueryModel weighingsGrid, taraGrid;
    weighingsGrid.setQuery("SELECT ID, CARGO FROM WEIGHING ORDER BY ID", db.db());
    auto master = std::make_shared<ModelDataSource>(&weighingsGrid);
    // Each time the report moves the master to a row, the detail grid is re-queried with that
    // row's ID. This is how the detail band follows the master without a link parameter. Weighing
    // 2 gets no detail rows.
    master->setMoveHandler([&](int row) {
        QSqlQuery q(db.db());
        q.prepare("SELECT AUTO_NUMBER FROM PHOTO WHERE WEIGHING_ID = ? ORDER BY ID");
        q.addBindValue(weighingsGrid.data(weighingsGrid.index(row, 0), Qt::EditRole));
        q.exec();
        taraGrid.setQuery(std::move(q));
    });
    Report r;
    rtest::load(r, templateXml(page(R"(
<band type="MasterData" name="MasterData1" height="6" dataset="DBDataset_Photo"><memo name="Weighing" left="0" top="0" width="90" height="6">[DBDataset_Photo."ID"] [DBDataset_Photo."CARGO"]</memo></band>
<band type="DetailData" name="DetailData1" height="20" dataset="DBDataset_Tara" link="MasterData1">
 <memo name="Number" left="0" top="0" width="40" height="6">[DBDataset_Tara."AUTO_NUMBER"]</memo>
 <picture name="Photo" left="50" top="0" width="26" height="20" file="[DirPath][DBDataset_Tara.&quot;AUTO_NUMBER&quot;].jpg"/>
</band>)")));
    r.bindDataSource("DBDataset_Photo", master);
    r.bindDataSource("DBDataset_Tara", std::make_shared<ModelDataSource>(&taraGrid));
    // DirPath is matched regardless of case and ends with a slash, so the picture's file
    // expression joins it directly to the photo number. Any other name is left unresolved.
    r.setVariableResolver([&](const QString& name) -> std::optional<QVariant> {
        if (name.compare("DirPath", Qt::CaseInsensitive) == 0)
            return QVariant(photos.path() + "/");
        return std::nullopt;
    });
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    EXPECT_EQ(rtest::texts(r.prepared().pages[0]),
              (QStringList{"1 Щебень", "20240305070900", "20240305070901", "2 Песок", "3 Щебень", "20240307113000"}));
    const auto pictures = r.prepared().pages[0].find("Photo");
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures[0].image.size(), QSize(64, 48));
    EXPECT_TRUE(pictures[1].image.isNull()); // its file is missing
    EXPECT_EQ(pictures[2].image.size(), QSize(64, 48));
}

TEST_F(ReportQueries, TemplateSqlCannotWriteMoveGeneratorsOrLockRows)
{
    db.exec("CREATE SEQUENCE G_TEST");
    db.exec("CREATE PROCEDURE ADD_ROW AS BEGIN INSERT INTO WEIGHING (ID) VALUES (99); END");
    db.exec("CREATE PROCEDURE ADD_ROWS RETURNS (N INTEGER) AS BEGIN INSERT INTO WEIGHING (ID) VALUES (98); "
            "N = 1; SUSPEND; END");
    // Each case holds the SQL and a fragment the error text must contain. snapshotOnly marks SQL
    // the textual guard lets through, which only the read-only transaction stops.
    struct Case {
        const char* sql;
        const char* says;
        bool snapshotOnly = false; // stopped by the read-only snapshot a template's queries run in
    };
    const Case cases[] = {
        // the server ends a line comment at a CR: what follows it is the statement
        {"--\rEXECUTE PROCEDURE ADD_ROW /*\nSELECT 1 FROM RDB$DATABASE */", "SELECT"},
        {"EXECUTE PROCEDURE DELETE_OLD('2100-01-01')", "SELECT"},
        {"SELECT GEN_ID(G_TEST, 1000) FROM RDB$DATABASE", "GEN_ID"},
        {"select gen_id (G_TEST, -5) from RDB$DATABASE", "GEN_ID"},
        {"SELECT NEXT VALUE FOR G_TEST FROM RDB$DATABASE", "NEXT VALUE FOR"},
        {"SELECT ID FROM WEIGHING WITH LOCK", "WITH LOCK"},
        // only the server tells these apart from a plain select
        {"SELECT ID FROM WEIGHING FOR UPDATE", "SELECT"},
        // a selectable procedure that writes: the read-only transaction refuses
        {"SELECT N FROM ADD_ROWS", "read-only", true},
    };
    for (const Case& c : cases) {
        const QString sql = QString::fromUtf8(c.sql);
        Report r;
        rtest::load(r, templateXml(page(R"(<band type="MasterData" name="MD" height="5" dataset="Q"/>)"),
                                   R"(<query name="Q"><sql>SELECT 1 AS X FROM RDB$DATABASE</sql></query>)"));
        // The placeholder query is loaded from XML and its SQL is then replaced, so the CR case
        // reaches the guard unchanged.
        r.model().queries[0].sql = sql; // set directly: a file could not hold a lone CR
        r.setDatabase(db.db());
        EXPECT_FALSE(r.prepare()) << c.sql;
        EXPECT_TRUE(r.errorText().contains(QString::fromUtf8(c.says))) << c.sql << ": " << r.errorText().toStdString();

        // a program's own query with a template's tail goes through the same guard
        QSqlQuery q(db.db());
        QString error;
        // Cases the guard cannot see are not passed to prepareSelect, since only the report's
        // read-only transaction refuses them.
        if (!c.snapshotOnly) {
            EXPECT_FALSE(prepareSelect(q, sql, &error)) << c.sql;
        }
    }
    // None of the cases may leave a row behind or move G_TEST. GEN_ID with step 0 reads the
    // generator without changing it.
    EXPECT_EQ(db.count("WEIGHING"), 3);
    EXPECT_EQ(db.scalar("SELECT GEN_ID(G_TEST, 0) FROM RDB$DATABASE").toInt(), 0);
}

TEST_F(ReportQueries, AProgramsQueryIsReadRowByRowInASnapshotThatEndsWithThePreparation)
{
    // rows 4 to 2000
    db.exec("INSERT INTO WEIGHING (ID, CARGO, NETTO) "
            "WITH RECURSIVE R(N) AS (SELECT 2 FROM RDB$DATABASE UNION ALL SELECT N + 1 FROM R WHERE N < 1000), "
            "K(K) AS (SELECT 0 FROM RDB$DATABASE UNION ALL SELECT 1 FROM RDB$DATABASE) "
            "SELECT N * 2 + K, TRIM(IIF(MOD(K, 2) = 1, 'Щебень', 'Песок')), 1.5 FROM R CROSS JOIN K WHERE N * 2 + K <= 2000");
    // The resolver binds FROM_ID = 1, so ID 1 is left out and the source yields 1999 rows from ID
    // 2 upward. Any other parameter name gets an invalid QVariant.
    auto src = std::make_shared<SqlDataSource>(db.db(), "SELECT ID, CARGO, NETTO FROM WEIGHING WHERE ID > :FROM_ID ORDER BY ID",
                                               [](const QString& name) { return name == "FROM_ID" ? QVariant(1) : QVariant(); });
    src->setFieldFormat("NETTO", "0.000 т");
    // Field names for formats and text functions are matched regardless of case. The text function
    // uppercases CARGO for display.
    src->setFieldText("cargo", [](const QVariant& v) { return v.toString().toUpper(); });
    // what the report sees while it reads: the transaction it reads in
    QVariant readOnly;
    Report r;
    rtest::load(r, templateXml(page(R"(
<band type="MasterData" name="MD" height="5" dataset="W"><memo name="Row" left="0" top="0" width="90" height="5">[W."ID"] [W."CARGO"] [W."NETTO"] [Probe]</memo></band>
<band type="ReportSummary" name="S" height="5"><memo name="Total" left="0" top="0" width="90" height="5">[COUNT(MD)] [SUM(W."NETTO", MD)|0.0]</memo></band>)")));
    r.bindDataSource("W", src);
    // The Probe variable is resolved while rows are being read, so the first call counts this
    // connection's read-only transactions at that moment. It resolves to an empty string, which
    // leaves a trailing space on each row.
    r.setVariableResolver([&](const QString&) -> std::optional<QVariant> {
        if (!readOnly.isValid())
            readOnly = db.scalar("SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION "
                                 "AND MON$READ_ONLY = 1");
        return QVariant(QString());
    });
    ASSERT_TRUE(r.prepare()) << r.errorText().toStdString();
    EXPECT_EQ(readOnly.toInt(), 1);
    const QStringList rows = textsOf(r.prepared(), "Row");
    ASSERT_EQ(rows.size(), 1999);
    EXPECT_EQ(rows.front(), "2 ПЕСОК 7.250 т ");
    EXPECT_EQ(rows.back(), "2000 ПЕСОК 1.500 т ");
    // The sum is 7.25 + 1.125 + 1997 * 1.5 = 3003.875, shown with one decimal as 3003.9.
    EXPECT_EQ(textsOf(r.prepared(), "Total"), QStringList{"1999 3003.9"}); // 7.25 + 1.125 + 1997 * 1.5
    // Once preparation returns, no read-only transaction is left open on the connection.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM MON$TRANSACTIONS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION "
                        "AND MON$READ_ONLY = 1").toInt(),
              0);
    QString error;
    EXPECT_EQ(src->describe(&error), (QStringList{"ID", "CARGO", "NETTO"}));

    // rows are fetched as the pages need them: the first page is done after a page of rows
    int fetchedAtFirstPage = -1;
    PreparedReport out;
    // The progress callback records how many rows the source has fetched when the first page is
    // finished. It returns true on every call.
    ASSERT_TRUE(prepareReport(r.model(), r.bindings(), &out, &error, [&](const PreparedReport& p) {
        if (fetchedAtFirstPage < 0 && p.pagesDone > 0)
            fetchedAtFirstPage = src->rowCount();
        return true;
    })) << error.toStdString();
    // A count between 50 and 60 shows that rows are fetched as pages need them rather than all at
    // once. By the end, all 1999 rows have been read.
    EXPECT_GT(fetchedAtFirstPage, 50);
    EXPECT_LT(fetchedAtFirstPage, 60);
    EXPECT_EQ(src->rowCount(), 1999);
}
