/*
 * Tests the login dialog, the service login read from the program's ini file, and the
 * change-of-operator dialog. Database checks are answered by FakeCheck, which counts its calls.
 * SetUp installs the crypt keys and the global CryptLib, points the ini path into a temporary
 * directory and resets UserInfo. TearDown undoes the globals. Message boxes are caught by
 * MessageRecorder, so each test can assert on their text, caption, icon and count.
 */
#include "common/CryptKeys.h"
#include "common/CryptLib.h"
#include "common/PasswordFormU.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "support/MessageRecorder.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// A check that answers from a table and counts its calls.
struct FakeCheck {
    // Maps a login to its password and the result returned when that password matches.
    std::map<QString, std::pair<QString, TErrorLogin>> users; // login -> password, result when it matches
    int calls = 0;
    TLoginCheck fn()
    {
        // The lambda captures this, so FakeCheck must outlive every form given the function. The
        // fixture member check_ does.
        return [this](const QString& l, const QString& p) {
            ++calls;
            const auto it = users.find(l);
            // An unknown login fails before any password is compared, and the comparison below is
            // case-sensitive.
            if (it == users.end())
                return elUnknownUser;
            if (it->second.first != p)
                return elInvalidPassword;
            // A matching password returns the stored result, so NOARM with "pw" yields elNoAccess.
            return it->second.second;
        };
    }
};

class LoginDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetCryptKeys(lib_, TCryptKeySet::Common);
        CryptLib = &lib_;
        setProgramIniPath(dir_.filePath("Arm.ini"));
        // Resets the logged-in user so no test inherits another's login. The change-of-operator
        // tests depend on this.
        UserInfo = RUserInfo();
        check_.users = {{"IVANOV", {"pw", elNoError}}, {"NOARM", {"pw", elNoAccess}},
                        {"ABCDEFGHIJKLMNO", {"long", elNoError}}};
    }
    void TearDown() override
    {
        setProgramIniPath(QString());
        // Cleared before the fixture's lib_ member is destroyed, so the global never points at a
        // destroyed object.
        CryptLib = nullptr;
    }
    QTemporaryDir dir_;
    TCryptLib lib_;
    FakeCheck check_;
};

} // namespace

TEST_F(LoginDialogs, LoginFocusesWhatIsMissingAndShowsRefusals)
{
    TPasswordForm form(check_.fn());
    form.show();
    EXPECT_EQ(form.focusWidget(), form.LoginEdit);
    EXPECT_EQ(form.windowTitle(), u("Проверка пользователя"));

    MessageRecorder boxes;
    struct Step {
        const char* login;
        const char* password;
        const char* message; // nullptr: only the focus moves
        bool focusLogin;
    } steps[] = {
        {"", "pw", nullptr, true},
        {"IVANOV", "", nullptr, false},
        {"NOBODY", "pw", "Такое имя пользователя не найдено в базе данных. Повторите попытку, и в случае последующих неудач, обратитесь к администратору системы.", true},
        {"IVANOV", "PW", "У данного пользователя другой пароль. Повторите попытку, и в случае последующих неудач, обратитесь к администратору системы.", false},
        {"NOARM", "pw", "У данного пользователя нет доступа к этой программе. Повторите попытку, и в случае последующих неудач, обратитесь к администратору системы.", true},
    };
    // Counts only steps that show a box. An empty login or password moves the focus without
    // calling the check at all.
    int expectedCalls = 0;
    for (const auto& s : steps) {
        form.LoginEdit->setText(s.login);
        form.PasswordEdit->setText(s.password);
        boxes.clear();
        form.OkButton->click();
        // A result of 0 means the dialog was not accepted and stays open for the next step.
        EXPECT_EQ(form.result(), 0) << s.login;
        if (s.message) {
            ++expectedCalls;
            ASSERT_EQ(boxes.calls().size(), 1u) << s.login;
            EXPECT_EQ(boxes.last().text, u(s.message));
            EXPECT_EQ(boxes.last().caption, u("Проверка пользователя"));
            EXPECT_EQ(boxes.last().icon, ui::Icon::Error);
        } else {
            EXPECT_TRUE(boxes.empty()) << s.login;
        }
        EXPECT_EQ(form.focusWidget(), s.focusLogin ? form.LoginEdit : form.PasswordEdit) << s.login;
        EXPECT_EQ(check_.calls, expectedCalls);
    }

    form.LoginEdit->setText("IVANOV");
    form.PasswordEdit->setText("pw");
    form.OkButton->click();
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
}

TEST_F(LoginDialogs, LoginTakesFifteenCharactersTypedInUpperCase)
{
    TPasswordForm form(check_.fn());
    form.show();
    // Seventeen lowercase letters become the first fifteen in upper case.
    QTest::keyClicks(form.LoginEdit, "abcdefghijklmnopq");
    EXPECT_EQ(form.LoginEdit->text(), "ABCDEFGHIJKLMNO");
    form.PasswordEdit->setText("long");
    form.OkButton->click();
    EXPECT_EQ(form.result(), int(QDialog::Accepted));

    // When the login is filled before showing, focus starts in the password field.
    TPasswordForm again(check_.fn());
    again.LoginEdit->setText("IVANOV");
    again.show();
    EXPECT_EQ(again.focusWidget(), again.PasswordEdit);
}

TEST_F(LoginDialogs, ServiceLoginFromSettings)
{
    IniFile ini(dir_.filePath("Arm.ini"));
    struct Case {
        const char* login;         // nullptr: key missing
        const char* password;      // nullptr: key missing (else stored form of it)
        bool qzwAccepted;
        const char* otherLogin;
        const char* otherPassword;
    } cases[] = {
        {nullptr, nullptr, true, nullptr, nullptr},
        {"", nullptr, false, nullptr, nullptr},           // emptied: off
        {nullptr, "", false, nullptr, nullptr},
        {"SERVICE", "s3cret", false, "SERVICE", "s3cret"}, // changed
    };
    for (const auto& c : cases) {
        // Erased on each pass so keys from one case cannot leak into the next.
        ini.eraseSection("Service");
        if (c.login)
            ini.writeString("Service", "Login", c.login);
        if (c.password)
            ini.writeString("Service", "Password", *c.password ? EncryptPassword(c.password) : QString());
        EXPECT_EQ(IsServiceLogin("QZW", "QZW"), c.qzwAccepted);
        if (c.otherLogin) {
            EXPECT_TRUE(IsServiceLogin(c.otherLogin, c.otherPassword));
            // The password comparison is case-sensitive.
            EXPECT_FALSE(IsServiceLogin(c.otherLogin, "S3CRET"));
        }
    }

    ini.eraseSection("Service");
    TPasswordForm form(check_.fn());
    form.show();
    form.LoginEdit->setText("QZW");
    form.PasswordEdit->setText("QZW");
    form.OkButton->click();
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
    // The service login is accepted without calling the check, and UserInfo.ID stays 0.
    EXPECT_EQ(check_.calls, 0); // no database access
    EXPECT_EQ(UserInfo.ID, 0);
}

TEST_F(LoginDialogs, ChangeOfOperatorChecksInOrder)
{
    UserInfo.Login = "PETROV";
    UserInfo.Password = "cur";
    TfrmChangeUser form(check_.fn());
    form.show();
    // While it exists, the dialog registers itself in the global frmChangeUser.
    EXPECT_EQ(frmChangeUser, &form);
    EXPECT_EQ(form.Edit_NameNow->text(), "PETROV");
    EXPECT_FALSE(form.Edit_NameNow->isEnabled());

    MessageRecorder boxes;
    struct Step {
        const char* now;
        const char* name;
        const char* password;
        // A pointer to member, so each step names the field expected to hold focus after the
        // click.
        QLineEdit* TfrmChangeUser::*focus;
        bool message;
    } steps[] = {
        {"", "IVANOV", "pw", &TfrmChangeUser::Edit_PasswordNow, false},
        {"CUR", "IVANOV", "pw", &TfrmChangeUser::Edit_PasswordNow, false},
        {"cur", "", "pw", &TfrmChangeUser::Edit_NameNext, false},
        {"cur", "PETROV", "pw", &TfrmChangeUser::Edit_NameNext, false}, // one's own login
        {"cur", "IVANOV", "", &TfrmChangeUser::Edit_PasswordNext, false},
        {"cur", "NOBODY", "pw", &TfrmChangeUser::Edit_NameNext, true},
        {"cur", "IVANOV", "bad", &TfrmChangeUser::Edit_PasswordNext, true},
        {"cur", "NOARM", "pw", &TfrmChangeUser::Edit_NameNext, true},
    };
    // Steps follow the dialog's order of checks. The current password must match UserInfo.Password
    // exactly. The next name must be filled and differ from one's own login, and the next password
    // must be filled. Only then is the check called, and only its refusals show a box.
    for (const auto& s : steps) {
        form.Edit_PasswordNow->setText(s.now);
        form.Edit_NameNext->setText(s.name);
        form.Edit_PasswordNext->setText(s.password);
        boxes.clear();
        form.Btn_OK->click();
        EXPECT_EQ(form.result(), 0) << s.name;
        EXPECT_EQ(boxes.calls().size(), s.message ? 1u : 0u) << s.name;
        if (s.message) {
            EXPECT_EQ(boxes.last().caption, u("Смена оператора"));
        }
        EXPECT_EQ(form.focusWidget(), form.*s.focus) << s.now << " " << s.name;
    }
    // Edit_PasswordNow still holds "cur" from the last step, so only the next user's fields are
    // set.
    form.Edit_NameNext->setText("IVANOV");
    form.Edit_PasswordNext->setText("pw");
    form.Btn_OK->click();
    EXPECT_EQ(form.result(), int(QDialog::Accepted));
}

TEST_F(LoginDialogs, AfterTheServiceLoginNoChangeSucceeds)
{
    TfrmChangeUser form(check_.fn()); // nobody logged in: the current password is empty
    form.show();
    form.Edit_PasswordNow->setText("");
    form.Edit_NameNext->setText("IVANOV");
    form.Edit_PasswordNext->setText("pw");
    form.Btn_OK->click();
    // An empty current password against an empty stored one still leaves the dialog open, and the
    // check is never reached.
    EXPECT_EQ(form.result(), 0);
    EXPECT_EQ(check_.calls, 0);
}
