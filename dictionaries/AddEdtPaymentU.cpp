#include "dictionaries/AddEdtPaymentU.h"

namespace {

// The question begins with a Latin "C", as the program has always shown it.
const TNameDialogSpec kSpec = {
    .edit = {.table = "PAYMENT",
             .generator = "GEN_PAYMENT_ID",
             .keyField = "NAME",
             .emptyMessage = "Не указан способ оплаты организации.",
             .failQuestion = "Cпособ оплаты с таким именем уже существует в базе данных. Показать этот способ "
                             "оплаты в списке?"},
    .label = "Способ оплаты :",
    .maxLength = 64,
    .upper = false,
};

} // namespace

TfrmAddEditPayment::TfrmAddEditPayment(TDictList& list) : TDictNameDialog(kSpec, list)
{
    setObjectName(QStringLiteral("frmAddEditPayment"));
}
