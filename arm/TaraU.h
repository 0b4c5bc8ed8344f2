#pragma once
// The tare dialog: the empty weight of a vehicle, taken with the weight
// frame, confirmed and written through SAVE_TARA, so that it becomes the
// vehicle's stored tare. The snapshots are stored under the new row and the
// display boards told that a weight was accepted. The dialog closes with OK
// only after a successful save.
#include <QDialog>

#include <memory>

class QFrame;
class QLabel;
class QPushButton;
struct TTransportRow;
class TWeighingSave;

class TfrmTara : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTara(QWidget* owner);
    ~TfrmTara() override;

    QFrame* Panel_Weight;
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
    QPushButton* btOk;
    QPushButton* btCancel;

    // The row that the save made; 0 before.
    int EventTaraID = 0;

    void btnTransportClick();
    void btOkClick();
    // The vehicle of a chooser's row or of a recognised plate.
    void TakeTransport(const TTransportRow& row);

    // Shows the tare for the last look; true when "Запись" was pressed.
    bool ConfirmTara(double w);

public slots:
    // A cancel (button, Esc, close box) asks first; nothing closes a save
    // under way.
    void done(int r) override;

private:
    void SetSaving(bool saving);
    std::unique_ptr<TWeighingSave> save_;
    bool saving_ = false;
    bool saved_ = false;
};

// The open tare dialog; null otherwise.
extern TfrmTara* frmTara;
