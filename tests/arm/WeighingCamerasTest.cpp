// The weighing dialogs with the workstation's real cameras on the camera
// simulator: the snapshots of a weighing's partial weighings become its photo
// files and rows, the recognised plate picks the vehicle, and what a closed
// dialog took is never stored with the next weighing.
#include "WeighingFixture.h"

#include "arm/ArmCameras.h"
#include "arm/ConfirmTaraU.h"
#include "arm/WeighingForms.h"
#include "devices/DeviceTiming.h"
#include "devices/IPCamerasU.h"
#include "support/CameraSim.h"

#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

class WeighingCamerasTest : public WeighingFixture {
protected:
    void SetUp() override
    {
        WeighingFixture::SetUp();
        DeviceTiming::CameraPassMs = 5;
        DeviceTiming::CameraWaitStepMs = 5;
        TIPCamers::MinFreeSpaceMb = 0;
        if (qEnvironmentVariableIsEmpty("WB_VLC_OPTIONS"))
            qputenv("WB_VLC_OPTIONS", "--vout=dummy --aout=dummy --no-audio");
        qputenv("WB_VIINEX_PORTS", sim_.viinexPorts());
        photos_ = dir_.filePath("photos");
        QDir().mkpath(photos_);
        // the first camera stores the tare photos and reads plates, the
        // second stores only gross photos
        cameras_ = MakeCameras({"DIRECTORY_FOTO=" + photos_, "CAMERA_COUNT=2", "CAMERA_USE0=1",
                                "CAMERA_SNAPSHOT_URL0=" + sim_.url("/snapshot.jpg"), "CAMERA_SAVE0=1",
                                "CAMERA_RECOGNITION0=1", "CAMERA_USE1=1",
                                "CAMERA_SNAPSHOT_URL1=" + sim_.url("/snapshot.jpg"), "CAMERA_SAVE1=2"},
                               &menu_, nullptr);
        ASSERT_TRUE(cameras_->LoadCamera());
        IPCamers = cameras_.get();
    }
    void TearDown() override
    {
        IPCamers = nullptr;
        cameras_.reset();
        qunsetenv("WB_VIINEX_PORTS");
        DeviceTiming::CameraPassMs = 50;
        DeviceTiming::CameraWaitStepMs = 50;
        TIPCamers::MinFreeSpaceMb = 500.0;
        WeighingFixture::TearDown();
    }

    // Saves the open tare dialog, confirming.
    void Save(TfrmTara& dialog)
    {
        DialogDriver confirm;
        confirm.then([](QDialog&) { return int(QDialog::Accepted); });
        dialog.btOk->click();
        ASSERT_EQ(dialog.result(), QDialog::Accepted)
            << (boxes_->empty() ? std::string() : boxes_->last().text.toStdString());
    }
    // The tare photo rows of a weighing: their masses, and whether each
    // names a picture in the photo folder.
    QList<double> PhotoMasses(int eventTaraId)
    {
        QSqlQuery q(db_.db());
        q.prepare("SELECT AUTO_NUMBER, MASSA FROM TARA_FOTO WHERE EVENT_TARA_ID = ? ORDER BY DT_FOTO");
        q.addBindValue(eventTaraId);
        EXPECT_TRUE(q.exec());
        QList<double> masses;
        while (q.next()) {
            const QString file = QDir(photos_).filePath(q.value(0).toString() + ".jpg");
            EXPECT_FALSE(QImage(file).isNull()) << file.toStdString();
            masses << q.value(1).toDouble();
        }
        return masses;
    }
    int PhotoFiles() const { return int(QDir(photos_).entryList({"*.jpg"}, QDir::Files).size()); }

    CameraSim sim_{{"--viinex", "0,0"}};
    QTemporaryDir dir_;
    QString photos_;
    QMenu menu_;
    std::unique_ptr<TIPCamers> cameras_;
};

} // namespace

TEST_F(WeighingCamerasTest, ATareKeepsThePhotosOfItsPartialWeighingsAndTakesTheRecognisedVehicle)
{
    const int vehicle = Vehicle("A123BC77"); // the plate the simulator's camera shows
    TTabloState* board = Board();

    TfrmTara dialog(nullptr);
    Weigh(6.25);
    EXPECT_EQ(dialog.lblRecMainNumber->text(), "A123BC77");
    EXPECT_EQ(dialog.lblMainNumber->text(), "A123BC77");
    Weigh(4.5);
    EXPECT_EQ(PhotoFiles(), 0); // nothing is stored before the save
    Save(dialog);

    EXPECT_EQ(db_.scalar("SELECT TRANSPORT_ID FROM EVENT_TARA WHERE ID = ?", {dialog.EventTaraID}).toInt(), vehicle);
    EXPECT_EQ(PhotoMasses(dialog.EventTaraID), (QList<double>{6.25, 4.5}));
    EXPECT_EQ(db_.count("BRUTTO_FOTO"), 0);
    EXPECT_EQ(PhotoFiles(), 2); // the gross camera took none
    EXPECT_TRUE(boxes_->empty());
    EXPECT_DOUBLE_EQ(board->WeightFixed.load(), 10.75);
    EXPECT_TRUE(board->WeightAccepted.load());
}

TEST_F(WeighingCamerasTest, WhatAnUnsavedWeighingTookIsNotStoredWithTheNext)
{
    Vehicle("A123BC77");
    struct Case {
        const char* name;
        bool sameDialog; // the next weighing is made in the same dialog
        std::function<void(TfrmTara&)> leave;
    } cases[] = {
        {"the dialog is closed", false,
         [this](TfrmTara& d) {
             boxes_->answer(ui::Yes);
             d.btCancel->click();
             EXPECT_NE(d.result(), QDialog::Accepted);
         }},
        {"the total is zeroed", true,
         [this](TfrmTara&) {
             boxes_->answer(ui::Yes);
             frVes->btZero->click();
         }},
    };
    int files = 0;
    for (const Case& c : cases) {
        auto dialog = std::make_unique<TfrmTara>(nullptr);
        Weigh(7.0);
        c.leave(*dialog);
        if (!c.sameDialog) {
            dialog.reset();
            dialog = std::make_unique<TfrmTara>(nullptr);
        }
        Weigh(5.0);
        Save(*dialog);
        EXPECT_EQ(PhotoMasses(dialog->EventTaraID), QList<double>{5.0}) << c.name;
        EXPECT_EQ(PhotoFiles(), ++files) << c.name;
    }
}
