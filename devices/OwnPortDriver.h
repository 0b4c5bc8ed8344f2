#pragma once
// The frame of the scale drivers on the own serial port (TComPort): the
// driver's work owns the port, reads it, drains every complete frame into
// the scale's slot and keeps the receive time-out. The time-out is a number
// of polling cycles without a valid frame (the cycle lasts
// DeviceTiming::OwnPortCycleMs); when it runs out the slot is reset and the
// port closed and opened again. A time-out of 0 is off. A read error closes
// the port and resets the slot at once; a closed port is opened again when
// the time-out runs out (or, with the time-out off, after the reopening
// pause).
//
// The indicators send on their own, so the work runs on the ticks of the
// live-weight beat (ReceiveBeat.h) rather than every cycle; the time-out is
// still counted in cycles, and the pauses of reopening are kept as times
// before which nothing is done.
#include "devices/MyComPort.h"
#include "devices/ScaleDriver.h"

#include <QByteArray>

#include <atomic>
#include <chrono>
#include <optional>

class TOwnPortDriver : public TScaleDriver {
public:
    ~TOwnPortDriver() override;

    // Opens the port (with the opening pause) and joins the beat; false
    // when the port cannot be opened (it is closed again).
    bool StartComm() override;
    QString failureCause() const override { return ComPort.FailureCause(); }

    // The port's settings (read them before StartComm: the driver's work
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
    QByteArray OutBuffer; // the driver's work only
    int TimeOut = 0;

private:
    void tick();
    void readPort();
    void processFrames();
    void reopen();
    std::chrono::milliseconds timeOutLength() const;

    std::atomic<int> reopens_{0};
    std::optional<std::chrono::steady_clock::time_point> reopenAt_; // closed until then
    std::chrono::steady_clock::time_point readFrom_;                 // the opening pause
    std::atomic<bool> portOpen_{false};
    std::chrono::steady_clock::time_point lastValid_;
};
