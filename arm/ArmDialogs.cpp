#include "arm/ArmDialogs.h"

#include "arm/ArmCameras.h"
#include "arm/DMU.h"
#include "devices/Boards.h"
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
std::unique_ptr<TPhotoViewer> TArmDialogFactory::PhotoViewer(TKvArm& owner) { return MakePhotoViewer(owner); }
bool TArmDialogFactory::Dictionary(TKvArm&, TDictionary, const QString&) { return false; }
bool TArmDialogFactory::SendWeighingMail(TKvArm&) { return false; }
bool TArmDialogFactory::PrintTTN(TKvArm&, bool) { return false; }
bool TArmDialogFactory::EditTTNTemplate(TKvArm&) { return false; }
bool TArmDialogFactory::ZeroNetto(TKvArm&) { return false; }
bool TArmDialogFactory::BackNetto(TKvArm&) { return false; }
bool TArmDialogFactory::SetBoardMode(TKvArm&, int mode)
{
    SetBoardsMode(mode == 0 ? wmAllwaysRed : mode == 1 ? wmAllwaysGreen : wmAutomatic);
    return true;
}
bool TArmDialogFactory::ZeroIndicator(TKvArm&) { return false; }
