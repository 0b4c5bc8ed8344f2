// A keyset dataset on a real database: rows in the background, pages as the
// grid asks, the record of the current row, sorting by the server, abandoned
// loads, failures, and a grid over it.
#include "common/DBConnection.h"
#include "common/DBGrid.h"
#include "common/KeysetDataset.h"
#include "support/TempDatabase.h"

#include <QHeaderView>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <optional>

namespace {

// The tare weighings of a workstation, with the vehicle's number in the list
// and its make only in the record.
TKeysetQuery taraQuery()
{
    TKeysetQuery q;
    q.table = "EVENT_TARA";
    q.alias = "T";
    q.keyIndex = "PK_EVENT_TARA";
    q.keyIndexDesc = "IX_EVENT_TARA_ID_DESC";
    q.joins = {{"TR", "LEFT JOIN TRANSPORT TR ON TR.ID = T.TRANSPORT_ID", "T", "PK_TRANSPORT"},
               {"M", "LEFT JOIN MARKA M ON M.ID = TR.MARKA_ID", "TR", "PK_MARKA"}};
    q.columns = {{"ID", "T.ID", true, true},
                 {"DT_EVENT", "T.DT_EVENT", true, true},
                 {"TARA", "T.TARA", true, true},
                 {"MAIN_NUMBER", "TR.MAIN_NUMBER", true, true},
                 {"MARKA_NAME", "M.NAME", false, false},
                 {"COUNT_WEIGHT", "T.COUNT_WEIGHT", false, false}};
    return q;
}

TKeysetCondition ofProgram()
{
    return {"T.PROGRAM_ID = :PROGRAM_ID", "FK_EVENT_TARA_PROGRAM", 1};
}

struct Row {
    int id;
    double tara;
    QString number; // empty: no vehicle
};

class KeysetDatasetTest : public ::testing::Test {
protected:
    static constexpr int Rows = 35;

    void SetUp() override
    {
        // small pages, and keys handed over a few at a time: every list here
        // comes in several parts
        TKeysetDataset::PageSize = 10;
        TKeysetDataset::CachedPages = 2;
        TKeysetDataset::FirstKeys = 4;
        TKeysetDataset::MoreKeys = 7;
        db_.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME) VALUES (1, 0, 'P1')");
        db_.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME) VALUES (2, 0, 'P2')");
        db_.exec("INSERT INTO MARKA (ID, NAME) VALUES (1, 'KAMAZ')");
        const char* numbers[] = {"B200", "A100", "C300"};
        for (int i = 0; i < 3; ++i)
            db_.exec("INSERT INTO TRANSPORT (ID, ORGANIZATION_ID, DRIVER_ID, MAIN_NUMBER, MARKA_ID, TRAILER_ID) "
                     "VALUES (?, -1, -1, ?, ?, -1)",
                     {i + 1, QString(numbers[i]), i == 0 ? 1 : -1});
        // tares in a scrambled order of mass; every fifth without a vehicle
        const QDateTime start(QDate(2025, 1, 1), QTime(8, 0));
        for (int i = 0; i < Rows; ++i) {
            Row r{i + 1, double((i * 17) % Rows) + 0.5, i % 5 == 4 ? QString() : QString(numbers[i % 3])};
            db_.exec("INSERT INTO EVENT_TARA (ID, PROGRAM_ID, TRANSPORT_ID, TARA, DT_EVENT, COUNT_WEIGHT) "
                     "VALUES (?, 1, ?, ?, ?, ?)",
                     {r.id, i % 5 == 4 ? -1 : i % 3 + 1, r.tara, start.addSecs(600 * i), i});
            rows_.push_back(r);
        }
        db_.exec("INSERT INTO EVENT_TARA (ID, PROGRAM_ID, TRANSPORT_ID, TARA, DT_EVENT) VALUES (100, 2, -1, 1, ?)",
                 {start});
        ds_ = make();
    }
    void TearDown() override
    {
        ds_.reset();
        TKeysetDataset::PageSize = 100;
        TKeysetDataset::CachedPages = 40;
        TKeysetDataset::FirstKeys = 2000;
        TKeysetDataset::MoreKeys = 50000;
    }

    std::unique_ptr<TKeysetDataset> make(const TKeysetCondition& c = ofProgram())
    {
        auto ds = std::make_unique<TKeysetDataset>("qTest", taraQuery());
        ds->setDatabase(db_.db());
        ds->setCondition(c);
        ds->setParam("PROGRAM_ID", 1);
        ds->setDisplayFormat("TARA", "0.00 т");
        return ds;
    }

    QList<int> ids(TDataset& d)
    {
        QList<int> out;
        for (int r = 0; r < d.recordCount(); ++r)
            out << d.value(r, "ID").toInt();
        return out;
    }

    // Until a load in the background (a new order) is in, to its last key.
    void settle(TKeysetDataset& d)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !d.readingKeys(); }, 30000));
    }

    TempDatabase db_;
    std::vector<Row> rows_;
    std::unique_ptr<TKeysetDataset> ds_;
};

} // namespace

TEST_F(KeysetDatasetTest, OpensInTheBackgroundAndReadersWaitForTheRows)
{
    TKeysetDataset::FirstKeys = 20; // the newest twenty first, then the rest
    QSignalSpy reopened(ds_.get(), &TDataset::reopened);
    ds_->openInBackground(TDataset::StandOn::Last);
    // nothing has come yet: the rows are read by another thread
    EXPECT_TRUE(ds_->loading());
    EXPECT_EQ(ds_->rowCount(), 0);
    EXPECT_EQ(reopened.count(), 0);

    EXPECT_EQ(ds_->recordCount(), Rows); // waits for the count and the newest keys
    EXPECT_FALSE(ds_->loading());
    EXPECT_EQ(reopened.count(), 1);
    EXPECT_EQ(ds_->currentRow(), Rows - 1); // the newest
    // its rows came with the newest keys; the oldest did not
    EXPECT_TRUE(ds_->rowLoaded(Rows - 1));
    EXPECT_TRUE(ds_->rowLoaded(Rows - 11));
    EXPECT_FALSE(ds_->rowLoaded(0));
    EXPECT_EQ(ds_->fieldValue("ID").toInt(), Rows);
    EXPECT_EQ(ds_->fieldText("TARA"), QString("%1.50 т").arg((Rows - 1) * 17 % Rows));

    QList<int> expected;
    for (const Row& r : rows_)
        expected << r.id;
    EXPECT_EQ(ids(*ds_), expected); // a reader of the oldest rows waits for their keys
    EXPECT_FALSE(ds_->readingKeys());

    ds_->first();
    EXPECT_EQ(ds_->fieldValue("ID").toInt(), 1);
    ds_->close();
    EXPECT_FALSE(ds_->active());
    EXPECT_EQ(ds_->rowCount(), 0);
}

TEST_F(KeysetDatasetTest, PagesComeAsTheGridAsksAndMemoryStaysBounded)
{
    ds_->openInBackground(TDataset::StandOn::Last);
    ASSERT_EQ(ds_->recordCount(), Rows);
    settle(*ds_);
    const int tara = ds_->fieldIndex("TARA");
    EXPECT_FALSE(ds_->rowLoaded(0));
    EXPECT_FALSE(ds_->peekData(ds_->index(0, tara), Qt::EditRole).isValid()); // asked for, not waited for
    EXPECT_EQ(ds_->peekData(ds_->index(0, 0), Qt::EditRole).toInt(), 1);     // the key is there

    QSignalSpy arrived(ds_.get(), &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ds_->rowLoaded(0); }, 30000));
    EXPECT_GE(arrived.count(), 1);
    EXPECT_DOUBLE_EQ(ds_->peekData(ds_->index(0, tara), Qt::EditRole).toDouble(), rows_[0].tara);
    EXPECT_EQ(ds_->peekData(ds_->index(0, tara), Qt::DisplayRole).toString(), QString::fromUtf8("0.50 т"));
    // a report reads the model and gets every row, read at once when need be
    EXPECT_EQ(ds_->data(ds_->index(Rows / 2, tara), Qt::DisplayRole).toString(),
              QString::fromUtf8("%1.50 т").arg(Rows / 2 * 17 % Rows));

    // a reader walks every row: each page is read once it is needed, and
    // only a few pages stay in memory
    for (int r = 0; r < Rows; ++r) {
        EXPECT_DOUBLE_EQ(ds_->value(r, "TARA").toDouble(), rows_[r].tara) << r;
        EXPECT_EQ(ds_->value(r, "MAIN_NUMBER").toString(), rows_[r].number) << r;
        EXPECT_LE(ds_->pagesInMemory(), 2);
    }
}

TEST_F(KeysetDatasetTest, RecordFieldsComeForTheCurrentRow)
{
    ds_->openInBackground(TDataset::StandOn::Last);
    ASSERT_TRUE(ds_->locate("ID", 4)); // vehicle 1: B200, KAMAZ
    const int make = ds_->fieldIndex("MARKA_NAME");
    EXPECT_EQ(ds_->fieldValue("MARKA_NAME").toString(), "KAMAZ");
    EXPECT_EQ(ds_->fieldValue("COUNT_WEIGHT").toInt(), 3);
    EXPECT_EQ(ds_->peekData(ds_->index(3, make), Qt::DisplayRole).toString(), "KAMAZ"); // current row
    EXPECT_FALSE(ds_->peekData(ds_->index(0, make), Qt::DisplayRole).isValid());      // another row: not read for a grid
    EXPECT_EQ(ds_->data(ds_->index(0, make), Qt::DisplayRole).toString(), "KAMAZ");    // a report gets it
    EXPECT_EQ(ds_->value(0, "MARKA_NAME").toString(), "KAMAZ");                   // a reader gets it
    EXPECT_EQ(ds_->value(1, "MARKA_NAME").toString(), "");                        // A100 has no make

    // what a document of one weighing binds: every field, with its formats
    const std::unique_ptr<TDataset> one = ds_->copyCurrentRow();
    ASSERT_EQ(one->recordCount(), 1);
    EXPECT_EQ(one->fieldNames(), ds_->fieldNames());
    EXPECT_EQ(one->fieldValue("ID").toInt(), 4);
    EXPECT_EQ(one->fieldText("TARA"), QString::fromUtf8("%1.50 т").arg(3 * 17 % Rows));
    EXPECT_EQ(one->fieldValue("MARKA_NAME").toString(), "KAMAZ");

    // another field is found by the server in the list's order
    EXPECT_TRUE(ds_->locate("MAIN_NUMBER", "C300"));
    EXPECT_EQ(ds_->fieldValue("ID").toInt(), 3);
    EXPECT_FALSE(ds_->locate("MAIN_NUMBER", "Z999"));
    EXPECT_EQ(ds_->fieldValue("ID").toInt(), 3);
}

TEST_F(KeysetDatasetTest, SortsOnTheServerByItsOwnColumnsOnly)
{
    ds_->openInBackground(TDataset::StandOn::Last);
    ASSERT_TRUE(ds_->locate("ID", 7));
    struct Case {
        const char* field;
        Qt::SortOrder order;
    } cases[] = {{"TARA", Qt::AscendingOrder}, {"TARA", Qt::DescendingOrder}, {"MAIN_NUMBER", Qt::AscendingOrder},
                 {"MAIN_NUMBER", Qt::DescendingOrder}, {"ID", Qt::DescendingOrder}, {"", Qt::AscendingOrder}};
    for (const Case& c : cases) {
        // the expected order, worked out here: NULLs first going up, last going down; ties by ID
        std::vector<Row> sorted = rows_;
        std::stable_sort(sorted.begin(), sorted.end(), [&](const Row& a, const Row& b) {
            const QString f = c.field;
            int cmp = 0;
            if (f == "TARA")
                cmp = a.tara < b.tara ? -1 : a.tara > b.tara;
            else if (f == "MAIN_NUMBER")
                cmp = a.number.isEmpty() != b.number.isEmpty() ? (a.number.isEmpty() ? -1 : 1)
                                                                 : QString::compare(a.number, b.number);
            if (cmp == 0)
                cmp = a.id < b.id ? -1 : a.id > b.id;
            return c.order == Qt::AscendingOrder ? cmp < 0 : cmp > 0;
        });
        QList<int> expected;
        for (const Row& r : sorted)
            expected << r.id;

        ASSERT_TRUE(ds_->setOrder(c.field, c.order)) << c.field;
        settle(*ds_);
        EXPECT_EQ(ids(*ds_), expected) << c.field << " " << int(c.order);
        EXPECT_EQ(ds_->fieldValue("ID").toInt(), 7) << c.field; // the same weighing stays current
    }
    // only the columns it was given; a name from outside never reaches the server
    for (const char* refused : {"MARKA_NAME", "COUNT_WEIGHT", "TARA; DROP TABLE EVENT_TARA", "NOPE"})
        EXPECT_FALSE(ds_->setOrder(refused, Qt::AscendingOrder)) << refused;
    EXPECT_FALSE(ds_->loading());
}

TEST_F(KeysetDatasetTest, ANewOpenAbandonsTheOneOnItsWay)
{
    QSignalSpy reopened(ds_.get(), &TDataset::reopened);
    ds_->openInBackground(TDataset::StandOn::Last);
    ds_->setParam("PROGRAM_ID", 2); // the operator chose another period meanwhile
    ds_->openInBackground(TDataset::StandOn::Last);
    EXPECT_EQ(ids(*ds_), QList<int>({100}));
    // a refresh queues behind whatever the first load left: after it, nothing of it can come
    ds_->refresh();
    EXPECT_EQ(ids(*ds_), QList<int>({100}));
    EXPECT_EQ(reopened.count(), 2); // the second open and the refresh

    // closed while loading: nothing comes afterwards
    ds_->setParam("PROGRAM_ID", 1);
    ds_->openInBackground(TDataset::StandOn::Last);
    ds_->close();
    ds_->setParam("PROGRAM_ID", 2);
    ds_->open();
    EXPECT_EQ(ids(*ds_), QList<int>({100}));
}

TEST_F(KeysetDatasetTest, AnAbandonedStatementStopsOnTheServer)
{
    // a condition the server would take hours over
    const TKeysetCondition endless{"T.PROGRAM_ID = :PROGRAM_ID AND EXISTS (SELECT 1 FROM RDB$RELATION_FIELDS A, "
                                   "RDB$RELATION_FIELDS B, RDB$RELATION_FIELDS C, RDB$RELATION_FIELDS D "
                                   "WHERE A.RDB$FIELD_NAME || 'X' = B.RDB$FIELD_NAME || C.RDB$FIELD_NAME || D.RDB$FIELD_NAME)",
                                   "", 1};
    const auto running = [this] {
        return db_.scalar("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 "
                          "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                          "AND MON$SQL_TEXT CONTAINING 'RDB$RELATION_FIELDS D'")
            .toInt();
    };
    auto slow = make(endless);
    slow->openInBackground(TDataset::StandOn::Last);
    ASSERT_TRUE(QTest::qWaitFor([&] { return running() == 1; }, 60000));

    // the period changes: the new rows come without waiting for the old statement
    slow->setCondition(ofProgram());
    slow->openInBackground(TDataset::StandOn::Last);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !slow->loading(); }, 120000));
    EXPECT_EQ(slow->recordCount(), Rows);
    EXPECT_EQ(running(), 0);

    // a dataset that goes while its statement runs lets go at once too
    slow->setCondition(endless);
    slow->openInBackground(TDataset::StandOn::Last);
    ASSERT_TRUE(QTest::qWaitFor([&] { return running() == 1; }, 60000));
    slow.reset();
    EXPECT_EQ(running(), 0);
}

TEST_F(KeysetDatasetTest, FailuresReachTheReader)
{
    auto bad = make({"T.NO_SUCH_COLUMN = :PROGRAM_ID", "", 1});
    QSignalSpy failed(bad.get(), &TDataset::loadFailed);
    bad->openInBackground(TDataset::StandOn::Last);
    EXPECT_EQ(bad->recordCount(), 0);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed[0][0].toString().contains("NO_SUCH_COLUMN")) << failed[0][0].toString().toStdString();
    EXPECT_EQ(LastDBError, failed[0][0].toString());
    EXPECT_FALSE(bad->active());
    EXPECT_THROW(bad->open(), EDatabaseError); // the caller that waits gets it, not the signal
    EXPECT_EQ(failed.count(), 1);

    // a refresh that fails keeps the rows it had
    ds_->open();
    ASSERT_TRUE(ds_->locate("ID", 5));
    ds_->setCondition({"T.NO_SUCH_COLUMN = 1", "", 1});
    EXPECT_THROW(ds_->refresh(), EDatabaseError);
    EXPECT_EQ(ds_->recordCount(), Rows);
    EXPECT_EQ(ds_->fieldValue("ID").toInt(), 5);
}

TEST_F(KeysetDatasetTest, RefreshKeepsTheRowAndSeesChanges)
{
    ds_->open();
    ASSERT_TRUE(ds_->locate("ID", 20));
    db_.exec("INSERT INTO EVENT_TARA (ID, PROGRAM_ID, TRANSPORT_ID, TARA, DT_EVENT) VALUES (50, 1, -1, 9, CURRENT_TIMESTAMP)");
    db_.exec("UPDATE EVENT_TARA SET TARA = 77 WHERE ID = 20");
    ds_->refresh();
    EXPECT_EQ(ds_->recordCount(), Rows + 1);
    EXPECT_EQ(ds_->fieldValue("ID").toInt(), 20);
    EXPECT_DOUBLE_EQ(ds_->fieldValue("TARA").toDouble(), 77);
    ds_->last();
    EXPECT_EQ(ds_->fieldValue("ID").toInt(), 50);

    // the current row gone: the row at its place
    db_.exec("DELETE FROM EVENT_TARA WHERE ID = 50");
    ds_->refresh();
    EXPECT_EQ(ds_->currentRow(), Rows - 1);
    EXPECT_EQ(ds_->fieldValue("ID").toInt(), Rows);
}

TEST_F(KeysetDatasetTest, GridSortsThroughTheDatasetAndColoursOnlyWhatIsIn)
{
    TDBGrid grid;
    grid.resize(600, 200);
    grid.setDataset(ds_.get(), {{"ID", "N", 50}, {"TARA", "Tara", 80}, {"MAIN_NUMBER", "Number", 80}, {"MARKA_NAME", "Make", 80}});
    QList<int> coloured;
    grid.RowColor = [&](const TDataset& d, int row) {
        coloured << row;
        return d.value(row, "TARA").toDouble() < 1 ? QColor(Qt::gray) : QColor();
    };
    ds_->openInBackground(TDataset::StandOn::Last);
    ASSERT_EQ(ds_->recordCount(), Rows);
    EXPECT_EQ(grid.currentIndex().row(), Rows - 1);

    // rows not in memory are painted plain and not coloured (the painter never waits)
    EXPECT_FALSE(grid.cellLook(0, 1, false).background.isValid());
    EXPECT_FALSE(coloured.contains(0));
    EXPECT_EQ(grid.cellLook(Rows - 1, 0, false).text, QString::number(Rows));
    const int light = std::find_if(rows_.begin(), rows_.end(), [](const Row& r) { return r.tara < 1; })->id - 1;
    ASSERT_TRUE(QTest::qWaitFor([&] { ds_->peekData(ds_->index(light, 2), Qt::DisplayRole); return ds_->rowLoaded(light); }, 30000));
    EXPECT_EQ(grid.cellLook(light, 1, false).background, QColor(Qt::gray));

    // a title click orders the rows by the server; a column it cannot sort changes nothing
    grid.horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
    settle(*ds_);
    EXPECT_EQ(ds_->orderField(), "TARA");
    EXPECT_DOUBLE_EQ(ds_->value(0, "TARA").toDouble(), Rows - 1 + 0.5);
    EXPECT_EQ(grid.datasetRow(0), 0);
    grid.horizontalHeader()->setSortIndicator(3, Qt::AscendingOrder);
    EXPECT_FALSE(ds_->loading());
    EXPECT_EQ(grid.horizontalHeader()->sortIndicatorSection(), 1);
    EXPECT_EQ(grid.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(ds_->orderField(), "TARA");
}

TEST_F(KeysetDatasetTest, AWholeDatasetOpensInTheBackgroundToo)
{
    TDataset d("qWhole");
    d.setDatabase(db_.db());
    d.setSql("SELECT ID, TARA FROM EVENT_TARA WHERE PROGRAM_ID = :PROGRAM_ID ORDER BY ID");
    d.setParam("PROGRAM_ID", 1);
    QSignalSpy failed(&d, &TDataset::loadFailed);
    d.openInBackground(TDataset::StandOn::Last);
    EXPECT_TRUE(d.loading());
    EXPECT_EQ(d.rowCount(), 0);
    EXPECT_EQ(d.recordCount(), Rows); // waits
    EXPECT_EQ(d.fieldValue("ID").toInt(), Rows);

    // a synchronous open abandons one on its way: its rows never come
    d.setParam("PROGRAM_ID", 2);
    d.openInBackground(TDataset::StandOn::First);
    d.setParam("PROGRAM_ID", 1);
    d.open();
    EXPECT_FALSE(d.loading());
    EXPECT_EQ(d.recordCount(), Rows);
    d.refresh(); // queued behind whatever the abandoned load left
    EXPECT_EQ(d.recordCount(), Rows);

    d.setSql("SELECT NO_SUCH_COLUMN FROM EVENT_TARA");
    d.openInBackground(TDataset::StandOn::First);
    EXPECT_EQ(d.recordCount(), 0);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed[0][0].toString().contains("NO_SUCH_COLUMN"));
    EXPECT_FALSE(d.active());
}

// A program told to quit while a wait for rows is on (a closing, a signal):
// Qt's loops then return at once, and the wait must still end with its rows.
TEST_F(KeysetDatasetTest, AWaitForRowsEndsWhileTheProgramIsQuitting)
{
    // a wait that never ends would hang the run: end it as a failure
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 600 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!done) {
            std::fprintf(stderr, "the wait for rows never ended\n");
            std::_Exit(1);
        }
    });
    int rows = -1;
    QTimer::singleShot(0, [&] {
        QCoreApplication::exit(0);
        ds_->openInBackground(TDataset::StandOn::Last);
        rows = ds_->recordCount(); // waits for the rows
    });
    QCoreApplication::exec();
    done = true;
    watchdog.join();
    EXPECT_EQ(rows, Rows);
}
