/*
 * Sets up the organisation list, whose select joins each organisation's responsible person from
 * DRIVER. The constructor adds a staff button, highlights the sort field and routes header clicks
 * to TitleClick. The list stays closed until OpenOrganization closes, reopens and fetches every
 * row, and then locates ID. TitleClick re-sorts and re-searches by the clicked column through
 * SortName, which SearchField also returns. PersonalClick opens the current organisation's staff
 * in a modal TfrmDriver.
 */
#include "dictionaries/OrgU.h"

#include "dictionaries/AddEdtOrgU.h"
#include "dictionaries/DictGrid.h"
#include "dictionaries/DictIcons.h"
#include "dictionaries/DriverU.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>

namespace {

const TDictSpec& spec()
{
    // Built once on first use and shared by every TfrmOrg.
    static const TDictSpec s = [] {
        TDictSpec d;
        d.section = "Org";
        d.minWidth = 450;
        d.minHeight = 350;
        // COMMENTS is read by the edit dialog for its one organisation.
        d.selectSql = "SELECT ORGANIZATION.ID, ORGANIZATION.NAME, ORGANIZATION.NAME_DOC, ORGANIZATION.ADDRESS, "
                      "ORGANIZATION.INN, ORGANIZATION.KPP, ORGANIZATION.RCHET, ORGANIZATION.KCHET, ORGANIZATION.OKPO, "
                      "ORGANIZATION.BIK, ORGANIZATION.BANK, ORGANIZATION.DRIVER_ID LICO_ID, DRIVER.FIO LICO_FIO, "
                      "DRIVER.WORKSTATUS LICO_WORKSTATUS FROM ORGANIZATION LEFT JOIN DRIVER ON DRIVER.ID = "
                      "ORGANIZATION.DRIVER_ID ORDER BY ORGANIZATION.NAME";
        // Column order matches the header sections, so TitleClick can index columns() by section
        // number.
        d.columns = {{"NAME", "Название организации", 262},
                     {"ADDRESS", "Адрес", 140},
                     {"NAME_DOC", "Для документов", 192},
                     {"INN", "ИНН", 100},
                     {"LICO_FIO", "Ответственный за груз", 139}};
        d.searchLabel = "Поиск по \"Название организации\" :";
        d.searchEdit = "edFindOrg";
        d.searchHint = "Введите начальную часть названия организации...";
        d.add = {"tbAddOrg", "Добавить организацию"};
        d.edit = {"tbEditOrg", "Редактировать организацию"};
        d.del = {"tbDelOrg", "Удалить организацию"};
        d.columnChooser = true;
        d.rightAdd = "ADD_ORG";
        d.rightEdit = "EDIT_ORG";
        d.rightDel = "DEL_ORG";
        d.idAtCreation = -1;
        d.presetFrom = 1;
        d.editor = [](TDictList& l) -> TDictEditDialog* { return new TfrmAddEditOrg(l); };
        d.addCaption = "Добавить организацию";
        d.editCaption = "Редактировать организацию";
        // Unlike the other lists, adding an organisation does not take the search text.
        d.addTakesSearch = false;
        d.table = "ORGANIZATION";
        d.selectEmpty = "Необходимо указать организацию для ее выбора.";
        d.editEmpty = "Не указана органиазция для ее редактирования.";
        d.deleteEmpty = "В базе данных нет организаций.";
        d.deleteQuestion = "После удалении организации из базы данных пропадут все взвешивания и ТТН связанные с ней. "
                           "Удалить эту организацию?";
        // Deleting an organisation asks under a warning icon, since its weighings and waybills go
        // with it.
        d.deleteQuestionIcon = ui::Icon::Warning;
        d.deleteFailed = "Произошла ошибка при удалении организации из базы данных - возможно, эти сведения "
                         "используются еще и в другом месте программы?";
        d.deleteFailedIcon = ui::Icon::Error;
        return d;
    }();
    return s;
}

} // namespace

// The false third argument is also passed by the staff list; MarkaU uses the default.
TfrmOrg::TfrmOrg(QWidget* owner) : TDictList(spec(), owner, false)
{
    setObjectName(QStringLiteral("frmOrg"));
    TB_Main->addSeparator();
    tbtPersonal = TB_Main->addAction(DictIcon(TDictIcon::Staff), DictText("Персонал организации"));
    tbtPersonal->setObjectName(QStringLiteral("tbtPersonal"));
    connect(tbtPersonal, &QAction::triggered, this, [this] { PersonalClick(); });
    // SortName starts as "NAME", so the name column is highlighted before any header click.
    Data()->setHighlightedField(SortName);
    // The clicked section's index is passed on to TitleClick as a column index.
    connect(DBGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { TitleClick(c); });
}

void TfrmOrg::OpenOrganization()
{
    // Closing first makes a repeated call run the select again instead of keeping old rows.
    Data()->close();
    OpenList();
    // All rows are fetched so that sorting and searching in memory see the whole table.
    Data()->fetchAll();
    if (ID > 0)
        LocateID(ID);
}

void TfrmOrg::ListShow()
{
    // Unlike the staff list, showing does not open the list; the caller must call OpenOrganization
    // first.
    ApplyRights();
    edFind->setFocus();
}

void TfrmOrg::TitleClick(int column)
{
    const QList<TDictColumn>& cols = Data()->columns();
    // Guards against section indexes beyond the configured columns, such as a click outside any
    // section (-1).
    if (column < 0 || column >= cols.size())
        return;
    SortName = QLatin1String(cols[column].field);
    Data()->setHighlightedField(SortName);
    // For the INN column the label reads Поиск по "ИНН" :.
    lbSearch->setText(DictText("Поиск по \"") + DictText(cols[column].title) + DictText("\" :"));
    Data()->sortBy(SortName);
    // An existing search is re-run on the new field, so the typed text is now matched against the
    // clicked column; an empty box starts no search.
    if (!edFind->text().isEmpty())
        Data()->setSearch(SortName, edFind->text());
}

void TfrmOrg::FillResult()
{
    ID = CurrentID();
    OrgName = FieldValue(QStringLiteral("NAME")).toString();
    Adr = FieldValue(QStringLiteral("ADDRESS")).toString();
}

void TfrmOrg::PersonalClick()
{
    // A guard: with no rows there is no current organisation to pass on.
    if (IsEmpty()) {
        Warning("Список организаций пуст.");
        return;
    }
    // A stack-allocated child dialog, destroyed when PersonalClick returns.
    TfrmDriver staff(this);
    staff.setWindowTitle(DictText("Персонал организации"));
    // ID 0 keeps the staff list from locating any row.
    staff.ID = 0;
    staff.OrganizationID = CurrentID();
    // Hiding OK leaves the staff window for viewing and editing, not for choosing.
    staff.btOk->hide();
    ui::execDialog(staff);
}
