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
        ComPort.Open(static_cast<std::uint16_t>(DeviceTiming::OwnPortOpenMs.load()));
    } catch (...) {
        ComPort.Close();
        return false;
    }
    portOpen_.store(true);
    lastValid_ = Clock::now();
    startThread([this] { cycle(); });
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

void TOwnPortDriver::cycle()
{
    const auto now = Clock::now();
    const bool timeOutOn = TimeOut > 0;
    const auto due = lastValid_ + timeOutLength();
    // the time-out counts whole cycles: it runs out once more than TimeOut
    // of them have passed
    const bool expired = timeOutOn && now - due >= std::chrono::milliseconds(DeviceTiming::OwnPortCycleMs);
    if (!ComPort.Opened() ? !timeOutOn || expired : expired) {
        reopen();
        return;
    }
    int waitMs = DeviceTiming::IdleWakeMs.load();
    if (timeOutOn) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            due + std::chrono::milliseconds(DeviceTiming::OwnPortCycleMs) - now);
        waitMs = std::clamp<int>(static_cast<int>(left.count()), 0, waitMs);
    }
    if (!ComPort.Opened()) {
        pause(waitMs);
        return;
    }
    if (ComPort.WaitForInput(waitMs, wakeFd()))
        readPort();
    processFrames();
}

void TOwnPortDriver::readPort()
{
    try {
        QByteArray bytes = ComPort.ReadBuffer();
        // drain what is waiting, a bounded number of reads at a time
        for (int i = 0; i < 64 && !bytes.isEmpty(); ++i) {
            OutBuffer.append(bytes);
            if (OutBuffer.size() > MaxOutBuffer)
                OutBuffer.remove(0, OutBuffer.size() - MaxOutBuffer);
            if (ComPort.InputCount() == 0)
                break;
            bytes = ComPort.ReadBuffer();
        }
    } catch (...) {
        ComPort.Close();
        portOpen_.store(false);
        ResetSlot();
    }
}

void TOwnPortDriver::processFrames()
{
    for (;;) {
        QByteArray frame;
        Extract r = Extract::NeedMore;
        const qsizetype before = OutBuffer.size();
        try {
            r = extractFrame(OutBuffer, frame);
        } catch (...) {
            r = Extract::NeedMore;
        }
        if (r == Extract::NeedMore || OutBuffer.size() >= before)
            return;
        if (r != Extract::Frame)
            continue;
        indicator::Reading reading;
        try {
            reading = decodeFrame(frame);
        } catch (...) {
            reading.kind = indicator::Kind::Bad;
        }
        switch (reading.kind) {
        case indicator::Kind::Weight:
            acceptReading(reading.massa, reading.motion);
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
    }
}

void TOwnPortDriver::reopen()
{
    ResetSlot();
    ComPort.Close();
    portOpen_.store(false);
    pause(DeviceTiming::OwnPortReopenMs.load());
    if (Stop.load())
        return;
    try {
        ComPort.Open(0);
        portOpen_.store(true);
        reopens_.fetch_add(1);
        pause(DeviceTiming::OwnPortOpenMs.load());
    } catch (...) {
        ComPort.Close();
    }
    lastValid_ = Clock::now();
}
