/*
 * Checks TMotionDetector, which keeps the last ArrayCount readings and reports motion from their
 * spread. Difference is in kilograms while the readings are in tonnes. Until the window is full,
 * every reading counts as motion. A full window is still when its largest minus smallest reading
 * is at most Difference. configure reads the three settings from key=value lines.
 */
#include "devices/MotionDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

struct MotionCase {
    const char* name;
    int arrayCount;
    int difference;
    std::vector<double> readings;
    std::vector<bool> motion; // expected answer for each reading
};

TEST(MotionDetector, AnswersEachReading)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Traced for count 3 and limit 100: the window 10, 15, 15 spans 5 t, so it is motion. The
    // window 15, 15, 15 is still. The window 15, 15, 15.05 spans 50 kg, so it is also still. A
    // count of 1 or less never reports motion, not even for the first reading. A NaN reading makes
    // the answer motion for as long as it stays in the window.
    const std::vector<MotionCase> cases = {
        {"history not yet full counts as motion, a spread equal to the threshold does not",
         5, 125, {20.0, 20.125, 20.0625, 20.0, 20.0}, {true, true, true, true, false}},
        {"sixth reading drops the oldest and widens the spread", 5, 125,
         {20.0, 20.125, 20.0625, 20.0, 20.0, 20.25}, {true, true, true, true, false, true}},
        {"sixth reading keeps the spread at the threshold", 5, 125,
         {20.0, 20.125, 20.0625, 20.0, 20.0, 20.0625}, {true, true, true, true, false, false}},
        {"oldest reading leaves the window", 3, 100, {10.0, 15.0, 15.0, 15.0, 15.05}, {true, true, true, false, false}},
        // decimal readings as an indicator gives them: 12.35 - 12.20 is 150 kg
        {"decimal readings at exactly the threshold", 2, 150, {12.20, 12.35, 12.20}, {true, false, false}},
        {"one kilogram above the threshold", 2, 150, {12.20, 12.351}, {true, true}},
        {"negative weights", 2, 100, {-0.5, -0.35}, {true, true}},
        {"a count of one never holds two readings", 1, 0, {1.0, 50.0, 0.0}, {false, false, false}},
        {"a count of zero", 0, 0, {1.0, 50.0}, {false, false}},
        {"a negative count", -3, 0, {1.0, 50.0}, {false, false}},
        {"a reading that is not a number is motion while it is kept", 2, 1000,
         {1.0, nan, 1.0, 1.0}, {true, true, true, false}},
    };
    for (const MotionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TMotionDetector d;
        d.CheckMotion = true;
        d.ArrayCount = c.arrayCount;
        d.Difference = c.difference;
        for (size_t i = 0; i < c.readings.size(); ++i)
            EXPECT_EQ(d.GetMotion(c.readings[i]), c.motion[i]) << "reading " << i;
    }
}

TEST(MotionDetector, SwitchedOffAnswersNoAndKeepsNothing)
{
    // CheckMotion is not set here, so the detector is off: every answer is no, and the readings
    // are not stored.
    TMotionDetector d;
    d.ArrayCount = 5;
    d.Difference = 0;
    for (double w : {0.0, 10.0, 30.0})
        EXPECT_FALSE(d.GetMotion(w));
    EXPECT_TRUE(d.readings().empty());
}

TEST(MotionDetector, ClearedHistoryStartsOver)
{
    TMotionDetector d;
    d.CheckMotion = true;
    d.ArrayCount = 2;
    d.Difference = 50;
    d.GetMotion(5.0);
    EXPECT_FALSE(d.GetMotion(5.0));
    // Clearing the history empties the window, so the next reading again counts as motion while
    // the window is not full.
    d.ClearArrayList();
    EXPECT_TRUE(d.GetMotion(5.0));
}

TEST(MotionDetector, ReadsItsSettings)
{
    struct Case {
        const char* name;
        QStringList config;
        bool check;
        int count;
        int difference;
    };
    const std::vector<Case> cases = {
        {"nothing set", {}, false, 5, 150},
        {"all set, keys in any case", {"m=1", "C=7", "d=40"}, true, 7, 40},
        {"only exactly 1 switches on", {"M=true", "C=7"}, false, 7, 150},
        {"a padded 1 is not 1", {"M= 1"}, false, 5, 150},
        {"numbers that are not whole take the defaults", {"M=1", "C=3.5", "D=abc"}, true, 5, 150},
        {"the first matching line wins", {"D=60", "D=90"}, false, 5, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMotionDetector d;
        // The arguments give the switch key, the count key with its default of 5, and the
        // difference key with its default of 150. Keys match in any letter case. Only an exact "1"
        // turns checking on. A value that is not a whole number falls back to its default. When a
        // key appears twice, the first line wins.
        d.configure(c.config, "M", "C", 5, "D", 150);
        EXPECT_EQ(d.CheckMotion, c.check);
        EXPECT_EQ(d.ArrayCount, c.count);
        EXPECT_EQ(d.Difference, c.difference);
    }
}

} // namespace
