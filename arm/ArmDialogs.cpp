#include "arm/ArmDialogs.h"

// The dialogs of the later parts of the workstation plug in here.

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
