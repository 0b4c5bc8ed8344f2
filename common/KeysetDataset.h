#pragma once
// A dataset for lists as long as a site's history. It holds only the keys of
// its rows, in their order, and fetches the rows a page at a time as a grid
// shows them, on a thread with a connection of its own, so the user interface
// never waits for a long list. Pages carry only the columns the list shows;
// a row's other fields are read when somebody asks for them (the current
// row's record for a document). Sorting is the database's: by one of a fixed
// list of columns, never by text from outside.
//
// The readers of TDataset work unchanged: while a dataset opens in the
// background they wait for its rows (the user interface keeps painting, user
// input waits), and a page they need is read at once. A grid asks only for
// what is in memory and gets the rest when it arrives.
#include "common/Dataset.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QVector>

#include <deque>
#include <memory>
#include <unordered_map>

class QEventLoop;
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

    // The statements as they go to the server. Planned: the plan names the
    // condition's index, so the server reads only the rows of the condition
    // whatever its statistics say.
    QString keysSql(const QString& orderField, Qt::SortOrder order, bool planned = true,
                    const QString& extraCondition = QString()) const;
    QString pageSql() const;
    QString recordSql() const;

    static int PageSize;    // rows a page holds
    static int CachedPages; // pages kept in memory

    void open() override;
    void close() override;
    // close() that also lets go of the dataset's own connection.
    void closeConnection();
    void refresh() override;
    void openInBackground(StandOn where) override;
    bool loading() const override { return loadPending_; }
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
    QVariant data(const QModelIndex& index, int role) const override;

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
    struct LoadResult {
        QVector<int> keys;
        int current = -1;
        std::unordered_map<int, Page> pages;
    };

    void startLoad(const Stand& stand, bool keepRows, bool sync);
    void finishLoad(int number, bool ok, const QString& error, LoadResult&& result);
    void waitWhile(const std::function<bool()>& busy) const;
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
    mutable std::unique_ptr<TQueryThread> thread_;
    int number_ = 0;          // the generation of what is shown; every load takes a new one
    bool loadPending_ = false;
    bool loadKeepsRows_ = false;
    bool loadSync_ = false;
    Stand stand_; // of the load on its way
    bool lastLoadOk_ = true;
    QString lastLoadError_;
    bool planned_ = true; // whether the last load could name the condition's index

    QVector<int> keys_;
    mutable std::unordered_map<int, Page> pages_;
    mutable quint64 tick_ = 0;
    mutable QSet<int> requested_;
    mutable std::deque<int> pageQueue_;
    mutable bool pageInFlight_ = false;
    mutable int recordKey_ = 0;
    mutable QVector<QVariant> record_;
    mutable QList<QEventLoop*> waiters_;
};
