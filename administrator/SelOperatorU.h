#pragma once
// The picker of a default operator for a workstation or report generator.
#include <QDialog>

class QPushButton;
class TDBGrid;
class TDataset;

class TfrmSelOperator : public QDialog {
    Q_OBJECT
public:
    TfrmSelOperator(int operatorId, QWidget* owner);
    ~TfrmSelOperator() override;

    int OperatorID = 0;
    QString OperatorName;

    TDBGrid* DBGrid;
    TDataset* qSelOperator;
    QPushButton* btOk;
    QPushButton* btCancel;

    void btOkClick();

protected:
    void showEvent(QShowEvent* e) override;
};
