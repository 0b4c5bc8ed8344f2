/*
 * Serial-port scale drivers do all their work in tick, on each beat. While a reopen is pending
 * nothing else happens. Otherwise waiting bytes are read and every complete frame is decoded into
 * the slot. The time-out, measured from lastValid_, decides when the port is closed and a reopen
 * is scheduled. reopen then opens the port with no wait and sets readFrom_, so reading resumes
 * only after the opening pause.
 */
#include "devices/OwnPortDriver.h"

#include "devices/DeviceTiming.h"

#include <algorithm>

using Clock = std::chrono::steady_clock;

TOwnPortDriver::TOwnPortDriver(int AIndex, quint8 CommNumber) : TScaleDriver(AIndex)
{
    ComPort.SetNumber(CommNumber);
}

TOwnPortDriver::~TOwnPortDriver()
{
    stopThread();
    ComPort.Close();
}

bool TOwnPortDriver::StartComm()
{
    try {
        // The opening wait is passed to Open here; any exception leaves the port closed and
        // StartComm returns false without joining the beat.
        ComPort.Open(static_cast<std::uint16_t>(DeviceTiming::OwnPortOpenMs.load()));
    } catch (...) {
        ComPort.Close();
        return false;
    }
    portOpen_.store(true);
    // Both start from now, so the time-out first counts from the opening and reading may start at
    // once.
    lastValid_ = Clock::now();
    readFrom_ = lastValid_;
    startBeat([this] { tick(); });
    return true;
}

void TOwnPortDriver::ResetSlot()
{
    resetSlot();
    OutBuffer.clear();
    lastValid_ = Clock::now();
}

std::chrono::milliseconds TOwnPortDriver::timeOutLength() const
{
    return std::chrono::milliseconds(static_cast<long long>(TimeOut) * DeviceTiming::OwnPortCycleMs.load());
}

void TOwnPortDriver::tick()
{
    const auto now = Clock::now();
    if (reopenAt_) {
        if (now >= *reopenAt_)
            reopen();
        return;
    }
    if (ComPort.Opened() && now >= readFrom_) {
        readPort();
        processFrames();
    }
    // the time-out counts whole cycles: it runs out once more than TimeOut
    // of them have passed
    const bool timeOutOn = TimeOut > 0;
    // Example: with TimeOut 3 and a 100 ms cycle, the port is dropped once 400 ms pass without a
    // valid frame. With the time-out off, only a closed port (after a read error or a failed
    // reopen) leads to the reopening pause.
    const bool expired =
        timeOutOn && now - lastValid_ - timeOutLength() >= std::chrono::milliseconds(DeviceTiming::OwnPortCycleMs);
    if (expired || (!ComPort.Opened() && !timeOutOn)) {
        ResetSlot();
        ComPort.Close();
        portOpen_.store(false);
        reopenAt_ = now + std::chrono::milliseconds(DeviceTiming::OwnPortReopenMs.load());
    }
}

void TOwnPortDriver::readPort()
{
    try {
        TakeInWaiting(ComPort, OutBuffer, nullptr, MaxOutBuffer);
    } catch (...) {
        ComPort.Close();
        portOpen_.store(false);
        ResetSlot();
    }
}

void TOwnPortDriver::processFrames()
{
    DrainFrames(
        OutBuffer, nullptr, [this](QByteArray& b, QByteArray& f) { return extractFrame(b, f); },
        [this](const QByteArray& f) { return decodeFrame(f); },
        [this](const indicator::Reading& r) {
            switch (r.kind) {
            case indicator::Kind::Weight:
                acceptReading(r.massa, r.motion);
                lastValid_ = Clock::now();
                break;
            case indicator::Kind::Bad:
                // the indicator still talks: no reason to reopen its port
                rejectReading();
                lastValid_ = Clock::now();
                break;
            case indicator::Kind::Ignored:
                break;
            }
        });
}

void TOwnPortDriver::reopen()
{
    reopenAt_.reset();
    try {
        ComPort.Open(0);
        portOpen_.store(true);
        reopens_.fetch_add(1);
        // the opening pause: the line settles before it is read
        readFrom_ = Clock::now() + std::chrono::milliseconds(DeviceTiming::OwnPortOpenMs.load());
    } catch (...) {
        ComPort.Close();
    }
    lastValid_ = Clock::now();
}
