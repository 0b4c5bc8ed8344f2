/*
 * Gives each driver test short device timings, a settings file in its own temporary folder and
 * four fresh scale slots, and TearDown undoes all three. Arm.ini is registered as the settings
 * path in SetUp, and mapPort writes its COM entries there. The slot helpers read BlockControl's
 * Connect and Massa, so slot numbers must stay below the four slots SetUp makes.
 */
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
#include <utility>
#include <vector>

class SerialFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        shorten(DeviceTiming::SecondMs, 100);
        shorten(DeviceTiming::P4ReplyWaitMs, 100);
        shorten(DeviceTiming::FoldIntervalMs, 5);
        shorten(DeviceTiming::OwnPortOpenMs, 0);
        shorten(DeviceTiming::OwnPortReopenMs, 20);
        shorten(DeviceTiming::OwnPortCycleMs, 1);
        shorten(DeviceTiming::VortagCycleMs, 10);
        shorten(DeviceTiming::TcpSendPauseMs, 20);
        shorten(DeviceTiming::TcpReplyWaitMs, 60);
        setProgramIniPath(dir.filePath("Arm.ini"));
        BlockControl.resizeSlots(4);
    }
    void TearDown() override
    {
        // Restores newest first, so a timing shortened twice in one test ends at the value it held
        // before the first call.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            *it->first = it->second;
        setProgramIniPath({});
        BlockControl.resizeSlots(0);
    }

    // A timing shortened for this test; TearDown puts it back.
    void shorten(std::atomic<int>& timing, int ms)
    {
        saved_.emplace_back(&timing, timing.load());
        timing = ms;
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
        // A slot counts only while connected, and 1e-9 absorbs rounding alone, so a mass must
        // match the expected tonnes almost exactly.
        return connected(slot) && std::abs(massa(slot) - tonnes) < 1e-9;
    }

    QTemporaryDir dir;

private:
    std::vector<std::pair<std::atomic<int>*, int>> saved_;
};
