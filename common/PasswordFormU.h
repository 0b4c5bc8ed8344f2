#pragma once
// Operator login at start-up and the change of operator, with the check that
// each program passes in (the right it demands is the program's own).
#include "common/SharedRecords.h"

#include <QDialog>
#include <functional>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

using TLoginCheck = std::function<TErrorLogin(const QString& login, const QString& password)>;

// The message of a refused login.
QString LoginErrorText(TErrorLogin e);

// The service login that bypasses the database, from section "Service" of the
// settings file ("Login", "Password" in the stored password form); both
// default to "QZW", and an empty value switches it off.
bool IsServiceLogin(const QString& login, const QString& password);

class TPasswordForm : public QDialog {
    Q_OBJECT
public:
    explicit TPasswordForm(TLoginCheck check, QWidget* owner = nullptr);
    ~TPasswordForm() override;

    QLabel* Label_Info;
    QLineEdit* LoginEdit;
    QLineEdit* PasswordEdit;
    QPushButton* OkButton;
    QPushButton* ExitButton;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void OkButtonClick();
    TLoginCheck check_;
};

extern TPasswordForm* PasswordForm;

class TfrmChangeUser : public QDialog {
    Q_OBJECT
public:
    explicit TfrmChangeUser(TLoginCheck check, QWidget* owner = nullptr);
    ~TfrmChangeUser() override;

    QLabel* Label_Info;
    QLineEdit* Edit_NameNow;
    QLineEdit* Edit_PasswordNow;
    QLineEdit* Edit_NameNext;
    QLineEdit* Edit_PasswordNext;
    QPushButton* Btn_OK;
    QPushButton* Btn_Cancel;

private:
    void Btn_OKClick();
    TLoginCheck check_;
};

extern TfrmChangeUser* frmChangeUser;
