/*
 * Implements the grid view of a dictionary list. It keeps the grid's current row and the
 * TDictModel's current row in step both ways, using the syncing_ flag to break the loop between
 * the two. It also colours the row with ID 0 when SilverZero is set.
 */
#include "dictionaries/DictGrid.h"

#include "dictionaries/DictModel.h"

#include <QHeaderView>
#include <QScrollBar>

namespace {

const QColor kSilver(192, 192, 192);

} // namespace

TDictGrid::TDictGrid(QWidget* parent) : TGridView(parent)
{
    setObjectName(QStringLiteral("DBGrid"));
    connect(this, &QAbstractItemView::doubleClicked, this, [this] { emit rowActivated(); });
}

void TDictGrid::setDictModel(TDictModel* model)
{
    model_ = model;
    setModel(model);
    QList<TGridColumn> cols;
    for (const TDictColumn& c : model->columns())
        cols << TGridColumn{QString::fromLatin1(c.field), QString::fromUtf8(c.title), c.width};
    setGridColumns(cols);
    // A model-side move or reset moves the grid, and a grid-side move is written back to the model
    // unless it came from syncFromModel.
    connect(model, &TDictModel::currentRowChanged, this, [this](int row) { syncFromModel(row); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { syncFromModel(model_->currentRow()); });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& i) {
        if (!syncing_ && i.isValid())
            model_->setCurrentRow(i.row());
    });
    syncFromModel(model->currentRow());
}

void TDictGrid::syncFromModel(int row)
{
    if (syncing_ || !model_)
        return;
    // setCurrentIndex below fires currentRowChanged; the flag stops that signal from writing the
    // row back into the model.
    syncing_ = true;
    if (row < 0) {
        selectionModel()->clear();
    } else {
        // Keeps the current column and steps right past hidden columns, stopping at the last
        // column even if it is hidden.
        int col = currentIndex().isValid() ? currentIndex().column() : 0;
        while (col < model_->columnCount() - 1 && isColumnHidden(col))
            ++col;
        const QModelIndex idx = model_->index(row, col);
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(idx);
    }
    syncing_ = false;
}

TGridView::Colours TDictGrid::rowLook(int row, bool selected) const
{
    Colours look;
    if (!SilverZero || !model_)
        return look;
    const QVariant id = model_->value(row, QStringLiteral("ID"));
    if (id.isNull() || id.toInt() != 0)
        return look;
    (selected ? look.foreground : look.background) = kSilver;
    return look;
}

TGridView::Colours TDictGrid::cellColours(const QModelIndex& index, bool selected) const
{
    return rowLook(index.row(), selected);
}

int TDictGrid::WidthForAllColumns() const
{
    int need = 0;
    for (int i = 0; model() && i < model()->columnCount(); ++i)
        if (!isColumnHidden(i))
            need += columnWidth(i);
    // Adds both frame edges and the scroll bar's width to the visible column widths. For example,
    // 530 pixels of columns becomes 530 + 2·frame + scroll bar width.
    return need ? need + 2 * frameWidth() + verticalScrollBar()->sizeHint().width() : 0;
}
