#include "arm/ArmDialogs.h"

#include "arm/DMU.h"
#include "common/SharedRecords.h"
#include "dictionaries/DictContext.h"

// The dialogs of the later parts of the workstation plug in here.

TArmDialogFactory::TArmDialogFactory()
{
    TDictContext& c = DictContext();
    c.Database = [] { return DM ? DM->QZWDataBase : QSqlDatabase(); };
    c.MassaPattern = [] { return MassaPattern(ProgramInfo.Config) + QStringLiteral(" т"); };
}

std::optional<bool> TArmDialogFactory::Weighing(TKvArm&, const TWeighingRequest&) { return std::nullopt; }
std::optional<TWaybillResult> TArmDialogFactory::Waybill(TKvArm&) { return std::nullopt; }
std::unique_ptr<TPhotoViewer> TArmDialogFactory::PhotoViewer(TKvArm&) { return nullptr; }
bool TArmDialogFactory::Dictionary(TKvArm&, TDictionary, const QString&) { return false; }
bool TArmDialogFactory::SendWeighingMail(TKvArm&) { return false; }
bool TArmDialogFactory::PrintTTN(TKvArm&, bool) { return false; }
bool TArmDialogFactory::EditTTNTemplate(TKvArm&) { return false; }
bool TArmDialogFactory::ZeroNetto(TKvArm&) { return false; }
bool TArmDialogFactory::BackNetto(TKvArm&) { return false; }
bool TArmDialogFactory::SetBoardMode(TKvArm&, int) { return false; }
bool TArmDialogFactory::ZeroIndicator(TKvArm&) { return false; }
