#pragma once
// A dataset for lists as long as a site's history. It holds only the keys of
// its rows, in their order, and fetches the rows a page at a time as a grid
// shows them, on a thread with a connection of its own, so the user interface
// never waits for a long list. Pages carry only the columns the list shows;
// a row's other fields are read when somebody asks for them (the current
// row's record for a document). Sorting is the database's: by one of a fixed
// list of columns, never by text from outside.
//
// A load counts the rows, then reads their keys from the end of the list
// backwards (the newest rows come first), in one snapshot: the grid shows
// the newest rows at once whatever the length of the period, and the older
// keys follow.
//
// The readers of TDataset work unchanged: while a dataset opens in the
// background they wait for its rows (the user interface keeps painting, user
// input waits), and a row they need is read at once. A grid asks only for
// what is in memory and gets the rest when it arrives.
#include "common/Dataset.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QVector>

#include <deque>
#include <memory>
#include <unordered_map>

class TQueryThread;

// A table joined to the list: "LEFT JOIN EVENT_BRUTTO B ON B.ID = N.EVENT_BRUTTO_ID",
// hung on the alias it names, and the index it finds its row by.
struct TKeysetJoin {
    QString alias;
    QString sql;
    QString needs;
    QString index;
};

struct TKeysetColumn {
    QString name;          // the field's name
    QString expr;          // ALIAS.COLUMN
    bool list = false;     // comes with the pages
    bool sortable = false; // a title click may order by it
};

struct TKeysetQuery {
    QString table;
    QString alias;               // the key is ALIAS.ID
    QString keyIndex;            // ascending and descending indexes on the key
    QString keyIndexDesc;
    QList<TKeysetJoin> joins;    // in an order they may be written in
    QList<TKeysetColumn> columns; // every field, in the record's order
};

// Which rows: a condition with named parameters and the index that serves it,
// scanned once for each branch of an OR.
struct TKeysetCondition {
    QString where;
    QString index;
    int scans = 1;
};

class TKeysetDataset : public TDataset {
    Q_OBJECT
public:
    TKeysetDataset(const QString& name, const TKeysetQuery& query, QObject* parent = nullptr);
    ~TKeysetDataset() override;

    // Takes effect at the next open or refresh.
    void setCondition(const TKeysetCondition& condition);
    const TKeysetCondition& condition() const { return condition_; }

    // How a statement names its indexes. Server: not at all, the server
    // chooses. Index: the plan names the condition's index, so the server
    // reads only the rows of the condition whatever its statistics say, and
    // sorts them. Navigate: in the order of the key, the keys are read along
    // the key's index from the period's smallest key (:KEY_FLOOR) on, the
    // condition's index telling which to take: no sort, the first keys come
    // at once (other orders as Index).
    enum class Plan { Server, Index, Navigate };
    // The statements as they go to the server.
    QString keysSql(const QString& orderField, Qt::SortOrder order, Plan plan = Plan::Navigate,
                    const QString& extraCondition = QString()) const;
    // The number of rows and the smallest key.
    QString countSql(Plan plan = Plan::Index) const;
    QString pageSql() const;
    QString recordSql() const;

    static int PageSize;    // rows a page holds
    static int CachedPages; // pages kept in memory
    static int FirstKeys;   // keys read before the grid shows the newest rows
    static int MoreKeys;    // keys read before the next ones are handed over

    void open() override;
    void close() override;
    void closeConnection() override;
    void refresh() override;
    // The same, without waiting: the rows in view stay until the new ones
    // come; a failure is told through loadFailed.
    void refreshInBackground();
    void openInBackground(StandOn where) override;
    // Until the rows are counted and the current row is known.
    bool loading() const override { return loadPending_ && !(opened_ && resolved_); }
    // Until the last key of a load is in.
    bool readingKeys() const { return loadPending_; }
    // The server's text when the last load failed, else empty.
    QString loadError() const { return lastLoadOk_ ? QString() : lastLoadError_; }

    int recordCount() const override;
    using TDataset::value;
    QVariant value(int row, int field) const override;
    // The oldest and the newest row (smallest and greatest key), wherever
    // the order puts them.
    void first() override;
    void last() override;
    bool rowLoaded(int row) const override;
    bool locate(const QString& field, const QVariant& value) override;

    bool sortsOnServer() const override { return true; }
    bool canSortBy(const QString& field) const override;
    bool setOrder(const QString& field, Qt::SortOrder order) override;
    QString orderField() const override { return orderField_; }
    Qt::SortOrder sortOrder() const override { return order_; }

    // Pages in memory now (the grid's share of memory stays bounded).
    int pagesInMemory() const { return int(pages_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant peekData(const QModelIndex& index, int role) const override;

protected:
    void waitForRows() const override;

private:
    struct Page {
        QVector<QVector<QVariant>> rows;
        mutable quint64 used = 0;
    };
    struct Stand {
        enum Kind { Oldest, Newest, Key } kind = Oldest;
        int key = 0;
        int oldRow = -1;
    };
    // What a load hands over as it goes: the count and the newest keys
    // first, older keys after, the current row once it is known, the pages
    // around it.
    struct Chunk {
        bool first = false;
        bool last = false;
        int count = 0;
        int start = 0;       // position of keys[0]
        QVector<int> keys;   // in the list's order
        bool resolved = false;
        int current = -1;
        std::unordered_map<int, Page> pages;
        bool ok = true;
        QString error;
        Plan plan = Plan::Index;
    };

    void startLoad(const Stand& stand, bool keepRows, bool sync);
    void startRefresh(bool sync);
    // No rows, no current row; active or not.
    void clearRows(bool active);
    void takeChunk(int number, Chunk&& chunk);
    void waitForLoad(int number);
    void requestPage(int page) const;
    void pumpPages() const;
    void finishPage(int number, int page, bool ok, Page&& rows);
    void keepPage(int page, Page&& rows) const;
    const Page* pageOf(int row) const;
    // The list's values of a page read at once on the program's connection.
    const Page* fetchPageNow(int page) const;
    // The whole record of a row, read at once (one is kept).
    const QVector<QVariant>* recordOf(int row) const;
    QVector<int> keysOfPage(int page) const;
    int columnIndex(const QString& field) const;
    QString orderExpr(const QString& field) const;
    QStringList joinsFor(const QStringList& aliases) const;
    QString fromClause(const QStringList& joins) const;

    const TKeysetQuery query_;
    TKeysetCondition condition_;
    QVector<int> listOf_; // field -> position in a page row, -1 when only in the record
    int listWidth_ = 0;
    int keyField_ = -1;
    QString orderField_;
    Qt::SortOrder order_ = Qt::AscendingOrder;

    TQueryThread& thread() const;
    // An open whose rows are not yet shown: its stand still decides the
    // current row. Once they show (the rest of the keys may still come), the
    // row the user is on does.
    bool stillOpening() const { return loadPending_ && !loadKeepsRows_ && !(opened_ && resolved_); }
    mutable std::unique_ptr<TQueryThread> thread_;
    int number_ = 0;          // the generation of what is shown; every load takes a new one
    bool loadPending_ = false;
    bool loadKeepsRows_ = false;
    bool loadSync_ = false;
    bool opened_ = false;   // the load's count and newest keys are shown
    bool resolved_ = false; // the load's current row is known
    int knownFrom_ = 0;     // keys_ from here on are known
    Stand stand_; // of the load on its way
    bool lastLoadOk_ = true;
    QString lastLoadError_;
    Plan plan_ = Plan::Index; // what the last load could name

    QVector<int> keys_;
    mutable std::unordered_map<int, Page> pages_;
    mutable quint64 tick_ = 0;
    mutable QSet<int> requested_;
    mutable std::deque<int> pageQueue_;
    mutable bool pageInFlight_ = false;
    mutable int recordKey_ = 0;
    mutable QVector<QVariant> record_;
};
