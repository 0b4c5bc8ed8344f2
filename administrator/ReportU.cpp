/*
 * Shows the report-generator registrations, the PROGRAM rows of type 1, in a grid under a toolbar,
 * and lets the administrator add, edit, delete and reload them. The frame opens qSelReport on DM's
 * connection when it is built and saves the grid layout when it is destroyed. Add and edit go
 * through TfrmAddEditReport with the same dataset, while delete and refresh run here. The global
 * frReport points to the live frame while it exists.
 */
#include "administrator/ReportU.h"

#include "administrator/AddEditReportU.h"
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

TfrReport* frReport = nullptr;

namespace {
const QString kSection = QStringLiteral("Report");
// A shorthand for the UTF-8 literals of captions and messages.
QString u(const char* s) { return QString::fromUtf8(s); }
} // namespace

TfrReport::TfrReport(QWidget* owner) : QWidget(owner)
{
    frReport = this;
    setObjectName(QStringLiteral("frReport"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    static const char* const names[4] = {"tbAddReport", "tbEditReport", "tbDelReport", "tbRefresh"};
    const QString hints[4] = {u("Добавить \"Генератор Отчетов\""), u("Редактировать \"Генератор Отчетов\""),
                              u("Удалить \"Генератор Отчетов\""), u("Обновить информацию из базы данных")};
    // MakeFrameTools builds the bar and its four actions from the parallel name and hint arrays,
    // in the order add, edit, delete, refresh.
    const TFrameTools t = MakeFrameTools(this, names, hints);
    tbReport = t.bar;
    tbAddReport = t.add;
    tbEditReport = t.edit;
    tbDelReport = t.del;
    tbRefresh = t.refresh;
    l->addWidget(tbReport);
    l->addWidget(GreyBanner(u("Список программ \"Генератор Отчетов\""), this));
    DBGrid = Named(new TDBGrid(this), "DBGrid");
    l->addWidget(DBGrid, 1);

    qSelReport = new TDataset(QStringLiteral("qSelReport"), this);
    qSelReport->setDatabase(DM->QZWDataBase);
    // the operator comes through the join: one deleted since reads as none
    qSelReport->setSql(QStringLiteral(
        "SELECT P.ID, P.COMPUTER_NAME, P.DESCRIPTION, P.CONFIG, O.ID AS OPERATOR_ID, "
        "O.LOGIN || ' (' || O.FIO || ')' AS OPER FROM PROGRAM P LEFT JOIN OPERATOR O ON O.ID = P.OPERATOR_ID "
        "WHERE P.PROGRAM_TYPE = 1 ORDER BY P.COMPUTER_NAME"));
    qSelReport->open();
    DBGrid->setDataset(qSelReport, {{QStringLiteral("COMPUTER_NAME"), u("Имя компьютера"), 160},
                                    {QStringLiteral("DESCRIPTION"), u("Описание"), 300},
                                    {QStringLiteral("OPER"), u("Оператор по умолчанию"), 220}});
    // Column widths are restored from the program ini under the Report section, and the destructor
    // saves them back under the same section.
    DBGrid->RestoreLayout(programIni(), kSection);

    connect(tbAddReport, &QAction::triggered, this, [this] { tbAddReportClick(); });
    connect(tbEditReport, &QAction::triggered, this, [this] { tbEditReportClick(); });
    connect(tbDelReport, &QAction::triggered, this, [this] { tbDelReportClick(); });
    connect(tbRefresh, &QAction::triggered, this, [this] { tbRefreshClick(); });
    connect(DBGrid, &QAbstractItemView::doubleClicked, this, [this] { tbEditReportClick(); });
}

TfrReport::~TfrReport()
{
    // The layout is saved before the dataset closes. frReport is then cleared only if it still
    // points to this frame.
    IniFile ini = programIni();
    DBGrid->SaveLayout(ini, kSection);
    qSelReport->close();
    if (frReport == this)
        frReport = nullptr;
}

void TfrReport::tbAddReportClick()
{
    TfrmAddEditReport dlg(qSelReport, raAdd, this);
    dlg.setWindowTitle(u("Добавить \"Генератор Отчетов\""));
    ui::execDialog(dlg);
}

void TfrReport::tbEditReportClick()
{
    // Editing needs a current row. With an empty list, the message is shown and no dialog opens; a
    // double-click on the grid takes the same path.
    if (qSelReport->isEmpty()) {
        ui::showMessage(u("Нет программ \"Генератор Отчетов\" для редкатирования."), QStringLiteral("Ошибка"),
                        ui::Icon::Error, ui::Ok, ui::NoButton, this);
        return;
    }
    TfrmAddEditReport dlg(qSelReport, raEdit, this);
    dlg.setWindowTitle(u("Редактировать \"Генератор Отчетов\""));
    // FillEdits loads the current row into the dialog before it is shown. Adding does not call it.
    dlg.FillEdits();
    ui::execDialog(dlg);
}

void TfrReport::tbDelReportClick()
{
    if (qSelReport->isEmpty()) {
        ui::showMessage(u("Нет программ \"Генератор Отчетов\" для удаления."), QStringLiteral("Ошибка"), ui::Icon::Error,
                        ui::Ok, ui::NoButton, this);
        return;
    }
    if (ui::showMessage(u("Удалить эту программу \"Генератор Отчетов\"?"), QStringLiteral("Удаление"), ui::Icon::Question,
                        ui::Yes | ui::No, ui::No, this) != ui::Yes)
        return;
    try {
        // Deletes by the current row's ID and commits.
        ExecCommitted(DM->QZWDataBase, QStringLiteral("DELETE FROM PROGRAM WHERE ID = ?"),
                      {qSelReport->fieldValue(QStringLiteral("ID"))});
    } catch (const EDatabaseError& e) {
        ui::showMessage(e.text(), ui::applicationTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
    }
    // The list is reread whether or not the delete succeeded.
    tbRefreshClick();
}

void TfrReport::tbRefreshClick()
{
    try {
        // A failed reread shows the server's message and leaves the frame in place.
        qSelReport->refresh();
    } catch (const EDatabaseError& e) {
        ui::showMessage(e.text(), ui::applicationTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
    }
}
