#include "arm/ArmDialogs.h"

#include "arm/DMU.h"
#include "arm/KvArmU.h"
#include "arm/NettoCorrections.h"
#include "arm/PrintDocs.h"
#include "arm/SendEMailU.h"
#include "devices/Boards.h"
#include "common/SharedRecords.h"
#include "dictionaries/DictContext.h"
#include "platform/ui/MessageBox.h"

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
bool TArmDialogFactory::SendWeighingMail(TKvArm& owner)
{
    TfrmSendEMail mail(&owner);
    mail.LoadData();
    ui::execDialog(mail);
    return true;
}
bool TArmDialogFactory::PrintTTN(TKvArm& owner, bool preview)
{
    ::PrintTTN(owner, preview);
    return true;
}
bool TArmDialogFactory::EditTTNTemplate(TKvArm& owner)
{
    PM_Report_TTNMaketClick(owner);
    return true;
}
bool TArmDialogFactory::ZeroNetto(TKvArm& owner)
{
    ZeroNettoClick(owner);
    return true;
}
bool TArmDialogFactory::BackNetto(TKvArm& owner)
{
    BackNettoClick(owner);
    return true;
}
bool TArmDialogFactory::SetBoardMode(TKvArm&, int mode)
{
    SetBoardsMode(mode == 0 ? wmAllwaysRed : mode == 1 ? wmAllwaysGreen : wmAutomatic);
    return true;
}
bool TArmDialogFactory::ZeroIndicator(TKvArm& owner)
{
    ZeroIndicatorClick(owner);
    return true;
}
