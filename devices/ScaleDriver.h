#pragma once
// What every scale driver shares: its slot of BlockControl and what a
// decoded frame does to it.
#include "devices/Device.h"
#include "devices/IndicatorDecoders.h"

#include <atomic>

class TScaleDriver : public TDevice {
public:
    // The scale's slot.
    int index() const { return Index; }
    // Readings that reached the slot so far.
    int framesAccepted() const { return framesAccepted_.load(); }
    // Frames that failed their check or did not parse so far.
    int framesRejected() const { return framesRejected_.load(); }

protected:
    explicit TScaleDriver(int AIndex) : Index(AIndex) {}

    // A good reading: weight, motion, connected.
    void acceptReading(double massa, bool motion);
    // A frame that failed its check: the scale shows as disconnected (weight
    // 0, no motion) until its next good frame.
    void rejectReading();
    // The slot back in its reset state.
    void resetSlot();

    const int Index;

private:
    std::atomic<int> framesAccepted_{0};
    std::atomic<int> framesRejected_{0};
};

// Line speed of a speed-index setting (used modulo 256): 0 1200, 1 2400,
// 2 4800, 3 9600, 4 14400, 5 38400, any other 9600. Stored device rows rely
// on this table, although the administrator offers 19200 as index 5.
int BaudRateByIndex(int index);
