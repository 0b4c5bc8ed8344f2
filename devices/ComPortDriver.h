#pragma once
// The frame shared by the drivers of indicator types 0, 1, 3, 4, 5, 6 and 8,
// whose port is opened once and whose receive time-out is a time (the
// own-port families of OwnPortDriver.h count cycles and reopen the port).
// Once the port is open, only the driver's work touches it: for an
// indicator that sends on its own, on every tick of the live-weight beat
// (ReceiveBeat.h), which appends what arrived to OutBuffer under CS,
// extracts and decodes every complete frame and writes the scale's slot; a
// polled indicator has a thread of its own that writes the requests and
// wakes for the replies. No scale ever wakes the UI thread.
//
// The port is opened once, by StartComm, and never reopened: a port that
// fails (an adapter pulled, the far end of a pseudo-terminal gone) is
// closed, and the receive time-out marks the scale lost.
//
// The receive time-out resets the slot once no valid frame has come for the
// whole interval since the last valid one (armed by the first valid frame;
// 0 switches it off).
#include "devices/MyComPort.h"
#include "devices/ScaleDriver.h"

#include <QByteArray>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

class TComPortDriver : public TScaleDriver {
public:
    ~TComPortDriver() override;

    // Opens the port and starts the driver's thread; false when the port
    // cannot be opened (missing, held by another program, refusing the
    // settings).
    bool StartComm() override;
    QString failureCause() const override { return ComPort.FailureCause(); }

    // The port's settings (read them before StartComm: the driver's thread
    // owns the port afterwards).
    const TComPort& comPort() const { return ComPort; }
    // The port is open and has not failed.
    bool portIsOpen() const { return portOpen_.load(); }
    // Bytes waiting to be decoded.
    int pendingBytes();

    // Received bytes are kept up to this many; older ones are dropped first.
    static constexpr int MaxOutBuffer = 4096;

protected:
    TComPortDriver(int AIndex, quint8 CommNumber);

    // A polled family has a thread of its own running cycle(); the others
    // are served by the beat.
    virtual bool polled() const { return false; }
    // One pass of a polled family's thread; by default: sleep until bytes
    // come, then drain the frames.
    virtual void cycle();
    // Called (in the UI thread) right after the port was opened.
    virtual void portOpened() {}

    using Extract = indicator::Extract;
    // Takes the next frame off the buffer (CS is held). Skipped: bytes were
    // dropped without a frame. Must consume bytes unless it returns NeedMore.
    virtual Extract extractFrame(QByteArray& buffer, QByteArray& frame) { return Extract::NeedMore; }
    // The frame's reading, with the motion that goes into the slot (the
    // indicator's mark when the family honours it, or the detector's answer).
    virtual indicator::Reading decodeFrame(const QByteArray& frame) { return {}; }

    // Drains every complete frame, then checks the receive time-out.
    void processFrames();
    // A reading of the counting kind: a weight restarts the receive
    // time-out; a bad frame shows the scale disconnected until the next good
    // one (the time-out then waits for that frame).
    void takeReading(const indicator::Reading& r);
    // The receive time-out expired: the slot goes back to its reset state.
    void ReceiveTimerTimer();

    // Sleeps until bytes arrive (they are then in OutBuffer), the receive
    // time-out or `until` falls due, or Stop.
    void waitForWork(std::optional<std::chrono::steady_clock::time_point> until = std::nullopt);
    // Takes in what waits on the line, without waiting.
    void receiveNow();
    // Dropped when the port is not open; a failed write is ignored.
    void writeToPort(const QByteArray& bytes);

    std::mutex CS; // guards OutBuffer (and a driver's request queue)
    const quint8 CommNumber;
    TComPort ComPort{GENERIC_READ | GENERIC_WRITE};
    QByteArray OutBuffer;
    bool DtrEnable = false;   // the family wants DTR raised once open
    int ReceiveTimeOutMs = 0; // 0: the slot is never reset by silence
    // The receive time-out from a settings key in seconds (the default when
    // missing or not a whole number; 0 or less switches it off).
    void ReadReceiveTimeOut(const QStringList& settings, const QString& key, int defaultSeconds);
    // The divisor of a raw value from a "_FLOAT" key: "1" 10, "3" 1000, else 100.
    static int ReadDigitalFloat(const QStringList& settings, const QString& key);
    // The motion mark of a family that sends one: honoured only when on.
    static indicator::Reading honourMark(indicator::Reading r, bool checkMotion)
    {
        r.motion = r.motion && checkMotion;
        return r;
    }

private:
    // Moves what waits on the line into OutBuffer.
    void ComPortRxChar();
    void checkReceiveTimeOut();

    std::atomic<bool> portOpen_{false};
    bool timeOutArmed_ = false; // driver thread only
    std::chrono::steady_clock::time_point lastValid_;
};
