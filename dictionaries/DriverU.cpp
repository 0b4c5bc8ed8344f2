/*
 * Sets up the staff list of one organisation. spec() builds, once, the table, columns, search
 * field, rights and messages that TDictList works from, and the constructor hands it over with
 * false as the third argument. BindParams fills the select's :ORGANIZATION_ID placeholder from
 * OrganizationID. ListShow applies rights, opens the list, locates the earlier ID and focuses the
 * search box. FillResult copies the current row's ID and FIO back for the caller.
 */
#include "dictionaries/DriverU.h"

#include "dictionaries/AddEdtDriverU.h"

#include <QLineEdit>

namespace {

const TDictSpec& spec()
{
    // Built on first use and kept for the program's life; every TfrmDriver shares this one spec.
    static const TDictSpec s = [] {
        TDictSpec d;
        d.section = "Driver";
        d.minWidth = 290;
        d.minHeight = 350;
        d.selectSql = "SELECT ID, FIO, WORKSTATUS, TAB_NUM, ADDRESS, DOCUMENT, DOCUMENT_SERIAL, DOCUMENT_NUM, "
                      "DOCUMENT_VYDAN, DOCUMENT_DATE, ORGANIZATION_ID FROM DRIVER WHERE ORGANIZATION_ID = "
                      ":ORGANIZATION_ID ORDER BY FIO";
        d.columns = {{"FIO", "Ф.И.О. сотрудника", 171}, {"WORKSTATUS", "Должность", 168}};
        d.searchLabel = "Поиск по Ф.И.О. :";
        d.searchEdit = "edFindDrever";
        d.searchField = "FIO";
        d.add = {"tbAddDriver", "Добавить сотрудника"};
        d.edit = {"tbEditDriver", "Редактировать сотрудника"};
        d.del = {"tbDelDriver", "Удалить сотрудника"};
        d.columnChooser = true;
        d.rightAdd = "ADD_DRIVER";
        d.rightEdit = "EDIT_DRIVER";
        d.rightDel = "DEL_DRIVER";
        d.idAtCreation = -1;
        d.presetFrom = 1;
        // The edit dialog is given this list, so it can reach the list's OrganizationID and
        // current row.
        d.editor = [](TDictList& l) -> TDictEditDialog* { return new TfrmAddEditDriver(l); };
        d.addCaption = "Добавить сотрудника";
        d.editCaption = "Редактировать сотрудника";
        d.addTakesSearch = true;
        d.table = "DRIVER";
        d.selectEmpty = "Не указан сотрудник для выбора.";
        d.editEmpty = "Не указан сотрудник для его редактирования.";
        d.deleteEmpty = "В базе данных нет ни одного сотрудника.";
        d.deleteQuestion = "Удалить этого сотрудника из базы данных?";
        d.deleteFailed = "Ошибка при удалении сотрудника - возможно, эти данные используются в другом месте программы.";
        return d;
    }();
    return s;
}

} // namespace

TfrmDriver::TfrmDriver(QWidget* owner) : TDictList(spec(), owner, false)
{
    setObjectName(QStringLiteral("frmDriver"));
}

void TfrmDriver::BindParams(TDictModel& data)
{
    // Called for the select's one named parameter; OrganizationID stays -1 until the caller sets
    // it, so it must be set before the list opens.
    data.setParam(QStringLiteral("ORGANIZATION_ID"), OrganizationID);
}

void TfrmDriver::ListShow()
{
    ApplyRights();
    OpenList();
    // Only a positive ID is looked up; 0, as the organisation list's staff button sets, leaves the
    // list where opening put it.
    if (ID > 0)
        LocateID(ID);
    edFind->setFocus();
}

void TfrmDriver::FillResult()
{
    // Read from the current row when the list closes with a choice.
    ID = CurrentID();
    FIO = FieldValue(QStringLiteral("FIO")).toString();
}
