/*
 * Declares the payment method dialog on TDictNameDialog, whose overrides only map the add/edit
 * flag onto PaymentAction.
 */
#pragma once
// The payment method's edit dialog.
#include "dictionaries/DictEditU.h"

class TfrmAddEditPayment : public TDictNameDialog {
    Q_OBJECT
public:
    explicit TfrmAddEditPayment(TDictList& list);

    enum TPaymentAction { paAdd, paEdit };
    TPaymentAction PaymentAction = paAdd;

protected:
    bool Adding() const override { return PaymentAction == paAdd; }
    void SetAdding(bool adding) override { PaymentAction = adding ? paAdd : paEdit; }
};
