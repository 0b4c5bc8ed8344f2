#pragma once
// Every interval of the device layer in one place. Tests shorten them before
// they create devices; the drivers read them each time they wait.
#include <atomic>

namespace DeviceTiming {

// Live weight fold and paint period.
inline std::atomic<int> FoldIntervalMs{200};
// One cycle of a driver loop that drains its receive buffer.
inline std::atomic<int> CycleMs{10};
// Time a polled indicator is given to answer before its reply is taken.
inline std::atomic<int> P4ReplyWaitMs{300};
// Length of one "second" of a receive time-out setting.
inline std::atomic<int> SecondMs{1000};

} // namespace DeviceTiming
