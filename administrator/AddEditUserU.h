#pragma once
// The user card: an operator's data, login, password and rights. A password
// left empty on edit keeps the stored one; a stored password is never shown.
#include "administrator/GrantsU.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TDataset;

enum TUserAction { uaAdd, uaEdit };

class TfrmAddEditUser : public QDialog {
    Q_OBJECT
public:
    TfrmAddEditUser(TDataset* list, TUserAction action, QWidget* owner);

    TUserAction UserAction;
    QStringList Grants;

    QLineEdit* edFIO;
    QComboBox* edWorkStatus;
    QLineEdit* edTabNum;
    QLineEdit* edAddress;
    QLineEdit* edLogin;
    QLineEdit* edPassword;
    QCheckBox* cbViewPassword;
    QComboBox* cbDocument;
    QLineEdit* edDocSeria;
    QLineEdit* edDocNum;
    QLineEdit* edDocVydan;
    QDateEdit* dtpDocDate;
    QTreeWidget* tvAccess;
    QPushButton* btOk;
    QPushButton* btCancel;

    // The current row of the list into the card.
    void FillEdits();
    // Node i of the tree (walked from the top, parents before children).
    QTreeWidgetItem* Node(int i) const;
    void GrantsToTree();
    void TreeToGrants();
    void btOkClick();

private:
    void LoadWorkStatuses();
    void SaveEdits();

    TDataset* list_;
    int newId_ = 0;
    QList<QTreeWidgetItem*> nodes_;
};
