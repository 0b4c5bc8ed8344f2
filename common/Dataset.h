#pragma once
// A read-only dataset over one SELECT: the rows are fetched whole, each field
// can carry a display format, and the dataset has a current row, as the
// grids, the report bindings and the detail datasets expect of it.
//
// TKeysetDataset (KeysetDataset.h) keeps the same interface for lists too
// long to hold: it fetches rows as they are needed, in the background.
#include <QAbstractTableModel>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <map>
#include <memory>

class QEventLoop;
class TQueryThread;

class TDataset : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataset(const QString& name, QObject* parent = nullptr);
    ~TDataset() override;

    void setDatabase(const QSqlDatabase& db) { db_ = db; }
    QSqlDatabase database() const { return db_; }
    // SQL with named parameters (":DT_EVENT").
    void setSql(const QString& sql) { sql_ = sql; }
    const QString& sql() const { return sql_; }
    void setParam(const QString& name, const QVariant& value);
    QVariant param(const QString& name) const;

    // Runs the query; raises EDatabaseError with the server's text on failure.
    // The current row is the first one (-1 when empty).
    virtual void open();
    virtual void close();
    // close() that also lets go of the connection of the background reads.
    virtual void closeConnection();
    bool active() const { return active_; }
    // Runs the query again and stands on the row with the same ID as before
    // (or on the nearest row when that one is gone).
    virtual void refresh();

    // Where a dataset opened in the background stands once its rows are in.
    enum class StandOn { First, Last };
    // Starts opening on a thread with a connection of its own and returns;
    // the rows come with reopened(), a failure with loadFailed() (and no
    // rows). Meanwhile a reader waits for them, the user interface painting
    // on; open(), close() or another start abandon it.
    virtual void openInBackground(StandOn where);
    // Rows still on their way (opened or sorted in the background).
    virtual bool loading() const { return loading_; }

    virtual int recordCount() const;
    bool isEmpty() const { return recordCount() == 0; }
    const QStringList& fieldNames() const { return fields_; }
    // Without regard to case; -1 when absent.
    int fieldIndex(const QString& name) const;
    virtual QVariant value(int row, int field) const;
    QVariant value(int row, const QString& field) const;
    QString displayText(int row, int field) const;
    QString displayText(int row, const QString& field) const;
    // The current row's field (invalid when no current row).
    QVariant fieldValue(const QString& field) const;
    QString fieldText(const QString& field) const;
    // Whether a row's values are at hand without asking the database (a
    // painter asks before it reads).
    virtual bool rowLoaded(int row) const { return row >= 0 && row < rowCount(); }

    // A number or date pattern of the formatting module for the field.
    void setDisplayFormat(const QString& field, const QString& pattern);
    QString displayFormat(const QString& field) const;
    void setDisplayFunction(const QString& field, std::function<QString(const QVariant&)> f);

    int currentRow() const;
    void setCurrentRow(int row);
    virtual void first();
    virtual void last();
    // Stands on the first row whose field equals value; false leaves the row.
    virtual bool locate(const QString& field, const QVariant& value);

    // The current row alone, every field with its display format, as a dataset
    // of its own (one row, or none): what a document of one weighing binds.
    std::unique_ptr<TDataset> copyCurrentRow(QObject* parent = nullptr) const;

    // Sorting by the database: true when the dataset orders its rows itself
    // (a grid then sends title clicks here rather than sorting what it holds).
    virtual bool sortsOnServer() const { return false; }
    virtual bool canSortBy(const QString& field) const { return false; }
    // An empty field is the dataset's own order; false when refused.
    virtual bool setOrder(const QString& field, Qt::SortOrder order) { return false; }
    virtual QString orderField() const { return {}; }
    virtual Qt::SortOrder sortOrder() const { return Qt::AscendingOrder; }

    // What a painter may show now: it never waits and never reads the
    // database; a row not in memory yet is asked for and comes with
    // dataChanged(). The model's data() gives every value (reading it if
    // need be), as a report walking the rows wants.
    virtual QVariant peekData(const QModelIndex& index, int role) const { return data(index, role); }

    // QAbstractTableModel: display text in DisplayRole, the raw value in EditRole.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

signals:
    void currentRowChanged(int row);
    void reopened();
    // A load in the background failed; the server's text.
    void loadFailed(const QString& text);

protected:
    // Bound to the query's named parameters that its SQL names.
    std::map<QString, QVariant> params() const { return params_; }
    QString format(int field, const QVariant& v) const;
    void setFields(const QStringList& fields) { fields_ = fields; }
    void setActive(bool active) { active_ = active; }
    // Sets the current row without bounds or signals checks of the caller.
    void storeCurrentRow(int row) { current_ = row; }
    int storedCurrentRow() const { return current_; }
    // What a reader waits for before it reads (rows still being opened).
    virtual void waitForRows() const;
    // Serves the events of the user interface, but for the user's own, until
    // busy() says no more; wakeWaiters() has it look again.
    void waitWhile(const std::function<bool()>& busy) const;
    void wakeWaiters() const;

    QSqlDatabase db_;

private:
    void takeRows(int number, bool ok, const QString& error, const QStringList& fields,
                  const QVector<QVector<QVariant>>& rows, StandOn where);
    void abandonLoad();

    mutable std::unique_ptr<TQueryThread> loader_;
    int loadNumber_ = 0;
    bool loading_ = false;
    mutable QList<QEventLoop*> waiters_;
    QString sql_;
    std::map<QString, QVariant> params_;
    QStringList fields_;
    QVector<QVector<QVariant>> rows_;
    std::map<QString, QString> formats_;                                   // upper-case name
    std::map<QString, std::function<QString(const QVariant&)>> functions_; // upper-case name
    int current_ = -1;
    bool active_ = false;
};
