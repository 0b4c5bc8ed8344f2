#pragma once
// The dialogs and actions that the main window's commands open. Each returns
// what the window needs to react; std::nullopt means the dialog is not there,
// and the command then shows nothing and changes nothing. Tests replace the
// factory to see what each command asks for.
#include "dictionaries/DictMenu.h" // TDictionary

#include <QString>

#include <memory>
#include <optional>

class TKvArm;

enum TNettoAction { naBrutto, naBruttoNetto, naTaraNetto };

// What a weighing command hands to its dialog.
struct TWeighingRequest {
    bool tara = false;               // the tare dialog; otherwise the gross-and-net dialog
    TNettoAction nettoAction = naBrutto;
    int direction = -1;              // 0 inbound, 1 outbound, -1 not applicable
    int zavesAction = 1;             // the weight frame: 0 tare, 1 gross
    QString caption;
};

// The waybill editor's answer.
struct TWaybillResult {
    bool ok = false;
    bool print = false;     // cbPrint
    bool noPreview = false; // cbNoPreview
};

// The photo viewer, loaded with the events of one row.
class TPhotoViewer {
public:
    virtual ~TPhotoViewer() = default;
    virtual bool LoadTaraList(int eventTaraId) = 0;
    virtual bool LoadBruttoList(int eventBruttoId) = 0;
    virtual void ShowModal() = 0;
};


class TArmDialogFactory {
public:
    // Points the dictionary lists and pickers at the data module's connection
    // and the workstation's mass format.
    TArmDialogFactory();
    virtual ~TArmDialogFactory() = default;

    // Runs the weighing dialog modally; true when it saved (and then has
    // written owner.SavedID, and owner.NettoID when it made a net row).
    virtual std::optional<bool> Weighing(TKvArm& owner, const TWeighingRequest& request);
    virtual std::optional<TWaybillResult> Waybill(TKvArm& owner);
    virtual std::unique_ptr<TPhotoViewer> PhotoViewer(TKvArm& owner);
    // The list, edit-only, modally; false when it is not there.
    virtual bool Dictionary(TKvArm& owner, TDictionary which, const QString& caption);
    // E-mail of the current net row; false when it is not there.
    virtual bool SendWeighingMail(TKvArm& owner);
    // E-mail of a saved net row that the net grid does not show.
    virtual bool SendWeighingMailOf(TKvArm& owner, int nettoId);
    // Waybill of the current net row, with or without preview.
    virtual bool PrintTTN(TKvArm& owner, bool preview);
    virtual bool EditTTNTemplate(TKvArm& owner);
    // Net corrections, board modes and zeroing of the indicator.
    virtual bool ZeroNetto(TKvArm& owner);
    virtual bool BackNetto(TKvArm& owner);
    virtual bool SetBoardMode(TKvArm& owner, int mode);
    virtual bool ZeroIndicator(TKvArm& owner);
};
