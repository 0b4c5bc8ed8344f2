/*
 * Checks how scale slots in BlockControl are folded into one reading, and how TShowDataThread
 * paints that reading onto a main panel and a weight frame. FoldSlots adds the weights of all
 * slots and gives a connect and a motion flag, and IndicatorColour picks the text colour from
 * them. The paint tests set the labels and a short fold interval in SetUp, fill the slots, and
 * wait for the labels to change. TearDown must undo every static setting (targets, formatter,
 * interval, slot count), because they outlive each test.
 */
#include "common/SharedRecords.h"
#include "devices/DeviceTiming.h"
#include "devices/ReceiveBeat.h"
#include "devices/ShowDataT.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

struct Slot {
    double massa;
    bool connect;
    bool motion;
};

// Sets the slot count to the vector's size first, so an empty vector leaves no slots at all, then
// stores each slot's three values.
void fill(const std::vector<Slot>& scales)
{
    BlockControl.resizeSlots(static_cast<int>(scales.size()));
    for (size_t i = 0; i < scales.size(); ++i) {
        BlockControl.Massa[i].store(scales[i].massa);
        BlockControl.Connect[i].store(scales[i].connect);
        BlockControl.Motion[i].store(scales[i].motion);
    }
}

QColor textColour(const QWidget& w) { return w.palette().color(w.foregroundRole()); }

TEST(LiveWeightFold, FoldsAllSlots)
{
    const QColor text = Qt::black;
    struct Case {
        const char* name;
        std::vector<Slot> scales;
        double massa;
        bool connect;
        bool motion;
        QColor colour;
    };
    // With no slot the fold is 0, connected and still. One disconnected slot makes the whole fold
    // disconnected and maroon, but its weight still counts in the sum. Motion alone gives grey.
    // When both happen, maroon wins while the motion flag stays true.
    const std::vector<Case> cases = {
        {"no scale", {}, 0.0, true, false, text},
        {"two scales add up", {{10.5, true, false}, {-0.2, true, false}}, 10.3, true, false, text},
        {"one disconnected: maroon, the other still counts",
         {{10.5, true, false}, {0.0, false, false}}, 10.5, false, false, clMaroon},
        {"one moving: grey", {{10.5, true, true}, {2.0, true, false}}, 12.5, true, true, clGray},
        {"disconnected wins over motion", {{10.5, true, true}, {0.0, false, false}}, 10.5, false, true, clMaroon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill(c.scales);
        const TFoldResult r = FoldSlots(BlockControl);
        // EXPECT_NEAR is used because 10.5 + (-0.2) is not exactly 10.3 in binary floating point.
        EXPECT_NEAR(r.MassaReal, c.massa, 1e-9);
        EXPECT_EQ(r.ConnectStatus, c.connect);
        EXPECT_EQ(r.MotionStatus, c.motion);
        EXPECT_EQ(IndicatorColour(r, text), c.colour);
    }
}

class LiveWeightPaint : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A 20 ms fold interval keeps the waits short. TearDown puts back 200 so that later tests
        // see the usual timing.
        DeviceTiming::FoldIntervalMs = 20;
        TShowDataThread::setIndicatorTargets(&panel, frame.get());
    }
    void TearDown() override
    {
        TShowDataThread::setIndicatorTargets(nullptr, nullptr);
        TShowDataThread::setMassaFormatter({});
        DeviceTiming::FoldIntervalMs = 200;
        BlockControl.resizeSlots(0);
    }

    QLabel panel;
    std::unique_ptr<QLabel> frame = std::make_unique<QLabel>();
};

TEST_F(LiveWeightPaint, PaintsPanelAndFrameEveryPass)
{
    fill({{10.5, true, false}, {-0.2, true, false}});
    // MassaReal starts at -1 so that reading 10.3 later proves the thread wrote it, and not that
    // it was left over.
    BlockControl.MassaReal = -1.0;
    TShowDataThread t;
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.text() == "10.30"; }, 5000)) << panel.text().toStdString();
    EXPECT_EQ(frame->text(), "10.30");
    EXPECT_NEAR(BlockControl.MassaReal.load(), 10.3, 1e-9);
    EXPECT_TRUE(BlockControl.ConnectStatus.load());
    EXPECT_FALSE(BlockControl.MotionStatus.load());
    const QColor windowText = QApplication::palette(&panel).color(QPalette::WindowText);
    EXPECT_EQ(textColour(panel), windowText);

    // a scale drops out: the next pass paints maroon and the rest of the sum
    BlockControl.resetSlot(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.text() == "-0.20"; }, 5000));
    EXPECT_EQ(textColour(panel), clMaroon);
    EXPECT_EQ(textColour(*frame), clMaroon);
    EXPECT_FALSE(BlockControl.ConnectStatus.load());

    // back, and moving
    BlockControl.publish(0, 3.0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.text() == "2.80"; }, 5000));
    EXPECT_EQ(textColour(panel), clGray);
    EXPECT_TRUE(BlockControl.MotionStatus.load());

    // settled: the window text colour again
    BlockControl.publish(0, 3.0, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return textColour(panel) == windowText; }, 5000));
}

TEST_F(LiveWeightPaint, UsesTheWorkstationFormatAndSurvivesAClosedFrame)
{
    // The formatter decides the text of both labels: 1.23456 with three decimals gives "1.235 t".
    TShowDataThread::setMassaFormatter([](double m) { return QString::number(m, 'f', 3) + " t"; });
    fill({{1.23456, true, false}});
    TShowDataThread t;
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->text() == "1.235 t"; }, 5000));

    // the weight frame closes: the main indicator goes on alone
    frame.reset();
    BlockControl.publish(0, 2.0, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.text() == "2.000 t"; }, 5000));
}

TEST_F(LiveWeightPaint, ASteadyWeightLeavesTheUiThreadAlone)
{
    std::atomic<int> passes{0};
    // The observer counts fold passes that reach painting. Once the first steady reading has been
    // painted, that count is the baseline.
    TShowDataThread::setFoldObserver([&](const TFoldResult&) { ++passes; });
    fill({{12.5, true, false}});
    TShowDataThread t;
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.text() == "12.50"; }, 5000));
    const int painted = passes.load();

    // many beats later, with the same readings written again and again
    // a driver of the beat writes its reading on every tick
    std::atomic<int> ticks{0};
    std::atomic<double> reading{12.5};
    // The driver writes the same reading on every beat. Ten ticks with no new pass show that an
    // unchanged reading is not painted again.
    const int driver = TReceiveBeat::add([&] {
        BlockControl.publish(0, reading.load(), false);
        ++ticks;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.load() >= 10; }, 5000));
    // Handles events already queued for the UI thread, so any pass still in flight is counted
    // before the check.
    QTest::qWait(0); // anything queued for the UI thread runs now
    EXPECT_EQ(passes.load(), painted);

    // a change is painted at the next beat
    reading = 12.75;
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.text() == "12.75"; }, 5000));
    // A single change gives exactly one more pass. The driver and the observer are removed
    // afterwards because their lambdas hold references to this test's locals.
    EXPECT_EQ(passes.load(), painted + 1);
    TReceiveBeat::remove(driver);
    TShowDataThread::setFoldObserver({});
}

TEST_F(LiveWeightPaint, NoScaleShowsZeroConnected)
{
    // Zero slots must fold to 0.00, connected and still, just like the "no scale" fold case.
    BlockControl.resizeSlots(0);
    TShowDataThread t;
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.text() == "0.00"; }, 5000));
    EXPECT_TRUE(BlockControl.ConnectStatus.load());
    EXPECT_FALSE(BlockControl.MotionStatus.load());
}

} // namespace
