/*
 * Holds one SQL query's result in memory as a read-only table model, with a current row. open()
 * runs the query on the calling thread; openInBackground() posts it to a TQueryThread and
 * takeRows() installs the result later on the dataset's own thread. Readers such as value(),
 * recordCount() and currentRow() first call waitForRows(), which runs nested event loops until a
 * pending load lands or is abandoned. loadNumber_ numbers every load, so a result that arrives
 * after a newer open, close or load is dropped. Field and parameter names are uppercased, and
 * display text comes from a per-field function or format pattern.
 */
#include "common/Dataset.h"

#include "common/DBConnection.h"
#include "common/QueryThread.h"
#include "platform/text/Formats.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSqlError>

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>

TDataset::TDataset(const QString& name, QObject* parent) : QAbstractTableModel(parent)
{
    setObjectName(name);
}

TDataset::~TDataset()
{
    loader_.reset(); // nothing comes back after this
}

void TDataset::waitWhile(const std::function<bool()>& busy) const
{
    // Each pass runs one nested loop until wakeWaiters quits it, then checks busy again; user
    // input is excluded so clicks cannot re-enter the code that is waiting.
    while (busy()) {
        QEventLoop loop;
        waiters_.append(&loop);
        const int result = loop.exec(QEventLoop::ExcludeUserInputEvents);
        waiters_.removeOne(&loop);
        // once the program is quitting (a closing or a signal while a wait
        // was on) every new loop returns at once without serving a thing:
        // serve the events by hand, or this would spin for ever
        if (result == -1 && busy())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
}

void TDataset::wakeWaiters() const
{
    // Every waiting loop is quit; each one rechecks its own condition before leaving waitWhile.
    for (QEventLoop* loop : std::as_const(waiters_))
        loop->quit();
}

void TDataset::waitForRows() const
{
    waitWhile([this] { return loading_; });
}

void TDataset::abandonLoad()
{
    // Raising the number makes takeRows drop any result still in flight, and the loader is told to
    // drop older jobs.
    ++loadNumber_;
    if (loader_)
        loader_->abandonBelow(loadNumber_);
    if (loading_) {
        loading_ = false;
        // Waiters are woken so readers blocked on the abandoned load return at once and see the
        // current rows.
        wakeWaiters();
    }
}

void TDataset::setParam(const QString& name, const QVariant& value)
{
    // Keys are uppercased, so parameter names are case-insensitive.
    params_[name.toUpper()] = value;
}

QVariant TDataset::param(const QString& name) const
{
    const auto it = params_.find(name.toUpper());
    return it == params_.end() ? QVariant() : it->second;
}

void TDataset::open()
{
    // A synchronous open cancels any background load first, so its late result cannot overwrite
    // these rows.
    abandonLoad();
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    PrepareOrThrow(q, sql_);
    // Only parameters whose ":NAME" appears in the SQL text, in any case, are bound.
    for (const auto& [name, value] : params_)
        if (sql_.contains(u':' + name, Qt::CaseInsensitive))
            q.bindValue(u':' + name, value);
    ExecOrThrow(q);

    // All rows are read into local copies first; the model is reset once, after the query is done.
    QStringList fields;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        fields << rec.fieldName(i).toUpper();
    QVector<QVector<QVariant>> rows;
    while (q.next()) {
        QVector<QVariant> row(fields.size());
        for (int i = 0; i < fields.size(); ++i)
            row[i] = q.value(i);
        rows.push_back(std::move(row));
    }
    q.finish();

    beginResetModel();
    fields_ = fields;
    rows_ = std::move(rows);
    active_ = true;
    // Stands on the first row, or -1 when there are none.
    current_ = rows_.isEmpty() ? -1 : 0;
    endResetModel();
    emit reopened();
    emit currentRowChanged(current_);
}

void TDataset::close()
{
    // Abandoned even when inactive, since a background load may still be pending.
    abandonLoad();
    if (!active_)
        return;
    beginResetModel();
    rows_.clear();
    active_ = false;
    current_ = -1;
    endResetModel();
    emit currentRowChanged(current_);
}

void TDataset::closeConnection()
{
    close();
    // The query thread is dropped too; openInBackground creates a new one on demand.
    loader_.reset();
}

void TDataset::refresh()
{
    // The current row's ID is kept so refresh can find that record again after reopening.
    const int idField = fieldIndex(QStringLiteral("ID"));
    const QVariant id = (current_ >= 0 && idField >= 0) ? rows_[current_][idField] : QVariant();
    const int oldRow = current_;
    open();
    if (id.isValid() && locate(QStringLiteral("ID"), id))
        return;
    // Without a usable ID the old position is kept, clamped: row 7 of a result now 5 rows long
    // becomes row 4.
    if (oldRow >= 0 && !rows_.isEmpty())
        setCurrentRow(qMin(oldRow, int(rows_.size()) - 1));
}

void TDataset::openInBackground(StandOn where)
{
    abandonLoad();
    // Taken after abandonLoad has raised the counter, so this load owns the newest number.
    const int number = loadNumber_;
    if (!loader_)
        loader_ = std::make_unique<TQueryThread>(objectName());
    loader_->setConnection(db_);
    loading_ = true;
    // SQL and parameters are copied into the job, so setParam calls made during the load do not
    // affect it; fields and rows are shared pointers, filled on the loader's thread and read later
    // in takeRows.
    const QString sql = sql_;
    const std::map<QString, QVariant> values = params_;
    auto fields = std::make_shared<QStringList>();
    auto rows = std::make_shared<QVector<QVector<QVariant>>>();
    TQueryThread::Job job;
    job.number = number;
    job.run = [sql, values, fields, rows](TQueryContext& context, QString* error) {
        // Cleared first so the lists hold only this run's result.
        fields->clear();
        rows->clear();
        QSqlQuery q(context.db);
        q.setForwardOnly(true);
        if (!q.prepare(sql)) {
            *error = DBErrorText(q.lastError());
            return false;
        }
        for (const auto& [name, value] : values)
            if (sql.contains(u':' + name, Qt::CaseInsensitive))
                q.bindValue(u':' + name, value);
        if (!q.exec()) {
            *error = DBErrorText(q.lastError());
            return false;
        }
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            *fields << rec.fieldName(i).toUpper();
        while (q.next()) {
            QVector<QVariant> row(fields->size());
            for (int i = 0; i < fields->size(); ++i)
                row[i] = q.value(i);
            rows->push_back(std::move(row));
        }
        // An error raised while fetching rows fails the whole load instead of giving a partial
        // result.
        if (q.lastError().isValid()) {
            *error = DBErrorText(q.lastError());
            return false;
        }
        return true;
    };
    job.done = [this, number, fields, rows, where](bool ok, const QString& error) {
        // Queued with this as context, so takeRows runs on the dataset's own thread, not the
        // loader's.
        QMetaObject::invokeMethod(
            this, [this, number, ok, error, fields, rows, where] { takeRows(number, ok, error, *fields, *rows, where); },
            Qt::QueuedConnection);
    };
    loader_->post(std::move(job));
}

void TDataset::takeRows(int number, bool ok, const QString& error, const QStringList& fields,
                        const QVector<QVector<QVariant>>& rows, StandOn where)
{
    // A result whose number is not the newest belongs to an abandoned load and changes nothing.
    if (number != loadNumber_)
        return; // abandoned
    loading_ = false;
    beginResetModel();
    if (ok)
        fields_ = fields;
    // A failed load leaves no rows and an inactive dataset but keeps the previous field names.
    rows_ = ok ? rows : QVector<QVector<QVariant>>();
    active_ = ok;
    // StandOn::Last puts the current row on the last one; an empty result gives -1.
    current_ = rows_.isEmpty() ? -1 : where == StandOn::Last ? int(rows_.size()) - 1 : 0;
    endResetModel();
    wakeWaiters();
    if (ok) {
        emit reopened();
    } else {
        // The error is also stored in the global LastDBError before loadFailed is emitted.
        LastDBError = error;
        emit loadFailed(error);
    }
    emit currentRowChanged(current_);
}

int TDataset::fieldIndex(const QString& name) const
{
    // -1 for an unknown field, which the readers turn into an empty value.
    return fields_.indexOf(name.toUpper());
}

int TDataset::recordCount() const
{
    waitForRows();
    return int(rows_.size());
}

QVariant TDataset::value(int row, int field) const
{
    waitForRows();
    // Any row or field out of range, including -1, gives an invalid QVariant.
    if (row < 0 || row >= rows_.size() || field < 0 || field >= fields_.size())
        return {};
    return rows_[row][field];
}

QVariant TDataset::value(int row, const QString& field) const
{
    return value(row, fieldIndex(field));
}

QString TDataset::displayText(int row, int field) const
{
    waitForRows();
    if (row < 0 || row >= rowCount() || field < 0 || field >= fields_.size())
        return {};
    return format(field, value(row, field));
}

QString TDataset::displayText(int row, const QString& field) const
{
    return displayText(row, fieldIndex(field));
}

QVariant TDataset::fieldValue(const QString& field) const
{
    waitForRows();
    return value(current_, field);
}

QString TDataset::fieldText(const QString& field) const
{
    waitForRows();
    return displayText(current_, field);
}

int TDataset::currentRow() const
{
    waitForRows();
    return current_;
}

std::unique_ptr<TDataset> TDataset::copyCurrentRow(QObject* parent) const
{
    waitForRows();
    // The copy shares the connection, fields, formats and display functions but not the SQL or
    // parameters; it holds only the current row, standing on it, or no rows when there is no
    // current row.
    auto copy = std::make_unique<TDataset>(objectName(), parent);
    copy->db_ = db_;
    copy->fields_ = fields_;
    copy->formats_ = formats_;
    copy->functions_ = functions_;
    copy->active_ = active_;
    if (current_ >= 0) {
        QVector<QVariant> row(fields_.size());
        for (int i = 0; i < fields_.size(); ++i)
            row[i] = value(current_, i);
        copy->rows_.push_back(std::move(row));
        copy->current_ = 0;
    }
    return copy;
}

void TDataset::setDisplayFormat(const QString& field, const QString& pattern)
{
    formats_[field.toUpper()] = pattern;
    // Every cell is repainted, since any row may show the changed field.
    if (rowCount() > 0 && !fields_.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, fields_.size() - 1), {Qt::DisplayRole});
}

QString TDataset::displayFormat(const QString& field) const
{
    const auto it = formats_.find(field.toUpper());
    return it == formats_.end() ? QString() : it->second;
}

void TDataset::setDisplayFunction(const QString& field, std::function<QString(const QVariant&)> f)
{
    functions_[field.toUpper()] = std::move(f);
}

QString TDataset::format(int field, const QVariant& v) const
{
    // A display function wins over any pattern and sees null values too.
    const QString& name = fields_[field];
    if (const auto f = functions_.find(name); f != functions_.end())
        return f->second(v);
    if (v.isNull())
        return {};
    const auto it = formats_.find(name);
    const QString pattern = it == formats_.end() ? QString() : it->second;
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return FormatDateTime(pattern.isEmpty() ? QStringLiteral("c") : pattern, v.toDateTime());
    case QMetaType::QDate:
        return FormatDateTime(pattern.isEmpty() ? QStringLiteral("ddddd") : pattern, v.toDate().startOfDay());
    case QMetaType::QTime:
        // A time alone is joined to the date 1899-12-30 so FormatDateTime gets a full date and
        // time.
        return FormatDateTime(pattern.isEmpty() ? QStringLiteral("t") : pattern, QDateTime(QDate(1899, 12, 30), v.toTime()));
    case QMetaType::Double:
    case QMetaType::Float:
        return FormatFloat(pattern, v.toDouble());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Integers show as plain text unless a pattern is set, then go through FormatFloat as
        // doubles.
        return pattern.isEmpty() ? v.toString() : FormatFloat(pattern, v.toDouble());
    default:
        return v.toString();
    }
}

void TDataset::setCurrentRow(int row)
{
    // The row is clamped: row 10 of four rows becomes 3, and an empty dataset gives -1; nothing is
    // emitted when the row does not change.
    const int count = rowCount();
    if (count == 0)
        row = -1;
    else
        row = qBound(0, row, count - 1);
    if (row == current_)
        return;
    current_ = row;
    emit currentRowChanged(current_);
}

void TDataset::first()
{
    waitForRows();
    setCurrentRow(0);
}

void TDataset::last()
{
    waitForRows();
    // On an empty dataset this asks for -1, which stays -1.
    setCurrentRow(rowCount() - 1);
}

bool TDataset::locate(const QString& field, const QVariant& value)
{
    waitForRows();
    const int f = fieldIndex(field);
    if (f < 0)
        return false;
    for (int r = 0; r < rows_.size(); ++r) {
        const QVariant& v = rows_[r][f];
        // Values match by equality or by text, so 5 and "5" agree; null never matches, and the
        // first matching row wins.
        if (!v.isNull() && (v == value || v.toString() == value.toString())) {
            setCurrentRow(r);
            return true;
        }
    }
    return false;
}

int TDataset::rowCount(const QModelIndex& parent) const
{
    // A flat table: no index has children.
    return parent.isValid() ? 0 : int(rows_.size());
}

int TDataset::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(fields_.size());
}

QVariant TDataset::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return displayText(index.row(), index.column());
    // EditRole gives the raw stored value, DisplayRole the formatted text.
    if (role == Qt::EditRole)
        return value(index.row(), index.column());
    return {};
}

QVariant TDataset::headerData(int section, Qt::Orientation o, int role) const
{
    // Headers show the field names as stored, uppercased.
    if (role == Qt::DisplayRole && o == Qt::Horizontal && section >= 0 && section < fields_.size())
        return fields_[section];
    return QAbstractTableModel::headerData(section, o, role);
}
