/*
 * A table model over a keyset. A load runs on a worker query thread: it counts the rows that match
 * the condition, reads every key in the chosen order and hands the keys to the GUI thread in
 * chunks. List columns are then read a page of keys at a time and cached; the other columns are
 * read one record at a time for the current row. Each load carries a number, and raising number_
 * abandons older jobs, whose late chunks and pages are then ignored. Keys arrive from the end of
 * the list backwards, so rows below knownFrom_ are not yet known.
 */
#include "common/KeysetDataset.h"

#include "common/DBConnection.h"
#include "common/FbClient.h"
#include "common/QueryThread.h"

#include <cstdio>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

// Rows per page, pages kept in the cache (at least 2), keys in a load's first chunk and keys in
// each later chunk; the load raises the last two to at least 1.
int TKeysetDataset::PageSize = 100;
int TKeysetDataset::CachedPages = 40;
int TKeysetDataset::FirstKeys = 2000;
int TKeysetDataset::MoreKeys = 50000;

namespace {

// The part before the first dot, trimmed and upper-cased: "b.cargo_id" gives "B". An expression
// with no dot comes back whole.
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

// Binds only the parameters whose ":NAME" appears in the statement, matched without regard to
// case, so values in the map that belong to other statements are left out.
void bindNamed(QSqlQuery& q, const QString& sql, const std::map<QString, QVariant>& params)
{
    for (const auto& [name, value] : params)
        if (sql.contains(u':' + name, Qt::CaseInsensitive))
            q.bindValue(u':' + name, value);
}

// The list's values of the rows with these keys, in the keys' order; a row
// that is gone meanwhile gives NULLs. The statement is prepared and takes
// pageSize keys.
bool readPage(QSqlQuery& q, int pageSize, int width, const QVector<int>& keys, QVector<QVector<QVariant>>* rows,
              QString* error)
{
    rows->clear();
    if (keys.isEmpty())
        return true;
    // The statement always has pageSize marks, so a shorter key list repeats its last key in the
    // spare marks: three keys with pageSize 100 bind keys[2] to marks 3 to 99. The repeats match
    // the same row again, and the hash below keeps it once.
    for (int i = 0; i < pageSize; ++i)
        q.bindValue(i, keys[qMin(i, int(keys.size()) - 1)]);
    if (!q.exec()) {
        *error = DBErrorText(q.lastError());
        return false;
    }
    // Column 0 is the key and columns 1 to width are the list values. The server returns rows in
    // its own order, so they are put back in the keys' order through this hash.
    QHash<int, QVector<QVariant>> byKey;
    while (q.next()) {
        QVector<QVariant> row(width);
        for (int i = 0; i < width; ++i)
            row[i] = q.value(i + 1);
        byKey.insert(q.value(0).toInt(), std::move(row));
    }
    // The error is taken before finish(), and finish() runs on the failing path too, so the query
    // lets go of its result either way.
    const bool failed = q.lastError().isValid();
    if (failed)
        *error = DBErrorText(q.lastError());
    q.finish();
    if (failed)
        return false;
    // A key that has no row gives a row of width invalid values, so the result always holds one
    // row per key.
    rows->reserve(keys.size());
    for (int k : keys)
        rows->push_back(byKey.value(k, QVector<QVariant>(width)));
    return true;
}

bool readPage(TQueryContext& context, const QString& sql, int pageSize, int width, const QVector<int>& keys,
              QVector<QVector<QVariant>>* rows, QString* error)
{
    rows->clear();
    if (keys.isEmpty())
        return true;
    TFbStatement* s = context.prepared(sql, error);
    if (!s)
        return false;
    QVariantList params;
    // The same padding as the Qt version: the spare marks repeat the last key.
    for (int i = 0; i < pageSize; ++i)
        params << keys[qMin(i, int(keys.size()) - 1)];
    QVector<QVector<QVariant>> found;
    if (!s->run(params, &found)) {
        *error = s->error();
        return false;
    }
    QHash<int, QVector<QVariant>> byKey;
    // Each row from run starts with the key. The key is taken off, so the stored row holds only
    // the width list values, as in the Qt version.
    for (QVector<QVariant>& row : found) {
        const int key = row.front().toInt();
        row.removeFirst();
        byKey.insert(key, std::move(row));
    }
    rows->reserve(keys.size());
    for (int k : keys)
        rows->push_back(byKey.value(k, QVector<QVariant>(width)));
    return true;
}

// The index of the largest key (newest) or the smallest, the first one on ties; -1 when there are
// no keys.
int rowOfExtremeKey(const QVector<int>& keys, bool newest)
{
    if (keys.isEmpty())
        return -1;
    const auto it = newest ? std::max_element(keys.begin(), keys.end()) : std::min_element(keys.begin(), keys.end());
    return int(it - keys.begin());
}

} // namespace

// listOf_ maps each field to its place among the list columns, -1 for the others: columns list,
// other, list give 0, -1, 1 and a listWidth_ of 2, the width of a page row. Field names are
// upper-cased, and the key field is the one named ID.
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
    // The query thread is released here in the body, before the other members are destroyed.
    thread_.reset();
}

TQueryThread& TKeysetDataset::thread() const
{
    // Created on first use and named after the dataset; the member is mutable so const readers can
    // create it.
    if (!thread_)
        thread_ = std::make_unique<TQueryThread>(objectName());
    return *thread_;
}

void TKeysetDataset::setCondition(const TKeysetCondition& condition)
{
    // Takes effect at the next load; the current rows are not reloaded.
    condition_ = condition;
}

// ------------------------------------------------------------------- SQL

int TKeysetDataset::columnIndex(const QString& field) const
{
    return fieldIndex(field);
}

// An empty, unknown or key field orders by the main alias's ID; any other field orders by its
// column expression.
QString TKeysetDataset::orderExpr(const QString& field) const
{
    const int f = columnIndex(field);
    if (field.isEmpty() || f < 0 || f == keyField_)
        return query_.alias + QStringLiteral(".ID");
    return query_.columns[f].expr;
}

QStringList TKeysetDataset::joinsFor(const QStringList& aliases) const
{
    // Adds the alias that each wanted join needs, until nothing changes, so a chain is found
    // whatever order the joins are declared in: with joins B (needs A) and C (needs B), asking for
    // C gives B and C. The main alias and unknown aliases drop out, because only declared joins
    // are listed, in declaration order.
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
    // Joins are appended in their declaration order, not in the order the list passed in names
    // them.
    QString from = query_.table + u' ' + query_.alias;
    for (const TKeysetJoin& j : query_.joins)
        if (joins.contains(j.alias))
            from += u' ' + j.sql;
    return from;
}

QString TKeysetDataset::keysSql(const QString& orderField, Qt::SortOrder order, Plan plan,
                                const QString& extraCondition) const
{
    const QString key = query_.alias + QStringLiteral(".ID");
    const QString expr = orderExpr(orderField);
    // The joins come from the order expression's alias, the extra condition and the dataset's
    // condition.
    const QStringList joins = joinsFor(QStringList{aliasOf(expr)} + aliasesIn(extraCondition) + aliasesIn(condition_.where));
    const QString dir = order == Qt::DescendingOrder ? QStringLiteral(" DESC") : QString();
    QStringList scans;
    // The condition's index is repeated scans times, at least once: index IX with scans 2 gives
    // "INDEX (IX, IX)".
    for (int i = 0; i < qMax(1, condition_.scans); ++i)
        scans << condition_.index;
    const QString conditionIndex = QStringLiteral("INDEX (%1)").arg(scans.join(QStringLiteral(", ")));
    // Without a condition index no plan is written, whatever plan was asked for.
    if (condition_.index.isEmpty())
        plan = Plan::Server;

    const QString keyIndex = order == Qt::DescendingOrder ? query_.keyIndexDesc : query_.keyIndex;
    // Navigate walks the key index in order from :KEY_FLOOR, the smallest matching key the count
    // found, and filters through the condition index. It applies only to key order with no joins,
    // no extra condition and a known key index; otherwise the sorted plan below is used.
    if (plan == Plan::Navigate && expr == key && joins.isEmpty() && extraCondition.isEmpty() && !keyIndex.isEmpty())
        return QStringLiteral("SELECT %1 FROM %2 WHERE (%3) AND %1 >= :KEY_FLOOR PLAN (%4 ORDER %5 %6) ORDER BY %1%7")
            .arg(key, fromClause(joins), condition_.where, query_.alias, keyIndex, conditionIndex, dir);

    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE (%3)").arg(key, fromClause(joins), condition_.where);
    if (!extraCondition.isEmpty())
        sql += QStringLiteral(" AND ") + extraCondition;
    // the plan reads the condition's rows through its index and sorts them:
    // never a walk along the whole primary key or a whole-history index
    if (plan != Plan::Server) {
        QStringList items{query_.alias + u' ' + conditionIndex};
        for (const TKeysetJoin& j : query_.joins)
            if (joins.contains(j.alias)) {
                // A joined alias that has no index makes the whole statement go without a plan.
                if (j.index.isEmpty())
                    plan = Plan::Server;
                items << QStringLiteral("%1 INDEX (%2)").arg(j.alias, j.index);
            }
        if (plan != Plan::Server)
            sql += items.size() == 1 ? QStringLiteral(" PLAN SORT (%1)").arg(items[0])
                                     : QStringLiteral(" PLAN SORT (JOIN (%1))").arg(items.join(QStringLiteral(", ")));
    }
    // Key order sorts by the key alone. Any other order adds the key in the same direction, so
    // rows with equal values keep one fixed order: ORDER BY B.NAME DESC, A.ID DESC.
    if (expr == key)
        // without a plan "+ 0" still keeps the server off the primary key
        sql += QStringLiteral(" ORDER BY ") + (plan != Plan::Server ? key : key + QStringLiteral(" + 0")) + dir;
    else
        sql += QStringLiteral(" ORDER BY ") + expr + dir + QStringLiteral(", ") + key + dir;
    return sql;
}

QString TKeysetDataset::countSql(Plan plan) const
{
    const QStringList joins = joinsFor(aliasesIn(condition_.where));
    // MIN of the key becomes :KEY_FLOOR for the Navigate keys statement. An index plan is written
    // only when there are no joins.
    QString sql = QStringLiteral("SELECT COUNT(*), MIN(%1.ID) FROM %2 WHERE (%3)")
                      .arg(query_.alias, fromClause(joins), condition_.where);
    if (plan != Plan::Server && !condition_.index.isEmpty() && joins.isEmpty()) {
        QStringList scans;
        for (int i = 0; i < qMax(1, condition_.scans); ++i)
            scans << condition_.index;
        sql += QStringLiteral(" PLAN (%1 INDEX (%2))").arg(query_.alias, scans.join(QStringLiteral(", ")));
    }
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
    // A fixed PageSize of marks, so one prepared text serves every page, including a short last
    // one.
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
        // A column whose expression already ends in its name keeps the bare expression; any other
        // gets an alias, so "B.NAME" named CARGO becomes "B.NAME AS CARGO". Columns come in field
        // order, so result column i is field i.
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
    // Every load takes a new number. Older jobs are abandoned, and their chunks and pages, tagged
    // with their own numbers, are dropped when they arrive.
    const int number = ++number_;
    thread().abandonBelow(number);
    thread().setConnection(db_);
    requested_.clear();
    pageQueue_.clear();
    pageInFlight_ = false;
    loadPending_ = true;
    loadKeepsRows_ = keepRows;
    loadSync_ = sync;
    opened_ = false;
    resolved_ = false;
    stand_ = stand;
    // With keepRows the old rows stay readable until the first chunk replaces them.
    if (!keepRows)
        clearRows(true);

    // the keys come from the end of the list: read in the other direction
    const Qt::SortOrder backwards = order_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    // Every statement and value is built here and captured by value, so the job on the worker
    // thread touches the dataset only through hand's queued call.
    const QString navigatedKeys = keysSql(orderField_, backwards, Plan::Navigate);
    const QString plannedKeys = keysSql(orderField_, backwards, Plan::Index);
    const QString plainKeys = keysSql(orderField_, backwards, Plan::Server);
    const QString plannedCount = countSql(Plan::Index);
    const QString plainCount = countSql(Plan::Server);
    const QString index = condition_.index;
    const QString keyIndex = backwards == Qt::DescendingOrder ? query_.keyIndexDesc : query_.keyIndex;
    const QString page = pageSql();
    const std::map<QString, QVariant> values = params();
    const int width = listWidth_;
    const int size = PageSize;
    const int firstKeys = qMax(1, FirstKeys);
    const int moreKeys = qMax(1, MoreKeys);
    const bool byKey = orderField_.isEmpty() || orderField_ == QLatin1String("ID");
    const bool ascending = order_ == Qt::AscendingOrder;
    auto* self = this;
    // Chunks reach takeChunk through the GUI thread's event queue, together with the load's
    // number.
    const auto hand = [self, number](Chunk&& c) {
        QMetaObject::invokeMethod(
            self, [self, number, c = std::move(c)]() mutable { self->takeChunk(number, std::move(c)); },
            Qt::QueuedConnection);
    };

    TQueryThread::Job job;
    job.number = number;
    job.run = [=](TQueryContext& context, QString* error) {
        // an older database may lack the indexes: the server chooses then
        const bool planned = !index.isEmpty() && context.hasIndex(index);
        // keysSql returns a Navigate text that differs from the Index text only when its
        // conditions held, so unequal texts mean navigation was possible.
        const bool navigated = planned && navigatedKeys != plannedKeys && context.hasIndex(keyIndex);
        // One cursor runs both the count and the keys, so both come from one snapshot and n
        // matches the keys read.
        TFbIntegerCursor cursor(context.attachment());
        QVariantList countParams, keyParams;
        const QString countText = FbPositionalSql(planned ? plannedCount : plainCount, values, &countParams);
        QVector<int> counted;
        if (!cursor.row(countText, countParams, &counted)) {
            *error = cursor.error();
            return false;
        }
        int n = counted.value(0);
        std::map<QString, QVariant> keyValues = values;
        // NULL reads as 0, so an empty result gives a floor of 0.
        keyValues[QStringLiteral("KEY_FLOOR")] = counted.value(1);
        const QString keysText = FbPositionalSql(navigated ? navigatedKeys : planned ? plannedKeys : plainKeys, keyValues,
                                                 &keyParams);
        if (!cursor.open(keysText, keyParams)) {
            *error = cursor.error();
            return false;
        }
        // where the current row stands, once the keys read so far tell
        const auto resolve = [&](const QVector<int>& got, bool all, int* current) {
            // Returns true once the current row is settled and writes it to *current, -1 for an
            // empty list; false means more keys are needed. An empty list is settled only after
            // every key has been read.
            if (n == 0 || got.isEmpty()) {
                if (all)
                    *current = -1;
                return all;
            }
            // Maps a key's place in reading order to its row: with n 5000, the first key read
            // (place 0) is row 4999.
            const auto position = [&](int streamed) { return n - 1 - streamed; };
            switch (stand.kind) {
            case Stand::Newest:
            case Stand::Oldest: {
                const bool newest = stand.kind == Stand::Newest;
                // Keys are read against the list's order. In ascending key order the first key
                // read is therefore the largest, the newest; in descending order it is the
                // smallest, the oldest. Any other case needs every key before the extreme is
                // known.
                if (byKey && ascending == newest) { // the first key read
                    *current = position(0);
                    return true;
                }
                if (!all)
                    return false;
                const auto it = newest ? std::max_element(got.begin(), got.end()) : std::min_element(got.begin(), got.end());
                *current = position(int(it - got.begin()));
                return true;
            }
            case Stand::Key: {
                const int i = got.indexOf(stand.key);
                if (i >= 0) {
                    *current = position(i);
                    return true;
                }
                // When every key has been read and the key is not among them, the load stays on
                // the old row number, clipped to the new last row, or on row 0 when there was
                // none.
                if (!all)
                    return false;
                *current = stand.oldRow >= 0 ? qMin(stand.oldRow, n - 1) : 0;
                return true;
            }
            }
            return false;
        };

        QVector<int> got; // in the order read: newest first
        bool resolved = false;
        int sent = 0;
        for (bool first = true;; first = false) {
            const int want = first ? firstKeys : moreKeys;
            // Fetches in steps of at most 4096 keys. After each step it checks whether the load
            // was abandoned and runs the page reads the grid posted meanwhile, so pages do not
            // wait for the whole keyset.
            for (int step = 0; step < want && !cursor.atEnd();) {
                const int before = int(got.size());
                if (!cursor.fetch(qMin(4096, want - step), &got)) {
                    *error = cursor.error();
                    return false;
                }
                step += int(got.size()) - before;
                if (context.abandoned())
                    return false;
                context.serveUrgent(); // the pages the grid asks for meanwhile
            }
            const bool all = cursor.atEnd();
            Chunk c;
            c.first = first;
            c.last = all;
            c.plan = navigated ? Plan::Navigate : planned ? Plan::Index : Plan::Server;
            if (all && got.size() != n) {
                // the snapshot should not allow it; hand over what was read as the whole list
                n = int(got.size());
                c.first = true;
                sent = 0;
            }
            c.count = n;
            // The keys read since the last chunk, reversed into list order, fill the rows just
            // below those already sent. With n 5000, a first chunk of 2000 fills rows 3000 to 4999
            // (start 3000), and a second that reaches 5000 keys fills rows 0 to 2999.
            c.start = n - int(got.size());
            c.keys.reserve(int(got.size()) - sent);
            for (int i = int(got.size()) - 1; i >= sent; --i)
                c.keys.push_back(got[i]);
            sent = int(got.size());
            if (!resolved && resolve(got, all, &c.current)) {
                resolved = c.resolved = true;
                // the known rows around it come along: the grid shows them at once
                if (c.current >= 0) {
                    const int known = n - int(got.size());
                    // Pages within half a page of the current row, counting only pages whose keys
                    // are all known. With page size 100 and current row 4920, rows 4870 to 4970
                    // give pages 48 and 49; a page that starts below the known rows is skipped.
                    for (int p = qMax(0, c.current - size / 2) / size; p <= qMin(n - 1, c.current + size / 2) / size; ++p) {
                        if (p * size < known)
                            continue;
                        Page rows;
                        const QVector<int> keys = [&] {
                            QVector<int> k;
                            // got holds the keys newest first, so row pos has key got[n - 1 -
                            // pos].
                            for (int pos = p * size; pos < qMin(n, (p + 1) * size); ++pos)
                                k.push_back(got[n - 1 - pos]);
                            return k;
                        }();
                        if (!readPage(context, page, size, width, keys, &rows.rows, error))
                            return false;
                        c.pages.emplace(p, std::move(rows));
                    }
                }
            }
            hand(std::move(c));
            if (all)
                return true;
        }
    };
    // On success the last chunk has already carried the result; a failure becomes a chunk with ok
    // set to false.
    job.done = [hand](bool ok, const QString& error) {
        if (ok)
            return; // the last chunk said it all
        Chunk c;
        c.ok = false;
        c.error = error;
        hand(std::move(c));
    };
    thread().post(std::move(job));
}

void TKeysetDataset::takeChunk(int number, Chunk&& c)
{
    if (number != number_)
        return; // abandoned
    const auto wake = [this] { wakeWaiters(); };
    if (!c.ok) {
        loadPending_ = false;
        lastLoadOk_ = false;
        lastLoadError_ = c.error;
        LastDBError = c.error;
        if (!opened_ && !loadKeepsRows_)
            setActive(false);
        // A synchronous load that is still being waited on gets its error as an exception from
        // waitForLoad; loadFailed is emitted only when nobody is waiting.
        const bool waited = loadSync_ && !(opened_ && resolved_);
        resolved_ = true;
        wake();
        if (!waited)
            emit loadFailed(c.error);
        return;
    }
    if (c.first) {
        beginResetModel();
        // the keys not yet known are never read: no need to clear them
        keys_.resize(c.count);
        // With knownFrom_ at the full count, no row is known yet; each chunk lowers it to that
        // chunk's start.
        knownFrom_ = c.count;
        pages_.clear();
        record_.clear();
        requested_.clear();
        pageQueue_.clear();
        pageInFlight_ = false;
        storeCurrentRow(-1);
        setActive(true);
        opened_ = true;
        plan_ = c.plan;
    }
    std::copy(c.keys.begin(), c.keys.end(), keys_.begin() + c.start);
    const int newlyKnownTo = knownFrom_;
    knownFrom_ = qMin(knownFrom_, c.start);
    for (auto& [p, page] : c.pages)
        keepPage(p, std::move(page));
    bool moved = false;
    if (c.resolved && !resolved_) {
        resolved_ = true;
        storeCurrentRow(c.current);
        moved = true;
    }
    if (c.last) {
        loadPending_ = false;
        lastLoadOk_ = true;
        lastLoadError_.clear();
    }
    if (c.first) {
        endResetModel();
        emit reopened();
        emit currentRowChanged(storedCurrentRow());
    } else {
        // Only the rows this chunk made known are signalled: from knownFrom_ up to one below the
        // previous knownFrom_.
        if (knownFrom_ < newlyKnownTo)
            emit dataChanged(index(knownFrom_, 0), index(newlyKnownTo - 1, columnCount() - 1), {Qt::DisplayRole, Qt::EditRole});
        if (moved)
            emit currentRowChanged(storedCurrentRow());
    }
    wake();
}

// Otherwise it waits until the new list is open and its current row is settled; the remaining
// chunks are not waited for.
void TKeysetDataset::waitForRows() const
{
    // rows being replaced in the background stay readable until the new ones come
    waitWhile([this] { return loadPending_ && !(loadKeepsRows_ && !opened_) && !(opened_ && resolved_); });
}

void TKeysetDataset::waitForLoad(int number)
{
    // Also stops waiting when another load has begun; only a failure of this same load throws.
    waitWhile([this, number] { return number_ == number && loadPending_ && !(opened_ && resolved_); });
    if (number_ == number && !lastLoadOk_)
        throw EDatabaseError(lastLoadError_);
}

void TKeysetDataset::open()
{
    startLoad(Stand{}, false, true);
    waitForLoad(number_);
}

void TKeysetDataset::openInBackground(StandOn where)
{
    startLoad(Stand{where == StandOn::Last ? Stand::Newest : Stand::Oldest}, false, false);
}

void TKeysetDataset::refresh()
{
    // When nothing is open or loading, a refresh is an open.
    if (!active() && !loadPending_) {
        open();
        return;
    }
    startRefresh(true);
    waitForLoad(number_);
}

void TKeysetDataset::refreshInBackground()
{
    if (!active() && !loadPending_)
        openInBackground(StandOn::Last);
    else
        startRefresh(false);
}

void TKeysetDataset::startRefresh(bool sync)
{
    Stand stand = stand_;
    // While stillOpening() is true, the stand of the running load is kept. Otherwise the new load
    // stands on the current row's key and falls back to that row's number when the key is gone;
    // with no current row the key is 0.
    const bool opening = stillOpening();
    if (!opening) {
        stand = Stand{Stand::Key};
        stand.oldRow = storedCurrentRow();
        stand.key = stand.oldRow >= 0 ? keys_[stand.oldRow] : 0;
    }
    startLoad(stand, !opening, sync);
}

void TKeysetDataset::close()
{
    if (!active() && !loadPending_)
        return;
    // A new number abandons whatever the thread is running, and waking the waiters lets their wait
    // conditions end.
    ++number_;
    if (thread_)
        thread_->abandonBelow(number_);
    loadPending_ = false;
    opened_ = resolved_ = false;
    wakeWaiters();
    requested_.clear();
    pageQueue_.clear();
    pageInFlight_ = false;
    // clearRows emits currentRowChanged(-1) when a row was current, and this emits it otherwise,
    // so close always signals exactly one -1.
    const bool moved = storedCurrentRow() != -1;
    clearRows(false);
    if (!moved)
        emit currentRowChanged(-1);
}

// close passes false, and a load that does not keep its rows passes true, so the dataset stays
// active with no rows until the first chunk arrives.
void TKeysetDataset::clearRows(bool active)
{
    const bool moved = storedCurrentRow() != -1;
    beginResetModel();
    keys_.clear();
    knownFrom_ = 0;
    pages_.clear();
    record_.clear();
    storeCurrentRow(-1);
    setActive(active);
    endResetModel();
    if (moved)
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
    // Waits as value() does; rowCount does not wait, because views call it.
    waitForRows();
    return int(keys_.size());
}

int TKeysetDataset::rowCount(const QModelIndex& parent) const
{
    // Never waits: views see the keys known so far, and rows not yet known show empty.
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
    // tick_ stamps the page as just used, for keepPage's eviction.
    it->second.used = ++tick_;
    return &it->second;
}

void TKeysetDataset::keepPage(int page, Page&& rows) const
{
    rows.used = ++tick_;
    pages_[page] = std::move(rows);
    const int current = storedCurrentRow() >= 0 ? storedCurrentRow() / PageSize : -1;
    // Evicts the least recently used page until the cache fits CachedPages (at least 2). It never
    // evicts the page just kept or the current row's page, and stops when only those remain.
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
    // Reads the page at once on the GUI connection and blocks, for value(); requestPage is the
    // asynchronous route.
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    if (!q.prepare(pageSql()) || !readPage(q, PageSize, listWidth_, keysOfPage(page), &rows.rows, &error)) {
        if (error.isEmpty())
            error = DBErrorText(q.lastError());
        LastDBError = error;
        return nullptr;
    }
    keepPage(page, std::move(rows));
    return pageOf(page * PageSize);
}

const QVector<QVariant>* TKeysetDataset::recordOf(int row) const
{
    const int key = keys_[row];
    // One record is cached, by key, for the current row's fields that are outside the list.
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
    // A row that is gone returns nullptr without recording an error.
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
    // older keys still on their way (a page is read with all its keys)
    const int pageStart = row / PageSize * PageSize;
    // Row 3050, for example, waits until knownFrom_ is at 3000 or below, or until the load ends.
    waitWhile([this, pageStart] { return loadPending_ && opened_ && pageStart < knownFrom_; });
    if (row < knownFrom_)
        return {};
    if (field == keyField_)
        return keys_[row];
    if (listOf_[field] >= 0) {
        const Page* p = pageOf(row);
        // Only a page whose keys are all known is read here; otherwise the value comes back empty.
        if (!p && pageStart >= knownFrom_)
            p = fetchPageNow(row / PageSize);
        return p ? p->rows[row % PageSize][listOf_[field]] : QVariant();
    }
    const QVector<QVariant>* record = recordOf(row);
    return record ? record->at(field) : QVariant();
}

bool TKeysetDataset::rowLoaded(int row) const
{
    // True only for a row whose key is known and whose list page is in the cache.
    return row >= knownFrom_ && row < keys_.size() && pages_.count(row / PageSize) > 0;
}

QVariant TKeysetDataset::peekData(const QModelIndex& index, int role) const
{
    // Serves only the display and edit roles. For list fields it never waits or reads the
    // database: it asks for the missing page and returns empty until finishPage signals
    // dataChanged.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const int row = index.row();
    const int field = index.column();
    if (row < knownFrom_ || row >= keys_.size() || field < 0 || field >= fieldNames().size())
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
    // In key order the first row follows from the order alone. Otherwise every key is waited for,
    // and the smallest key, the oldest, is looked up.
    if (orderField_.isEmpty() || orderField_ == QLatin1String("ID")) {
        setCurrentRow(order_ == Qt::AscendingOrder ? 0 : rowCount() - 1);
        return;
    }
    waitWhile([this] { return loadPending_ && opened_; });
    setCurrentRow(rowOfExtremeKey(keys_.mid(knownFrom_), false) + knownFrom_);
}

void TKeysetDataset::last()
{
    waitForRows();
    if (orderField_.isEmpty() || orderField_ == QLatin1String("ID")) {
        setCurrentRow(order_ == Qt::AscendingOrder ? rowCount() - 1 : 0);
        return;
    }
    waitWhile([this] { return loadPending_ && opened_; });
    setCurrentRow(rowOfExtremeKey(keys_.mid(knownFrom_), true) + knownFrom_);
}

bool TKeysetDataset::locate(const QString& field, const QVariant& value)
{
    waitForRows();
    const int f = fieldIndex(field);
    if (f < 0 || value.isNull())
        return false;
    if (f == keyField_) {
        bool ok = false;
        const int key = value.toInt(&ok);
        if (!ok)
            return false;
        // among the keys known, then among those still coming
        for (int from = knownFrom_, to = int(keys_.size());;) {
            // Known keys from 3000 are searched over rows 3000 to 4999 first, then over 0 to 2999
            // once the rest arrives. The search gives up when no load is running or every row has
            // been searched.
            const auto it = std::find(keys_.begin() + from, keys_.begin() + to, key);
            if (it != keys_.begin() + to) {
                setCurrentRow(int(it - keys_.begin()));
                return true;
            }
            if (!(loadPending_ && opened_) || from == 0)
                return false;
            to = from;
            waitWhile([this, to] { return loadPending_ && opened_ && knownFrom_ == to; });
            from = knownFrom_;
            if (from == to)
                return false;
        }
    }
    // another field: the server names the rows with that value, in the list's order
    const QString sql = keysSql(orderField_, order_, plan_ == Plan::Server ? Plan::Server : Plan::Index,
                                QStringLiteral("(%1) = :LOCATE_VALUE").arg(query_.columns[f].expr));
    // The keys statement above uses the load's plan, or Index in place of Navigate, which leaves
    // no room for an extra condition.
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
    waitWhile([this] { return loadPending_ && opened_; }); // every key, to find it among them
    // The first server row, in list order, whose key stands among the known rows becomes current.
    while (q.next()) {
        const int row = keys_.indexOf(q.value(0).toInt());
        if (row >= knownFrom_) {
            setCurrentRow(row);
            return true;
        }
    }
    return false;
}

// ------------------------------------------------------------------ pages

void TKeysetDataset::requestPage(int page) const
{
    // rows being replaced, and pages whose keys are still coming, wait
    if ((loadPending_ && !opened_) || page < 0 || page * PageSize < knownFrom_ || pages_.count(page) ||
        requested_.contains(page))
        return;
    // Cached pages and pages already asked for are skipped as well.
    requested_.insert(page);
    pageQueue_.push_back(page);
    // only the latest requests count: what the grid still shows it asks again
    while (pageQueue_.size() > 4) {
        // With four requests kept, a fifth drops the oldest from both the queue and the set, so
        // that page can be asked for again.
        requested_.remove(pageQueue_.front());
        pageQueue_.pop_front();
    }
    pumpPages();
}

void TKeysetDataset::pumpPages() const
{
    if (pageInFlight_ || pageQueue_.empty())
        return;
    // The newest request goes first, and only one page is read at a time.
    const int page = pageQueue_.back();
    pageQueue_.pop_back();
    pageInFlight_ = true;

    // Called from const readers; the job's result comes back to this object through the event
    // queue.
    auto* self = const_cast<TKeysetDataset*>(this);
    const int number = number_;
    const QVector<int> keys = keysOfPage(page);
    const QString sql = pageSql();
    const int width = listWidth_;
    const int size = PageSize;
    auto rows = std::make_shared<Page>();
    TQueryThread::Job job;
    job.number = number;
    job.urgent = true; // also between the steps of a load
    job.run = [=](TQueryContext& context, QString* error) {
        return readPage(context, sql, size, width, keys, &rows->rows, error);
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
    // A failed page is not kept, but it leaves requested_, so the grid's next request tries again.
    // The next queued request is sent either way.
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
    // An empty field means key order; any other field must be the key or a sortable column.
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
    // An inactive dataset that is not loading only stores the new order for its next open. While
    // opening, the open restarts in the new order with the same stand and the same waiting. When
    // active, the rows reload in the background and stay on the current key.
    if (stillOpening()) {
        startLoad(stand_, false, loadSync_); // open in the new order
    } else if (active()) {
        Stand stand{Stand::Key};
        stand.oldRow = storedCurrentRow();
        stand.key = stand.oldRow >= 0 ? keys_[stand.oldRow] : 0;
        startLoad(stand, true, false); // the rows shown stay until the new order is in
    }
    return true;
}
