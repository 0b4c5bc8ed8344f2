#pragma once
// The rows of a dictionary list. The first rows are fetched at once and the
// rest in slices from the event loop, so a list of a hundred thousand rows
// shows before it is complete. Searching and sorting work on the rows in
// memory: a typed text never becomes part of a statement.
//
// Rows are addressed as shown (after the search and the sort); the model has
// a current row, as the list's data set has, which the grid follows.
#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QTimer>
#include <QVector>

#include <functional>
#include <map>
#include <memory>

class QSqlQuery;

struct TDictColumn {
    const char* field;
    const char* title;
    int width = 100;
    // The cell's text; by default the value as text.
    QString (*format)(const QVariant& value) = nullptr;
};

class TDictModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDictModel(QObject* parent = nullptr);
    ~TDictModel() override;

    void setColumns(const QList<TDictColumn>& columns);
    const QList<TDictColumn>& columns() const { return columns_; }
    // Named parameters (":ORGANIZATION_ID") are bound from setParam.
    void setSql(const QString& sql) { sql_ = sql; }
    void setParam(const QString& name, const QVariant& value) { params_[name.toUpper()] = value; }

    // Runs the statement and fetches the first rows; the rest follow from
    // the event loop. Raises EDatabaseError with the server's text. The
    // current row is the first one shown.
    void open(const QSqlDatabase& db);
    // Ends the fetch (its read transaction commits) and drops the rows.
    void close();
    bool active() const { return active_; }
    // Fetches every remaining row now.
    void fetchAll();
    bool fetching() const;

    // Shown rows.
    int recordCount() const { return int(visible_.size()); }
    bool isEmpty() const { return visible_.isEmpty(); }
    int fieldIndex(const QString& field) const;
    QVariant value(int row, const QString& field) const;
    QString displayText(int row, int column) const;
    // The whole shown row, by the statement's column names.
    QSqlRecord record(int row) const;

    int currentRow() const { return current_ < 0 ? -1 : int(visible_.indexOf(current_)); }
    void setCurrentRow(int row);
    QVariant fieldValue(const QString& field) const { return value(currentRow(), field); }
    QSqlRecord currentRecord() const { return record(currentRow()); }
    // Stands on the first shown row whose field equals value (fetching
    // further while the rows are coming); false leaves the current row.
    bool locate(const QString& field, const QVariant& value);
    // The same, comparing texts exactly (same case).
    bool locateText(const QString& field, const QString& text);

    // Shows only the rows whose field contains text, both upper-cased; an
    // empty text shows every row. The current row stays when it is still
    // shown, else the first shown row becomes current.
    void setSearch(const QString& field, const QString& text);
    // Orders the shown rows by a field, ascending (empty field: the
    // statement's order).
    void sortBy(const QString& field);
    QString sortField() const { return sortField_; }
    // The column title drawn blue (the org list's sort column); empty: none.
    void setHighlightedField(const QString& field);

    // How many rows the first fetch takes and how long a later slice may run.
    static int FirstRows;
    static int SliceMs;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

signals:
    void currentRowChanged(int row);
    // Every row has arrived.
    void fetchFinished();

private:
    void fetchSlice(int maxRows, int maxMs);
    void finishFetch();
    bool matches(int source) const;
    QString keyOf(int source) const;
    bool lessThan(int a, int b) const;
    void rebuild();

    QList<TDictColumn> columns_;
    QVector<int> columnField_; // column -> field index
    QString sql_;
    std::map<QString, QVariant> params_;
    QSqlRecord fields_;
    QVector<QVector<QVariant>> rows_;
    QVector<int> visible_; // shown rows as indexes into rows_
    mutable QVector<QString> keys_; // upper-cased search field per row
    QString searchField_;
    int searchFieldIndex_ = -1;
    QString searchText_;
    QString sortField_;
    QString highlightedField_;
    int current_ = -1; // index into rows_
    bool active_ = false;
    std::unique_ptr<QSqlQuery> query_;
    QTimer sliceTimer_;
};
