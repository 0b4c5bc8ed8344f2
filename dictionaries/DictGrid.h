#pragma once
// The grid of a dictionary list: read-only, whole rows, following the list
// model's current row; the row with ID 0 may be drawn silver (its background,
// or its text when it is the selected row).
#include "common/DBGrid.h"

class TDictModel;

class TDictGrid : public TGridView {
    Q_OBJECT
public:
    explicit TDictGrid(QWidget* parent = nullptr);

    void setDictModel(TDictModel* model);
    TDictModel* dictModel() const { return model_; }
    bool SilverZero = false;

    // The colours of a shown row.
    Colours rowLook(int row, bool selected) const;
    Colours cellColours(const QModelIndex& index, bool selected) const override;

    // The width the grid needs to show every visible column whole (0 when
    // no column shows).
    int WidthForAllColumns() const;

signals:
    // A double click on a row.
    void rowActivated();

private:
    void syncFromModel(int row);

    TDictModel* model_ = nullptr;
    bool syncing_ = false;
};
