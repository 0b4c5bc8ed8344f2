/*
 * Declares the make dialog on TDictNameDialog; its only overrides map the base's add/edit flag
 * onto MarkaAction.
 */
#pragma once
// The make's edit dialog.
#include "dictionaries/DictEditU.h"

class TfrmAddEditMarka : public TDictNameDialog {
    Q_OBJECT
public:
    explicit TfrmAddEditMarka(TDictList& list);

    enum TMarkaAction { maAdd, maEdit };
    TMarkaAction MarkaAction = maAdd;

protected:
    bool Adding() const override { return MarkaAction == maAdd; }
    void SetAdding(bool adding) override { MarkaAction = adding ? maAdd : maEdit; }
};
