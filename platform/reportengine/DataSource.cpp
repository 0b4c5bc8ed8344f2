/*
 * Implements the report engine's row sources: the base class's defaults, an in-memory table with
 * optional per-row display texts and per-field format patterns, and an adapter over a Qt item
 * model. A report calls open before reading, then hasRow, moveTo, value and displayText as a data
 * band walks the rows, and reopen before each master row of a detail. The model adapter holds its
 * model through a QPointer, so a deleted model reads as zero rows and makes open and reopen fail.
 */
#include "platform/reportengine/DataSource.h"

#include "platform/reportengine/DisplayFormat.h"

#include <QAbstractItemModel>
#include <QAbstractProxyModel>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

namespace reportengine {

// Subclasses without formats of their own still show something: the value's default text.
QString DataSource::displayText(int row, int field) const { return defaultText(value(row, field)); }

// fieldNames() is rebuilt on each call for a model source, so this is a linear scan. The first
// case-insensitive match wins, so with duplicate names the lower index is returned.
int DataSource::fieldIndex(const QString& name) const
{
    const QStringList names = fieldNames();
    for (int i = 0; i < names.size(); ++i)
        if (names[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// A plain source has nothing to prepare and leaves the error untouched.
bool DataSource::open(QString*) { return true; }

bool DataSource::reopen(QString* error) { return open(error); }

// ---------- TableDataSource ----------

TableDataSource::TableDataSource(QStringList fields) { setFields(std::move(fields)); }

// formats_ gets one empty pattern per field, so formats_[field] stays in range for displayText.
// Patterns set earlier are dropped.
void TableDataSource::setFields(QStringList fields)
{
    fields_ = std::move(fields);
    formats_ = QStringList();
    for (int i = 0; i < fields_.size(); ++i)
        formats_ << QString();
}

// Short rows are padded with invalid values up to the field count. displayTexts may be shorter
// than the field list; fields past its end fall back to the format pattern.
void TableDataSource::addRow(QVariantList values, QStringList displayTexts)
{
    while (values.size() < fields_.size())
        values << QVariant();
    rows_.push_back(std::move(values));
    texts_.push_back(std::move(displayTexts));
}

// Field names and format patterns are kept; only the rows and the current row are reset.
void TableDataSource::clear()
{
    rows_.clear();
    texts_.clear();
    current_ = -1;
}

// A name that matches no field is ignored.
void TableDataSource::setFieldFormat(const QString& field, const QString& pattern)
{
    const int i = fieldIndex(field);
    if (i >= 0)
        formats_[i] = pattern;
}

// The field list is replaced only when the column names differ, so patterns set for the same
// columns survive a reload. Rows are read with next() from the query's current position on.
void TableDataSource::loadFrom(QSqlQuery& query)
{
    const QSqlRecord rec = query.record();
    QStringList names;
    for (int i = 0; i < rec.count(); ++i)
        names << rec.fieldName(i);
    if (names != fields_)
        setFields(names);
    clear();
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < rec.count(); ++i)
            row << query.value(i);
        addRow(row);
    }
}

QVariant TableDataSource::value(int row, int field) const
{
    if (row < 0 || row >= rowCount() || field < 0 || field >= fields_.size())
        return QVariant();
    return rows_[row].value(field);
}

// The row's own text comes first, then the field's pattern applied by formatValue, which also
// covers an empty pattern.
QString TableDataSource::displayText(int row, int field) const
{
    if (row < 0 || row >= rowCount() || field < 0 || field >= fields_.size())
        return QString();
    const QStringList& texts = texts_[row];
    if (field < texts.size())
        return texts[field];
    return formatValue(formats_[field], value(row, field));
}

// ---------- ModelDataSource ----------

ModelDataSource::ModelDataSource(QAbstractItemModel* model, QStringList fieldNames)
    : model_(model), names_(std::move(fieldNames))
{
}

QStringList ModelDataSource::fieldNames() const
{
    if (!model_)
        return {};
    // a grid may sort or filter through proxies; their columns are the query's
    const QAbstractItemModel* m = model_.data();
    // The walk goes down only while a proxy shows as many columns as its source; a proxy that adds
    // or hides columns stops it, since the query's names would no longer line up with the shown
    // columns.
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(m)) {
        if (!proxy->sourceModel() || proxy->sourceModel()->columnCount() != proxy->columnCount())
            break;
        m = proxy->sourceModel();
    }
    // An empty record (a query not yet run) falls through to the given names.
    if (const auto* sql = qobject_cast<const QSqlQueryModel*>(m)) {
        const QSqlRecord rec = sql->record();
        if (!rec.isEmpty()) {
            QStringList names;
            for (int i = 0; i < rec.count(); ++i)
                names << rec.fieldName(i);
            return names;
        }
    }
    if (!names_.isEmpty())
        return names_;
    // Last resort: the outer model's horizontal header texts.
    QStringList names;
    for (int i = 0; i < model_->columnCount(); ++i)
        names << model_->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
    return names;
}

int ModelDataSource::rowCount() const { return model_ ? model_->rowCount() : 0; }

QVariant ModelDataSource::value(int row, int field) const
{
    if (!model_ || row < 0 || row >= model_->rowCount() || field < 0 || field >= model_->columnCount())
        return QVariant();
    // The edit role gives the raw data rather than the grid's formatted text.
    return model_->data(model_->index(row, field), Qt::EditRole);
}

QString ModelDataSource::displayText(int row, int field) const
{
    if (!model_ || row < 0 || row >= model_->rowCount() || field < 0 || field >= model_->columnCount())
        return QString();
    const QVariant v = model_->data(model_->index(row, field), Qt::DisplayRole);
    // A string display role is taken as the grid's formatted text; any other type goes through
    // defaultText.
    return v.typeId() == QMetaType::QString ? v.toString() : defaultText(v);
}

// The provider is asked at every open. A row past the end is pulled back to the last row; with no
// rows that gives -1.
bool ModelDataSource::open(QString* error)
{
    if (!model_) {
        *error = QStringLiteral("Источник данных удалён");
        return false;
    }
    if (provider_)
        current_ = provider_();
    if (current_ >= model_->rowCount())
        current_ = model_->rowCount() - 1;
    return true;
}

// The handler runs first, so a detail can re-query for the new master row before the model is
// checked.
bool ModelDataSource::reopen(QString* error)
{
    if (onReopen_ && !onReopen_(error))
        return false;
    if (!model_) {
        *error = QStringLiteral("Источник данных удалён");
        return false;
    }
    return true;
}

bool ModelDataSource::hasRow(int row)
{
    if (!model_ || row < 0)
        return false;
    // a query model fetches lazily. A model that says there is more but
    // gives nothing (a failed fetch) has no more rows.
    while (row >= model_->rowCount() && model_->canFetchMore(QModelIndex())) {
        // A fetch that adds no rows ends the loop even if canFetchMore stays true.
        const int before = model_->rowCount();
        model_->fetchMore(QModelIndex());
        if (model_->rowCount() == before)
            break;
    }
    return row < model_->rowCount();
}

// current_ is set before the handler runs, so the handler already sees the new row through
// currentRow().
void ModelDataSource::moveTo(int row)
{
    current_ = row;
    if (onMove_)
        onMove_(row);
}

} // namespace reportengine
