#pragma once
// The frame shared by the indicator drivers that read a serial port through
// QSerialPort. The port lives in the UI thread: bytes arrive there (readyRead)
// and are appended to OutBuffer under CS; the driver's own thread extracts and
// decodes frames and writes the scale's slot. Writes from the driver thread
// are handed to the UI thread as queued calls, so only the UI thread ever
// touches the QSerialPort, and the driver thread never waits for the UI
// thread: destroying a driver in the UI thread cannot deadlock.
//
// The receive time-out is kept by the driver thread: it resets the slot once
// no valid frame has come for the whole interval since the last valid one
// (armed by the first valid frame; 0 switches it off). The driver thread is
// woken by arriving bytes, so a frame reaches the slot as soon as the UI
// thread has delivered it.
#include "devices/ScaleDriver.h"

#include <QByteArray>
#include <QSerialPort>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class TComPortDriver : public TScaleDriver {
public:
    ~TComPortDriver() override;

    bool StartComm() override;
    void RequestStop() override;

    QSerialPort* comPort() const { return ComPort.get(); }
    // Bytes waiting to be decoded.
    int pendingBytes();

    // Received bytes are kept up to this many; older ones are dropped first.
    static constexpr int MaxOutBuffer = 4096;

protected:
    TComPortDriver(int AIndex, quint8 CommNumber);

    // Called once by the concrete class at the end of its constructor and at
    // the start of its destructor: the thread runs the class's own cycle.
    void startThread();
    void stopThread();

    // One pass of the thread loop (exceptions are swallowed by the loop); by
    // default: drain the frames, then sleep until bytes come.
    virtual void cycle();
    // Called in the UI thread after the port was opened.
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

    // Waits up to ms; returns early only on Stop.
    void pause(int ms);
    // Waits until there is work: new bytes, a wakeUp(), the receive time-out
    // falling due, or Stop. The thread sleeps while the line is quiet instead
    // of looking every few milliseconds.
    void waitForWork();
    // Any thread: the driver thread has something to do.
    void wakeUp();
    // Queued to the UI thread; dropped when the port is not open there.
    void writeToPort(const QByteArray& bytes);
    bool portIsOpen() const { return portOpen_.load(); }

    std::mutex CS; // guards OutBuffer (and a driver's request queue)
    const quint8 CommNumber;
    std::unique_ptr<QSerialPort> ComPort;
    QByteArray OutBuffer;
    std::atomic<bool> Stop{false};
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
    void ComPortRxChar();
    void portFailed(QSerialPort::SerialPortError error);
    void checkReceiveTimeOut();

    std::thread thread_;
    std::condition_variable wake_;
    bool work_ = false; // under CS
    std::atomic<bool> portOpen_{false};
    bool timeOutArmed_ = false; // driver thread only
    std::chrono::steady_clock::time_point lastValid_;
};

// Request bytes from hexadecimal text ("233003330024").
QByteArray hexToBytes(const QString& hex);
