/*
 * Offers the first-run repair in one of two modes, which the caller picks after construction.
 * NoUsers checks the second radio button and disables the first. NoAccess checks the first,
 * disables the second and fills the grid from qSelectUser. ApplyMode greys the widgets of
 * whichever mode is not checked each time either button toggles. Btn_OKClick either grants ADM to
 * the selected operator or inserts the default ADM operator, and closes the dialog only when that
 * database call succeeds.
 */
#include "administrator/BadUserU.h"

#include "administrator/AdminForms.h"
#include "administrator/DMU.h"
#include "administrator/GrantsU.h"
#include "common/CryptLib.h"
#include "common/DBConnection.h"
#include "common/DBGrid.h"
#include "common/Dataset.h"
#include "common/FormHelpers.h"
#include "platform/ui/AppTitle.h"
#include "platform/ui/MessageBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TBadUserForm::TBadUserForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("BadUserForm"));
    setWindowTitle(QStringLiteral("Нет настроек для программы"));
    // CustomizeWindowHint with only WindowTitleHint leaves the title bar without a close button,
    // so the dialog ends only through its own buttons.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setMinimumSize(640, 500);
    auto* l = new QVBoxLayout(this);
    Label_Info = Named(InfoBanner(QStringLiteral("Программа \"Администратор Комплекса\" обнаружила отсутствие необходимых "
                                                 "настроек в базе данных..."),
                                  this),
                       "Label_Info");
    l->addWidget(Label_Info);
    RB_UserYes = Named(new QRadioButton(QStringLiteral("В базе данных нет пользователей с доступом к программе"), this),
                       "RB_UserYes");
    l->addWidget(RB_UserYes);
    Label_UserYes = Named(new QLabel(QStringLiteral("Из предложенного списка выберите пользователя, которому сейчас будет "
                                                    "назначен доступ к программе, после этого нажмите \"ОК\"."),
                                     this),
                          "Label_UserYes");
    Label_UserYes->setWordWrap(true);
    l->addWidget(Label_UserYes);
    DBGrid_Users = Named(new TDBGrid(this), "DBGrid_Users");
    l->addWidget(DBGrid_Users, 1);
    RB_UserNo = Named(new QRadioButton(QStringLiteral("В базе данных нет ни одного пользователя"), this), "RB_UserNo");
    l->addWidget(RB_UserNo);
    Label_UserNo = Named(new QLabel(QStringLiteral("После нажатия на \"ОК\", программа добавит в базу данных пользователя "
                                                   "\"по умолчанию\" с доступом к программе."),
                                    this),
                         "Label_UserNo");
    Label_UserNo->setWordWrap(true);
    l->addWidget(Label_UserNo);
    // The label shows the same first-run password that Btn_OKClick enciphers for the default
    // operator, so what the user reads is what gets stored.
    Label_Name = Named(new QLabel(QStringLiteral("Имя пользователя : ADM, пароль : ") + FirstRunPassword(), this),
                       "Label_Name");
    QFont bold = Label_Name->font();
    bold.setBold(true);
    Label_Name->setFont(bold);
    l->addWidget(Label_Name);
    Label_Change = Named(new QLabel(QStringLiteral("Смените этот пароль сразу после первого входа: вкладка "
                                                   "\"Пользователи\", пользователь ADM."),
                                    this),
                         "Label_Change");
    Label_Change->setWordWrap(true);
    l->addWidget(Label_Change);
    AddDialogButtons(this, l, &Btn_OK, &Btn_Cancel, "Btn_OK", "Btn_Cancel", QStringLiteral("Выход"));

    qSelectUser = new TDataset(QStringLiteral("qSelectUser"), this);
    qSelectUser->setDatabase(DM->QZWDataBase);
    // the stored passwords stay out of this list
    qSelectUser->setSql(QStringLiteral("SELECT ID, FIO, WORKSTATUS, LOGIN, GRANTS FROM OPERATOR ORDER BY FIO"));
    // Both buttons are connected because checking one unchecks the other. Either toggle recomputes
    // the whole mode, so ApplyMode may run twice per switch with the same result.
    connect(RB_UserYes, &QRadioButton::toggled, this, [this] { ApplyMode(); });
    connect(RB_UserNo, &QRadioButton::toggled, this, [this] { ApplyMode(); });
    connect(Btn_OK, &QPushButton::clicked, this, [this] { Btn_OKClick(); });
}

void TBadUserForm::NoUsers()
{
    RB_UserNo->setChecked(true);
    RB_UserYes->setEnabled(false);
    ApplyMode();
}

void TBadUserForm::NoAccess()
{
    RB_UserYes->setChecked(true);
    RB_UserNo->setEnabled(false);
    // Only this mode opens the query. In NoUsers mode the grid stays without a dataset, and
    // Btn_OKClick never reads qSelectUser there.
    qSelectUser->open();
    // Three equal columns: 600 / 3 - 5 = 195 pixels each.
    const int w = 600 / 3 - 5;
    DBGrid_Users->setDataset(qSelectUser, {{QStringLiteral("FIO"), QStringLiteral("Фамилия"), w},
                                           {QStringLiteral("WORKSTATUS"), QStringLiteral("Должность"), w},
                                           {QStringLiteral("LOGIN"), QStringLiteral("Логин"), w}});
    ApplyMode();
}

void TBadUserForm::ApplyMode()
{
    const bool yes = RB_UserYes->isChecked();
    Label_UserYes->setEnabled(yes);
    DBGrid_Users->setEnabled(yes);
    Label_UserNo->setEnabled(!yes);
    Label_Name->setEnabled(!yes);
    // The reminder to change the password matters only when the default operator is created, so it
    // is hidden in the other mode rather than greyed.
    Label_Change->setVisible(!yes);
}

void TBadUserForm::Btn_OKClick()
{
    try {
        if (RB_UserYes->isChecked()) {
            // With no row selected the click does nothing and the dialog stays open.
            if (qSelectUser->currentRow() < 0)
                return;
            // GrantAdm works on the selected row's current GRANTS text, and its result replaces
            // that text for the same ID.
            ExecCommitted(DM->QZWDataBase, QStringLiteral("UPDATE OPERATOR SET GRANTS = ? WHERE ID = ?"),
                          {GrantAdm(qSelectUser->fieldValue(QStringLiteral("GRANTS")).toString()),
                           qSelectUser->fieldValue(QStringLiteral("ID"))});
        } else {
            // The new operator's login is fixed to ADM. The password goes in enciphered, and its
            // rights text comes from FirstRunGrantsText.
            ExecCommitted(DM->QZWDataBase,
                          QStringLiteral("INSERT INTO OPERATOR (LOGIN, FIO, WORKSTATUS, \"PASSWORD\", GRANTS) "
                                         "VALUES ('ADM', ?, ?, ?, ?)"),
                          {QStringLiteral("Администратор"), QStringLiteral("Администратор"),
                           EncryptPassword(FirstRunPassword()), FirstRunGrantsText()});
        }
    } catch (const EDatabaseError& e) {
        // A failed statement is reported and the dialog stays open, so the user can try again or
        // leave through the exit button.
        ui::showMessage(e.text(), ui::applicationTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
        return;
    }
    accept();
}
