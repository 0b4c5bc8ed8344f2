#pragma once
// The tare dialog: the empty weight of a vehicle, taken with the weight
// frame, confirmed and written through SAVE_TARA, so that it becomes the
// vehicle's stored tare. The snapshots are stored under the new row and the
// display boards told that a weight was accepted. The dialog closes with OK
// only after a successful save.
#include "arm/WeighingForms.h"

#include <memory>

class QFrame;
class QLabel;
class QPushButton;
struct TTransportRow;
class TWeighingSave;

class TfrmTara : public TWeighingDialog {
    Q_OBJECT
public:
    explicit TfrmTara(QWidget* owner);
    ~TfrmTara() override;

    QFrame* Panel_Auto;
    QLabel* Panel_AutoTop;
    QLabel* Label_RecMainNumber;
    QLabel* lblRecMainNumber;
    QPushButton* btnTransport; // its Tag is the chosen vehicle, -1 none
    QLabel* Label_MainNumber;
    QLabel* lblMainNumber;
    QLabel* Label_Marka;
    QLabel* lblMarka;
    QLabel* Label_Trail1;
    QLabel* lblTrailerNumber;
    QLabel* Label_Trail2;
    QLabel* lblTrailerMarka;

    // The row that the save made; 0 before.
    int EventTaraID = 0;

    void btnTransportClick();
    void btOkClick();
    // The vehicle of a chooser's row or of a recognised plate.
    void TakeTransport(const TTransportRow& row);

    // Shows the tare for the last look; true when "Запись" was pressed.
    bool ConfirmTara(double w);

protected:
    void SetSaving(bool saving) override;

private:
    std::unique_ptr<TWeighingSave> save_;
};

// The open tare dialog; null otherwise.
extern TfrmTara* frmTara;
