/*
 * Shows a TDataset in a table view. TGridColumnsModel maps the grid's columns to the dataset's
 * fields by name and reads values through peekData. TDBGrid places either that model itself (for
 * datasets that sort on the server) or a TGridSortModel proxy in front of it, and keeps the view's
 * current row and the dataset's current row in step in both directions, with syncing_ stopping
 * each side from echoing the other. TGridView holds the column list, fits column widths to their
 * content once per setGridColumns, and remembers widths the operator dragged. It also saves and
 * restores column order, widths and visibility as one settings-file string. Row colours come from
 * RowColor through TGridDelegate and cellLook.
 */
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
        // Columns whose field the dataset does not have resolve to -1, and their cells show
        // nothing.
        resolveFields();
        // The dataset's reset is passed on as this model's own reset, with resolveFields run
        // between begin and end, so field indices are rebuilt before any view reads again.
        connect(ds_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
        // a dataset given to the grid before it opened learns its fields only then
        connect(ds_, &QAbstractItemModel::modelReset, this, [this] {
            resolveFields();
            endResetModel();
        });
        connect(ds_, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex& to) {
            // The dataset's row range is clamped to the rows this model now reports and widened to
            // every grid column, because grid columns are not in field order. Example: a change to
            // dataset rows 3 to 5 in any field emits rows 3 to 5 across columns 0 to n-1.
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
        // DisplayRole gives the formatted text; EditRole and UserRole give the raw value, which
        // TGridSortModel compares.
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
        // A column out of range (such as -1) asks about an empty field name. A field the dataset
        // refuses leaves its order as it was.
        const QString field = column >= 0 && column < cols_.size() ? cols_[column].field : QString();
        if (ds_->canSortBy(field))
            ds_->setOrder(field, order);
    }

private:
    void resolveFields()
    {
        fields_.clear();
        for (const TGridColumn& c : cols_)
            fields_ << ds_->fieldIndex(c.field);
    }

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
        // A NULL sorts before any value, and two NULLs are equal (neither is less). Example: 2 and
        // 10 compare as numbers, so 2 comes first, although as text "10" sorts before "2".
        if (a.isNull() || b.isNull())
            return a.isNull() && !b.isNull();
        const QPartialOrdering o = QVariant::compare(a, b);
        // Values QVariant cannot order against each other fall back to comparing their text.
        if (o == QPartialOrdering::Unordered)
            return a.toString() < b.toString();
        return o == QPartialOrdering::Less;
    }
};

} // namespace

// Paints each cell in the colours its grid gives the row.
class TGridDelegate : public QStyledItemDelegate {
public:
    explicit TGridDelegate(TGridView* grid) : QStyledItemDelegate(grid), grid_(grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The selected state is passed on so the grid can give a selected row its colour as text
        // instead of background.
        const TGridView::Colours c = grid_->cellColours(index, option->state & QStyle::State_Selected);
        if (c.background.isValid())
            option->backgroundBrush = c.background;
        if (c.foreground.isValid()) {
            // HighlightedText is set too, so a selected row shows the colour as text over the
            // selection highlight.
            option->palette.setColor(QPalette::Text, c.foreground);
            option->palette.setColor(QPalette::HighlightedText, c.foreground);
        }
    }

private:
    TGridView* grid_;
};

TGridView::TGridView(QWidget* parent) : QTableView(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(false);
    setMouseTracking(true); // hot-tracking
    setWordWrap(false);
    // Rows are 17 pixels high, and the minimum matches so they cannot shrink below that.
    verticalHeader()->setDefaultSectionSize(17);
    verticalHeader()->setMinimumSectionSize(17);
    verticalHeader()->hide();
    horizontalHeader()->setMinimumHeight(17);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setHighlightSections(false);
    setItemDelegate(new TGridDelegate(this));
    // a width set by anyone but the grid itself is the operator's; hiding
    // and showing a column resize it to and from 0, which is not
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int oldSize, int newSize) {
        // autoSizing_ is true only inside setAutoWidth, so widths the grid sets itself are never
        // taken as the operator's.
        if (!autoSizing_ && oldSize > 0 && newSize > 0 && !isColumnHidden(logical))
            operatorWidths_[logical] = newSize;
    });
}

void TGridView::setGridColumns(const QList<TGridColumn>& columns)
{
    columns_ = columns;
    // New columns forget the operator's widths and allow one more fit to content.
    fitted_ = false;
    operatorWidths_.clear();
    // Each column starts at its defined width, set as the grid's own width.
    for (int i = 0; i < columns.size(); ++i)
        setAutoWidth(i, columns[i].width);
    // The fit is hooked to whatever model is shown at this moment, which is why setDataset
    // installs its model before calling this.
    if (QAbstractItemModel* shown = model()) {
        connect(shown, &QAbstractItemModel::modelReset, this, [this] { fitColumnsToContent(); });
        connect(shown, &QAbstractItemModel::rowsInserted, this, [this] { fitColumnsToContent(); });
        connect(shown, &QAbstractItemModel::dataChanged, this, [this] { fitColumnsToContent(); });
    }
    fitColumnsToContent();
}

void TGridView::setAutoWidth(int logical, int width)
{
    // The previous flag is restored rather than cleared, so a call made while autoSizing_ is
    // already true leaves it true.
    const bool was = autoSizing_;
    autoSizing_ = true;
    setColumnWidth(logical, width);
    autoSizing_ = was;
}

void TGridView::fitColumnsToContent()
{
    constexpr int kWidest = 360; // a long name does not push the rest out of view
    QAbstractItemModel* m = model();
    // fitted_ makes the fit happen once; later resets, inserts and data changes return here
    // without doing anything.
    if (fitted_ || !m || m->rowCount() == 0)
        return;
    // rows whose values are still coming would fit the titles only
    bool any = false;
    // Only row 0 is examined. If every cell in it is empty, the fit waits for the next reset,
    // insert or data change.
    for (int c = 0; c < m->columnCount() && !any; ++c)
        any = !m->index(0, c).data(Qt::DisplayRole).toString().isEmpty();
    if (!any)
        return;
    fitted_ = true;
    for (int i = 0; i < columns_.size(); ++i) {
        if (operatorWidths_.contains(i) || isColumnHidden(i))
            continue;
        // Example: defined width 80 with content 500 gives max(80, min(500, 360)) = 360, while
        // content 50 keeps 80. Widths the operator set and hidden columns are left alone.
        const int content = qMax(sizeHintForColumn(i), horizontalHeader()->sectionSizeHint(i));
        setAutoWidth(i, qMax(columns_[i].width, qMin(content, kWidest)));
    }
}

TDBGrid::TDBGrid(QWidget* parent) : TGridView(parent)
{
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    // Section -1 shows no arrow, which stands for the dataset's own order.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}

TGridView::Colours TDBGrid::cellColours(const QModelIndex& index, bool selected) const
{
    // The view row is mapped through the proxy to the dataset row; the column stays a grid column,
    // which cellLook resolves to a field.
    const CellLook look = cellLook(datasetRow(index.row()), index.column(), selected);
    return {look.background, look.foreground};
}

TDBGrid::~TDBGrid() = default;

void TDBGrid::setDataset(TDataset* dataset, const QList<TGridColumn>& columns)
{
    dataset_ = dataset;
    columnsModel_ = new TGridColumnsModel(dataset, columns, this);
    // With no proxy, a title click reaches TGridColumnsModel::sort, which passes it to the
    // dataset's setOrder.
    if (dataset->sortsOnServer()) {
        // the database sorts; a title click the dataset refuses leaves the
        // order and its arrow as they were
        proxy_ = nullptr;
        setModel(columnsModel_);
        connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this](int section, Qt::SortOrder) {
            // A field the dataset can sort by is left to sort(). For any other field, the arrow
            // goes back to the dataset's current order field (-1 when the grid has no column for
            // it). Header signals are blocked meanwhile so putting it back does not start another
            // sort.
            if (section < 0 || section >= gridColumns().size() || dataset_->canSortBy(gridColumns()[section].field))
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
    // The indicator is reset after sorting is enabled, so the grid starts in the dataset's own
    // order with no arrow.
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    // This runs after setModel so that the width-fitting hooks attach to the model now shown.
    setGridColumns(columns);
    connect(dataset, &TDataset::currentRowChanged, this, [this](int row) { syncFromDataset(row); });
    // a dataset whose current row is still coming tells it when it comes
    connect(dataset, &TDataset::reopened, this,
            [this] { syncFromDataset(dataset_->loading() ? -1 : dataset_->currentRow()); });
    // Moving the view's current row moves the dataset's current row.
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { syncToDataset(); });
    // a dataset still opening has no current row yet (and the grid does not wait for it)
    syncFromDataset(dataset->loading() ? -1 : dataset->currentRow());
}

int TGridView::columnOfField(const QString& field) const
{
    // The comparison ignores case, and the first matching column is returned.
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int TDBGrid::datasetRow(int viewRow) const
{
    if (!columnsModel_ || viewRow < 0)
        return -1;
    // Without a proxy, view and dataset rows are the same number; a row beyond the loaded rows
    // gives -1.
    if (!proxy_)
        return viewRow < columnsModel_->rowCount() ? viewRow : -1;
    // A view row the proxy does not have maps to an invalid index, whose row is -1.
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
    // syncing_ breaks the loop: setCurrentIndex fires the selection's currentRowChanged, and
    // syncToDataset then returns at once instead of setting the row back.
    if (syncing_ || !columnsModel_)
        return;
    syncing_ = true;
    const int v = viewRow(row);
    if (v < 0) {
        // A row that is -1 or not yet in the view clears the selection.
        selectionModel()->clear();
    } else {
        // The current column is kept. If it is hidden, the first visible column is used; if every
        // column is hidden, col runs to the end and is clamped to the last column.
        int col = currentIndex().isValid() ? currentIndex().column() : 0;
        if (isColumnHidden(col))
            for (col = 0; col < gridColumns().size() && isColumnHidden(col); ++col) {
            }
        const QModelIndex idx = model()->index(v, qMin(col, int(gridColumns().size()) - 1));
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
    // With no current index the row is -1, and the dataset's current row is left unchanged.
    if (r >= 0)
        dataset_->setCurrentRow(r);
    syncing_ = false;
}

TDBGrid::CellLook TDBGrid::cellLook(int row, int gridColumn, bool selected) const
{
    CellLook look;
    // A missing dataset or an out-of-range row or column gives an empty look, with no text and no
    // colours.
    if (!dataset_ || row < 0 || gridColumn < 0 || gridColumn >= gridColumns().size())
        return look;
    const QModelIndex cell = dataset_->index(row, dataset_->fieldIndex(gridColumns()[gridColumn].field));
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

QStringList TGridView::visibleFields() const
{
    QStringList out;
    for (int i = 0; i < columns_.size(); ++i)
        if (!isColumnHidden(i))
            out << columns_[i].field;
    return out;
}

bool TGridView::setVisibleFields(const QStringList& fields)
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

bool TGridView::ShowColumnChooser(const QString& noColumnText)
{
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("ColumnChooser"));
    dlg.setWindowTitle(QString::fromUtf8(kColumnChooserCaption));
    auto* layout = new QVBoxLayout(&dlg);
    auto* list = new QListWidget(&dlg);
    list->setObjectName(QStringLiteral("lbColumns"));
    const QHeaderView* h = horizontalHeader();
    // The list follows visual order, so it matches what the operator sees. Each item carries its
    // field name in UserRole for the OK handler.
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
        // OK with nothing checked warns and keeps the dialog open. The lambda's reference captures
        // stay valid because the dialog runs modally inside this function.
        if (chosen.isEmpty()) {
            ui::showMessage(noColumnText, dlg.windowTitle(), ui::Icon::Warning,
                            ui::Ok, ui::NoButton, &dlg);
            return;
        }
        setVisibleFields(chosen);
        dlg.accept();
    });
    dlg.resize(260, 360);
    // True only when OK closed the dialog with at least one column checked.
    return ui::execDialog(dlg) == QDialog::Accepted;
}

void TGridView::SaveLayout(IniFile& ini, const QString& section) const
{
    QStringList parts;
    const QHeaderView* h = horizontalHeader();
    for (int visual = 0; visual < columns_.size(); ++visual) {
        const int logical = h->logicalIndex(visual);
        // A width of 0 is written for columns the operator never resized, so a restore keeps the
        // grid's own width for them. Example entry list: "NAME,120,1;CODE,0,0".
        const int width = operatorWidths_.value(logical, 0);
        parts << QStringLiteral("%1,%2,%3").arg(columns_[logical].field).arg(width).arg(isColumnHidden(logical) ? 0 : 1);
    }
    // The key is built from objectName, so grids that share a section need distinct object names.
    ini.writeString(section, objectName() + QStringLiteral(".Columns"), parts.join(u';'));
}

void TGridView::RestoreLayout(const IniFile& ini, const QString& section)
{
    const QString text = ini.readString(section, objectName() + QStringLiteral(".Columns"));
    if (text.isEmpty())
        return;
    QHeaderView* h = horizontalHeader();
    QStringList shown;
    for (const TGridColumn& c : columns_)
        shown << c.field; // a column the layout does not know stays in view
    int visual = 0;
    // Entries are applied in saved visual order. Malformed entries and unknown fields are skipped
    // without taking a position.
    for (const QString& part : text.split(u';', Qt::SkipEmptyParts)) {
        const QStringList f = part.split(u',');
        if (f.size() != 3)
            continue;
        const int logical = columnOfField(f[0]);
        if (logical < 0)
            continue;
        // Each known field moves to the next visual position, clamped to the last one.
        h->moveSection(h->visualIndex(logical), qMin(visual++, int(columns_.size()) - 1));
        bool ok = false;
        const int width = f[1].toInt(&ok);
        // Widths of 4 or less, including the 0 written for grid-set widths, are ignored. A width
        // that is taken counts as the operator's again.
        if (ok && width > 4) {
            setAutoWidth(logical, width);
            operatorWidths_[logical] = width;
        }
        // Only a third field of exactly "0" hides the column; any other value leaves it shown.
        if (f[2] == QLatin1String("0"))
            shown.removeAll(columns_[logical].field);
    }
    // a layout that hides every column is not taken
    setVisibleFields(shown);
}
