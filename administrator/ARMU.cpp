/*
 * Builds the workstations tab: a vertical splitter with the registered workstation programs
 * (PROGRAM rows of type 0) in the upper pane and the COM-port equipment of the selected program
 * (COMM rows) in the lower pane, each with its own toolbar and grid. The lower query takes the
 * upper query's current ID as a parameter, and tbRefreshCOMClick rebinds and reopens it. A
 * single-shot timer calls tbRefreshCOMClick once the upper selection has stayed still for
 * FollowDelayMs. The add and edit actions open dialogs on the shared datasets, and the delete
 * actions run committed DELETE statements and then refresh the lists. Grid layouts and the upper
 * pane's height are read from the program INI file in the constructor and written back in the
 * destructor.
 */
#include "administrator/ARMU.h"

#include "administrator/AddEditARMU.h"
#include "administrator/AddEditCOMU.h"
#include "administrator/AdminForms.h"
#include "administrator/ComConfigU.h"
#include "administrator/DMU.h"
#include "common/DBConnection.h"
#include "common/DBGrid.h"
#include "common/Dataset.h"
#include "common/PaneSplitter.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "platform/ui/AppTitle.h"
#include "platform/ui/MessageBox.h"

#include <QToolBar>
#include <QVBoxLayout>

// Global pointer to the live tab. The constructor sets it, and the destructor clears it only if it
// still points at that instance, so a newer tab keeps its pointer.
TfrARM* frARM = nullptr;
// Because this is a plain static rather than a constant, a change reaches every instance the next
// time the selection moves.
int TfrARM::FollowDelayMs = 500;

namespace {
// INI section under which both grid layouts and the splitter height are stored.
const QString kSection = QStringLiteral("ARM");

QString u(const char* s) { return QString::fromUtf8(s); }

void warn(QWidget* w, const char* text, ui::Icon icon)
{
    ui::showMessage(u(text), QStringLiteral("Ошибка"), icon, ui::Ok, ui::NoButton, w);
}

// Returns true only when the user picks Yes; No is the default button, so pressing Enter declines
// the deletion.
bool askDelete(QWidget* w, const char* text)
{
    return ui::showMessage(u(text), QStringLiteral("Удаление"), ui::Icon::Question, ui::Yes | ui::No, ui::No, w) ==
           ui::Yes;
}
} // namespace

TfrARM::TfrARM(QWidget* owner) : QWidget(owner)
{
    frARM = this;
    setObjectName(QStringLiteral("frARM"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    Splitter = Named(new TPaneSplitter(Qt::Vertical, this), "Splitter");
    Splitter->setChildrenCollapsible(false);
    root->addWidget(Splitter);

    plARM = Named(new QFrame(Splitter), "plARM");
    // The 90-pixel minimum matches the lowest saved height the constructor accepts when it
    // restores the splitter.
    plARM->setMinimumHeight(90);
    auto* al = new QVBoxLayout(plARM);
    al->setContentsMargins(0, 0, 0, 0);
    al->setSpacing(0);
    static const char* const armNames[4] = {"tbAddARM", "tbEditARM", "tbDelARM", "tbRefreshARM"};
    const QString armHints[4] = {u("Добавить \"DEZ Eviridera\""), u("Редкатировать \"DEZ Eviridera\""),
                                 u("Удалить \"DEZ Eviridera\""), u("Обновить информацию из базы данных")};
    // The returned bar and actions are copied into members right away, because the same struct is
    // reused for the lower pane.
    TFrameTools t = MakeFrameTools(plARM, armNames, armHints);
    tbARM = t.bar;
    tbAddARM = t.add;
    tbEditARM = t.edit;
    tbDelARM = t.del;
    tbRefreshARM = t.refresh;
    al->addWidget(tbARM);
    al->addWidget(GreyBanner(u("Список программ \"DEZ Eviridera\""), plARM));
    DBGridARM = Named(new TDBGrid(plARM), "DBGridARM");
    al->addWidget(DBGridARM, 1);

    plCOM = Named(new QFrame(Splitter), "plCOM");
    plCOM->setMinimumHeight(90);
    auto* cl = new QVBoxLayout(plCOM);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(0);
    static const char* const comNames[4] = {"tbAddCOM", "tbEditCOM", "tbDelCOM", "tbRefreshCOM"};
    const QString comHints[4] = {u("Добавить блок управления"), u("Редактировать блок управления"),
                                 u("Удалить блок управления"), u("Обновить информацию из базы данных")};
    t = MakeFrameTools(plCOM, comNames, comHints);
    tbCOM = t.bar;
    tbAddCOM = t.add;
    tbEditCOM = t.edit;
    tbDelCOM = t.del;
    tbRefreshCOM = t.refresh;
    cl->addWidget(tbCOM);
    cl->addWidget(GreyBanner(u("Список оборудования, подключенного к СОМ-порту(ам) "), plCOM));
    DBGridCOM = Named(new TDBGrid(plCOM), "DBGridCOM");
    cl->addWidget(DBGridCOM, 1);

    qSelARM = new TDataset(QStringLiteral("qSelARM"), this);
    qSelARM->setDatabase(DM->QZWDataBase);
    // The LEFT JOIN keeps programs that have no default operator in the list; OPER combines the
    // operator's login with the bracketed full name.
    qSelARM->setSql(QStringLiteral(
        "SELECT P.ID, P.OPERATOR_ID, P.PROGRAM_TYPE, P.COMPUTER_NAME, P.DESCRIPTION, P.CONFIG, P.TTN_FORMAT, "
        "O.LOGIN || ' (' || O.FIO || ')' AS OPER FROM PROGRAM P LEFT JOIN OPERATOR O ON O.ID = P.OPERATOR_ID "
        "WHERE P.PROGRAM_TYPE = 0 ORDER BY P.COMPUTER_NAME"));
    qSelCOM = new TDataset(QStringLiteral("qSelCOM"), this);
    qSelCOM->setDatabase(DM->QZWDataBase);
    // :PROGRAM_ID is bound by tbRefreshCOMClick before each open, never here.
    qSelCOM->setSql(QStringLiteral("SELECT PROGRAM_ID, HARDWARE_TYPE, COMM, CONFIG FROM COMM "
                                   "WHERE PROGRAM_ID = :PROGRAM_ID ORDER BY COMM"));
    // The grid shows COMM and HARDWARE_TYPE through these display functions instead of the raw
    // column values.
    qSelCOM->setDisplayFunction(QStringLiteral("COMM"), CommText);
    qSelCOM->setDisplayFunction(QStringLiteral("HARDWARE_TYPE"), HardwareTypeText);

    // The workstation list must be open before tbRefreshCOMClick reads its current ID to bind the
    // device query.
    qSelARM->open();
    tbRefreshCOMClick();
    DBGridARM->setDataset(qSelARM, {{QStringLiteral("COMPUTER_NAME"), u("Имя компьютера"), 160},
                                    {QStringLiteral("DESCRIPTION"), u("Описание"), 300},
                                    {QStringLiteral("OPER"), u("Оператор по умолчанию"), 220}});
    DBGridCOM->setDataset(qSelCOM, {{QStringLiteral("COMM"), u("СОМ-порт"), 90},
                                    {QStringLiteral("HARDWARE_TYPE"), u("Тип оборудования"), 420}});
    const IniFile ini = programIni();
    DBGridARM->RestoreLayout(ini, kSection);
    DBGridCOM->RestoreLayout(ini, kSection);
    const int height = ini.readInteger(kSection, QStringLiteral("plARM.Height"), 0);
    // Saved heights below the 90-pixel minimum are ignored, including the 0 returned when the key
    // is missing, so the splitter keeps its default split.
    if (height >= 90)
        Splitter->SetFirstPaneSize(height);

    // the devices follow the workstation once the selection stops moving
    follow_.setSingleShot(true);
    connect(&follow_, &QTimer::timeout, this, [this] { tbRefreshCOMClick(); });
    // Each row change restarts the single-shot timer, so scrolling triggers only one device
    // reload, FollowDelayMs after the last move. For example, three moves 200 ms apart with a 500
    // ms delay reload once, 500 ms after the third move.
    connect(qSelARM, &TDataset::currentRowChanged, this, [this] { follow_.start(FollowDelayMs); });

    connect(tbAddARM, &QAction::triggered, this, [this] { tbAddARMClick(); });
    connect(tbEditARM, &QAction::triggered, this, [this] { tbEditARMClick(); });
    connect(tbDelARM, &QAction::triggered, this, [this] { tbDelARMClick(); });
    connect(tbRefreshARM, &QAction::triggered, this, [this] { tbRefreshARMClick(); });
    // Double-clicking a row does the same as the edit button.
    connect(DBGridARM, &QAbstractItemView::doubleClicked, this, [this] { tbEditARMClick(); });
    connect(tbAddCOM, &QAction::triggered, this, [this] { tbAddCOMClick(); });
    connect(tbEditCOM, &QAction::triggered, this, [this] { tbEditCOMClick(); });
    connect(tbDelCOM, &QAction::triggered, this, [this] { tbDelCOMClick(); });
    connect(tbRefreshCOM, &QAction::triggered, this, [this] { tbRefreshCOMClick(); });
    connect(DBGridCOM, &QAbstractItemView::doubleClicked, this, [this] { tbEditCOMClick(); });
}

TfrARM::~TfrARM()
{
    follow_.stop();
    IniFile ini = programIni();
    DBGridARM->SaveLayout(ini, kSection);
    DBGridCOM->SaveLayout(ini, kSection);
    // A zero size is not written, so the height stored earlier stays in the file.
    if (const int height = Splitter->FirstPaneSize(); height > 0)
        ini.writeInteger(kSection, QStringLiteral("plARM.Height"), height);
    // The device query is closed before the workstation query whose ID it was bound to.
    qSelCOM->close();
    qSelARM->close();
    if (frARM == this)
        frARM = nullptr;
}

void TfrARM::tbAddARMClick()
{
    // After the dialog closes, whatever its result, the device list is rebound to whichever
    // workstation row is then current.
    TfrmAddEditARM dlg(qSelARM, aaAdd, this);
    dlg.setWindowTitle(u("Добавить \"DEZ Eviridera\""));
    ui::execDialog(dlg);
    tbRefreshCOMClick();
}

void TfrARM::tbEditARMClick()
{
    // With no rows there is nothing to load into the dialog, so only a warning is shown.
    if (qSelARM->isEmpty())
        return warn(this, "Нет программ \"DEZ Eviridera\" для редактирования.", ui::Icon::Warning);
    TfrmAddEditARM dlg(qSelARM, aaEdit, this);
    dlg.setWindowTitle(u("Редактировать \"DEZ Eviridera\""));
    // FillEdits loads the current row over the defaults that the dialog's constructor applied, so
    // it must run after construction and before the dialog is shown.
    dlg.FillEdits();
    ui::execDialog(dlg);
}

void TfrARM::tbDelARMClick()
{
    if (qSelARM->isEmpty())
        return warn(this, "Нет программ \"DEZ Eviridera\" для удаления.", ui::Icon::Error);
    if (!askDelete(this, "Удалить эту программу \"DEZ Eviridera\"?"))
        return;
    try {
        // Deletes by the current row's ID and commits. A database error is shown, and the list is
        // refreshed either way.
        ExecCommitted(DM->QZWDataBase, QStringLiteral("DELETE FROM PROGRAM WHERE ID = ?"),
                      {qSelARM->fieldValue(QStringLiteral("ID"))});
    } catch (const EDatabaseError& e) {
        ui::showMessage(e.text(), ui::applicationTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
    }
    // Refreshing the workstations also rebinds the device list, because the deleted row can no
    // longer be current.
    tbRefreshARMClick();
}

void TfrARM::tbRefreshARMClick()
{
    try {
        // If the refresh throws, the device list is not rebound and keeps showing its previous
        // rows.
        qSelARM->refresh();
        tbRefreshCOMClick();
    } catch (const EDatabaseError& e) {
        ui::showMessage(e.text(), ui::applicationTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
    }
}

void TfrARM::tbAddCOMClick()
{
    if (qSelARM->isEmpty())
        return warn(this, "Нет программ \"DEZ Eviridera\" для присвоения им СОМ-порта.", ui::Icon::Warning);
    // The new port is tied to the ID of the currently selected workstation.
    TfrmAddEditCOM dlg(qSelCOM, caAdd, qSelARM->fieldValue(QStringLiteral("ID")).toInt(), this);
    dlg.setWindowTitle(QStringLiteral("Добавить COM-порт"));
    ui::execDialog(dlg);
}

void TfrARM::tbEditCOMClick()
{
    if (qSelCOM->isEmpty())
        return warn(this, "Нет СОМ-портов для редактирования.", ui::Icon::Warning);
    TfrmAddEditCOM dlg(qSelCOM, caEdit, qSelARM->fieldValue(QStringLiteral("ID")).toInt(), this);
    dlg.setWindowTitle(QStringLiteral("Редактировать COM-порт"));
    dlg.FillEdits();
    ui::execDialog(dlg);
}

void TfrARM::tbDelCOMClick()
{
    if (qSelCOM->isEmpty())
        return warn(this, "Нет СОМ-портов для удаления.", ui::Icon::Error);
    if (!askDelete(this, "Удалить этот COM-порт и оборудование?"))
        return;
    try {
        // A port row is identified by program ID plus port number, both read from the current
        // device row.
        ExecCommitted(DM->QZWDataBase, QStringLiteral("DELETE FROM COMM WHERE PROGRAM_ID = ? AND COMM = ?"),
                      {qSelCOM->fieldValue(QStringLiteral("PROGRAM_ID")), qSelCOM->fieldValue(QStringLiteral("COMM"))});
    } catch (const EDatabaseError& e) {
        ui::showMessage(e.text(), ui::applicationTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
    }
    tbRefreshCOMClick();
}

void TfrARM::tbRefreshCOMClick()
{
    // Stopping the timer here keeps a pending delayed reload from repeating a reload that is being
    // done directly.
    follow_.stop();
    const QVariant id = qSelARM->fieldValue(QStringLiteral("ID"));
    // With no current workstation the ID variant is invalid; in that case -1 is bound, so the
    // parameter is never left unset.
    qSelCOM->setParam(QStringLiteral("PROGRAM_ID"), id.isValid() ? id : QVariant(-1));
    try {
        qSelCOM->open();
    } catch (const EDatabaseError&) {
        qSelCOM->close(); // the next move of the selection tries again
    }
}
