/*
 * Sets up the list of payment methods. spec() describes, once, the PAYMENT select, the name
 * column, rights, messages and a wider select-only layout. The editor and its captions exist only
 * in builds without DICT_SELECT_ONLY. The constructor passes the spec to TDictList, and FillResult
 * copies the chosen ID and NAME.
 */
#include "dictionaries/PaymentU.h"

#ifndef DICT_SELECT_ONLY
#include "dictionaries/AddEdtPaymentU.h"
#endif

#include <climits>

namespace {

const TDictSpec& spec()
{
    // Initialised once on first use and shared by all instances.
    static const TDictSpec s = [] {
        TDictSpec d;
        d.section = "Payment";
        d.minWidth = 260;
        d.minHeight = 350;
        d.selectSql = "SELECT ID, NAME FROM PAYMENT ORDER BY NAME";
        d.columns = {{"NAME", "Способы оплаты", 250}};
        d.searchLabel = "Поиск :";
        d.searchEdit = "edFindPayment";
        d.add = {"tbAddPayment", "Добавить способ оплаты"};
        d.edit = {"tbEditPayment", "Редактировать способ оплаты"};
        d.del = {"tbDelPayment", "Удалить способ оплаты"};
        d.rightAdd = "ADD_PAYMENT";
        d.rightEdit = "EDIT_PAYMENT";
        d.rightDel = "DEL_PAYMENT";
        d.idAtCreation = 0;
        d.presetFrom = INT_MIN;
        // Only this list sets silverZero and deleteZeroRefused; the message says the default
        // payment method cannot be deleted.
        d.silverZero = true;
#ifndef DICT_SELECT_ONLY
        d.editor = [](TDictList& l) -> TDictEditDialog* { return new TfrmAddEditPayment(l); };
        d.addCaption = "Добавить способ оплаты";
        d.editCaption = "Редактировать способ оплаты";
        d.addTakesSearch = true;
#endif
        d.table = "PAYMENT";
        // Shown instead of deleting when the default method is the one chosen for deletion.
        d.deleteZeroRefused = "Способ оплаты \"по умолчанию\" не может быть удален из базы данных.";
        d.selectEmpty = "Не указано событие оплаты для её выбора.";
        d.editEmpty = "Не указан способ оплаты для его редактирования.";
        d.deleteEmpty = "В базе данных нет ни одного способа оплаты.";
        d.deleteQuestion = "Удалить этот способ оплаты из базы данных?";
        d.deleteFailed = "Ошибка при удалении способа оплаты - возможно, эти данные используются в другом месте "
                         "программы.";
        // The select-only variant has its own title text, a single 404-wide column and its own
        // search label.
        d.selectOnly.info = "Справочник способов оплаты";
        d.selectOnly.columns = {{"NAME", "Способы оплаты", 404}};
        d.selectOnly.searchLabel = "Поиск по способам оплаты :";
        return d;
    }();
    return s;
}

} // namespace

// Passes no third argument, like the make list.
TfrmPayment::TfrmPayment(QWidget* owner) : TDictList(spec(), owner)
{
    setObjectName(QStringLiteral("frmPayment"));
}

void TfrmPayment::FillResult()
{
    // Taken from the current row when a choice is made.
    ID = CurrentID();
    PaymentName = FieldValue(QStringLiteral("NAME")).toString();
}
