/*
 * Makes the hazard-class dialog a TDictNameDialog configured by kSpec: the CARGO_DANGER table
 * keyed by NAME, keys from GEN_CARGO_ID, and a name field of at most 64 characters with upper set.
 */
#include "dictionaries/AddEdtCargoDangerU.h"

namespace {

// Hazard classes take their keys from the products' generator.
const TNameDialogSpec kSpec = {
    .edit = {.table = "CARGO_DANGER",
             .generator = "GEN_CARGO_ID",
             .keyField = "NAME",
             .emptyMessage = "Не указано наименование класса опасности.",
             .failQuestion = "Класс опасности с таким именем уже существует в базе данных. Показать этот класс "
                             "опасности в списке?"},
    .label = "Класс опасности :",
    .maxLength = 64,
    .upper = true,
};

} // namespace

TfrmAddEditCargoDanger::TfrmAddEditCargoDanger(TDictList& list) : TDictNameDialog(kSpec, list)
{
    setObjectName(QStringLiteral("frmAddEditCargoDanger"));
}
