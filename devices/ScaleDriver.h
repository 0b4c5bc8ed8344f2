#pragma once
// What every scale driver shares: its slot of BlockControl, what a decoded
// frame does to it, and its own thread, which sleeps in poll() until its
// port or socket has bytes, a time-out falls due, or it is asked to stop.
#include "devices/Device.h"
#include "devices/IndicatorDecoders.h"

#include <atomic>
#include <functional>
#include <thread>

class TScaleDriver : public TDevice {
public:
    ~TScaleDriver() override;

    // The scale's slot.
    int index() const { return Index; }
    // Readings that reached the slot so far.
    int framesAccepted() const { return framesAccepted_.load(); }
    // Frames that failed their check or did not parse so far.
    int framesRejected() const { return framesRejected_.load(); }

    // Any thread: the driver's thread ends its wait and leaves its loop; the
    // concrete class's destructor waits for it.
    void RequestStop() override;

protected:
    explicit TScaleDriver(int AIndex);

    // A good reading: weight, motion, connected.
    void acceptReading(double massa, bool motion);
    // A frame that failed its check: the scale shows as disconnected (weight
    // 0, no motion) until its next good frame.
    void rejectReading();
    // The slot back in its reset state.
    void resetSlot();

    // Starts the driver's thread (named "scale <slot>"), which runs cycle
    // until Stop; whatever a cycle throws is swallowed: a driver's failure
    // shows only as a disconnected scale.
    void startThread(std::function<void()> cycle);
    // Stops and joins it; the concrete class's destructor calls it first.
    void stopThread();
    bool threadStarted() const { return thread_.joinable(); }
    // Sleeps up to ms; returns early only on Stop.
    void pause(int ms);
    // Becomes readable on Stop: poll it beside the port or socket.
    int wakeFd() const { return wakeFd_; }

    const int Index;
    std::atomic<bool> Stop{false};

private:
    std::atomic<int> framesAccepted_{0};
    std::atomic<int> framesRejected_{0};
    std::thread thread_;
    int wakeFd_ = -1;
};

// Line speed of a speed-index setting (used modulo 256): 0 1200, 1 2400,
// 2 4800, 3 9600, 4 14400, 5 38400, any other 9600. Stored device rows rely
// on this table, although the administrator offers 19200 as index 5.
int BaudRateByIndex(int index);
