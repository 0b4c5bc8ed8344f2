#pragma once
// The workstation's cameras and photo viewer: started with the workstation
// when it uses cameras, stopped after the device threads.
#include <QStringList>

#include <memory>

class QMenu;
class QWidget;
class TIPCamers;
class TKvArm;
class TPhotoViewer;

// A camera manager on these workstation settings whose photo rows go through
// the data module; not loaded yet.
std::unique_ptr<TIPCamers> MakeCameras(const QStringList& config, QMenu* pmCamera, QWidget* mainForm);

// Creates the camera manager (IPCamers) when the workstation uses cameras
// and loads its cameras; false when it could not (the user has been told,
// and the manager is gone again).
bool StartCameras(TKvArm& window);
// Frees the camera manager; nothing without one.
void StopCameras();
// The photo viewer over the workstation's database and photo folder.
std::unique_ptr<TPhotoViewer> MakePhotoViewer(TKvArm& window);
