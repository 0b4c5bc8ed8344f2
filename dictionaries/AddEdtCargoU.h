/*
 * Declares the product dialog: Adding and SetAdding map the base's add/edit flag onto CargoAction,
 * KeyEdit hands the base the name edit, and FillEdits and FillFields move data between the list
 * row and the widgets.
 */
#pragma once
// The product's edit dialog.
#include "dictionaries/DictEditU.h"

class QDoubleSpinBox;

class TfrmAddEditCargo : public TDictEditDialog {
    Q_OBJECT
public:
    explicit TfrmAddEditCargo(TDictList& list);

    enum TCargoAction { caAdd, caEdit };
    TCargoAction CargoAction = caAdd;

    QLineEdit* edName;
    QDoubleSpinBox* ceLoss;
    QDoubleSpinBox* cePrice;
    QLineEdit* edCode;
    QLineEdit* edArtikul;
    QLineEdit* edED;
    QLineEdit* edPacking;

    void FillEdits() override;

protected:
    bool Adding() const override { return CargoAction == caAdd; }
    void SetAdding(bool adding) override { CargoAction = adding ? caAdd : caEdit; }
    QLineEdit* KeyEdit() const override { return edName; }
    TFieldValues FillFields() override;
};
