/*
 * Holds the two operator dialogs: the login at start-up and the change of operator. Each checks
 * its fields in a fixed order and puts focus on the first bad one. It then calls the check the
 * program passed in and turns a refusal into a message through LoginErrorText. Each dialog
 * registers itself in a global pointer while it lives. Only the start-up dialog accepts the
 * service login, and it does so before the database is asked.
 */
#include "common/PasswordFormU.h"

#include "common/CryptLib.h"
#include "common/FormHelpers.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/MessageBox.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Each pointer refers to the most recently constructed dialog of its kind. A destructor clears it
// only while it still points at that dialog, so destroying an older instance leaves a newer one's
// pointer in place.
TPasswordForm* PasswordForm = nullptr;
TfrmChangeUser* frmChangeUser = nullptr;

// elNoError, or any value the switch does not name, yields an empty string.
QString LoginErrorText(TErrorLogin e)
{
    switch (e) {
    case elUnknownUser:
        return QStringLiteral("Такое имя пользователя не найдено в базе данных. Повторите попытку, и в случае последующих неудач, обратитесь к администратору системы.");
    case elInvalidPassword:
        return QStringLiteral("У данного пользователя другой пароль. Повторите попытку, и в случае последующих неудач, обратитесь к администратору системы.");
    case elNoAccess:
        return QStringLiteral("У данного пользователя нет доступа к этой программе. Повторите попытку, и в случае последующих неудач, обратитесь к администратору системы.");
    case elNoError:
        break;
    }
    return {};
}

// A missing key falls back to the built-in default, while a key that is present but empty disables
// the service login. The password key is stored encrypted and is decrypted before it is compared.
bool IsServiceLogin(const QString& login, const QString& password)
{
    const IniFile ini = programIni();
    const QString section = QStringLiteral("Service");
    const QString wantLogin = ini.valueExists(section, QStringLiteral("Login"))
                                  ? ini.readString(section, QStringLiteral("Login"))
                                  : QStringLiteral("QZW");
    const QString wantPassword = ini.valueExists(section, QStringLiteral("Password"))
                                     ? DecryptPassword(ini.readString(section, QStringLiteral("Password")))
                                     : QStringLiteral("QZW");
    // Both values must be non-empty; an empty value never matches.
    if (wantLogin.isEmpty() || wantPassword.isEmpty())
        return false;
    return login == wantLogin && password == wantPassword;
}

namespace {
// Gives both dialogs' banners the same object name, Label_Info.
QLabel* infoBanner(const QString& text, QWidget* parent)
{
    QLabel* l = InfoBanner(text, parent);
    l->setObjectName(QStringLiteral("Label_Info"));
    return l;
}

QLineEdit* edit(const char* name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

QPushButton* button(const char* name, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}
} // namespace

// check_ receives the typed login and password and decides the outcome whenever the service login
// does not match.
TPasswordForm::TPasswordForm(TLoginCheck check, QWidget* owner) : QDialog(owner), check_(std::move(check))
{
    PasswordForm = this;
    setObjectName(QStringLiteral("PasswordForm"));
    setWindowTitle(QStringLiteral("Проверка пользователя"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    Label_Info = infoBanner(QStringLiteral("Введите имя и пароль пользователя. При нажатии на кнопку Отмена, программа завершит свое выполнение."), this);
    layout->addWidget(Label_Info);
    auto* form = new QFormLayout;
    LoginEdit = edit("LoginEdit", this);
    // The 15-character login limit and the 16-character password limit are kept by the edits
    // themselves.
    LoginEdit->setMaxLength(15);
    MakeUpperCaseEdit(LoginEdit);
    PasswordEdit = edit("PasswordEdit", this);
    PasswordEdit->setMaxLength(16);
    PasswordEdit->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Имя пользователя :"), LoginEdit);
    form->addRow(QStringLiteral("Пароль пользователя :"), PasswordEdit);
    layout->addLayout(form);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OkButton = button("OkButton", QStringLiteral("ОК"), this);
    OkButton->setDefault(true);
    ExitButton = button("ExitButton", QStringLiteral("Выход"), this);
    buttons->addWidget(OkButton);
    buttons->addWidget(ExitButton);
    layout->addLayout(buttons);
    connect(OkButton, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(ExitButton, &QPushButton::clicked, this, &QDialog::reject);
    setFixedWidth(380);
}

TPasswordForm::~TPasswordForm()
{
    if (PasswordForm == this)
        PasswordForm = nullptr;
}

void TPasswordForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    (LoginEdit->text().isEmpty() ? LoginEdit : PasswordEdit)->setFocus();
}

// Empty fields only move the focus, with no message. The service login is tried first, so it works
// without a database, and check_ is not called for it.
void TPasswordForm::OkButtonClick()
{
    if (LoginEdit->text().isEmpty()) {
        LoginEdit->setFocus();
        return;
    }
    if (PasswordEdit->text().isEmpty()) {
        PasswordEdit->setFocus();
        return;
    }
    if (IsServiceLogin(LoginEdit->text(), PasswordEdit->text())) {
        accept();
        return;
    }
    const TErrorLogin r = check_(LoginEdit->text(), PasswordEdit->text());
    if (r == elNoError) {
        accept();
        return;
    }
    // After a refusal, focus goes to the password for a wrong password and to the login otherwise,
    // e.g. elNoAccess focuses LoginEdit.
    ui::showMessage(LoginErrorText(r), windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
    (r == elInvalidPassword ? PasswordEdit : LoginEdit)->setFocus();
}

// The current operator is taken from the global UserInfo, so that must hold the logged-in operator
// before this dialog is built.
TfrmChangeUser::TfrmChangeUser(TLoginCheck check, QWidget* owner) : QDialog(owner), check_(std::move(check))
{
    frmChangeUser = this;
    setObjectName(QStringLiteral("frmChangeUser"));
    setWindowTitle(QStringLiteral("Смена оператора"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setMinimumWidth(378);

    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    Label_Info = infoBanner(QStringLiteral("Необходимо ввести имя и пароль текущего пользователя программы, затем имя и пароль пользователя, который входит в программу."), this);
    layout->addWidget(Label_Info);

    auto* now = new QGroupBox(QStringLiteral(" Текущий пользователь "), this);
    auto* nowForm = new QFormLayout(now);
    Edit_NameNow = edit("Edit_NameNow", now);
    Edit_NameNow->setEnabled(false);
    // The current login is shown uppercased and disabled; only its password can be typed.
    Edit_NameNow->setText(UserInfo.Login.toUpper());
    Edit_PasswordNow = edit("Edit_PasswordNow", now);
    Edit_PasswordNow->setEchoMode(QLineEdit::Password);
    nowForm->addRow(QStringLiteral("Имя пользователя :"), Edit_NameNow);
    nowForm->addRow(QStringLiteral("Пароль пользователя :"), Edit_PasswordNow);
    layout->addWidget(now);

    auto* next = new QGroupBox(QStringLiteral(" Сменить на пользователя "), this);
    auto* nextForm = new QFormLayout(next);
    Edit_NameNext = edit("Edit_NameNext", next);
    MakeUpperCaseEdit(Edit_NameNext);
    Edit_PasswordNext = edit("Edit_PasswordNext", next);
    Edit_PasswordNext->setEchoMode(QLineEdit::Password);
    nextForm->addRow(QStringLiteral("Имя пользователя :"), Edit_NameNext);
    nextForm->addRow(QStringLiteral("Пароль пользователя :"), Edit_PasswordNext);
    layout->addWidget(next);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Btn_OK = button("Btn_OK", QStringLiteral("ОК"), this);
    Btn_OK->setDefault(true);
    Btn_Cancel = button("Btn_Cancel", QStringLiteral("Отмена"), this);
    buttons->addWidget(Btn_OK);
    buttons->addWidget(Btn_Cancel);
    layout->addLayout(buttons);
    connect(Btn_OK, &QPushButton::clicked, this, [this] { Btn_OKClick(); });
    connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmChangeUser::~TfrmChangeUser()
{
    if (frmChangeUser == this)
        frmChangeUser = nullptr;
}

void TfrmChangeUser::Btn_OKClick()
{
    // The current password is compared with the copy held in UserInfo, not with the database.
    if (Edit_PasswordNow->text().isEmpty() || Edit_PasswordNow->text() != UserInfo.Password) {
        Edit_PasswordNow->setFocus();
        return;
    }
    // The new login must differ exactly from UserInfo.Login, so switching to the same operator is
    // refused without a message.
    if (Edit_NameNext->text().isEmpty() || Edit_NameNext->text() == UserInfo.Login) {
        Edit_NameNext->setFocus();
        return;
    }
    if (Edit_PasswordNext->text().isEmpty()) {
        Edit_PasswordNext->setFocus();
        return;
    }
    // There is no service-login bypass here; every new operator goes through check_.
    const TErrorLogin r = check_(Edit_NameNext->text(), Edit_PasswordNext->text());
    if (r == elNoError) {
        accept();
        return;
    }
    ui::showMessage(LoginErrorText(r), windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
    (r == elInvalidPassword ? Edit_PasswordNext : Edit_NameNext)->setFocus();
}
