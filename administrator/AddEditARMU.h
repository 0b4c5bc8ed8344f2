#pragma once
// Registration of a workstation: its computer name, description, default
// operator and the settings text on six tabs, with the camera list and the
// test e-mail.
#include "administrator/ArmConfigU.h"

#include <QDialog>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class TDataset;
class TRegistrationHead;

enum TARMAction { aaAdd, aaEdit };

class TfrmAddEditARM : public QDialog {
    Q_OBJECT
public:
    TfrmAddEditARM(TDataset* list, TARMAction action, QWidget* owner);

    TARMAction ARMAction;
    QStringList Config;

    TRegistrationHead* Head; // name, description, default operator
    QLineEdit* edCompName;
    QLineEdit* edDescription;
    QLineEdit* edOper;
    QTabWidget* pcMain;
    QWidget* tsMain;
    QWidget* tsIcon;
    QWidget* tsTTN;
    QWidget* tsFoto;
    QWidget* tsControl;
    QWidget* tsEmail;
    QSpinBox* seMinWeight;
    QSpinBox* seCountWeight;
    QComboBox* cbDiscrete;
    QCheckBox* cbInOut;
    QRadioButton* rbIcon1;
    QRadioButton* rbIcon2;
    QLineEdit* edTTN;
    QCheckBox* cbUseCamera;
    QFrame* plCamera;
    QLineEdit* DirectoryFoto;
    QAction* nAddCamera;
    QAction* nEditCamera;
    QAction* nDelCamera;
    QTreeWidget* lvCamera;
    QMenu* pmCamera;
    QSpinBox* seMinPassBack;
    QCheckBox* cbSendEmail;
    QFrame* plEmail;
    QLineEdit* edSMTPServer;
    QLineEdit* edSMTPEmail;
    QLineEdit* edSMTPPassword;
    QCheckBox* cbViewSMTPPassword;
    QLineEdit* edEmailTo;
    QCheckBox* cbSendFoto;
    QPushButton* btnTestEmail;
    QPushButton* btOk;
    QPushButton* btCancel;

    void FillEdits();
    void btOkClick();
    void btnTestEmailClick();
    void nAddCameraClick();
    void nEditCameraClick();
    void nDelCameraClick();

    // The camera entries as the list holds them.
    QList<TCameraEntry> Cameras() const;

private:
    void Apply(const TArmSettings& s);
    TArmSettings Collect() const;
    void SetCameraItem(int row, const TCameraEntry& e);

    TDataset* list_;
};
