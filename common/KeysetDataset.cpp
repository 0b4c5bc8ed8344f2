#include "common/KeysetDataset.h"

#include "common/DBConnection.h"
#include "common/QueryThread.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

int TKeysetDataset::PageSize = 100;
int TKeysetDataset::CachedPages = 40;

namespace {

QString aliasOf(const QString& expr)
{
    return expr.section(u'.', 0, 0).trimmed().toUpper();
}

// The aliases a condition names ("B.CARGO_ID = :X" names B).
QStringList aliasesIn(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("\\b([A-Za-z_][A-Za-z0-9_]*)\\.[A-Za-z_]"));
    QStringList out;
    for (auto it = re.globalMatch(text); it.hasNext();)
        out << it.next().captured(1).toUpper();
    return out;
}

void bindNamed(QSqlQuery& q, const QString& sql, const std::map<QString, QVariant>& params)
{
    for (const auto& [name, value] : params)
        if (sql.contains(u':' + name, Qt::CaseInsensitive))
            q.bindValue(u':' + name, value);
}

// The list's values of the rows with these keys, in the keys' order; a row
// that is gone meanwhile gives NULLs. The statement takes pageSize keys.
bool readPage(QSqlDatabase db, const QString& sql, int pageSize, int width, const QVector<int>& keys,
              QVector<QVector<QVariant>>* rows, QString* error)
{
    rows->clear();
    if (keys.isEmpty())
        return true;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        *error = DBErrorText(q.lastError());
        return false;
    }
    for (int i = 0; i < pageSize; ++i)
        q.addBindValue(keys[qMin(i, int(keys.size()) - 1)]);
    if (!q.exec()) {
        *error = DBErrorText(q.lastError());
        return false;
    }
    QHash<int, QVector<QVariant>> byKey;
    while (q.next()) {
        QVector<QVariant> row(width);
        for (int i = 0; i < width; ++i)
            row[i] = q.value(i + 1);
        byKey.insert(q.value(0).toInt(), std::move(row));
    }
    if (q.lastError().isValid()) {
        *error = DBErrorText(q.lastError());
        return false;
    }
    q.finish();
    rows->reserve(keys.size());
    for (int k : keys)
        rows->push_back(byKey.value(k, QVector<QVariant>(width)));
    return true;
}

int rowOfExtremeKey(const QVector<int>& keys, bool newest)
{
    if (keys.isEmpty())
        return -1;
    const auto it = newest ? std::max_element(keys.begin(), keys.end()) : std::min_element(keys.begin(), keys.end());
    return int(it - keys.begin());
}

} // namespace

TKeysetDataset::TKeysetDataset(const QString& name, const TKeysetQuery& query, QObject* parent)
    : TDataset(name, parent), query_(query)
{
    QStringList names;
    for (const TKeysetColumn& c : query_.columns) {
        listOf_ << (c.list ? listWidth_++ : -1);
        names << c.name.toUpper();
    }
    setFields(names);
    keyField_ = fieldIndex(QStringLiteral("ID"));
}

TKeysetDataset::~TKeysetDataset()
{
    thread_.reset();
}

TQueryThread& TKeysetDataset::thread() const
{
    if (!thread_)
        thread_ = std::make_unique<TQueryThread>(objectName());
    return *thread_;
}

void TKeysetDataset::setCondition(const TKeysetCondition& condition)
{
    condition_ = condition;
}

// ------------------------------------------------------------------- SQL

int TKeysetDataset::columnIndex(const QString& field) const
{
    return fieldIndex(field);
}

QString TKeysetDataset::orderExpr(const QString& field) const
{
    const int f = columnIndex(field);
    if (field.isEmpty() || f < 0 || f == keyField_)
        return query_.alias + QStringLiteral(".ID");
    return query_.columns[f].expr;
}

QStringList TKeysetDataset::joinsFor(const QStringList& aliases) const
{
    QSet<QString> want(aliases.begin(), aliases.end());
    for (bool grew = true; grew;) {
        grew = false;
        for (const TKeysetJoin& j : query_.joins)
            if (want.contains(j.alias) && !want.contains(j.needs)) {
                want.insert(j.needs);
                grew = true;
            }
    }
    QStringList out;
    for (const TKeysetJoin& j : query_.joins)
        if (want.contains(j.alias))
            out << j.alias;
    return out;
}

QString TKeysetDataset::fromClause(const QStringList& joins) const
{
    QString from = query_.table + u' ' + query_.alias;
    for (const TKeysetJoin& j : query_.joins)
        if (joins.contains(j.alias))
            from += u' ' + j.sql;
    return from;
}

QString TKeysetDataset::keysSql(const QString& orderField, Qt::SortOrder order, bool planned,
                                const QString& extraCondition) const
{
    const QString key = query_.alias + QStringLiteral(".ID");
    const QString expr = orderExpr(orderField);
    const QStringList joins = joinsFor(QStringList{aliasOf(expr)} + aliasesIn(extraCondition) + aliasesIn(condition_.where));
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE (%3)").arg(key, fromClause(joins), condition_.where);
    if (!extraCondition.isEmpty())
        sql += QStringLiteral(" AND ") + extraCondition;

    // the plan reads the condition's rows through its index and sorts them:
    // never a walk along the whole primary key or a whole-history index
    bool plan = planned && !condition_.index.isEmpty();
    QStringList items;
    if (plan) {
        QStringList scans;
        for (int i = 0; i < qMax(1, condition_.scans); ++i)
            scans << condition_.index;
        items << QStringLiteral("%1 INDEX (%2)").arg(query_.alias, scans.join(QStringLiteral(", ")));
        for (const TKeysetJoin& j : query_.joins)
            if (joins.contains(j.alias)) {
                plan = plan && !j.index.isEmpty();
                items << QStringLiteral("%1 INDEX (%2)").arg(j.alias, j.index);
            }
    }
    if (plan)
        sql += items.size() == 1 ? QStringLiteral(" PLAN SORT (%1)").arg(items[0])
                                 : QStringLiteral(" PLAN SORT (JOIN (%1))").arg(items.join(QStringLiteral(", ")));
    const QString dir = order == Qt::DescendingOrder ? QStringLiteral(" DESC") : QString();
    if (expr == key)
        // without a plan "+ 0" still keeps the server off the primary key
        sql += QStringLiteral(" ORDER BY ") + (plan ? key : key + QStringLiteral(" + 0")) + dir;
    else
        sql += QStringLiteral(" ORDER BY ") + expr + dir + QStringLiteral(", ") + key + dir;
    return sql;
}

QString TKeysetDataset::pageSql() const
{
    QStringList cols{query_.alias + QStringLiteral(".ID")};
    QStringList aliases;
    for (const TKeysetColumn& c : query_.columns)
        if (c.list) {
            cols << c.expr;
            aliases << aliasOf(c.expr);
        }
    QStringList marks;
    for (int i = 0; i < PageSize; ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3.ID IN (%4)")
        .arg(cols.join(QStringLiteral(", ")), fromClause(joinsFor(aliases)), query_.alias, marks.join(QStringLiteral(", ")));
}

QString TKeysetDataset::recordSql() const
{
    QStringList cols;
    QStringList aliases;
    for (const TKeysetColumn& c : query_.columns) {
        const bool same = c.expr.section(u'.', 1).compare(c.name, Qt::CaseInsensitive) == 0;
        cols << (same ? c.expr : c.expr + QStringLiteral(" AS ") + c.name);
        aliases << aliasOf(c.expr);
    }
    return QStringLiteral("SELECT %1 FROM %2 WHERE %3.ID = ?")
        .arg(cols.join(QStringLiteral(", ")), fromClause(joinsFor(aliases)), query_.alias);
}

// ------------------------------------------------------------------ loads

void TKeysetDataset::startLoad(const Stand& stand, bool keepRows, bool sync)
{
    const int number = ++number_;
    thread().abandonBelow(number);
    thread().setConnection(db_);
    requested_.clear();
    pageQueue_.clear();
    pageInFlight_ = false;
    loadPending_ = true;
    loadKeepsRows_ = keepRows;
    loadSync_ = sync;
    stand_ = stand;
    if (!keepRows) {
        const bool moved = storedCurrentRow() != -1;
        beginResetModel();
        keys_.clear();
        pages_.clear();
        record_.clear();
        storeCurrentRow(-1);
        setActive(true);
        endResetModel();
        if (moved)
            emit currentRowChanged(-1);
    }

    const QString planned = keysSql(orderField_, order_, true);
    const QString plain = keysSql(orderField_, order_, false);
    const QString index = condition_.index;
    const QString page = pageSql();
    const std::map<QString, QVariant> values = params();
    const int width = listWidth_;
    const int size = PageSize;
    auto result = std::make_shared<LoadResult>();
    auto usedPlan = std::make_shared<bool>(true);

    TQueryThread::Job job;
    job.number = number;
    job.run = [=](TQueryContext& context, QString* error) {
        *result = LoadResult();
        *usedPlan = !index.isEmpty() && context.hasIndex(index);
        const QString& sql = *usedPlan ? planned : plain;
        QSqlQuery q(context.db);
        q.setForwardOnly(true);
        if (!q.prepare(sql)) {
            *error = DBErrorText(q.lastError());
            return false;
        }
        bindNamed(q, sql, values);
        if (!q.exec()) {
            *error = DBErrorText(q.lastError());
            return false;
        }
        QVector<int>& keys = result->keys;
        while (q.next()) {
            keys.push_back(q.value(0).toInt());
            if ((keys.size() & 4095) == 0 && context.abandoned())
                return false;
        }
        if (q.lastError().isValid()) {
            *error = DBErrorText(q.lastError());
            return false;
        }
        q.finish();

        const int n = int(keys.size());
        int current = -1;
        if (n > 0) {
            switch (stand.kind) {
            case Stand::Oldest: current = rowOfExtremeKey(keys, false); break;
            case Stand::Newest: current = rowOfExtremeKey(keys, true); break;
            case Stand::Key:
                current = keys.indexOf(stand.key);
                if (current < 0)
                    current = stand.oldRow >= 0 ? qMin(stand.oldRow, n - 1) : 0;
                break;
            }
        }
        result->current = current;
        // the rows around the current one come along: the grid shows them at once
        if (current >= 0) {
            const int firstPage = qMax(0, current - size / 2) / size;
            const int lastPage = qMin(n - 1, current + size / 2) / size;
            for (int p = firstPage; p <= lastPage && !context.abandoned(); ++p) {
                Page rows;
                if (!readPage(context.db, page, size, width, keys.mid(p * size, size), &rows.rows, error))
                    return false;
                result->pages.emplace(p, std::move(rows));
            }
        }
        return true;
    };
    job.done = [this, number, result, usedPlan](bool ok, const QString& error) {
        QMetaObject::invokeMethod(
            this,
            [this, number, ok, error, result, usedPlan] {
                if (ok)
                    planned_ = *usedPlan;
                finishLoad(number, ok, error, std::move(*result));
            },
            Qt::QueuedConnection);
    };
    thread().post(std::move(job));
}

void TKeysetDataset::finishLoad(int number, bool ok, const QString& error, LoadResult&& result)
{
    if (number != number_)
        return; // abandoned
    loadPending_ = false;
    lastLoadOk_ = ok;
    lastLoadError_ = error;
    const auto wake = [this] {
        for (QEventLoop* loop : std::as_const(waiters_))
            loop->quit();
    };
    if (!ok) {
        LastDBError = error;
        if (!loadKeepsRows_)
            setActive(false);
        wake();
        if (!loadSync_)
            emit loadFailed(error);
        return;
    }
    beginResetModel();
    keys_ = std::move(result.keys);
    pages_ = std::move(result.pages);
    for (auto& [p, page] : pages_)
        page.used = ++tick_;
    record_.clear();
    storeCurrentRow(result.current);
    setActive(true);
    endResetModel();
    wake();
    emit reopened();
    emit currentRowChanged(result.current);
}

void TKeysetDataset::waitWhile(const std::function<bool()>& busy) const
{
    // the user interface goes on painting and serving its timers; what the
    // user does meanwhile waits until the rows are in
    while (busy()) {
        QEventLoop loop;
        waiters_.append(&loop);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        waiters_.removeOne(&loop);
    }
}

void TKeysetDataset::waitForRows() const
{
    waitWhile([this] { return loadPending_ && !loadKeepsRows_; });
}

void TKeysetDataset::open()
{
    startLoad(Stand{}, false, true);
    const int number = number_;
    waitWhile([this, number] { return loadPending_ && number_ == number; });
    if (number_ == number && !lastLoadOk_)
        throw EDatabaseError(lastLoadError_);
}

void TKeysetDataset::openInBackground(StandOn where)
{
    startLoad(Stand{where == StandOn::Last ? Stand::Newest : Stand::Oldest}, false, false);
}

void TKeysetDataset::refresh()
{
    if (!active() && !loadPending_) {
        open();
        return;
    }
    const bool opening = loadPending_ && !loadKeepsRows_;
    Stand stand = stand_;
    if (!opening) {
        stand = Stand{Stand::Key};
        stand.oldRow = storedCurrentRow();
        stand.key = stand.oldRow >= 0 ? keys_[stand.oldRow] : 0;
    }
    startLoad(stand, !opening, true);
    const int number = number_;
    waitWhile([this, number] { return loadPending_ && number_ == number; });
    if (number_ == number && !lastLoadOk_)
        throw EDatabaseError(lastLoadError_);
}

void TKeysetDataset::close()
{
    if (!active() && !loadPending_)
        return;
    ++number_;
    if (thread_)
        thread_->abandonBelow(number_);
    loadPending_ = false;
    for (QEventLoop* loop : std::as_const(waiters_))
        loop->quit();
    requested_.clear();
    pageQueue_.clear();
    pageInFlight_ = false;
    beginResetModel();
    keys_.clear();
    pages_.clear();
    record_.clear();
    storeCurrentRow(-1);
    setActive(false);
    endResetModel();
    emit currentRowChanged(-1);
}

void TKeysetDataset::closeConnection()
{
    close();
    thread_.reset();
}

// ------------------------------------------------------------------- rows

int TKeysetDataset::recordCount() const
{
    waitForRows();
    return int(keys_.size());
}

int TKeysetDataset::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(keys_.size());
}

QVector<int> TKeysetDataset::keysOfPage(int page) const
{
    return keys_.mid(page * PageSize, PageSize);
}

const TKeysetDataset::Page* TKeysetDataset::pageOf(int row) const
{
    const auto it = pages_.find(row / PageSize);
    if (it == pages_.end())
        return nullptr;
    it->second.used = ++tick_;
    return &it->second;
}

void TKeysetDataset::keepPage(int page, Page&& rows) const
{
    rows.used = ++tick_;
    pages_[page] = std::move(rows);
    const int current = storedCurrentRow() >= 0 ? storedCurrentRow() / PageSize : -1;
    while (int(pages_.size()) > qMax(2, CachedPages)) {
        auto oldest = pages_.end();
        for (auto it = pages_.begin(); it != pages_.end(); ++it)
            if (it->first != page && it->first != current && (oldest == pages_.end() || it->second.used < oldest->second.used))
                oldest = it;
        if (oldest == pages_.end())
            break;
        pages_.erase(oldest);
    }
}

const TKeysetDataset::Page* TKeysetDataset::fetchPageNow(int page) const
{
    Page rows;
    QString error;
    if (!readPage(db_, pageSql(), PageSize, listWidth_, keysOfPage(page), &rows.rows, &error)) {
        LastDBError = error;
        return nullptr;
    }
    keepPage(page, std::move(rows));
    return pageOf(page * PageSize);
}

const QVector<QVariant>* TKeysetDataset::recordOf(int row) const
{
    const int key = keys_[row];
    if (!record_.isEmpty() && recordKey_ == key)
        return &record_;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (!q.prepare(recordSql())) {
        RecordDBError(q.lastError());
        return nullptr;
    }
    q.addBindValue(key);
    if (!q.exec()) {
        RecordDBError(q.lastError());
        return nullptr;
    }
    if (!q.next())
        return nullptr; // gone meanwhile
    QVector<QVariant> values(fieldNames().size());
    for (int i = 0; i < values.size(); ++i)
        values[i] = q.value(i);
    q.finish();
    record_ = std::move(values);
    recordKey_ = key;
    return &record_;
}

QVariant TKeysetDataset::value(int row, int field) const
{
    waitForRows();
    if (row < 0 || row >= keys_.size() || field < 0 || field >= fieldNames().size())
        return {};
    if (field == keyField_)
        return keys_[row];
    if (listOf_[field] >= 0) {
        const Page* p = pageOf(row);
        if (!p)
            p = fetchPageNow(row / PageSize);
        return p ? p->rows[row % PageSize][listOf_[field]] : QVariant();
    }
    const QVector<QVariant>* record = recordOf(row);
    return record ? record->at(field) : QVariant();
}

bool TKeysetDataset::rowLoaded(int row) const
{
    return row >= 0 && row < keys_.size() && pages_.count(row / PageSize) > 0;
}

QVariant TKeysetDataset::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const int row = index.row();
    const int field = index.column();
    if (row < 0 || row >= keys_.size() || field < 0 || field >= fieldNames().size())
        return {};
    QVariant v;
    if (field == keyField_) {
        v = keys_[row];
    } else if (listOf_[field] >= 0) {
        const Page* p = pageOf(row);
        if (!p) {
            requestPage(row / PageSize);
            return {};
        }
        v = p->rows[row % PageSize][listOf_[field]];
    } else {
        // a field outside the list only for the current row (its record is one query)
        if (row != storedCurrentRow())
            return {};
        const QVector<QVariant>* record = recordOf(row);
        if (!record)
            return {};
        v = record->at(field);
    }
    return role == Qt::DisplayRole ? QVariant(format(field, v)) : v;
}

void TKeysetDataset::first()
{
    waitForRows();
    setCurrentRow(rowOfExtremeKey(keys_, false));
}

void TKeysetDataset::last()
{
    waitForRows();
    setCurrentRow(rowOfExtremeKey(keys_, true));
}

bool TKeysetDataset::locate(const QString& field, const QVariant& value)
{
    waitForRows();
    const int f = fieldIndex(field);
    if (f < 0 || value.isNull())
        return false;
    if (f == keyField_) {
        bool ok = false;
        const int row = keys_.indexOf(value.toInt(&ok));
        if (!ok || row < 0)
            return false;
        setCurrentRow(row);
        return true;
    }
    // another field: the server names the rows with that value, in the list's order
    const QString sql = keysSql(orderField_, order_, planned_,
                                QStringLiteral("(%1) = :LOCATE_VALUE").arg(query_.columns[f].expr));
    std::map<QString, QVariant> values = params();
    values[QStringLiteral("LOCATE_VALUE")] = value;
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        RecordDBError(q.lastError());
        return false;
    }
    bindNamed(q, sql, values);
    if (!q.exec()) {
        RecordDBError(q.lastError());
        return false;
    }
    while (q.next()) {
        const int row = keys_.indexOf(q.value(0).toInt());
        if (row >= 0) {
            setCurrentRow(row);
            return true;
        }
    }
    return false;
}

// ------------------------------------------------------------------ pages

void TKeysetDataset::requestPage(int page) const
{
    if (loadPending_ || page < 0 || pages_.count(page) || requested_.contains(page))
        return;
    requested_.insert(page);
    pageQueue_.push_back(page);
    // only the latest requests count: what the grid still shows it asks again
    while (pageQueue_.size() > 4) {
        requested_.remove(pageQueue_.front());
        pageQueue_.pop_front();
    }
    pumpPages();
}

void TKeysetDataset::pumpPages() const
{
    if (pageInFlight_ || pageQueue_.empty())
        return;
    const int page = pageQueue_.back();
    pageQueue_.pop_back();
    pageInFlight_ = true;

    auto* self = const_cast<TKeysetDataset*>(this);
    const int number = number_;
    const QVector<int> keys = keysOfPage(page);
    const QString sql = pageSql();
    const int width = listWidth_;
    const int size = PageSize;
    auto rows = std::make_shared<Page>();
    TQueryThread::Job job;
    job.number = number;
    job.run = [=](TQueryContext& context, QString* error) {
        return readPage(context.db, sql, size, width, keys, &rows->rows, error);
    };
    job.done = [self, number, page, rows](bool ok, const QString&) {
        QMetaObject::invokeMethod(
            self, [self, number, page, ok, rows] { self->finishPage(number, page, ok, std::move(*rows)); },
            Qt::QueuedConnection);
    };
    thread().post(std::move(job));
}

void TKeysetDataset::finishPage(int number, int page, bool ok, Page&& rows)
{
    if (number != number_)
        return;
    requested_.remove(page);
    pageInFlight_ = false;
    if (ok && page * PageSize < keys_.size()) {
        keepPage(page, std::move(rows));
        const int first = page * PageSize;
        const int last = qMin(first + PageSize, int(keys_.size())) - 1;
        emit dataChanged(index(first, 0), index(last, columnCount() - 1), {Qt::DisplayRole, Qt::EditRole});
    }
    pumpPages();
}

// --------------------------------------------------------------- sorting

bool TKeysetDataset::canSortBy(const QString& field) const
{
    if (field.isEmpty())
        return true;
    const int f = fieldIndex(field);
    return f >= 0 && (f == keyField_ || query_.columns[f].sortable);
}

bool TKeysetDataset::setOrder(const QString& field, Qt::SortOrder order)
{
    if (!canSortBy(field))
        return false;
    const QString f = field.toUpper();
    if (f == orderField_ && order == order_)
        return true;
    orderField_ = f;
    order_ = order;
    if (loadPending_ && !loadKeepsRows_) {
        startLoad(stand_, false, loadSync_); // still opening: open in the new order
    } else if (active()) {
        Stand stand{Stand::Key};
        stand.oldRow = storedCurrentRow();
        stand.key = stand.oldRow >= 0 ? keys_[stand.oldRow] : 0;
        startLoad(stand, true, false); // the rows shown stay until the new order is in
    }
    return true;
}
