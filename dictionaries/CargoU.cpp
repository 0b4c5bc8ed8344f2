/*
 * Defines the product list as a static TDictSpec with three formatted columns (name, loss
 * percentage, price per tonne) and a column chooser. TDictList builds the window, toolbar and
 * query from it. FillResult passes the chosen row's name, loss and price back to the caller.
 */
#include "dictionaries/CargoU.h"

#include "dictionaries/DictFormats.h"
#ifndef DICT_SELECT_ONLY
#include "dictionaries/AddEdtCargoU.h"
#endif

#include <climits>

namespace {

const TDictSpec& spec()
{
    static const TDictSpec s = [] {
        TDictSpec d;
        d.section = "Cargo";
        d.minWidth = 380;
        d.minHeight = 350;
        d.selectSql = "SELECT ID, NAME, PRICE, LOSS, CODE, ARTIKUL, ED, PACKING FROM CARGO WHERE ID > -1 ORDER BY NAME";
        // Each column is field, title, width in pixels and an optional cell formatter. In the
        // workstation the starting width is 40 + 334 + 76 + 120 = 570, inside the bounds of 380
        // and 1000.
        d.columns = {{"NAME", "Название продукции", 334},
                     {"LOSS", "% засора", 76, PercentText},
                     {"PRICE", "Стоимость тонны", 120, PriceText}};
        d.searchLabel = "Поиск продукции по названию :";
        d.searchEdit = "edFindCargo";
        d.searchHint = "Введите начальную часть названия продукции...";
        d.add = {"tbAddCargo", "Добавить продукцию"};
        d.edit = {"tbEditCargo", "Редактировать продукцию"};
        d.del = {"tbDelCargo", "Удалить продукцию"};
        // Adds the tbColumns action and makes the list restore and save the grid layout under the
        // "Cargo" section, in the workstation build only.
        d.columnChooser = true;
        d.rightAdd = "ADD_CARGO";
        d.rightEdit = "EDIT_CARGO";
        d.rightDel = "DEL_CARGO";
        d.idAtCreation = -1;
        d.presetFrom = 0;
        d.silverZero = true;
#ifndef DICT_SELECT_ONLY
        d.editor = [](TDictList& l) -> TDictEditDialog* { return new TfrmAddEditCargo(l); };
        d.addCaption = "Добавить продукцию";
        d.editCaption = "Редактировать продукцию";
        d.addTakesSearch = false;
#endif
        d.table = "CARGO";
        d.selectEmpty = "Не указана продукции для её выбора.";
        d.editEmpty = "Не указана продукция для её редактирования.";
        d.deleteEmpty = "В базе данных нет продукции для удаления.";
        d.deleteQuestion = "После удалении продукции из базы данных пропадут все взвешивания и ТТН связанные с ней. "
                           "Удалить эту продукцию?";
        d.deleteQuestionIcon = ui::Icon::Warning;
        d.deleteFailed = "Произошла ошибка при удалении продукции из базы данных - возможно, эти сведения "
                         "используются еще и в другом месте программы?";
        d.deleteFailedIcon = ui::Icon::Error;
        d.selectOnly.info = "Продукция нашего предприятия и её стоимость";
        // Unlike the workstation query, this one does not filter out negative IDs.
        d.selectOnly.selectSql = "SELECT ID, NAME, PRICE, LOSS, CODE, ARTIKUL, ED, PACKING FROM CARGO ORDER BY NAME";
        // The select-only window gets a fixed size of 40 + 530 = 570 by max(350, 420) = 420.
        d.selectOnly.columns = {{"NAME", "Название продукции", 334},
                                {"LOSS", "% засора", 76, PercentText},
                                {"PRICE", "Стоимость 1 тонны", 120, PriceText}};
        return d;
    }();
    return s;
}

} // namespace

TfrmCargo::TfrmCargo(QWidget* owner) : TDictList(spec(), owner)
{
    setObjectName(QStringLiteral("frmCargo"));
}

void TfrmCargo::FillResult()
{
    ID = CurrentID();
    CargoName = FieldValue(QStringLiteral("NAME")).toString();
    // A null LOSS or PRICE converts to 0 here.
    Loss = FieldValue(QStringLiteral("LOSS")).toDouble();
    Price = FieldValue(QStringLiteral("PRICE")).toDouble();
}
