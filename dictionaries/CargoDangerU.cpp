/*
 * Defines the hazard-class list by filling one TDictSpec that the shared TDictList base reads for
 * its query, grid column, toolbar actions, rights, messages and select-only variant. The subclass
 * adds only the result it hands back to the caller. The spec is built on the first call to spec()
 * and lives as long as the program, so every list instance refers to the same object.
 */
#include "dictionaries/CargoDangerU.h"

#ifndef DICT_SELECT_ONLY
#include "dictionaries/AddEdtCargoDangerU.h"
#endif

namespace {

const TDictSpec& spec()
{
    // A function-local static filled by an immediately invoked lambda: it is built once on first
    // use, and the reference TDictList keeps stays valid.
    static const TDictSpec s = [] {
        TDictSpec d;
        d.section = "CargoDanger";
        d.minWidth = 260;
        d.minHeight = 350;
        // The workstation query hides rows with negative IDs, while the select-only query below
        // returns every row.
        d.selectSql = "SELECT ID, NAME FROM CARGO_DANGER WHERE ID > -1 ORDER BY NAME";
        d.columns = {{"NAME", "Название класса опасности", 207}};
        d.searchLabel = "Поиск :";
        d.searchEdit = "edFindCargoDanger";
        d.add = {"tbAddCargoDanger", "Добавить класс опасности"};
        d.edit = {"tbEditCargoDanger", "Редактировать класс опасности"};
        d.del = {"tbDelCargoDanger", "Удалить класс опасности"};
        d.rightAdd = "ADD_CARGO_DANGER";
        d.rightEdit = "EDIT_CARGO_DANGER";
        d.rightDel = "DEL_CARGO_DANGER";
        // With ID starting at -1 and presetFrom 0, ListShow locates nothing on a fresh list; a
        // caller that sets ID to 0 or more before showing gets that row located.
        d.idAtCreation = -1;
        d.presetFrom = 0;
        d.silverZero = true;
#ifndef DICT_SELECT_ONLY
        d.editor = [](TDictList& l) -> TDictEditDialog* { return new TfrmAddEditCargoDanger(l); };
        d.addCaption = "Добавить класс опасности";
        d.editCaption = "Редактировать класс опасности";
        d.addTakesSearch = false;
#endif
        d.table = "CARGO_DANGER";
        // DeleteClick shows this instead of deleting when the current row's ID is a non-null 0.
        d.deleteZeroRefused = "Класс опасности \"по умолчанию\" нельзя удалить из базы данных.";
        d.selectEmpty = "Не указана класс опасности для его выбора.";
        d.editEmpty = "Не указана класс опасности для его редактирования.";
        d.deleteEmpty = "В базе данных нет класса опасности для удаления.";
        d.deleteQuestion = "После удалении класс опасности из базы данных пропадут все взвешивания и ТТН связанные с "
                           "ним. Удалить этот класс опасности?";
        d.deleteQuestionIcon = ui::Icon::Warning;
        d.deleteFailed = "Произошла ошибка при удалении класса опасности из базы данных - возможно, эти сведения "
                         "используются еще и в другом месте программы?";
        d.deleteFailedIcon = ui::Icon::Error;
        d.selectOnly.info = "Класс опасности продукции нашего предприятия";
        d.selectOnly.selectSql = "SELECT ID, NAME FROM CARGO_DANGER ORDER BY NAME";
        d.selectOnly.columns = {{"NAME", "Название класса опасности", 536}};
        d.selectOnly.searchLabel = "Поиск :";
        d.selectOnly.selectEmpty = "Не указан класс опасности для его выбора.";
        return d;
    }();
    return s;
}

} // namespace

TfrmCargoDanger::TfrmCargoDanger(QWidget* owner) : TDictList(spec(), owner)
{
    setObjectName(QStringLiteral("frmCargoDanger"));
}

// SelectClick calls this only on a non-empty list, before ConfirmSelect decides whether to accept.
void TfrmCargoDanger::FillResult()
{
    ID = CurrentID();
    CargoDangerName = FieldValue(QStringLiteral("NAME")).toString();
}
