#pragma once
// Driver tests: short timings, a settings file that maps COM ports to
// pseudo-terminals, and fresh scale slots.
#include "common/ProgramSettings.h"
#include "common/SharedRecords.h"
#include "devices/DeviceTiming.h"
#include "platform/ini/IniFile.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

class SerialFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeviceTiming::SecondMs = 100;
        DeviceTiming::P4ReplyWaitMs = 100;
        DeviceTiming::FoldIntervalMs = 5;
        DeviceTiming::OwnPortOpenMs = 0;
        DeviceTiming::OwnPortReopenMs = 20;
        DeviceTiming::OwnPortCycleMs = 1;
        DeviceTiming::VortagCycleMs = 10;
        DeviceTiming::TcpSendPauseMs = 20;
        DeviceTiming::TcpReplyWaitMs = 60;
        setProgramIniPath(dir.filePath("Arm.ini"));
        BlockControl.resizeSlots(4);
    }
    void TearDown() override
    {
        DeviceTiming::SecondMs = 1000;
        DeviceTiming::P4ReplyWaitMs = 300;
        DeviceTiming::FoldIntervalMs = 200;
        DeviceTiming::OwnPortOpenMs = 1000;
        DeviceTiming::OwnPortReopenMs = 500;
        DeviceTiming::OwnPortCycleMs = 10;
        DeviceTiming::VortagCycleMs = 40;
        DeviceTiming::TcpSendPauseMs = 100;
        DeviceTiming::TcpReplyWaitMs = 250;
        setProgramIniPath({});
        BlockControl.resizeSlots(0);
    }

    void mapPort(int comm, const QString& device)
    {
        IniFile(dir.filePath("Arm.ini")).writeString("Ports", QString("COM%1").arg(comm), device);
    }

    static bool waitFor(const std::function<bool()>& condition, int ms = 5000)
    {
        return QTest::qWaitFor(condition, ms);
    }
    static bool connected(int slot) { return BlockControl.Connect[slot].load(); }
    static double massa(int slot) { return BlockControl.Massa[slot].load(); }
    static bool shows(int slot, double tonnes)
    {
        return connected(slot) && std::abs(massa(slot) - tonnes) < 1e-9;
    }

    QTemporaryDir dir;
};
