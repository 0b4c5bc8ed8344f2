/*
 * Implements the users tab: a toolbar and a grid over every row of OPERATOR, sorted by full name.
 * The constructor records itself in the global frUser, opens the query and restores the grid's
 * column layout from the ini section "User". The destructor saves that layout back and closes the
 * query. Add and edit open the user card modally on this same dataset. Delete runs a committed
 * DELETE and refreshes the list.
 */
#include "administrator/UserU.h"

#include "administrator/AddEditUserU.h"
#include "administrator/AdminForms.h"
#include "administrator/DMU.h"
#include "common/DBConnection.h"
#include "common/DBGrid.h"
#include "common/Dataset.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/AppTitle.h"
#include "platform/ui/MessageBox.h"

#include <QToolBar>
#include <QVBoxLayout>

TfrUser* frUser = nullptr;

namespace {
const QString kSection = QStringLiteral("User");
}

TfrUser::TfrUser(QWidget* owner) : QWidget(owner)
{
    frUser = this;
    setObjectName(QStringLiteral("frUser"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    // Both arrays follow one order, add, edit, delete and refresh, the same order in which the
    // actions are taken from t below.
    static const char* const names[4] = {"tbAddUser", "tbEditUser", "tbDelUser", "tbRefresh"};
    const QString hints[4] = {QStringLiteral("Добавить пользователя"), QStringLiteral("Редактировать пользователя"),
                              QStringLiteral("Удалить пользователя"),
                              QStringLiteral("Обновить информацию из базы данных")};
    const TFrameTools t = MakeFrameTools(this, names, hints);
    tbUser = t.bar;
    tbAddUser = t.add;
    tbEditUser = t.edit;
    tbDelUser = t.del;
    tbRefresh = t.refresh;
    l->addWidget(tbUser);
    l->addWidget(GreyBanner(QStringLiteral("Список пользователей комплекса"), this));
    DBGrid = Named(new TDBGrid(this), "DBGrid");
    l->addWidget(DBGrid, 1);

    qSelUser = new TDataset(QStringLiteral("qSelUser"), this);
    qSelUser->setDatabase(DM->QZWDataBase);
    // The grid shows only three of these columns. The whole row stays in the dataset that the user
    // card is given.
    qSelUser->setSql(QStringLiteral(
        "SELECT ID, LOGIN, \"PASSWORD\", FIO, WORKSTATUS, GRANTS, TAB_NUM, ADDRESS, DOCUMENT, DOCUMENT_SERIAL, "
        "DOCUMENT_NUM, DOCUMENT_VYDAN, DOCUMENT_DATE FROM OPERATOR ORDER BY FIO"));
    qSelUser->open();
    DBGrid->setDataset(qSelUser, {{QStringLiteral("FIO"), QStringLiteral("Ф.И.О. пользователя"), 250},
                                  {QStringLiteral("WORKSTATUS"), QStringLiteral("Должность"), 200},
                                  {QStringLiteral("LOGIN"), QStringLiteral("Имя (логин) пользователя"), 170}});
    DBGrid->RestoreLayout(programIni(), kSection);

    connect(tbAddUser, &QAction::triggered, this, [this] { tbAddUserClick(); });
    connect(tbEditUser, &QAction::triggered, this, [this] { tbEditUserClick(); });
    connect(tbDelUser, &QAction::triggered, this, [this] { tbDelUserClick(); });
    connect(tbRefresh, &QAction::triggered, this, [this] { tbRefreshClick(); });
    // A double click goes through the same empty-list check as the edit button.
    connect(DBGrid, &QAbstractItemView::doubleClicked, this, [this] { tbEditUserClick(); });
}

TfrUser::~TfrUser()
{
    IniFile ini = programIni();
    DBGrid->SaveLayout(ini, kSection);
    qSelUser->close();
    // Another instance may have taken over the global since, so it is cleared only when it still
    // points here.
    if (frUser == this)
        frUser = nullptr;
}

void TfrUser::tbAddUserClick()
{
    TfrmAddEditUser card(qSelUser, uaAdd, this);
    card.setWindowTitle(QStringLiteral("Добавить пользователя"));
    ui::execDialog(card);
}

void TfrUser::tbEditUserClick()
{
    if (qSelUser->isEmpty()) {
        ui::showMessage(QStringLiteral("Нет пользователей для их редактирования."), QStringLiteral("Ошибка"),
                        ui::Icon::Error, ui::Ok, ui::NoButton, this);
        return;
    }
    TfrmAddEditUser card(qSelUser, uaEdit, this);
    card.setWindowTitle(QStringLiteral("Редактировать пользователя"));
    // FillEdits is called only in edit mode, and before the dialog runs.
    card.FillEdits();
    ui::execDialog(card);
}

void TfrUser::tbDelUserClick()
{
    if (qSelUser->isEmpty()) {
        ui::showMessage(QStringLiteral("Нет пользователей для удаления."), QStringLiteral("Ошибка"), ui::Icon::Error,
                        ui::Ok, ui::NoButton, this);
        return;
    }
    if (ui::showMessage(QStringLiteral("Удалить этого пользователя из базы данных?"), QStringLiteral("Удаление"),
                        ui::Icon::Question, ui::Yes | ui::No, ui::No, this) != ui::Yes)
        return;
    // The ID is read while the cursor still sits on the chosen row, so the failure path can find
    // that row again after its refresh.
    const QVariant id = qSelUser->fieldValue(QStringLiteral("ID"));
    try {
        ExecCommitted(DM->QZWDataBase, QStringLiteral("DELETE FROM OPERATOR WHERE ID = ?"), {id});
        qSelUser->refresh();
    } catch (const EDatabaseError&) {
        // A failed delete still refreshes, which can move the cursor. locate then puts it back on
        // the user that stayed.
        qSelUser->refresh();
        qSelUser->locate(QStringLiteral("ID"), id);
        ui::showMessage(QStringLiteral("Пользователь не может быть удалён. Возможно этот пользователь взвешивал ТС."),
                        QStringLiteral("Ошибка"), ui::Icon::Error, ui::Ok, ui::NoButton, this);
    }
}

void TfrUser::tbRefreshClick()
{
    try {
        // A database error is shown with its own text under the application title instead of
        // propagating.
        qSelUser->refresh();
    } catch (const EDatabaseError& e) {
        ui::showMessage(e.text(), ui::applicationTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
    }
}
