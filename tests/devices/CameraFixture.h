#pragma once
// Cameras of a workstation in a test: short passes, a long start for video
// on a busy machine, the photo folder and settings file in a temporary folder;
// every timing constant goes back to its default afterwards.
#include "common/ProgramSettings.h"
#include "devices/DeviceTiming.h"
#include "devices/IPCamerasU.h"
#include "support/MessageRecorder.h"

#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

class CameraFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeviceTiming::CameraPassMs = 5;
        DeviceTiming::CameraWaitStepMs = 5;
        // video decoding on a loaded machine may take its time to start
        DeviceTiming::CameraStartWaitMs = 60000;
        setProgramIniPath(dir.filePath("Arm.ini"));
        photos = dir.filePath("photos");
        QDir().mkpath(photos);
    }
    void TearDown() override
    {
        cams.reset();
        DeviceTiming::CameraPassMs = 50;
        DeviceTiming::CameraWaitStepMs = 50;
        DeviceTiming::CameraStartWaitMs = 10000;
        DeviceTiming::CameraCheckPasses = 500;
        DeviceTiming::CameraStallMs = 10000;
        setProgramIniPath({});
    }

    QTemporaryDir dir;
    QString photos;
    MessageRecorder messages;
    QMenu menu;
    std::unique_ptr<TIPCamers> cams;
};
