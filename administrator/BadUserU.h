#pragma once
// The first-run repair: no operator at all (the default administrator is
// created), or none with the right ADM (it is granted to one chosen).
#include <QDialog>

class QLabel;
class QPushButton;
class QRadioButton;
class TDBGrid;
class TDataset;

class TBadUserForm : public QDialog {
    Q_OBJECT
public:
    explicit TBadUserForm(QWidget* owner);

    QLabel* Label_Info;
    QRadioButton* RB_UserYes;
    QLabel* Label_UserYes;
    TDBGrid* DBGrid_Users;
    QRadioButton* RB_UserNo;
    QLabel* Label_UserNo;
    QLabel* Label_Name;
    QLabel* Label_Change;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;
    TDataset* qSelectUser;

    void NoUsers();
    void NoAccess();
    void Btn_OKClick();

private:
    void ApplyMode();
};
