#include "common/DBGrid.h"

#include "common/Dataset.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/MessageBox.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

// The grid's columns over the dataset's fields. It only shows what is in
// memory and never waits for the rest.
class TGridColumnsModel : public QAbstractTableModel {
public:
    TGridColumnsModel(TDataset* ds, const QList<TGridColumn>& cols, QObject* parent)
        : QAbstractTableModel(parent), ds_(ds), cols_(cols)
    {
        for (const TGridColumn& c : cols_)
            fields_ << ds_->fieldIndex(c.field);
        connect(ds_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        connect(ds_, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
        connect(ds_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
            const int first = qMax(0, from.row());
            const int last = qMin(to.row(), rowCount() - 1);
            if (first <= last && columnCount() > 0)
                emit dataChanged(index(first, 0), index(last, columnCount() - 1));
        });
    }
    int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : ds_->rowCount(); }
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : int(cols_.size()); }
    QVariant data(const QModelIndex& i, int role) const override
    {
        if (!i.isValid() || fields_[i.column()] < 0)
            return {};
        const QModelIndex source = ds_->index(i.row(), fields_[i.column()]);
        if (role == Qt::DisplayRole)
            return ds_->peekData(source, Qt::DisplayRole);
        if (role == Qt::EditRole || role == Qt::UserRole)
            return ds_->peekData(source, Qt::EditRole);
        return {};
    }
    QVariant headerData(int s, Qt::Orientation o, int role) const override
    {
        if (o == Qt::Horizontal && role == Qt::DisplayRole && s >= 0 && s < cols_.size())
            return cols_[s].title;
        return {};
    }
    // A dataset that sorts on the server is sorted by a title click here
    // (without a proxy in between); column -1 is the dataset's own order.
    void sort(int column, Qt::SortOrder order) override
    {
        const QString field = column >= 0 && column < cols_.size() ? cols_[column].field : QString();
        if (ds_->canSortBy(field))
            ds_->setOrder(field, order);
    }

private:
    TDataset* ds_;
    QList<TGridColumn> cols_;
    QList<int> fields_;
};

namespace {

// Raw values sort: numbers as numbers, dates as dates, NULL first.
class TGridSortModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& l, const QModelIndex& r) const override
    {
        const QVariant a = l.data(Qt::UserRole), b = r.data(Qt::UserRole);
        if (a.isNull() || b.isNull())
            return a.isNull() && !b.isNull();
        const QPartialOrdering o = QVariant::compare(a, b);
        if (o == QPartialOrdering::Unordered)
            return a.toString() < b.toString();
        return o == QPartialOrdering::Less;
    }
};

class TGridDelegate : public QStyledItemDelegate {
public:
    explicit TGridDelegate(TDBGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const bool selected = option->state & QStyle::State_Selected;
        const TDBGrid::CellLook look = grid_->cellLook(grid_->datasetRow(index.row()), index.column(), selected);
        if (look.background.isValid())
            option->backgroundBrush = look.background;
        if (look.foreground.isValid()) {
            option->palette.setColor(QPalette::Text, look.foreground);
            option->palette.setColor(QPalette::HighlightedText, look.foreground);
        }
    }

private:
    TDBGrid* grid_;
};

} // namespace

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(false);
    setMouseTracking(true); // hot-tracking
    setWordWrap(false);
    verticalHeader()->setDefaultSectionSize(17);
    verticalHeader()->setMinimumSectionSize(17);
    verticalHeader()->hide();
    horizontalHeader()->setMinimumHeight(17);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    horizontalHeader()->setHighlightSections(false);
    setItemDelegate(new TGridDelegate(this));
}

TDBGrid::~TDBGrid() = default;

void TDBGrid::setDataset(TDataset* dataset, const QList<TGridColumn>& columns)
{
    dataset_ = dataset;
    columns_ = columns;
    columnsModel_ = new TGridColumnsModel(dataset, columns, this);
    if (dataset->sortsOnServer()) {
        // the database sorts; a title click the dataset refuses leaves the
        // order and its arrow as they were
        proxy_ = nullptr;
        setModel(columnsModel_);
        connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this](int section, Qt::SortOrder) {
            if (section < 0 || section >= columns_.size() || dataset_->canSortBy(columns_[section].field))
                return;
            const QSignalBlocker quiet(horizontalHeader());
            horizontalHeader()->setSortIndicator(columnOfField(dataset_->orderField()), dataset_->sortOrder());
        });
    } else {
        proxy_ = new TGridSortModel(this);
        proxy_->setSourceModel(columnsModel_);
        setModel(proxy_);
    }
    setSortingEnabled(true);
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    for (int i = 0; i < columns.size(); ++i)
        setColumnWidth(i, columns[i].width);
    connect(dataset, &TDataset::currentRowChanged, this, [this](int row) { syncFromDataset(row); });
    // a dataset whose current row is still coming tells it when it comes
    connect(dataset, &TDataset::reopened, this,
            [this] { syncFromDataset(dataset_->loading() ? -1 : dataset_->currentRow()); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { syncToDataset(); });
    // a dataset still opening has no current row yet (and the grid does not wait for it)
    syncFromDataset(dataset->loading() ? -1 : dataset->currentRow());
}

int TDBGrid::columnOfField(const QString& field) const
{
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TDBGrid::datasetRow(int viewRow) const
{
    if (!columnsModel_ || viewRow < 0)
        return -1;
    if (!proxy_)
        return viewRow < columnsModel_->rowCount() ? viewRow : -1;
    return proxy_->mapToSource(proxy_->index(viewRow, 0)).row();
}

int TDBGrid::viewRow(int datasetRow) const
{
    if (!columnsModel_ || datasetRow < 0)
        return -1;
    if (!proxy_)
        return datasetRow < columnsModel_->rowCount() ? datasetRow : -1;
    return proxy_->mapFromSource(columnsModel_->index(datasetRow, 0)).row();
}

void TDBGrid::syncFromDataset(int row)
{
    if (syncing_ || !columnsModel_)
        return;
    syncing_ = true;
    const int v = viewRow(row);
    if (v < 0) {
        selectionModel()->clear();
    } else {
        int col = currentIndex().isValid() ? currentIndex().column() : 0;
        if (isColumnHidden(col))
            for (col = 0; col < columns_.size() && isColumnHidden(col); ++col) {
            }
        const QModelIndex idx = model()->index(v, qMin(col, int(columns_.size()) - 1));
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(idx);
    }
    syncing_ = false;
}

void TDBGrid::syncToDataset()
{
    if (syncing_ || !dataset_)
        return;
    syncing_ = true;
    const int r = datasetRow(currentIndex().row());
    if (r >= 0)
        dataset_->setCurrentRow(r);
    syncing_ = false;
}

TDBGrid::CellLook TDBGrid::cellLook(int row, int gridColumn, bool selected) const
{
    CellLook look;
    if (!dataset_ || row < 0 || gridColumn < 0 || gridColumn >= columns_.size())
        return look;
    const QModelIndex cell = dataset_->index(row, dataset_->fieldIndex(columns_[gridColumn].field));
    look.text = dataset_->peekData(cell, Qt::DisplayRole).toString();
    // rows still on their way have no colour yet
    if (RowColor && dataset_->rowLoaded(row)) {
        const QColor c = RowColor(*dataset_, row);
        if (c.isValid()) {
            if (selected)
                look.foreground = c;
            else
                look.background = c;
        }
    }
    return look;
}

QStringList TDBGrid::visibleFields() const
{
    QStringList out;
    for (int i = 0; i < columns_.size(); ++i)
        if (!isColumnHidden(i))
            out << columns_[i].field;
    return out;
}

bool TDBGrid::setVisibleFields(const QStringList& fields)
{
    bool any = false;
    for (const TGridColumn& c : columns_)
        any = any || fields.contains(c.field, Qt::CaseInsensitive);
    if (!any)
        return false;
    for (int i = 0; i < columns_.size(); ++i)
        setColumnHidden(i, !fields.contains(columns_[i].field, Qt::CaseInsensitive));
    return true;
}

bool TDBGrid::ShowColumnChooser()
{
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("ColumnChooser"));
    dlg.setWindowTitle(QString::fromUtf8(kColumnChooserCaption));
    auto* layout = new QVBoxLayout(&dlg);
    auto* list = new QListWidget(&dlg);
    list->setObjectName(QStringLiteral("lbColumns"));
    const QHeaderView* h = horizontalHeader();
    for (int visual = 0; visual < columns_.size(); ++visual) {
        const int logical = h->logicalIndex(visual);
        auto* item = new QListWidgetItem(columns_[logical].title, list);
        item->setData(Qt::UserRole, columns_[logical].field);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(isColumnHidden(logical) ? Qt::Unchecked : Qt::Checked);
    }
    layout->addWidget(list);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("&OK"), &dlg);
    ok->setObjectName(QStringLiteral("btOk"));
    ok->setDefault(true);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    QObject::connect(ok, &QPushButton::clicked, &dlg, [&] {
        QStringList chosen;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                chosen << list->item(i)->data(Qt::UserRole).toString();
        if (chosen.isEmpty()) {
            ui::showMessage(QString::fromUtf8(kColumnChooserNoColumn), dlg.windowTitle(), ui::Icon::Warning,
                            ui::Ok, ui::NoButton, &dlg);
            return;
        }
        setVisibleFields(chosen);
        dlg.accept();
    });
    dlg.resize(260, 360);
    return ui::execDialog(dlg) == QDialog::Accepted;
}

void TDBGrid::SaveLayout(IniFile& ini, const QString& section) const
{
    QStringList parts;
    const QHeaderView* h = horizontalHeader();
    for (int visual = 0; visual < columns_.size(); ++visual) {
        const int logical = h->logicalIndex(visual);
        const int width = isColumnHidden(logical) ? columns_[logical].width : columnWidth(logical);
        parts << QStringLiteral("%1,%2,%3").arg(columns_[logical].field).arg(width).arg(isColumnHidden(logical) ? 0 : 1);
    }
    ini.writeString(section, objectName() + QStringLiteral(".Columns"), parts.join(u';'));
}

void TDBGrid::RestoreLayout(const IniFile& ini, const QString& section)
{
    const QString text = ini.readString(section, objectName() + QStringLiteral(".Columns"));
    if (text.isEmpty())
        return;
    QHeaderView* h = horizontalHeader();
    QStringList shown;
    for (const TGridColumn& c : columns_)
        shown << c.field; // a column the layout does not know stays in view
    int visual = 0;
    for (const QString& part : text.split(u';', Qt::SkipEmptyParts)) {
        const QStringList f = part.split(u',');
        if (f.size() != 3)
            continue;
        const int logical = columnOfField(f[0]);
        if (logical < 0)
            continue;
        h->moveSection(h->visualIndex(logical), qMin(visual++, int(columns_.size()) - 1));
        bool ok = false;
        const int width = f[1].toInt(&ok);
        if (ok && width > 4)
            setColumnWidth(logical, width);
        if (f[2] == QLatin1String("0"))
            shown.removeAll(columns_[logical].field);
    }
    // a layout that hides every column is not taken
    setVisibleFields(shown);
}
