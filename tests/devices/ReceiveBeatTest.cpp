// The live-weight beat: the order of its tasks, and that a removed task is
// done with (a driver's destructor relies on it) and never runs again.
#include "devices/DeviceTiming.h"
#include "devices/ReceiveBeat.h"

#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace {

class ReceiveBeat : public ::testing::Test {
protected:
    void SetUp() override { DeviceTiming::FoldIntervalMs = 5; }
    void TearDown() override { DeviceTiming::FoldIntervalMs = 200; }
};

TEST_F(ReceiveBeat, DriversBeforeTheFoldInTheOrderAdded)
{
    std::mutex m;
    std::string seen;
    auto note = [&](char c) {
        std::lock_guard lock(m);
        seen += c;
    };
    const int fold = TReceiveBeat::add([&] { note('F'); }, TReceiveBeat::FoldOrder);
    const int a = TReceiveBeat::add([&] { note('a'); }, TReceiveBeat::DriverOrder);
    const int b = TReceiveBeat::add([&] { note('b'); }, TReceiveBeat::DriverOrder);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        std::lock_guard lock(m);
        return seen.size() >= 9;
    }));
    for (int id : {a, b, fold})
        TReceiveBeat::remove(id);
    std::lock_guard lock(m);
    const std::string whole = seen.substr(seen.find('a'));
    for (size_t i = 0; i + 3 <= whole.size(); i += 3)
        EXPECT_EQ(whole.substr(i, 3), "abF") << seen;
}

TEST_F(ReceiveBeat, ARemovedTaskIsDoneWith)
{
    std::atomic<bool> inside{false};
    std::atomic<int> runs{0};
    const int id = TReceiveBeat::add([&] {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++runs;
        inside = false;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return inside.load(); }));
    TReceiveBeat::remove(id); // while the task runs
    EXPECT_FALSE(inside.load());
    const int after = runs.load();

    // the beat goes on for others, and the removed task stays away
    std::atomic<int> other{0};
    const int next = TReceiveBeat::add([&] { ++other; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.load() >= 3; }));
    TReceiveBeat::remove(next);
    EXPECT_EQ(runs.load(), after);
}

} // namespace
