#pragma once
// What the weighing dialogs, the weight frame and the photo viewer ask of the
// workstation's cameras. The camera layer implements it; IPCamers is null when
// the workstation uses no cameras, and every caller checks that first. All
// calls come from the UI thread.
#include <QString>

class TCameraManager {
public:
    virtual ~TCameraManager() = default;

    // Waits, serving the event loop, until every camera has finished what it
    // was asked; the window keeps painting meanwhile.
    virtual void WaitWork() = 0;
    // A snapshot from every camera that stores this kind of photo or reads
    // plates, labelled with the partial weight (zavesAction: 0 tare, 1 gross).
    virtual void DoFixFoto(double massa, int zavesAction) = 0;
    // Drops the snapshots and plate readings taken so far (nothing is stored).
    virtual void ClearIPCamera() = 0;
    // Stores the snapshots taken so far as photo files with rows under the
    // new weighing; false when that failed (the snapshots are then kept).
    virtual bool SaveTaraFoto(int eventTaraId) = 0;
    virtual bool SaveBruttoFoto(int eventBruttoId) = 0;
    // Reads the plate from the snapshots taken so far into PlateText.
    virtual void SetPlateParam() = 0;

    virtual bool UseViinex() const = 0;
    virtual QString PlateText() const = 0;
    // The photo folder, ending in a separator.
    virtual QString DirectyFoto() const = 0;
};

// The workstation's camera manager; null without cameras.
extern TCameraManager* IPCamers;
