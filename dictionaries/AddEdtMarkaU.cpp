/*
 * Configures the make dialog entirely through a name-dialog spec: the MARKA table, its generator,
 * NAME as the required unique field, a 64-character limit and the upper flag set. The constructor
 * only sets the object name.
 */
#include "dictionaries/AddEdtMarkaU.h"

namespace {

const TNameDialogSpec kSpec = {
    .edit = {.table = "MARKA",
             .generator = "GEN_MARKA_ID",
             .keyField = "NAME",
             .emptyMessage = "Не указано наименование марка.",
             .failQuestion = "Марка автотранспорта с таким именем уже существует в базе данных. Показать эту марку "
                             "в списке?"},
    .label = "Марка автотранспорта :",
    .maxLength = 64,
    .upper = true,
};

} // namespace

TfrmAddEditMarka::TfrmAddEditMarka(TDictList& list) : TDictNameDialog(kSpec, list)
{
    setObjectName(QStringLiteral("frmAddEditMarka"));
}
