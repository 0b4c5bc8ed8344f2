#pragma once
// The last look at a net weighing before it is written: as the gross
// confirmation, with the gross, the tare, the net less the loss and its value.
#include "arm/WeighingForms.h"

class QLabel;

class TfrmConfirmNetto : public TConfirmForm {
    Q_OBJECT
public:
    explicit TfrmConfirmNetto(QWidget* owner);
    ~TfrmConfirmNetto() override;

    QLabel* lbDirection;
    QLabel* lbTransNumber;
    QLabel* lbNettoDT;
    QLabel* lbCargoName;
    QLabel* lbCargoDangerName;
    QLabel* lbPoluchatel;
    QLabel* lbPlatelshik;
    QLabel* lbOtpravitel;
    QLabel* lbValume;
    QLabel* lbButto;
    QLabel* lbTara;
    QLabel* lbNetto_Cap;
    QLabel* lbNetto;
    QLabel* lbPrice;
};

extern TfrmConfirmNetto* frmConfirmNetto;
