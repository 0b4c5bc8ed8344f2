#pragma once
// The waybill editor: completes the current net row of the data module with
// its consignment note and lets the operator correct the weighing's own data
// under separate rights. The waybill row and the corrections are saved
// together or not at all.
#include <QDialog>
#include <QString>
#include <QStringList>

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimeEdit;
class QToolButton;

// A read-only field with a button that opens its chooser. It keeps the ID of
// the chosen row (-1 none) beside the text it shows; a click on the field
// does what the button does while the button is enabled.
class TChooserEdit : public QWidget {
    Q_OBJECT
public:
    TChooserEdit(const QString& name, const QString& hint, QWidget* parent);

    int ID() const { return id_; }
    QString Text() const;
    void Set(int id, const QString& text);
    void Clear() { Set(-1, QString()); }

    QLineEdit* Edit() const { return edit_; }
    QToolButton* Button() const { return button_; }
    // The field itself opens nothing (its button still does).
    bool FieldClicks = true;

signals:
    void Choose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* edit_;
    QToolButton* button_;
    int id_ = -1;
};

// The number of a new waybill from the workstation's format and the net
// row's ID: the run of "#" (two or more) takes the ID padded with zeros to
// their count, one "#" the bare ID; without "#" the ID follows the format.
QString FormatTTNNumber(const QString& format, const QString& id);

// The longest waybill number the table holds.
constexpr int kTTNNumberLength = 16;

class QScrollArea;

class TfrmTTN : public QDialog {
    Q_OBJECT
public:
    // Reads the current row of DM->qNetto and its waybill DM->qTTN.
    explicit TfrmTTN(QWidget* owner);
    ~TfrmTTN() override;

    bool PrintAfterSave() const;
    bool NoPreview() const;

    // Parties.
    TChooserEdit* edGruzootpravitel;
    TChooserEdit* edGruzopoluchatel;
    TChooserEdit* edPlatelshik;
    TChooserEdit* edTransportOrg;
    // Power of attorney.
    TChooserEdit* edDovOrg;
    QLineEdit* edDovNum;
    QDateEdit* deDovDate;
    TChooserEdit* edGruzPoluchil;
    TChooserEdit* edDriver;
    // Release.
    TChooserEdit* edGruzOtpustil;
    TChooserEdit* edBuxgalter;
    TChooserEdit* edGruzProizvel;
    // Cargo.
    TChooserEdit* edCargo;
    TChooserEdit* edPayment;
    TChooserEdit* edCargoDanger;
    QComboBox* cbDirection;
    QDoubleSpinBox* ceCargoPrice;
    QDoubleSpinBox* ceCargoLoss;
    QDoubleSpinBox* ceCargoValume;
    // Weight.
    TChooserEdit* edTransport;
    TChooserEdit* edTrailer;
    QDoubleSpinBox* ceRealNetto;
    QLabel* lblNetto;
    // Transport section.
    TChooserEdit* edPunktPogruzki;
    TChooserEdit* edPunktRazgruzki;
    TChooserEdit* edPereadresovka;
    QDateEdit* dtpDostavki;
    QComboBox* edVidPerevozki;
    QDoubleSpinBox* cePriceTransTonna;
    // Number and print options.
    QLineEdit* edTTNNum;
    QDateEdit* dtpTTNDate;
    QTimeEdit* dtpTTNTime;
    QCheckBox* cbPrint;
    QCheckBox* cbNoPreview;
    QMenu* pmDovOrg;
    QPushButton* btOk;
    QPushButton* btCancel;
    QTabWidget* pcTTN;

    // Saves and closes with OK; a refusal or a database error leaves the
    // editor open with nothing written.
    void btOkClick();
    void btResetGrusootpravitelClick();
    void btResetTransportOrgClick();

    // The list file of the kinds of transport beside the program.
    static QString TransportKindsFile();

protected:
    void done(int result) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildForm();
    // A screen lower than the editor takes scroll bars on its pages, so the
    // buttons stay in reach.
    void FitToScreen();
    void ApplyRights();
    void ApplyRealNettoFormat();
    void LoadTransportKinds();
    void SaveTransportKind();
    void FillFromNetto();
    QList<QScrollArea*> pages_;
    void FillNewWaybill();
    void FillFromWaybill();
    void FillContactPerson(int orgId, TChooserEdit* target);
    void RecalcNetto();
    void RestorePlacement();
    void SavePlacement();

    void ChooseConsignor();
    void ChooseConsignee();
    void ChooseOrg(TChooserEdit* field, const QString& caption);
    void ChoosePoint(TChooserEdit* field, const QString& caption);
    void ChooseStaff(TChooserEdit* field, const QString& caption, TChooserEdit* org, const QString& noOrg);
    void ChooseTransport();
    void ChooseTrailer();
    // The power-of-attorney organisation follows a party it was copied from.
    void FollowDovOrg(int oldPartyId, int newId, const QString& newText);

    QStringList transportKinds_;
    int transportKindsEncoding_ = -1; // a QStringConverter::Encoding from a BOM; -1 the 8-bit code page
    bool saved_ = false;
};
