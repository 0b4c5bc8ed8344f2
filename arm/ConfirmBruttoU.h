#pragma once
// The last look at a gross weighing before it is written: direction,
// vehicle, time, cargo, organisations, volume and weight.
#include "arm/WeighingForms.h"

class QLabel;

class TfrmConfirmBrutto : public TConfirmLoadForm {
    Q_OBJECT
public:
    explicit TfrmConfirmBrutto(QWidget* owner);
    ~TfrmConfirmBrutto() override;

    QLabel* lbBruttoDT;
};

extern TfrmConfirmBrutto* frmConfirmBrutto;
