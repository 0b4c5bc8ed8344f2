#pragma once
// The weight frame of the weighing dialogs: the live weight, a running sum
// of partial weighings (at most CountWeight of them), a snapshot from the
// cameras at each one and, when plates are recognised, the vehicle of the
// open dialog found by its plate. The open dialog creates it into its
// Panel_Weight and keeps it in frVes; the sum and the count are read back
// from lbMassaSum and ST_CWNow when the dialog saves.
#include <QFrame>
#include <QString>

class QLabel;
class QToolButton;

class TfrVes : public QFrame {
    Q_OBJECT
public:
    // With a panel as owner the frame fills it.
    explicit TfrVes(QWidget* AOwner);
    ~TfrVes() override;

    // The plate recognised at the latest partial weighing.
    QString RecMainNumber;
    // Kind of weighing for the snapshots: 0 tare, 1 gross; 255 takes none.
    int ZavesAction = 255;

    QFrame* Panel;
    QLabel* Panel_Tekushee;
    QLabel* lbMassaNow;
    QLabel* Panel_Obshaya;
    QLabel* lbMassaSum;
    QToolButton* btPlus;
    QToolButton* btZero;
    QLabel* Label_CWNow;
    QLabel* ST_CWNow;
    QLabel* Label_CWAll;
    QLabel* ST_CWAll;

    void btPlusClick();
    void btZeroClick();

    // The dialog locks both buttons while it saves.
    void SetLocked(bool locked);

    // The sum and the number of partial weighings as the dialogs read them.
    double Sum() const;
    int Count() const;

    // Partial weighings taken since creation or the last reset.
    int WeightCount() const { return iWeight; }

private:
    void ShowCountWeight();
    void AddWeight();
    void ClearWeight();
    void UpdateButtons();
    void FindTransportTara(const QString& plate);
    void FindTransportBruttoNetto(const QString& plate);

    int iWeight = 0;
    bool plusAllowed_ = true;
    int locks_ = 0;
};

// The frame of the open weighing dialog; null otherwise.
extern TfrVes* frVes;
