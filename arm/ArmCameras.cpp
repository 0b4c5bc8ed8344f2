/*
 * Builds the workstation's camera manager and photo viewer over the data module DM. MakeCameras
 * routes photo rows and the clock to DM. StartCameras keeps the manager in the global IPCamers
 * once its cameras load, and StopCameras deletes it. MakePhotoViewer takes the photo folder from
 * the manager when there is one.
 */
#include "arm/ArmCameras.h"

#include "arm/ArmDialogs.h"
#include "arm/DMU.h"
#include "arm/KvArmU.h"
#include "devices/IPCamerasU.h"
#include "devices/ShowFotoU.h"
#include "platform/ui/MessageBox.h"

namespace {

// Adapts TShowFotoForm, over DM's database, to TPhotoViewer; the form is held by value, so it
// lives exactly as long as the viewer.
class TViewer : public TPhotoViewer {
public:
    TViewer(QWidget* owner, const QString& folder) : form_(DM->QZWDataBase, folder, owner) {}
    bool LoadTaraList(int eventTaraId) override { return form_.LoadTaraList(eventTaraId); }
    bool LoadBruttoList(int eventBruttoId) override { return form_.LoadBruttoList(eventBruttoId); }
    void ShowModal() override { ui::execDialog(form_); }

private:
    TShowFotoForm form_;
};

} // namespace

std::unique_ptr<TIPCamers> MakeCameras(const QStringList& config, QMenu* pmCamera, QWidget* mainForm)
{
    auto cameras = std::make_unique<TIPCamers>(config, pmCamera, mainForm);
    // Kind 0 writes a tare photo row; any other kind writes a gross one.
    cameras->InsertFoto = [](int kind, int eventId, const QDateTime& dt, const QString& name, double massa) {
        if (kind == 0)
            DM->InsertTaraFoto(eventId, dt, name, massa);
        else
            DM->InsertBruttoFoto(eventId, dt, name, massa);
    };
    cameras->Clock = [] { return DM->ServerClock(); };
    return cameras;
}

bool StartCameras(TKvArm& window)
{
    if (!ProgramInfo.UseCamera)
        return true;
    auto cameras = MakeCameras(ProgramInfo.Config, window.pmCamera, &window);
    IPCamers = cameras.get();
    if (!cameras->LoadCamera())
        return false; // the manager goes here, with what it had made
    // Ownership passes to IPCamers, which StopCameras deletes later.
    cameras.release();
    return true;
}

// Deleting a null pointer does nothing, so this is harmless without a manager.
void StopCameras() { delete static_cast<TIPCamers*>(IPCamers); }

std::unique_ptr<TPhotoViewer> MakePhotoViewer(TKvArm& window)
{
    // the viewer's buttons are enabled only with cameras, but the folder of
    // the settings is the same without a manager
    const QString folder = IPCamers ? IPCamers->DirectyFoto() : QString();
    return std::make_unique<TViewer>(&window, folder);
}
