#pragma once
// The connection dialog shared by the programs: where the database server and
// file are, and the SYSDBA password, written into section "DB".
#include <QDialog>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

class TPathForm : public QDialog {
    Q_OBJECT
public:
    explicit TPathForm(QWidget* owner = nullptr);

    QComboBox* cbProtocol;
    QLabel* lbServerName;
    QLineEdit* edServerName;
    QToolButton* btServerName;
    QSpinBox* sePort;
    QLineEdit* edDBFile;
    QToolButton* btDBFile;
    QAction* miFindDBFile;
    QAction* miDefaultPath;
    QLineEdit* edPassword;
    QPushButton* btOk;
    QPushButton* btExit;

    // The checks and the write of "ОК"; true when the dialog may close.
    bool TryAccept();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void LoadFromSettings();
    void ApplyProtocolRule();
    void ChooseComputer();
    void FindDBFile();
    bool loaded_ = false;
};
