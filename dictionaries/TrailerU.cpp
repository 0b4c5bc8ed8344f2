/*
 * The trailer dictionary window, driven by one shared TDictSpec that the TDictList base uses for
 * its query, columns, search, toolbar, rights, editor dialog and messages. The spec lists every
 * trailer with its make, searched by number in upper case. When a trailer is chosen, FillResult
 * copies the current row's identifier, make and number into the window's public result fields for
 * the caller to read.
 */
#include "dictionaries/TrailerU.h"

#include "dictionaries/AddEdtTrailerU.h"

#include <climits>

namespace {

const TDictSpec& spec()
{
    // The lambda runs once, on the first call. Every TfrmTrailer then gets the same spec object,
    // so a change here affects each open trailer window.
    static const TDictSpec s = [] {
        TDictSpec d;
        d.section = "Trailer";
        d.minWidth = 280;
        d.minHeight = 350;
        // The LEFT JOIN keeps trailers that have no make; their MARKA_NAME is null. The MARKA_NAME
        // alias must match the column list below and the field read in FillResult.
        d.selectSql = "SELECT TRAILER.ID, TRAILER.MARKA_ID, TRAILER.NUMBER, MARKA.NAME MARKA_NAME FROM TRAILER "
                      "LEFT JOIN MARKA ON MARKA.ID = TRAILER.MARKA_ID ORDER BY NUMBER";
        d.columns = {{"NUMBER", "Гос. номер прицепа", 110}, {"MARKA_NAME", "Марка", 120}};
        d.searchLabel = "Поиск по гос. номеру :";
        d.searchEdit = "edFindTrailer";
        d.searchField = "NUMBER";
        d.searchUpper = true;
        d.add = {"tbAddTrailer", "Добавить прицеп"};
        d.edit = {"tbEditTrailer", "Редактировать прицеп"};
        d.del = {"tbDelTrailer", "Удалить прицеп"};
        d.columnChooser = true;
        d.rightAdd = "ADD_TRANS";
        d.rightEdit = "EDIT_TRANS";
        d.rightDel = "DEL_TRANS";
        d.idAtCreation = 0;
        d.presetFrom = INT_MIN;
        // The editor dialog is created with a reference to this list, so it must not outlive the
        // window.
        d.editor = [](TDictList& l) -> TDictEditDialog* { return new TfrmAddEditTrailer(l); };
        d.addCaption = "Добавить прицеп";
        d.editCaption = "Редактировать прицеп";
        d.addTakesSearch = true;
        d.reloadAfterDialog = true;
        d.table = "TRAILER";
        d.selectEmpty = "Не указан прицеп.";
        d.editEmpty = "Не указан прицеп для его редактирования.";
        d.deleteEmpty = "В базе данных нет ни одного прицепа.";
        d.deleteQuestion = "Удалить прицеп из базы данных?";
        d.deleteFailed = "Ошибка при удалении прицепа - возможно, эти данные используются в другом месте программы.";
        return d;
    }();
    return s;
}

} // namespace

TfrmTrailer::TfrmTrailer(QWidget* owner) : TDictList(spec(), owner)
{
    setObjectName(QStringLiteral("frmTrailer"));
}

void TfrmTrailer::FillResult()
{
    // Each call overwrites all four result fields from the current row, so MarkaID's -1 default
    // only holds before the first choice.
    ID = CurrentID();
    MarkaID = FieldValue(QStringLiteral("MARKA_ID")).toInt();
    TrailerNumber = FieldValue(QStringLiteral("NUMBER")).toString();
    MarkaName = FieldValue(QStringLiteral("MARKA_NAME")).toString();
}
