#pragma once
// Every interval of the device layer in one place. Tests shorten them before
// they create devices; the drivers read them each time they wait.
#include <atomic>

namespace DeviceTiming {

// The live-weight beat (ReceiveBeat.h): the drivers of the indicators that
// send on their own take in their frames, and the sum is folded and painted,
// on every multiple of this period on the steady clock.
inline std::atomic<int> FoldIntervalMs{200};
// Longest sleep of a driver thread that has nothing to do; requests and due
// time-outs wake it at once.
inline std::atomic<int> IdleWakeMs{1000};
// Time a polled indicator is given to answer before its reply is taken.
inline std::atomic<int> P4ReplyWaitMs{300};
// Length of one "second" of a receive time-out setting.
inline std::atomic<int> SecondMs{1000};

// Own serial port drivers: the pause after a port is opened, the pause
// before a lost port is opened again, and the length of one polling cycle
// (their time-outs are counted in cycles).
inline std::atomic<int> OwnPortOpenMs{1000};
inline std::atomic<int> OwnPortReopenMs{500};
inline std::atomic<int> OwnPortCycleMs{10};

// Network indicators: the weight server's cycle; the converters' pause
// before a request and the time their indicator has to answer it.
inline std::atomic<int> VortagCycleMs{40};
inline std::atomic<int> TcpSendPauseMs{100};
inline std::atomic<int> TcpReplyWaitMs{250};

} // namespace DeviceTiming
