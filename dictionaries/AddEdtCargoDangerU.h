/*
 * The hazard-class dialog, which keeps in CargoDangerAction whether it adds or edits.
 */
#pragma once
// The hazard class's edit dialog.
#include "dictionaries/DictEditU.h"

class TfrmAddEditCargoDanger : public TDictNameDialog {
    Q_OBJECT
public:
    explicit TfrmAddEditCargoDanger(TDictList& list);

    enum TCargoDangerAction { caAdd, caEdit };
    TCargoDangerAction CargoDangerAction = caAdd;

protected:
    // Both overrides read and write CargoDangerAction, so setting that field directly also
    // switches the mode.
    bool Adding() const override { return CargoDangerAction == caAdd; }
    void SetAdding(bool adding) override { CargoDangerAction = adding ? caAdd : caEdit; }
};
