#pragma once
// The last look at a net weighing before it is written: as the gross
// confirmation, with the gross, the tare, the net less the loss and its value.
#include "arm/WeighingForms.h"

class QLabel;

class TfrmConfirmNetto : public TConfirmLoadForm {
    Q_OBJECT
public:
    explicit TfrmConfirmNetto(QWidget* owner);
    ~TfrmConfirmNetto() override;

    QLabel* lbNettoDT;
    QLabel* lbTara;
    QLabel* lbNetto_Cap;
    QLabel* lbNetto;
    QLabel* lbPrice;
};

extern TfrmConfirmNetto* frmConfirmNetto;
