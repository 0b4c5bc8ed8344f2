#pragma once
// The last look at a gross weighing before it is written: direction,
// vehicle, time, cargo, organisations, volume and weight.
#include "arm/WeighingForms.h"

class QLabel;

class TfrmConfirmBrutto : public TConfirmForm {
    Q_OBJECT
public:
    explicit TfrmConfirmBrutto(QWidget* owner);
    ~TfrmConfirmBrutto() override;

    QLabel* lbDirection;
    QLabel* lbTransNumber;
    QLabel* lbBruttoDT;
    QLabel* lbCargoName;
    QLabel* lbCargoDangerName;
    QLabel* lbPoluchatel;
    QLabel* lbPlatelshik;
    QLabel* lbOtpravitel;
    QLabel* lbValume;
    QLabel* lbButto;
};

extern TfrmConfirmBrutto* frmConfirmBrutto;
