// What the server does for the grids on a database with three years of
// history: the rows of the period through the workstation's index, never a
// walk along the whole primary key or the workstation's foreign key, whatever
// the index statistics say and whatever column the grid is sorted by.
#include "arm/DMU.h"
#include "common/DBConnection.h"
#include "common/FbClient.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "support/TempDatabase.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The seed block steps 9 hours further back on each of 3000 passes, so the rows span 27000 hours,
// a little over three years.
class GridPlansTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keeps the settings file inside the temporary folder.
        setProgramIniPath(iniDir_.filePath("Arm.ini"));
        // Two operators and two workstations give the period filters rows to leave out.
        db_.exec("INSERT INTO OPERATOR (ID, LOGIN, FIO) VALUES (1, 'A', 'A')");
        db_.exec("INSERT INTO OPERATOR (ID, LOGIN, FIO) VALUES (2, 'B', 'B')");
        db_.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME) VALUES (1, 0, 'POST-1')");
        db_.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME) VALUES (2, 0, 'POST-2')");
        db_.exec("INSERT INTO TRANSPORT (ID, ORGANIZATION_ID, DRIVER_ID, MAIN_NUMBER, MARKA_ID, TRAILER_ID) "
                 "VALUES (1, -1, -1, 'A1', -1, -1)");
        // three years of weighings, an hour apart: mostly this workstation's
        // first operator, some of the other operator, without one and of
        // another workstation
        db_.exec("EXECUTE BLOCK AS "
                 "DECLARE I INTEGER = 0; DECLARE T INTEGER; DECLARE B INTEGER; DECLARE D TIMESTAMP; "
                 "DECLARE P INTEGER; DECLARE O INTEGER; "
                 "BEGIN "
                 "  WHILE (I < 3000) DO BEGIN "
                 "    D = DATEADD(-9 * I HOUR TO CURRENT_TIMESTAMP); "
                 "    P = IIF(MOD(I, 10) = 3, 2, 1); O = IIF(MOD(I, 10) = 5, 2, IIF(MOD(I, 10) = 7, NULL, 1)); "
                 "    T = GEN_ID(GEN_EVENT_TARA_ID, 1); B = GEN_ID(GEN_EVENT_BRUTTO_ID, 1); "
                 "    INSERT INTO EVENT_TARA (ID, PROGRAM_ID, OPERATOR_ID, TRANSPORT_ID, TARA, DT_EVENT, COUNT_WEIGHT) "
                 "      VALUES (:T, :P, :O, 1, 10, :D, 1); "
                 "    INSERT INTO EVENT_BRUTTO (ID, PROGRAM_ID, OPERATOR_ID, TRANSPORT_ID, CARGO_ID, BRUTTO, DIRECTION, "
                 "      DT_EVENT, COUNT_WEIGHT, ORGANIZATION_POLUCHATEL_ID, ORGANIZATION_OTPRAVITEL_ID, "
                 "      ORGANIZATION_PLATELSHIK_ID, ORGANIZATION_TRANSPORT_ID, DRIVER_ID, PAYMENT_ID, CARGO_DANGER_ID, "
                 "      TRAILER_ID) VALUES (:B, :P, :O, 1, -1, 30, 0, :D, 1, -1, -1, -1, -1, -1, -1, -1, -1); "
                 "    INSERT INTO EVENT_NETTO (ID, DT_EVENT, REAL_NETTO, NETTO, PRICE, OPERATOR_ID, EVENT_TARA_ID, "
                 "      EVENT_BRUTTO_ID, PROGRAM_ID, PASS_BACK) "
                 "      VALUES (GEN_ID(GEN_EVENT_NETTO_ID, 1), :D, 20, 20, 0, :O, :T, :B, :P, 0); "
                 "    I = I + 1; "
                 "  END "
                 "END");
        // Resets the login globals, so nothing carries over from an earlier test.
        UserInfo = RUserInfo();
        ProgramInfo = RProgramInfo();
        dm_ = std::make_unique<TDM>();
        // Points the data module's own connection at the temporary database file.
        ApplyConnectionParams(dm_->QZWDataBase, ConnectionParams{db_.path(), "x"});
        ASSERT_TRUE(dm_->QZWDataBase.open());
        ProgramInfo.ID = 1;
        // A one-year period covers about 8760 / 9 ≈ 973 of the seeded rows; about 681 of them are
        // operator 1's on workstation 1.
        UserInfo.DT = QDateTime::currentDateTime().addYears(-1);
    }
    void TearDown() override
    {
        // The data module is released before the settings path is cleared.
        dm_.reset();
        setProgramIniPath(QString());
    }

    // Every order a grid offers: its own and each column a title click sorts by.
    static QStringList orders(const TDataset& d)
    {
        // The empty string stands for the grid's default order, with no column chosen.
        QStringList out{QString()};
        for (const QString& f : d.fieldNames())
            if (d.canSortBy(f))
                out << f;
        return out;
    }

    QString plan(const QString& sql)
    {
        QString error;
        // FbStatementPlan asks the server how it would run the statement; an empty result means it
        // could not be prepared, and the error text is printed with the failed expectation.
        const QString p = FbStatementPlan(dm_->QZWDataBase, sql, &error);
        EXPECT_FALSE(p.isEmpty()) << sql.toStdString() << "\n" << error.toStdString();
        return p;
    }

    QTemporaryDir iniDir_;
    TempDatabase db_;
    std::unique_ptr<TDM> dm_;
};

// dataset points to the grid's dataset member in TDM; alias is the table's name inside the page
// and record statements; table goes into the index names, e.g. IX_EVENT_TARA_WORK.
struct Grid {
    TKeysetDataset* TDM::*dataset;
    const char* alias;
    const char* table;
};
// One entry per grid: tare, gross and net.
const Grid grids[] = {{&TDM::qTara, "T", "EVENT_TARA"}, {&TDM::qBrutto, "B", "EVENT_BRUTTO"}, {&TDM::qNetto, "N", "EVENT_NETTO"}};

} // namespace

// Every sort a grid offers, in both directions, for an operator and for the service login, is
// checked under the stored index statistics and again after recomputing them.
TEST_F(GridPlansTest, EveryOrderReadsOnlyThePeriodThroughTheWorkstationsIndex)
{
    // as a site has them (computed while the tables were empty), then as a restore leaves them
    for (const bool recomputed : {false, true}) {
        // SET STATISTICS INDEX recomputes each index's selectivity over the 3000 seeded rows.
        if (recomputed)
            for (const char* index : {"PK_EVENT_TARA", "PK_EVENT_BRUTTO", "PK_EVENT_NETTO", "FK_EVENT_TARA_PROGRAM",
                                         "FK_EVENT_BRUTTO_PROGRAM", "FK_EVENT_NETTO_PROGRAM", "FK_EVENT_TARA_OPERATOR",
                                         "FK_EVENT_BRUTTO_OPERATOR", "FK_EVENT_NETTO_OPERATOR", "IX_EVENT_TARA_DT",
                                         "IX_EVENT_BRUTTO_DT", "IX_EVENT_NETTO_DT", "IX_EVENT_TARA_WORK",
                                         "IX_EVENT_BRUTTO_WORK", "IX_EVENT_NETTO_WORK", "IX_EVENT_TARA_ID_DESC",
                                         "IX_EVENT_BRUTTO_ID_DESC", "IX_EVENT_NETTO_ID_DESC"})
                db_.exec(QStringLiteral("SET STATISTICS INDEX ") + index);
        // an operator, and the service login that has none
        for (const int op : {1, 0}) {
            UserInfo.ID = op;
            // The grids are reopened for each login, because the operator changes the statements'
            // filters.
            dm_->OpenReport();
            // Plans are asked only after the background reads finish.
            ASSERT_NO_THROW(dm_->WaitForGrids());
            for (const Grid& g : grids) {
                TKeysetDataset& d = *(dm_.get()->*g.dataset);
                // The bracket is left open, so a plan that lists more indexes after the
                // workstation's one still matches.
                const QString work = QStringLiteral("INDEX (IX_%1_WORK").arg(g.table);
                for (const QString& field : orders(d))
                    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                        // keysSql gives the statement that reads the grid's keys in this order.
                        const QString sql = d.keysSql(field, order);
                        const QString p = plan(sql);
                        const std::string where = g.table + (" by " + field + (recomputed ? ", recomputed" : "")).toStdString() +
                                                  (order == Qt::DescendingOrder ? " down: " : " up: ") + p.toStdString();
                        EXPECT_TRUE(p.contains(work)) << where;
                        // "_PROGRAM" catches the workstation's foreign-key indexes, such as
                        // FK_EVENT_NETTO_PROGRAM.
                        EXPECT_FALSE(p.contains("_PROGRAM")) << where;
                        // NATURAL in a plan means a full table scan.
                        EXPECT_FALSE(p.contains("NATURAL")) << where;
                        if (field.isEmpty() || field == "ID") {
                            // along the key's own index, from the period's smallest key on
                            const QString along = order == Qt::DescendingOrder ? QStringLiteral("ORDER IX_%1_ID_DESC")
                                                                               : QStringLiteral("ORDER PK_%1");
                            EXPECT_TRUE(p.contains(along.arg(g.table))) << where;
                            // The key statement must start from a lower key bound, so walking the
                            // key's index skips everything before the period.
                            EXPECT_TRUE(sql.contains(">= :KEY_FLOOR")) << where;
                        } else {
                            // For any other column the rows found through the index are sorted
                            // afterwards, never navigated along an index.
                            EXPECT_TRUE(p.startsWith("PLAN SORT")) << where;
                            EXPECT_FALSE(p.contains("ORDER")) << where;
                        }
                    }
                // The row count must take the same path as the key reads.
                const QString counted = plan(d.countSql());
                EXPECT_TRUE(counted.contains(work)) << counted.toStdString();
                EXPECT_FALSE(counted.contains("_PROGRAM") || counted.contains("NATURAL")) << counted.toStdString();
                // the list's pages and a row's record: the rows by their keys
                for (const QString& sql : {d.pageSql(), d.recordSql()}) {
                    const QString p = plan(sql);
                    // For the net grid this reads "N INDEX (PK_EVENT_NETTO": pages and single
                    // records are fetched by primary key.
                    EXPECT_TRUE(p.contains(QStringLiteral("%1 INDEX (PK_%2").arg(g.alias, g.table))) << p.toStdString();
                    EXPECT_FALSE(p.contains("ORDER")) << p.toStdString();
                    EXPECT_FALSE(p.contains("NATURAL")) << p.toStdString();
                }
            }
        }
    }
}

// Each dropped index must still leave every grid showing exactly the rows a plain query selects,
// in ascending ID order.
TEST_F(GridPlansTest, ADatabaseWithoutTheIndexesStillShowsItsGrids)
{
    // a site's database made before the indexes: the server chooses, but
    // never walks the primary key for the order
    struct Case {
        const char* dropped;
    } cases[] = {{"IX_%1_ID_DESC"}, {"IX_%1_WORK"}};
    UserInfo.ID = 1;
    for (const Case& c : cases) {
        for (const Grid& g : grids) {
            (dm_.get()->*g.dataset)->closeConnection(); // the workstation starts on such a database
            db_.exec(QStringLiteral("DROP INDEX ") + QString(c.dropped).arg(g.table));
        }
        dm_->OpenReport();
        ASSERT_NO_THROW(dm_->WaitForGrids()) << c.dropped;
        for (const Grid& g : grids) {
            TKeysetDataset& d = *(dm_.get()->*g.dataset);
            QList<int> expected;
            QSqlQuery q(db_.db());
            // An independent query with the same workstation, operator and period filter gives the
            // rows the grid should hold.
            q.prepare(QStringLiteral("SELECT ID FROM %1 WHERE PROGRAM_ID = 1 AND OPERATOR_ID = 1 AND DT_EVENT >= ? ORDER BY ID")
                          .arg(g.table));
            q.addBindValue(UserInfo.DT);
            ASSERT_TRUE(q.exec());
            while (q.next())
                expected << q.value(0).toInt();
            // About 681 rows are expected, so a short or truncated read would show.
            ASSERT_GT(expected.size(), 500);
            ASSERT_EQ(d.recordCount(), expected.size()) << g.table << " " << c.dropped;
            QList<int> got;
            for (int r = 0; r < d.recordCount(); ++r)
                got << d.value(r, "ID").toInt();
            EXPECT_EQ(got, expected) << g.table << " " << c.dropped;
        }
    }
    for (const Grid& g : grids)
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            TKeysetDataset& d = *(dm_.get()->*g.dataset);
            // Plan::Server leaves the plan to the server; the test only requires that it does not
            // walk the primary key for the order.
            const QString p = plan(d.keysSql(QString(), order, TKeysetDataset::Plan::Server));
            EXPECT_FALSE(p.contains("ORDER PK_")) << p.toStdString();
        }
}
