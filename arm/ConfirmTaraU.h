#pragma once
// The last look at a tare before it is written: the vehicle, the time and
// the weight; "Запись" writes, "Отмена" goes back to the dialog.
#include "arm/WeighingForms.h"

class QLabel;

class TfrmConfirmTara : public TConfirmForm {
    Q_OBJECT
public:
    explicit TfrmConfirmTara(QWidget* owner);
    ~TfrmConfirmTara() override;

    QLabel* Panel_MainTop;
    QLabel* lbTransNumber_Cap;
    QLabel* lbTransNumber;
    QLabel* lbTaraDT_Cap;
    QLabel* lbTaraDT;
    QLabel* Panel_WeighTop;
    QLabel* lbTara_Cap;
    QLabel* lbTara;
};

extern TfrmConfirmTara* frmConfirmTara;
