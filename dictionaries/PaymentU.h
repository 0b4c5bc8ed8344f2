#pragma once
// The payment methods (PAYMENT).
#include "dictionaries/DictListU.h"

class TfrmPayment : public TDictList {
    Q_OBJECT
public:
    explicit TfrmPayment(QWidget* owner);

    QString PaymentName; // the chosen payment method

    QAction*& tbAddPayment{tbAdd};
    QAction*& tbEditPayment{tbEdit};
    QAction*& tbDelPayment{tbDel};

protected:
    void FillResult() override;
};
