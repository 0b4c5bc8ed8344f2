/*
 * Holds a statement's rows in rows_, and in visible_ the indexes of the rows that pass the search,
 * in sorted order when a sort field is set. The view addresses rows through visible_, while
 * current_ keeps the current row as an index into rows_, so the current row survives a search or a
 * re-sort. open runs the statement and takes the first FirstRows rows at once. A zero-interval
 * timer then fetches further slices of about SliceMs each until the cursor is exhausted, and
 * finishFetch then ends the query and emits fetchFinished. Whenever new rows arrive, their search
 * keys and visibility are computed incrementally.
 */
#include "dictionaries/DictModel.h"

#include "common/DBConnection.h"

#include <QBrush>
#include <QSqlField>
#include <QSqlQuery>

#include <algorithm>
#include <climits>

int TDictModel::FirstRows = 300;
int TDictModel::SliceMs = 8;

TDictModel::TDictModel(QObject* parent) : QAbstractTableModel(parent)
{
    // Interval 0 fires whenever the event loop is idle, so slices alternate with painting and
    // input; each slice is capped by SliceMs rather than by a row count.
    sliceTimer_.setInterval(0);
    connect(&sliceTimer_, &QTimer::timeout, this, [this] { fetchSlice(INT_MAX, SliceMs); });
}

TDictModel::~TDictModel()
{
    sliceTimer_.stop();
    query_.reset();
}

void TDictModel::setColumns(const QList<TDictColumn>& columns)
{
    beginResetModel();
    columns_ = columns;
    columnField_.clear();
    for (const TDictColumn& c : columns_)
        columnField_ << fieldIndex(QLatin1String(c.field));
    endResetModel();
}

void TDictModel::open(const QSqlDatabase& db)
{
    // Stops any earlier fetch before the new query, so two cursors never feed rows_.
    close();
    auto q = std::make_unique<QSqlQuery>(db);
    q->setForwardOnly(true);
    PrepareOrThrow(*q, sql_);
    // A stored parameter is bound only when the statement mentions ":NAME" (case-insensitively),
    // so parameters the statement does not use are skipped.
    for (const auto& [name, value] : params_)
        if (sql_.contains(u':' + name, Qt::CaseInsensitive))
            q->bindValue(u':' + name, value);
    ExecOrThrow(*q);

    // The reset begins only after prepare and exec have succeeded, so a failing statement throws
    // with the model already closed and empty.
    beginResetModel();
    query_ = std::move(q);
    fields_ = query_->record();
    // Column-to-field indexes are recomputed now that the result's record is known; before the
    // first open fields_ is empty, so setColumns alone maps every column to -1.
    columnField_.clear();
    for (const TDictColumn& c : columns_)
        columnField_ << fieldIndex(QLatin1String(c.field));
    searchFieldIndex_ = searchField_.isEmpty() ? -1 : fieldIndex(searchField_);
    keys_.clear();
    active_ = true;
    endResetModel();

    // The first fetch has no time limit; if it reaches the end, finishFetch drops query_, and the
    // timer starts only while rows remain.
    fetchSlice(FirstRows, -1);
    if (query_)
        sliceTimer_.start();
}

void TDictModel::close()
{
    sliceTimer_.stop();
    query_.reset();
    // An already closed, empty model emits no reset and no signal.
    if (!active_ && rows_.isEmpty())
        return;
    beginResetModel();
    rows_.clear();
    visible_.clear();
    keys_.clear();
    current_ = -1;
    active_ = false;
    endResetModel();
    emit currentRowChanged(-1);
}

bool TDictModel::fetching() const
{
    return query_ != nullptr;
}

void TDictModel::fetchAll()
{
    while (query_)
        fetchSlice(INT_MAX, -1);
}

void TDictModel::fetchSlice(int maxRows, int maxMs)
{
    if (!query_)
        return;
    QElapsedTimer clock;
    clock.start();
    const int first = int(rows_.size());
    const int nf = fields_.count();
    bool done = false;
    for (int n = 0; n < maxRows; ++n) {
        // The clock is read only every 64 rows (n = 63, 127, …) and only when maxMs is not
        // negative; with SliceMs 8, a slice stops at the first such check after 8 ms.
        if ((n & 63) == 63 && maxMs >= 0 && clock.elapsed() >= maxMs)
            break;
        if (!query_->next()) {
            done = true;
            break;
        }
        QVector<QVariant> row(nf);
        for (int i = 0; i < nf; ++i)
            row[i] = query_->value(i);
        rows_.push_back(std::move(row));
    }
    const int last = int(rows_.size());
    // keys_ stays parallel to rows_ so matches can read keys_[source] for the new rows.
    if (searchFieldIndex_ >= 0)
        for (int r = first; r < last; ++r)
            keys_.push_back(keyOf(r));

    QVector<int> shown;
    for (int r = first; r < last; ++r)
        if (matches(r))
            shown << r;
    // Unsorted, the new matching rows are appended as inserted rows; sorted, they may land
    // anywhere, so the whole visible_ is re-sorted under a reset, and the current row's shown
    // position is announced again.
    if (!shown.isEmpty()) {
        if (sortField_.isEmpty()) {
            beginInsertRows({}, int(visible_.size()), int(visible_.size() + shown.size()) - 1);
            visible_ += shown;
            endInsertRows();
        } else {
            beginResetModel();
            visible_ += shown;
            std::stable_sort(visible_.begin(), visible_.end(), [this](int a, int b) { return lessThan(a, b); });
            endResetModel();
            emit currentRowChanged(currentRow());
        }
    }
    // The first shown row to arrive becomes current, at shown position 0.
    if (current_ < 0 && !visible_.isEmpty()) {
        current_ = visible_.first();
        emit currentRowChanged(0);
    }
    if (done)
        finishFetch();
}

void TDictModel::finishFetch()
{
    sliceTimer_.stop();
    if (query_) {
        query_->finish(); // commits the read transaction
        query_.reset();
    }
    emit fetchFinished();
}

int TDictModel::fieldIndex(const QString& field) const
{
    return fields_.indexOf(field);
}

QVariant TDictModel::value(int row, const QString& field) const
{
    if (row < 0 || row >= visible_.size())
        return {};
    const int f = fieldIndex(field);
    return f < 0 ? QVariant() : rows_[visible_[row]][f];
}

QString TDictModel::displayText(int row, int column) const
{
    if (row < 0 || row >= visible_.size() || column < 0 || column >= columns_.size())
        return {};
    // value(column, -1) covers a column missing from columnField_; such a cell is an empty
    // QVariant, passed to format if one is set.
    const int f = columnField_.value(column, -1);
    const QVariant v = f < 0 ? QVariant() : rows_[visible_[row]][f];
    if (columns_[column].format)
        return columns_[column].format(v);
    return v.toString();
}

QSqlRecord TDictModel::record(int row) const
{
    // The copy keeps the statement's field names; for a row out of range, only the values are
    // cleared.
    QSqlRecord rec = fields_;
    if (row < 0 || row >= visible_.size()) {
        rec.clearValues();
        return rec;
    }
    const QVector<QVariant>& r = rows_[visible_[row]];
    for (int i = 0; i < rec.count(); ++i)
        rec.setValue(i, r[i]);
    return rec;
}

void TDictModel::setCurrentRow(int row)
{
    // Clamps the row: with 3 shown rows, 7 becomes 2, and with none, the row becomes -1. The
    // signal fires only when the source row actually changes.
    if (visible_.isEmpty())
        row = -1;
    else
        row = qBound(0, row, int(visible_.size()) - 1);
    const int source = row < 0 ? -1 : visible_[row];
    if (source == current_)
        return;
    current_ = source;
    emit currentRowChanged(row);
}

bool TDictModel::locate(const QString& field, const QVariant& v)
{
    const int f = fieldIndex(field);
    if (f < 0)
        return false;
    const auto equal = [&](int row) {
        const QVariant& x = rows_[visible_[row]][f];
        // Null values never match; otherwise equal variants or equal texts match, so an integer 5
        // matches the text "5".
        return !x.isNull() && (x == v || x.toString() == v.toString());
    };
    int from = 0;
    for (;;) {
        for (int row = from; row < visible_.size(); ++row)
            if (equal(row)) {
                setCurrentRow(row);
                return true;
            }
        if (!query_)
            return false;
        // The next pass checks only the newly appended rows, fetching 5000 rows per step until a
        // match is found or the cursor ends.
        from = int(visible_.size());
        if (!sortField_.isEmpty())
            from = 0; // a sorted list may place the new rows anywhere
        fetchSlice(5000, -1);
    }
}

bool TDictModel::locateText(const QString& field, const QString& text)
{
    // Every remaining row is fetched first, then the rows are compared by exact, case-sensitive
    // text.
    fetchAll();
    const int f = fieldIndex(field);
    if (f < 0)
        return false;
    for (int row = 0; row < visible_.size(); ++row) {
        const QVariant& x = rows_[visible_[row]][f];
        if (!x.isNull() && x.toString() == text) {
            setCurrentRow(row);
            return true;
        }
    }
    return false;
}

QString TDictModel::keyOf(int source) const
{
    return rows_[source][searchFieldIndex_].toString().toUpper();
}

bool TDictModel::matches(int source) const
{
    // An empty search text or an unknown search field shows every row.
    if (searchText_.isEmpty() || searchFieldIndex_ < 0)
        return true;
    return keys_[source].contains(searchText_);
}

void TDictModel::setSearch(const QString& field, const QString& text)
{
    searchField_ = field;
    const int f = fieldIndex(field);
    // Keys are rebuilt when the field changes or when keys_ is out of step with rows_.
    if (f != searchFieldIndex_ || keys_.size() != rows_.size()) {
        searchFieldIndex_ = f;
        keys_.clear();
        if (f >= 0) {
            keys_.reserve(rows_.size());
            for (int r = 0; r < rows_.size(); ++r)
                keys_.push_back(keyOf(r));
        }
    }
    // Both the text and the keys are upper-cased, so the search ignores case.
    searchText_ = text.toUpper();
    rebuild();
}

void TDictModel::sortBy(const QString& field)
{
    sortField_ = field.toUpper();
    rebuild();
}

bool TDictModel::lessThan(int a, int b) const
{
    const int f = fieldIndex(sortField_);
    // An unknown sort field keeps the fetch order, because the source indexes are compared.
    if (f < 0)
        return a < b;
    const QVariant& x = rows_[a][f];
    const QVariant& y = rows_[b][f];
    // Nulls sort first; two nulls compare equal.
    if (x.isNull() || y.isNull())
        return x.isNull() && !y.isNull();
    // If either value is text, both are compared as case-sensitive strings; otherwise
    // QVariant::compare is used, and an unordered result counts as not less.
    if (x.typeId() == QMetaType::QString || y.typeId() == QMetaType::QString)
        return x.toString().compare(y.toString()) < 0;
    return QVariant::compare(x, y) == QPartialOrdering::Less;
}

void TDictModel::setHighlightedField(const QString& field)
{
    highlightedField_ = field;
    // Tells the view to redraw every title so the blue foreground moves.
    if (!columns_.isEmpty())
        emit headerDataChanged(Qt::Horizontal, 0, int(columns_.size()) - 1);
}

void TDictModel::rebuild()
{
    beginResetModel();
    visible_.clear();
    for (int r = 0; r < rows_.size(); ++r)
        if (matches(r))
            visible_ << r;
    if (!sortField_.isEmpty())
        std::stable_sort(visible_.begin(), visible_.end(), [this](int a, int b) { return lessThan(a, b); });
    endResetModel();
    // The current row stays if it is still shown; otherwise the first shown row, or -1 when none
    // is shown, becomes current. The signal is always emitted, since shown positions change after
    // a rebuild.
    if (current_ >= 0 && !visible_.contains(current_))
        current_ = visible_.isEmpty() ? -1 : visible_.first();
    else if (current_ < 0 && !visible_.isEmpty())
        current_ = visible_.first();
    emit currentRowChanged(currentRow());
}

int TDictModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(visible_.size());
}

int TDictModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant TDictModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return displayText(index.row(), index.column());
    // The edit role gives the raw field value rather than the formatted text.
    if (role == Qt::EditRole)
        return value(index.row(), QLatin1String(columns_[index.column()].field));
    return {};
}

QVariant TDictModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal || section < 0 || section >= columns_.size())
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(columns_[section].title);
    // The field name is matched case-insensitively against the column's field.
    if (role == Qt::ForegroundRole && !highlightedField_.isEmpty() &&
        highlightedField_.compare(QLatin1String(columns_[section].field), Qt::CaseInsensitive) == 0)
        return QBrush(Qt::blue);
    return {};
}
