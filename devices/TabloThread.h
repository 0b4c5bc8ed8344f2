#pragma once
// What the board threads share: a thread that works out the board's picture
// from the live scale each pass and sleeps in waits that end at once on
// shutdown; and, for the boards on a serial line, the pass that writes the
// frame and the reopening of a lost port.
#include "devices/Boards.h"
#include "devices/Device.h"
#include "devices/MyComPort.h"

#include <QByteArray>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class TTabloThread : public TDevice {
public:
    ~TTabloThread() override;
    void RequestStop() override;
    // Frames handed to the line so far (tests and the demo watch it).
    int framesSent() const { return framesSent_.load(); }

protected:
    TTabloThread() = default;

    // The thread's loop; runs until Terminated().
    virtual void Execute() = 0;
    void startThread();
    // Stops and joins; the concrete class's destructor calls it first.
    void stopThread();
    bool Terminated() const { return terminated_.load(); }
    // Waits ms, or less when stopping.
    void Sleep(int ms);
    void countFrame() { framesSent_.fetch_add(1); }

private:
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<int> framesSent_{0};
};

class TTabloSerialThread : public TTabloThread {
public:
    ~TTabloSerialThread() override;
    // Opens the port with its opening pause and starts the thread; false when
    // the port cannot be opened (it is left as it is).
    bool StartComm() override;
    QString failureCause() const override { return ComPort.FailureCause(); }
    const TComPort& comPort() const { return ComPort; }

protected:
    explicit TTabloSerialThread(quint8 CommNumber, std::uint32_t baudRate);

    // The frame of this pass (empty: nothing is written).
    virtual QByteArray ComposeFrame() = 0;
    virtual int Interval() const = 0;
    // The concrete class's destructor: stop, then send the last frames (the
    // thread being terminated, they are dark) while the port is open.
    void finish(int lastFrames);

    void Execute() override;
    // Composes, writes and sleeps the interval; any failure closes the port.
    void SendTablo(bool sleepAfter = true);
    // A closed port is opened again after a pause.
    void ReopenPort();

    TComPort ComPort{GENERIC_WRITE};
    bool started_ = false;
};
