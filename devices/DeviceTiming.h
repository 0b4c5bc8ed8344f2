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

// Display boards: the pause before a lost serial port is opened again (its
// opening pause is OwnPortOpenMs).
namespace DeviceTiming {
inline std::atomic<int> BoardReopenMs{2000};
} // namespace DeviceTiming

// Cameras: a camera thread's half pass, the passes between two checks of a
// camera's video, the waits for a player to start and to stop, and the step
// in which the user-interface thread looks whether the cameras are done.
namespace DeviceTiming {
inline std::atomic<int> CameraPassMs{50};
inline std::atomic<int> CameraCheckPasses{500};
inline std::atomic<int> CameraStartWaitMs{10000};
inline std::atomic<int> CameraStopWaitMs{5000};
inline std::atomic<int> CameraWaitStepMs{50};
// RTSP video: what the player buffers against the network's jitter, and how
// long a stream may go without a picture before it counts as stopped.
inline std::atomic<int> CameraRtspLatencyMs{200};
inline std::atomic<int> CameraStallMs{10000};
// How long a stream that was started may go without its first picture
// before it counts as silent, and how long a camera that a stream failed on
// is given to answer the question why.
inline std::atomic<int> CameraFirstPictureMs{15000};
inline std::atomic<int> CameraProbeMs{5000};
} // namespace DeviceTiming
