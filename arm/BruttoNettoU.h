#pragma once
// The gross and net dialog, in the mode the main window chooses
// (NettoAction): a gross weighing alone (SAVE_BRUTTO), a gross with its net
// against the vehicle's stored tare (SAVE_BRUTTO_NETTO), or a tare with its
// net against the vehicle's stored gross (SAVE_TARA_NETTO). The vehicle
// brings the stored weighing the mode needs and the default organisations;
// cargo, hazard class, trailer, owner, driver and the three organisations of
// the documents are chosen with the dictionaries' pickers. The dialog closes
// with OK only after a successful save.
#include "arm/ArmDialogs.h" // TNettoAction
#include "arm/WeighingForms.h"

#include <memory>

class QDoubleSpinBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class TWeighingSave;
struct TTransportRow;

struct RTara {
    int ID = 0;
    double Value = 0;
};

struct RBrutto {
    int ID = 0;
    double Value = 0;
};

struct RTransport {
    int ID = -1;
    int OrganizationID = -1;
    int DriverID = -1;
    bool PassBack = false;
    int TrailerID = -1;
};

class TfrmBruttoNetto : public TWeighingDialog {
    Q_OBJECT
public:
    explicit TfrmBruttoNetto(QWidget* owner);
    ~TfrmBruttoNetto() override;

    RTara Tara;
    RBrutto Brutto;
    RTransport Transport;
    int Direction = 0; // 0 inbound, 1 outbound, -1 not yet known
    TNettoAction NettoAction = naBrutto;
    // The rows that the save made (0 before): the net, and the gross or the
    // tare weighed now.
    int NettoID = 0;
    int EventBruttoID = 0;
    int EventTaraID = 0;

    QFrame* Panel_Auto;
    QLabel* lblRecMainNumber;
    QLabel* Label_RecMainNumber;
    QPushButton* btnTransport;
    QLabel* lblMainNumber;
    QLabel* lblMarka;
    QLabel* Label_Massa;
    QLabel* lblMassa;
    QToolButton* btnTrailer;
    QLabel* lblTrailerNumber;
    QLabel* lblTrailerMarka;
    QToolButton* btnAvtoOwner;
    QLabel* lblAvtoOwner;
    QToolButton* btnDriver;
    QLabel* lblDriver;
    QFrame* Panel_Other;
    QToolButton* btnPlatelshik;
    QLabel* lblPlatelshik;
    QToolButton* btnGruzopoluchatel;
    QLabel* lblGruzopoluchatel;
    QToolButton* btnGruzootpravitel;
    QLabel* lblGruzootpravitel;
    QFrame* Panel_Production;
    QPushButton* btnCargo; // its Tag is the cargo, -1 none
    QLabel* lblCargo;
    QDoubleSpinBox* ceCargoPrice;
    QDoubleSpinBox* ceCargoLoss;
    QDoubleSpinBox* ceCargoValume;
    QToolButton* btnCargoDanger;
    QLabel* lblCargoDanger; // its Tag is the hazard class
    QMenu* pmClear;
    QAction* pmmClear;
    // The arrow button whose drop-down opened pmClear.
    QObject* PopupComponent = nullptr;

    // The mode preparation the main window calls once before showing.
    void LoadOnBrutto();
    void LoadOnTara();
    void EnabledButtons(bool BEnabled);
    // Consignee, consignor and payer by default: the vehicle's own, else
    // those of the latest gross weighing.
    void SetOrgDefault(int TransporID);
    // The vehicle of a chooser's row or of a recognised plate (passBack false).
    void FillTransport(const TTransportRow& row, bool passBack);

    void btnTransportClick();
    void btnCargoClick();
    void btnCargoDangerClick();
    void btnTrailerClick();
    void btnAvtoOwnerClick();
    void btnDriverClick();
    void btnGruzopoluchatelClick();
    void btnGruzootpravitelClick();
    void btnPlatelshikClick();
    void pmmClearClick();
    void btOkClick();

    bool ConfirmBrutto(double w);
    bool ConfirmNetto(double net);

    // The net less the loss percentage, as the confirmation shows it.
    static double NettoOf(double brutto, double tara, double loss);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ChooseOrganization(QLabel* label, const QString& caption, QLabel* copyWhenNone);
    void ShowOrg(QLabel* label, int id, const QString& name);
    void SetDriver(int id, const QString& fio);
    void SetOwner(int id, const QString& name);
    void SetTrailer(int id, const QString& number, const QString& marka);
    void TakeBruttoData(int eventBruttoId);
    void FillConfirmation(TConfirmLoadForm& form, double brutto, const QString& inbound, const QString& outbound);
    bool FillOrgs(const char* sql, const QVariant& param);
    int Save(double w);

    std::unique_ptr<TWeighingSave> saveBrutto_;
    std::unique_ptr<TWeighingSave> saveBruttoNetto_;
    std::unique_ptr<TWeighingSave> saveTaraNetto_;
};

// The open gross and net dialog; null otherwise.
extern TfrmBruttoNetto* frmBruttoNetto;
