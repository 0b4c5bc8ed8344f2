#pragma once
// The archiver's own connection dialog: the database file on this computer
// and the SYSDBA password, written into section "DB" of "Stowbase.ini"
// whenever the dialog closes. "Автономно" lets the archiver work without a
// database (restore only).
#include <QDialog>

class QLineEdit;
class QPushButton;
class QToolButton;

namespace stowbase {

class TPathForm : public QDialog {
    Q_OBJECT
public:
    // The dialog's result for "Автономно".
    enum { Autonomous = 2 };

    explicit TPathForm(QWidget* owner = nullptr);

    QLineEdit* edDBFile;
    QToolButton* btDBFile;
    QLineEdit* edPassword;
    QPushButton* btOk;
    QPushButton* btAutonomous;
    QPushButton* btExit;

    // The password typed in the dialog (set when it closes).
    QString PasswordDB;

    // The checks of "ОК"; true when the dialog may close.
    bool TryAccept();
    void SaveConnection();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FindDBFile();
    bool loaded_ = false;
    bool saved_ = false;
    int portNamed_ = 0; // the port the file's name carried, written to Port

};

} // namespace stowbase
