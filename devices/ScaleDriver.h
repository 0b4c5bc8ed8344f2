#pragma once
// What every scale driver shares: its slot of BlockControl, what a decoded
// frame does to it, and its work: on a thread of its own, which sleeps until
// its indicator's schedule or a time-out wants it, or, for an indicator that
// sends on its own, on the ticks of the live-weight beat (ReceiveBeat.h).
#include "devices/Device.h"
#include "devices/IndicatorDecoders.h"
#include "devices/MotionDetector.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

class TComPort;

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
    // Or: runs tick on every tick of the live-weight beat (ReceiveBeat.h),
    // for an indicator that sends on its own. The tick must not block.
    void startBeat(std::function<void()> tick);
    // Stops and joins the thread, or leaves the beat; the concrete class's
    // destructor calls it first.
    void stopThread();
    bool threadStarted() const { return thread_.joinable() || beatId_ != 0; }
    // Sleeps up to ms; returns early only on Stop.
    void pause(int ms);
    // Sleeps until then (or Stop).
    void pauseUntil(std::chrono::steady_clock::time_point then);
    // Becomes readable on Stop: poll it beside the port or socket.
    int wakeFd() const { return wakeFd_; }

    const int Index;
    std::atomic<bool> Stop{false};

private:
    std::atomic<int> framesAccepted_{0};
    std::atomic<int> framesRejected_{0};
    std::thread thread_;
    int beatId_ = 0;
    int wakeFd_ = -1;
};

// Takes every complete frame off buffer (holding cs, when given, while it
// extracts) and hands each frame's reading to take; an extractor that throws
// or makes no progress ends the drain, a decoder that throws gives a bad
// reading.
void DrainFrames(QByteArray& buffer, std::mutex* cs,
                 const std::function<indicator::Extract(QByteArray&, QByteArray&)>& extract,
                 const std::function<indicator::Reading(const QByteArray&)>& decode,
                 const std::function<void(const indicator::Reading&)>& take);

// Appends what waits on the port to buffer (holding cs, when given), keeping
// its newest maxBuffer bytes; a bounded number of reads (far more than any
// serial line brings between two ticks), so a flood cannot hold the beat.
// Throws what the port throws (a line that is gone).
void TakeInWaiting(TComPort& port, QByteArray& buffer, std::mutex* cs, int maxBuffer);

// A reading's motion from the workstation's own detector (for a weight).
indicator::Reading WithDetectedMotion(indicator::Reading r, TMotionDetector& detector);

// Line speed of a speed-index setting (used modulo 256): 0 1200, 1 2400,
// 2 4800, 3 9600, 4 14400, 5 38400, any other 9600. Stored device rows rely
// on this table, although the administrator offers 19200 as index 5.
int BaudRateByIndex(int index);
