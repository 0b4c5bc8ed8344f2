#pragma once
// One device of a workstation: the port (or a network device's number), the
// device code and the settings keys of that code, one tab per code.
#include <QDialog>
#include <QMap>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class TDataset;

enum TCOMAction { caAdd, caEdit };

class TfrmAddEditCOM : public QDialog {
    Q_OBJECT
public:
    // workstationId: the workstation selected when the dialog opens.
    TfrmAddEditCOM(TDataset* list, TCOMAction action, int workstationId, QWidget* owner);

    TCOMAction COMAction;
    QStringList Config;
    int PogramID;

    QLabel* lbCOM;
    QSpinBox* seCOM;
    QLabel* Label_Hardware;
    QComboBox* cbHardwareType;
    QTabWidget* pcHardware;
    QPushButton* btOk;
    QPushButton* btCancel;

    // The control of a settings key (its objectName is the key).
    QWidget* Control(const QString& key) const { return controls_.value(key); }
    // A control's value as the dialog writes it ("" for an empty address).
    QString ControlValue(const QString& key) const;
    void SetControlValue(const QString& key, const QString& value);

    void FillEdits();
    void ShowHardwareTab(int code);
    void LoadConfig();
    QString SaveConfig() const;
    void btOkClick();

private:
    void BuildTab(int code);
    void UpdateMotion(int code);
    void SaveEdits();

    TDataset* list_;
    QMap<QString, QWidget*> controls_;
    QList<QWidget*> tabs_;
};
