/*
 * Sets up the list of vehicle and trailer makes. spec() describes, once, the MARKA select, the
 * single name column, the search box, the toolbar actions, the ADD/EDIT/DEL_TRANS rights and the
 * messages. The constructor hands that spec to TDictList, and FillResult copies the chosen row's
 * ID and NAME back.
 */
#include "dictionaries/MarkaU.h"

#include "dictionaries/AddEdtMarkaU.h"

#include <climits>

namespace {

const TDictSpec& spec()
{
    // Initialised once, on the first call; all instances of the list share it.
    static const TDictSpec s = [] {
        TDictSpec d;
        d.section = "Marka";
        // Unlike the driver and organisation lists, this spec sets placeSize to false.
        d.placeSize = false;
        d.minWidth = 290;
        d.minHeight = 350;
        d.selectSql = "SELECT ID, NAME FROM MARKA ORDER BY NAME";
        d.columns = {{"NAME", "Марка транспортного средства", 230}};
        d.searchLabel = "Поиск по марке  :";
        d.searchEdit = "edFindMarka";
        d.add = {"tbAddMarka", "Добавить марку автотранспорта"};
        d.edit = {"tbEditMarka", "Редактировать марку автотранспорта"};
        d.del = {"tbDelMarka", "Удалить марку автотранспорта"};
        d.rightAdd = "ADD_TRANS";
        d.rightEdit = "EDIT_TRANS";
        d.rightDel = "DEL_TRANS";
        // These differ from the staff list's -1 and 1; TDictList interprets them.
        d.idAtCreation = 0;
        d.presetFrom = INT_MIN;
        d.editor = [](TDictList& l) -> TDictEditDialog* { return new TfrmAddEditMarka(l); };
        d.addCaption = "Добавить марку автотранспорта";
        d.editCaption = "Редактировать марку автотранспорта";
        // Add is given the search text, as in the staff list.
        d.addTakesSearch = true;
        d.table = "MARKA";
        d.selectEmpty = "Не указана марка автотранспорта.";
        d.editEmpty = "Не указана марка автотранспорта для её редактирования.";
        d.deleteEmpty = "В базе данных нет ни одной марки автотранспорта.";
        d.deleteQuestion = "Удалить марку автотранспорта из базы данных?";
        d.deleteFailed = "Ошибка при удалении марки автотранспорта - возможно, эти данные используются в другом месте "
                         "программы.";
        return d;
    }();
    return s;
}

} // namespace

// No third argument, so TDictList's default for it applies, unlike in the staff and organisation
// lists, which pass false.
TfrmMarka::TfrmMarka(QWidget* owner) : TDictList(spec(), owner)
{
    setObjectName(QStringLiteral("frmMarka"));
}

void TfrmMarka::FillResult()
{
    // ID and MarkaName hold the result only after FillResult runs on the current row.
    ID = CurrentID();
    MarkaName = FieldValue(QStringLiteral("NAME")).toString();
}
