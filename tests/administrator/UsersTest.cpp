// Operators, their rights and the first-run repair, checked as the texts
// they store.
#include "AdminFixture.h"

#include "administrator/AddEditUserU.h"
#include "administrator/BadUserU.h"
#include "administrator/GrantsU.h"
#include "administrator/KvAdminU.h"
#include "administrator/SelOperatorU.h"
#include "administrator/UserU.h"
#include "common/DBGrid.h"
#include "common/Dataset.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/AppTitle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

namespace {

// The rights texts written by hand from the rights table.
const char* const kFirstRun =
    "ADM=YES\r\nARM=YES\r\nZERO_NETTO=NO\r\nARM_BACK_NETTO=NO\r\nADD_CARGO=YES\r\nEDIT_CARGO=YES\r\nDEL_CARGO=NO\r\n"
    "ADD_ORG=YES\r\nEDIT_ORG=YES\r\nDEL_ORG=NO\r\nADD_TRANS=YES\r\nEDIT_TRANS=YES\r\nDEL_TRANS=NO\r\n"
    "ADD_DRIVER=YES\r\nEDIT_DRIVER=YES\r\nDEL_DRIVER=NO\r\nADD_PAYMENT=YES\r\nEDIT_PAYMENT=YES\r\nDEL_PAYMENT=NO\r\n"
    "NO_VIEW_CUPON=NO\r\nBUTTON_BRUTTO_IN=YES\r\nBUTTON_BRUTTO_NETTO_IN=NO\r\nBUTTON_BRUTTO_OUT=NO\r\n"
    "BUTTON_BRUTTO_NETTO_OUT=YES\r\nBUTTON_TARA=YES\r\nBUTTON_TARA_NETTO=YES\r\nTTN=YES\r\nCHANGE_TS=NO\r\n"
    "CHANGE_REAL_NETTO=NO\r\nCHANGE_CARGO=YES\r\nCHANGE_CARGO_TARA_NETTO=YES\r\nADD_CARGO_DANGER=YES\r\n"
    "EDIT_CARGO_DANGER=YES\r\nDEL_CARGO_DANGER=NO\r\nCHANGE_DANGER=YES\r\nCHANGE_VALUME=YES\r\nREPORT=YES";

// The first-run rights text, compared whole, so key order and line ends matter; it has no trailing
// CRLF.
QString firstRun() { return QString::fromLatin1(kFirstRun); }
// A new operator: the first-run rights less the three programs.
QString newUser()
{
    // Only the three program keys become NO, and every other key keeps its first-run value. Unlike
    // the first-run text, this one ends with CRLF.
    return firstRun().replace("ADM=YES", "ADM=NO").replace("ARM=YES", "ARM=NO").replace("REPORT=YES", "REPORT=NO") +
           "\r\n";
}

class Users : public FrameFixture<TfrUser> {
protected:
    // Opens the card from the frame and lets fill act on it; OK pressed after.
    void card(bool edit, const std::function<void(TfrmAddEditUser&)>& fill)
    {
        DialogDriver d;
        d.then([&](QDialog& dlg) {
            auto& c = static_cast<TfrmAddEditUser&>(dlg);
            fill(c);
            c.btOk->click();
            return c.result();
        });
        // The edit button acts on the frame's current row.
        edit ? frame_->tbEditUserClick() : frame_->tbAddUserClick();
    }
};

using FirstRun = AdminFixture;

} // namespace

TEST_F(Users, FirstRunRightsAndTheNewUserMarks)
{
    // Both texts are compared whole against the hand-written ones.
    EXPECT_EQ(FirstRunGrantsText(), firstRun());
    EXPECT_EQ(ChecksToGrants(NewUserChecks()), newUser());
}

TEST_F(Users, CardSavesEveryFieldAndTheRightsAsTheTreeShowsThem)
{
    const struct {
        const char* name;
        std::function<void(TfrmAddEditUser&)> tree;
        QString grants;
    } cases[] = {
        {"tree untouched", [](TfrmAddEditUser&) {}, newUser()},
        {"only DEZ eviridera checked",
         [](TfrmAddEditUser& c) {
             // Node i follows the i-th key of the rights text, so checking only node 1 grants only
             // ARM: the expected text is all NO except ARM=YES.
             for (int i = 0; i < kGrantCount; ++i)
                 c.Node(i)->setCheckState(0, i == 1 ? Qt::Checked : Qt::Unchecked);
         },
         QString(newUser()).replace(QRegularExpression("=YES"), "=NO").replace("ARM=NO\r\nZERO", "ARM=YES\r\nZERO")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh login per case (petrov1, petrov2), so the second add is not refused as a
        // duplicate.
        const QString login = QStringLiteral("petrov%1").arg(++n);
        card(false, [&](TfrmAddEditUser& card) {
            card.edFIO->setText(u("Петров Пётр"));
            card.edWorkStatus->setEditText(u("весовщик"));
            card.edLogin->setText(login);
            card.edPassword->setText("Secret1");
            card.edTabNum->setText("17");
            card.edDocNum->setText("123456");
            c.tree(card);
        });
        // Logins are stored upper-cased, so rows are found as PETROV1 and so on.
        const QString upper = login.toUpper();
        EXPECT_EQ(text("SELECT GRANTS FROM OPERATOR WHERE LOGIN = ?", {upper}), c.grants);
        // The password is stored encrypted and decrypts back to what was typed.
        EXPECT_EQ(DecryptPassword(text("SELECT \"PASSWORD\" FROM OPERATOR WHERE LOGIN = ?", {upper})), "Secret1");
        EXPECT_EQ(text("SELECT FIO FROM OPERATOR WHERE LOGIN = ?", {upper}), u("Петров Пётр"));
        EXPECT_EQ(text("SELECT WORKSTATUS FROM OPERATOR WHERE LOGIN = ?", {upper}), u("весовщик"));
        EXPECT_TRUE(db_.scalar("SELECT ADDRESS FROM OPERATOR WHERE LOGIN = ?", {upper}).isNull()) << "empty is NULL";
        // Fields left blank, here the address and document date, are stored as NULL.
        EXPECT_TRUE(db_.scalar("SELECT DOCUMENT_DATE FROM OPERATOR WHERE LOGIN = ?", {upper}).isNull());
        EXPECT_EQ(frame_->qSelUser->fieldValue("LOGIN").toString(), upper) << "the list stands on the new row";
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Users, EditNeverShowsThePasswordAndAnEmptyOneKeepsIt)
{
    // The stored rights mix a lower-case yes with an unknown key.
    addOperator(5, "IVANOV", u("Иванов"), "ADM=yes\r\nARM=YES\r\nOWN_KEY=1", "old-pass");
    frame_->tbRefreshClick();
    const QString stored = text("SELECT \"PASSWORD\" FROM OPERATOR WHERE ID = 5");
    card(true, [](TfrmAddEditUser& c) {
        EXPECT_TRUE(c.edPassword->text().isEmpty());
        EXPECT_EQ(c.Node(0)->checkState(0), Qt::Unchecked) << "yes in lower case grants nothing";
        EXPECT_EQ(c.Node(1)->checkState(0), Qt::Checked);
        EXPECT_EQ(c.Node(4)->checkState(0), Qt::Unchecked) << "the new-user marks do not survive an edit";
    });
    // The blank password field left the stored cipher text unchanged.
    EXPECT_EQ(text("SELECT \"PASSWORD\" FROM OPERATOR WHERE ID = 5"), stored);
    const QString grants = text("SELECT GRANTS FROM OPERATOR WHERE ID = 5");
    // Saving rewrites the whole text from the tree. ADM becomes NO because yes did not count, the
    // unknown OWN_KEY is dropped, and exactly kGrantCount keys remain.
    EXPECT_TRUE(grants.startsWith("ADM=NO\r\nARM=YES\r\nZERO_NETTO=NO\r\n")) << grants.toStdString();
    EXPECT_FALSE(grants.contains("OWN_KEY"));
    EXPECT_EQ(SplitSettingsText(grants).size(), kGrantCount);

    // A non-empty password replaces the stored one.
    card(true, [](TfrmAddEditUser& c) { c.edPassword->setText("new-pass"); });
    EXPECT_EQ(DecryptPassword(text("SELECT \"PASSWORD\" FROM OPERATOR WHERE ID = 5")), "new-pass");
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(Users, CardRefusesMissingFieldsAndADuplicateLogin)
{
    addOperator(5, "IVANOV", u("Иванов"), "ARM=YES");
    frame_->tbRefreshClick();
    const struct {
        const char* fio;
        const char* login;
        const char* password;
        const char* message;
    } cases[] = {
        {"", "A", "p", "Не введены Ф.И.О. пользователя."},
        {"F", "", "p", "Не введено имя (логин) пользователя."},
        {"F", "A", "", "Не указан пароль пользователя."},
        {"F", "ivanov", "p", "Такой пользователь (логин) уже есть в базе данных."},
    };
    // The box list is cleared before each case, so each case must then show exactly one error box,
    // titled for adding a user.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        boxes_.clear();
        // The last case types ivanov in lower case and still clashes with the stored IVANOV.
        card(false, [&](TfrmAddEditUser& card) {
            card.edFIO->setText(u(c.fio));
            card.edLogin->setText(c.login);
            card.edPassword->setText(c.password);
        });
        ASSERT_EQ(boxes_.calls().size(), 1u);
        EXPECT_EQ(boxes_.last().text, u(c.message));
        EXPECT_EQ(boxes_.last().caption, u("Добавить пользователя"));
        EXPECT_EQ(boxes_.last().icon, ui::Icon::Error);
    }
    // No refused card added a row.
    EXPECT_EQ(db_.count("OPERATOR"), 1);
}

TEST_F(Users, DeletionOfAnOperatorWhoWeighedIsRefusedAndTheListStays)
{
    addOperator(5, "IVANOV", u("Иванов"), "ARM=YES");
    addOperator(6, "SIDOROV", u("Сидоров"), "ARM=YES");
    const int ws = addWorkstation("POST", "");
    // An EVENT_TARA row naming operator 5 is what makes that operator undeletable.
    db_.exec("INSERT INTO EVENT_TARA (PROGRAM_ID, OPERATOR_ID, TRANSPORT_ID, TARA, DT_EVENT, COUNT_WEIGHT) "
             "VALUES (?, 5, -1, 10, CURRENT_TIMESTAMP, 1)",
             {ws});
    frame_->tbRefreshClick();
    ASSERT_TRUE(frame_->qSelUser->locate("ID", 5));
    // Yes answers the delete confirmation; the deletion is then refused and the list stays on row
    // 5.
    boxes_.answer(ui::Yes);
    frame_->tbDelUserClick();
    EXPECT_EQ(boxes_.last().text, u("Пользователь не может быть удалён. Возможно этот пользователь взвешивал ТС."));
    EXPECT_EQ(db_.count("OPERATOR"), 2);
    EXPECT_EQ(frame_->qSelUser->fieldValue("ID").toInt(), 5);
    ASSERT_TRUE(frame_->qSelUser->locate("ID", 6));
    boxes_.answer(ui::Yes);
    // Operator 6 has no weighing, so the same steps delete it.
    frame_->tbDelUserClick();
    EXPECT_EQ(db_.count("OPERATOR"), 1);
}

TEST_F(Users, EmptyListAnswersEditAndDelete)
{
    // With no operators, edit and delete each answer with a message.
    frame_->tbEditUserClick();
    EXPECT_EQ(boxes_.last().text, u("Нет пользователей для их редактирования."));
    frame_->tbDelUserClick();
    EXPECT_EQ(boxes_.last().text, u("Нет пользователей для удаления."));
    EXPECT_EQ(boxes_.last().caption, u("Ошибка"));
}

TEST_F(FirstRun, LoginCheckDemandsTheRightAdm)
{
    addOperator(5, "IVANOV", u("Иванов"), "ADM=YES");
    addOperator(6, "PETROV", u("Петров"), "ADM=NO\r\nARM=YES");
    const struct {
        const char* login;
        const char* password;
        TErrorLogin want;
    } cases[] = {
        {"NOBODY", "pw", elUnknownUser},
        {"IVANOV", "PW", elInvalidPassword},
        {"PETROV", "pw", elNoAccess},
        {"IVANOV", "pw", elNoError},
    };
    // The four logins cover each outcome: unknown login, wrong password (PW against pw, so case
    // counts), no ADM right, and success.
    for (const auto& c : cases)
        EXPECT_EQ(DM->GetUserInfo(c.login, c.password), c.want) << c.login;
    // After the last call, which succeeds, UserInfo holds IVANOV's id and name.
    EXPECT_EQ(UserInfo.ID, 5);
    EXPECT_EQ(UserInfo.FIO, u("Иванов"));
}

TEST_F(FirstRun, FirstRunCreatesTheDefaultAdministratorWhoCanLogIn)
{
    const struct {
        const char* name;
        QString iniPassword; // empty: not set
        QString want;
    } cases[] = {{"built-in default", {}, "qzw"}, {"the site's own", "Site-Start1", "Site-Start1"}};
    // Both cases share the ini. The built-in case runs first, before any FirstRun password is
    // written, so the order of the cases matters.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no operators, which makes CheckUsers create the default
        // administrator.
        db_.exec("DELETE FROM OPERATOR");
        if (!c.iniPassword.isEmpty())
            IniFile(ini_).writeString("FirstRun", "Password", EncryptPassword(c.iniPassword));
        TKvAdmin w;
        DialogDriver d;
        d.then([&](QDialog& dlg) {
            auto& f = static_cast<TBadUserForm&>(dlg);
            // With no operators to pick from, only the create-default choice is offered.
            EXPECT_TRUE(f.RB_UserNo->isChecked());
            EXPECT_FALSE(f.RB_UserYes->isEnabled());
            EXPECT_EQ(f.Label_Name->text(), u("Имя пользователя : ADM, пароль : ") + c.want);
            EXPECT_TRUE(f.Label_Change->isVisibleTo(&f));
            f.Btn_OK->click();
            return f.result();
        });
        EXPECT_TRUE(w.CheckUsers());
        EXPECT_EQ(db_.count("OPERATOR"), 1);
        EXPECT_EQ(text("SELECT LOGIN FROM OPERATOR"), "ADM");
        EXPECT_EQ(text("SELECT FIO FROM OPERATOR"), u("Администратор"));
        EXPECT_EQ(text("SELECT WORKSTATUS FROM OPERATOR"), u("Администратор"));
        EXPECT_EQ(text("SELECT GRANTS FROM OPERATOR"), firstRun());
        EXPECT_EQ(DM->GetUserInfo("ADM", c.want), elNoError);
    }
}

TEST_F(FirstRun, FirstRunGrantsAdmToTheChosenOperatorAndNoPasswordIsShown)
{
    // No operator holds ADM=YES, because a lower-case yes and a lower-case adm do not count, so
    // the dialog offers picking one.
    addOperator(5, "IVANOV", u("Иванов"), "ADM=yes\r\nARM=YES\r\nOWN=7");
    addOperator(6, "ANTONOV", u("Антонов"), "ARM=YES");
    addOperator(7, "BORISOV", u("Борисов"), "adm=NO\r\nREPORT=YES");
    TKvAdmin w;
    DialogDriver d;
    d.then([&](QDialog& dlg) {
        auto& f = static_cast<TBadUserForm&>(dlg);
        EXPECT_TRUE(f.RB_UserYes->isChecked());
        EXPECT_FALSE(f.RB_UserNo->isEnabled());
        QStringList fields;
        for (const TGridColumn& col : f.DBGrid_Users->gridColumns())
            fields << col.field;
        EXPECT_EQ(fields, QStringList({"FIO", "WORKSTATUS", "LOGIN"}));
        EXPECT_EQ(f.qSelectUser->fieldIndex("PASSWORD"), -1);
        // The grid holds only name, status and login, never the password, and its rows come
        // ordered by full name.
        EXPECT_EQ(f.qSelectUser->value(0, "FIO").toString(), u("Антонов")) << "ordered by full name";
        EXPECT_TRUE(f.qSelectUser->locate("ID", 5));
        f.Btn_OK->click();
        return f.result();
    });
    EXPECT_TRUE(w.CheckUsers());
    // Only ADM is rewritten to YES: IVANOV's other keys, OWN=7 included, stay, and BORISOV's text
    // is untouched.
    EXPECT_EQ(text("SELECT GRANTS FROM OPERATOR WHERE ID = 5"), "ADM=YES\r\nARM=YES\r\nOWN=7");
    EXPECT_EQ(text("SELECT GRANTS FROM OPERATOR WHERE ID = 7"), "adm=NO\r\nREPORT=YES");

    // now one holds the right: no dialog at all
    DialogDriver none;
    // A driver with no steps only counts dialogs, and none appears now.
    EXPECT_TRUE(w.CheckUsers());
    EXPECT_EQ(none.shown(), 0);
}

TEST_F(FirstRun, FirstRunLeftWithExitEndsTheStart)
{
    TKvAdmin w;
    DialogDriver d;
    d.then([](QDialog& dlg) {
        static_cast<TBadUserForm&>(dlg).Btn_Cancel->click();
        return dlg.result();
    });
    // Cancel leaves CheckUsers false and creates no operator.
    EXPECT_FALSE(w.CheckUsers());
    EXPECT_EQ(db_.count("OPERATOR"), 0);
}

TEST_F(FirstRun, PickerReturnsTheChosenOperatorOrRefusesAnEmptyList)
{
    {
        // Picker over an empty list: OK refuses with a message.
        TfrmSelOperator picker(0, nullptr);
        picker.btOkClick();
        EXPECT_EQ(boxes_.last().text, u("Нет пользователей для назначения их операторами по умолчанию."));
        EXPECT_EQ(boxes_.last().caption, u("Выбор оператора"));
    }
    addOperator(5, "IVANOV", u("Иванов"), "ARM=YES");
    addOperator(6, "ANTONOV", u("Антонов"), "ARM=YES");
    // The preselected id 5 is returned, with the name given as login followed by full name in
    // brackets.
    TfrmSelOperator picker(5, nullptr);
    DialogDriver d;
    d.then([](QDialog& dlg) {
        static_cast<TfrmSelOperator&>(dlg).btOkClick();
        return dlg.result();
    });
    ASSERT_EQ(ui::execDialog(picker), QDialog::Accepted);
    EXPECT_EQ(picker.OperatorID, 5);
    EXPECT_EQ(picker.OperatorName, u("IVANOV (Иванов)"));
}

TEST_F(FirstRun, ReconnectLeavesNoDatabaseFileAndStartsANewCopyUnderAnotherTitle)
{
    IniFile(ini_).writeString("DB", "DBFile", "/srv/site.fdb");
    TKvAdmin w;
    int started = 0, released = 0;
    // StartOwnCopy and ReleaseSingleCopy are replaced by counters, so no process starts.
    w.StartOwnCopy = [&] { return ++started > 0; };
    w.ReleaseSingleCopy = [&] { ++released; };
    ui::setApplicationTitle(u("Администратор комплекса"));
    // No, which is also the default button, leaves the ini as it was and starts nothing.
    boxes_.answer(ui::No);
    w.mmReconnectClick();
    EXPECT_EQ(boxes_.last().text, u("Подключиться к другой базе данных?"));
    EXPECT_EQ(boxes_.last().defaultButton, ui::No);
    EXPECT_EQ(started, 0);
    EXPECT_EQ(IniFile(ini_).readString("DB", "DBFile"), "/srv/site.fdb");
    // Yes releases the title, then starts one new copy, changes the application title, empties the
    // DBFile key while keeping it, and stores the window width.
    boxes_.answer(ui::Yes);
    w.mmReconnectClick();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(released, 1) << "the title is let go before the new copy starts";
    EXPECT_EQ(ui::applicationTitle(), "GO2");
    EXPECT_TRUE(IniFile(ini_).valueExists("DB", "DBFile"));
    EXPECT_EQ(IniFile(ini_).readString("DB", "DBFile"), "");
    EXPECT_GT(IniFile(ini_).readInteger("MF", "Width", 0), 0);
    // Clears the application title this test set.
    ui::setApplicationTitle(QString());
}
