#pragma once
// The frame of the scale drivers on the own serial port (TComPort): the
// driver's thread owns the port, reads it, drains every complete frame into
// the scale's slot and keeps the receive time-out. The time-out is a number
// of polling cycles without a valid frame (the cycle lasts
// DeviceTiming::OwnPortCycleMs); when it runs out the slot is reset and the
// port closed and opened again. A time-out of 0 is off. A read error closes
// the port and resets the slot at once; a closed port is opened again when
// the time-out runs out (or, with the time-out off, after the reopening
// pause).
//
// The thread sleeps until bytes arrive or a time-out falls due rather than
// waking every cycle.
#include "devices/MyComPort.h"
#include "devices/ScaleDriver.h"

#include <QByteArray>

#include <atomic>
#include <chrono>

class TOwnPortDriver : public TScaleDriver {
public:
    ~TOwnPortDriver() override;

    // Opens the port (with the opening pause) and starts the thread; false
    // when the port cannot be opened (it is closed again).
    bool StartComm() override;

    // The port's settings (read them before StartComm: the driver's thread
    // owns the port afterwards).
    const TComPort& comPort() const { return ComPort; }
    // The port is open (it closes on a read error and while it is reopened).
    bool portIsOpen() const { return portOpen_.load(); }
    // Cycles without a valid frame after which the port is reopened; 0: off.
    int timeOut() const { return TimeOut; }
    // Times the port was opened again after a time-out or a read error.
    int reopenCount() const { return reopens_.load(); }

    // Received bytes are kept up to this many; older ones are dropped first.
    static constexpr int MaxOutBuffer = 4096;

protected:
    TOwnPortDriver(int AIndex, quint8 CommNumber);

    using Extract = indicator::Extract;
    virtual Extract extractFrame(QByteArray& buffer, QByteArray& frame) = 0;
    // The frame's reading with the motion that goes into the slot.
    virtual indicator::Reading decodeFrame(const QByteArray& frame) = 0;
    // Also clears what the family keeps (the motion detector's readings).
    virtual void ResetSlot();

    TComPort ComPort{GENERIC_READ | GENERIC_WRITE};
    QByteArray OutBuffer; // driver thread only
    int TimeOut = 0;

private:
    void cycle();
    void readPort();
    void processFrames();
    void reopen();
    std::chrono::milliseconds timeOutLength() const;

    std::atomic<int> reopens_{0};
    std::atomic<bool> portOpen_{false};
    std::chrono::steady_clock::time_point lastValid_;
};
