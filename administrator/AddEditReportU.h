#pragma once
// Registration of a report generator: computer name, description, default
// operator and whether it shows the photo report, with the photo folder.
#include <QDialog>

class QCheckBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;
class TDataset;
class TRegistrationHead;

enum TReportAction { raAdd, raEdit };

class TfrmAddEditReport : public QDialog {
    Q_OBJECT
public:
    TfrmAddEditReport(TDataset* list, TReportAction action, QWidget* owner);

    TReportAction ReportAction;
    QStringList Config;
    TRegistrationHead* Head;
    QLineEdit* edCompName;
    QLineEdit* edDescription;
    QLineEdit* edOper;
    QTabWidget* pcMain;
    QWidget* tsMain;
    QCheckBox* cbUseCamera;
    QFrame* plFoto;
    QLineEdit* DirectoryFoto;
    QPushButton* btOk;
    QPushButton* btCancel;

    void FillEdits();
    void btOkClick();
    QString SaveConfig() const;

private:
    TDataset* list_;
};
