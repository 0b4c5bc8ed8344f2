/*
 * Serves a scale whose serial port is opened once. StartComm hands the open port either to a
 * thread of the driver's own that loops cycle() (polled families) or to the beat, which calls
 * receiveNow and processFrames on each tick. ComPortRxChar appends received bytes to OutBuffer
 * under CS. processFrames drains complete frames through the family's extractFrame and decodeFrame
 * and passes each reading to takeReading, which arms or disarms the receive time-out;
 * checkReceiveTimeOut, run after every drain, resets the slot once ReceiveTimeOutMs passes without
 * a weight. A failed read clears portOpen_ for good, so later waits become plain pauses.
 */
#include "devices/ComPortDriver.h"

#include "common/SettingsText.h"
#include "devices/DeviceTiming.h"

#include <algorithm>

using Clock = std::chrono::steady_clock;

TComPortDriver::TComPortDriver(int AIndex, quint8 CommNumber) : TScaleDriver(AIndex), CommNumber(CommNumber)
{
    ComPort.SetNumber(CommNumber);
}

TComPortDriver::~TComPortDriver()
{
    stopThread();
    portOpen_.store(false);
    ComPort.Close();
}

bool TComPortDriver::StartComm()
{
    // A second call never reopens the port; it only reports whether the port is still open.
    if (threadStarted())
        return portOpen_.load();
    // DTR is chosen while the port is still closed, before Open.
    ComPort.SetControlDTR(DtrEnable ? dtrEnable : dtrDisable);
    try {
        ComPort.Open(0);
    } catch (...) {
        // A failed Open leaves the thread unstarted, so a later StartComm tries to open the port
        // again.
        ComPort.Close();
        return false;
    }
    // portOpen_ is raised before the thread or the beat starts, so their first pass already reads
    // the port.
    portOpen_.store(true);
    portOpened();
    // from here on only the driver's thread (or the beat) touches the port
    if (polled())
        startThread([this] { cycle(); });
    else
        startBeat([this] {
            receiveNow();
            processFrames();
        });
    return true;
}

void TComPortDriver::cycle()
{
    waitForWork();
    processFrames();
}

void TComPortDriver::ComPortRxChar()
{
    try {
        // TakeInWaiting appends under CS and keeps at most MaxOutBuffer bytes, dropping the oldest
        // first.
        TakeInWaiting(ComPort, OutBuffer, &CS, MaxOutBuffer);
    } catch (...) {
        // A port that fails to read (an adapter pulled, the far end of a
        // pseudo-terminal gone) would report the failure again and again; it
        // is closed and never reopened, and the receive time-out marks the
        // scale lost.
        portOpen_.store(false);
        ComPort.Close();
    }
}

void TComPortDriver::waitForWork(std::optional<Clock::time_point> until)
{
    // Example: IdleWakeMs 1000, a 5000 ms time-out and a last valid frame 4800 ms ago give a
    // deadline 200 ms away and a wait of 201 ms.
    const auto now = Clock::now();
    // nothing armed: look in now and then all the same
    auto deadline = now + std::chrono::milliseconds(DeviceTiming::IdleWakeMs.load());
    if (timeOutArmed_)
        deadline = std::min(deadline, lastValid_ + std::chrono::milliseconds(ReceiveTimeOutMs));
    if (until)
        deadline = std::min(deadline, *until);
    // The extra millisecond keeps the wake from landing just before the deadline. A deadline
    // already past gives a negative count, which is clamped to 0 for WaitForInput.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    // With the port closed there is nothing to wait on, so the thread only sleeps;
    // checkReceiveTimeOut still runs afterwards.
    if (!portOpen_.load())
        pause(static_cast<int>(ms));
    else if (ComPort.WaitForInput(static_cast<int>(std::max<long long>(ms, 0)), wakeFd()))
        ComPortRxChar();
}

void TComPortDriver::receiveNow()
{
    if (portOpen_.load())
        ComPortRxChar();
}

void TComPortDriver::writeToPort(const QByteArray& bytes)
{
    if (bytes.isEmpty() || !portOpen_.load())
        return;
    try {
        ComPort.WriteBuffer(bytes);
    } catch (...) {
        // the next read finds out whether the line is gone
    }
}

void TComPortDriver::processFrames()
{
    DrainFrames(
        OutBuffer, &CS, [this](QByteArray& b, QByteArray& f) { return extractFrame(b, f); },
        [this](const QByteArray& f) { return decodeFrame(f); }, [this](const indicator::Reading& r) { takeReading(r); });
    checkReceiveTimeOut();
}

void TComPortDriver::takeReading(const indicator::Reading& r)
{
    switch (r.kind) {
    case indicator::Kind::Weight:
        acceptReading(r.massa, r.motion);
        // Only a weight arms the time-out, and only when one is configured; lastValid_ restarts
        // the interval.
        timeOutArmed_ = ReceiveTimeOutMs > 0;
        lastValid_ = Clock::now();
        break;
    case indicator::Kind::Bad:
        rejectReading();
        // The slot already shows the scale disconnected, so the time-out waits for the next weight
        // to rearm it.
        timeOutArmed_ = false;
        break;
    case indicator::Kind::Ignored:
        // Ignored frames neither restart nor stop the time-out.
        break;
    }
}

void TComPortDriver::checkReceiveTimeOut()
{
    if (!timeOutArmed_)
        return;
    if (Clock::now() - lastValid_ >= std::chrono::milliseconds(ReceiveTimeOutMs))
        ReceiveTimerTimer();
}

void TComPortDriver::ReceiveTimerTimer()
{
    // Disarming first makes the slot reset once per silence, not on every later pass.
    timeOutArmed_ = false;
    resetSlot();
}

int TComPortDriver::pendingBytes()
{
    std::lock_guard lock(CS);
    return static_cast<int>(OutBuffer.size());
}

void TComPortDriver::ReadReceiveTimeOut(const QStringList& settings, const QString& key, int defaultSeconds)
{
    const int seconds = SettingsIntDef(settings, key, defaultSeconds);
    // Example: 5 seconds with SecondMs 1000 gives 5000 ms; 0 or a negative value gives 0, which
    // never arms.
    ReceiveTimeOutMs = seconds > 0 ? seconds * DeviceTiming::SecondMs.load() : 0;
}

int TComPortDriver::ReadDigitalFloat(const QStringList& settings, const QString& key)
{
    return indicator::DigitalFloatOf(SettingsValue(settings, key).toLatin1());
}
