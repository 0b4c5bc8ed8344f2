/*
 * Opens the workstation's real dialogs for each TArmDialogFactory command, modally, and returns
 * what TKvArm reads afterwards. Here every dialog exists, so most commands forward to a free
 * function and return true. The constructor points the dictionaries' callbacks at DM, the settings
 * and frVes; each callback checks whether its source is there only when it is called.
 */
#include "arm/ArmDialogs.h"

#include "arm/ArmCameras.h"
#include "arm/BruttoNettoU.h"
#include "arm/DMU.h"
#include "arm/KvArmU.h"
#include "arm/NettoCorrections.h"
#include "arm/PrintDocs.h"
#include "arm/SendEMailU.h"
#include "arm/TTNU.h"
#include "arm/TaraU.h"
#include "arm/frVesU.h"
#include "devices/Boards.h"
#include "common/SharedRecords.h"
#include "dictionaries/DictContext.h"
#include "platform/ui/MessageBox.h"

#include <QLabel>

// The dialogs of the later parts of the workstation plug in here.

TArmDialogFactory::TArmDialogFactory()
{
    TDictContext& c = DictContext();
    // Evaluated at each call, so a DM created later is seen; without DM the dictionaries get an
    // invalid connection.
    c.Database = [] { return DM ? DM->QZWDataBase : QSqlDatabase(); };
    c.MassaPattern = [] { return MassaPattern(ProgramInfo.Config) + QStringLiteral(" т"); };
    c.RecognisedPlate = [] { return frVes ? frVes->RecMainNumber : QString(); };
}

std::optional<bool> TArmDialogFactory::Weighing(TKvArm& owner, const TWeighingRequest& request)
{
    // The tare dialog writes SavedID only when it was accepted.
    if (request.tara) {
        TfrmTara dialog(&owner);
        dialog.setWindowTitle(request.caption);
        const bool ok = ui::execDialog(dialog) == QDialog::Accepted;
        if (ok)
            owner.SavedID = dialog.EventTaraID;
        return ok;
    }
    TfrmBruttoNetto dialog(&owner);
    dialog.setWindowTitle(request.caption);
    // A gross-only weighing makes no net row, so its mass labels start empty.
    if (request.nettoAction == naBrutto) {
        dialog.lblMassa->clear();
        dialog.Label_Massa->clear();
    }
    dialog.NettoAction = request.nettoAction;
    dialog.Direction = request.direction;
    // A net against tare loads from the tare record; the other actions load from the gross one.
    if (request.nettoAction == naTaraNetto)
        dialog.LoadOnTara();
    else
        dialog.LoadOnBrutto();
    // The weight frame is told which weight to show, when there is a frame.
    if (frVes)
        frVes->ZavesAction = request.zavesAction;
    const bool ok = ui::execDialog(dialog) == QDialog::Accepted;
    // SavedID takes the tare event for naTaraNetto and the gross event otherwise; NettoID is
    // written only when a net row was made, that is, not for naBrutto.
    if (ok)
        owner.SavedID = request.nettoAction == naTaraNetto ? dialog.EventTaraID : dialog.EventBruttoID;
    if (ok && request.nettoAction != naBrutto)
        owner.NettoID = dialog.NettoID;
    return ok;
}

std::optional<TWaybillResult> TArmDialogFactory::Waybill(TKvArm& owner)
{
    TfrmTTN editor(&owner);
    TWaybillResult r;
    // Print and preview choices are read even when the editor was cancelled; the caller decides by
    // ok.
    r.ok = ui::execDialog(editor) == QDialog::Accepted;
    r.print = editor.PrintAfterSave();
    r.noPreview = editor.NoPreview();
    return r;
}
bool TArmDialogFactory::Dictionary(TKvArm& owner, TDictionary which, const QString& caption)
{
    BrowseDictionary(&owner, which, caption);
    return true;
}
std::unique_ptr<TPhotoViewer> TArmDialogFactory::PhotoViewer(TKvArm& owner) { return MakePhotoViewer(owner); }
bool TArmDialogFactory::SendWeighingMail(TKvArm& owner)
{
    TfrmSendEMail mail(&owner);
    mail.LoadData();
    ui::execDialog(mail);
    return true;
}
bool TArmDialogFactory::SendWeighingMailOf(TKvArm& owner, int nettoId)
{
    TfrmSendEMail mail(&owner);
    // The row may have been deleted since; the command still counts as done, because the dialog
    // exists.
    if (!mail.LoadData(nettoId)) {
        // deleted meanwhile: the weigher learns that no letter went
        ui::showMessage(QStringLiteral("Письмо с результатами взвешивания не отправлено: взвешивание № %1 не найдено "
                                       "в базе данных.")
                            .arg(nettoId),
                        owner.windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, &owner);
        return true;
    }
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
    // Mode 0 is always red and 1 always green; any other value, such as 2 or -1, is automatic.
    SetBoardsMode(mode == 0 ? wmAllwaysRed : mode == 1 ? wmAllwaysGreen : wmAutomatic);
    return true;
}
bool TArmDialogFactory::ZeroIndicator(TKvArm& owner)
{
    ZeroIndicatorClick(owner);
    return true;
}
