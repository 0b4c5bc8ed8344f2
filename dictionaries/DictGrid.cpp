#include "dictionaries/DictGrid.h"

#include "dictionaries/DictModel.h"

#include <QHeaderView>
#include <QStyledItemDelegate>

namespace {

const QColor kSilver(192, 192, 192);

class TDictDelegate : public QStyledItemDelegate {
public:
    explicit TDictDelegate(TDictGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const TDictGrid::RowLook look = grid_->rowLook(index.row(), option->state & QStyle::State_Selected);
        if (look.background.isValid())
            option->backgroundBrush = look.background;
        if (look.foreground.isValid()) {
            option->palette.setColor(QPalette::Text, look.foreground);
            option->palette.setColor(QPalette::HighlightedText, look.foreground);
        }
    }

private:
    TDictGrid* grid_;
};

} // namespace

TDictGrid::TDictGrid(QWidget* parent) : TGridView(parent)
{
    setObjectName(QStringLiteral("DBGrid"));
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    setMouseTracking(true);
    verticalHeader()->setDefaultSectionSize(17);
    verticalHeader()->setMinimumSectionSize(17);
    verticalHeader()->hide();
    horizontalHeader()->setMinimumHeight(17);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsMovable(true);
    horizontalHeader()->setStretchLastSection(true);
    setItemDelegate(new TDictDelegate(this));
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
    syncing_ = true;
    if (row < 0) {
        selectionModel()->clear();
    } else {
        int col = currentIndex().isValid() ? currentIndex().column() : 0;
        while (col < model_->columnCount() - 1 && isColumnHidden(col))
            ++col;
        const QModelIndex idx = model_->index(row, col);
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(idx);
    }
    syncing_ = false;
}

TDictGrid::RowLook TDictGrid::rowLook(int row, bool selected) const
{
    RowLook look;
    if (!SilverZero || !model_)
        return look;
    const QVariant id = model_->value(row, QStringLiteral("ID"));
    if (id.isNull() || id.toInt() != 0)
        return look;
    (selected ? look.foreground : look.background) = kSilver;
    return look;
}
