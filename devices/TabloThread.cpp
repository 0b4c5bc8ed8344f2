/*
 * Runs a board's sending loop on its own std::thread and, for serial boards, keeps the port open
 * across failures. The base class pairs the terminated flag with a mutex and condition variable,
 * so Sleep ends at once when RequestStop is called. The serial class opens the port in StartComm
 * before starting the thread, and its Execute loops SendTablo then ReopenPort. Its finish stops
 * and joins the thread before writing the closing frames from the calling thread.
 */
#include "devices/TabloThread.h"

#include "devices/DeviceTiming.h"

#include <chrono>

TTabloThread::~TTabloThread() { stopThread(); }

void TTabloThread::RequestStop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The flag is set under the mutex so that a Sleep which has just checked the predicate
        // cannot miss the notify and wait out its full time.
        terminated_.store(true);
    }
    wake_.notify_all();
}

void TTabloThread::startThread()
{
    // A second call while the thread exists starts nothing.
    if (!thread_.joinable())
        thread_ = std::thread([this] { Execute(); });
}

void TTabloThread::stopThread()
{
    RequestStop();
    if (thread_.joinable())
        thread_.join();
}

void TTabloThread::Sleep(int ms)
{
    if (ms <= 0)
        return;
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return terminated_.load(); });
}

TTabloSerialThread::TTabloSerialThread(quint8 CommNumber, std::uint32_t baudRate)
{
    ComPort.SetNumber(CommNumber);
    ComPort.SetBaudRate(baudRate);
}

TTabloSerialThread::~TTabloSerialThread() { ComPort.Close(); }

bool TTabloSerialThread::StartComm()
{
    try {
        ComPort.Open(static_cast<std::uint16_t>(DeviceTiming::OwnPortOpenMs.load()));
    } catch (...) {
        ComPort.Close();
        return false;
    }
    started_ = true;
    startThread();
    return true;
}

void TTabloSerialThread::finish(int lastFrames)
{
    stopThread();
    // These sends skip the sleep. A failed write closes the port, which ends the loop.
    for (int i = 0; i < lastFrames && ComPort.Opened(); ++i)
        SendTablo(false);
    ComPort.Close();
}

void TTabloSerialThread::Execute()
{
    while (!Terminated()) {
        try {
            SendTablo();
            ReopenPort();
        } catch (...) {
            ComPort.Close();
        }
    }
}

void TTabloSerialThread::SendTablo(bool sleepAfter)
{
    if (!ComPort.Opened())
        return;
    try {
        const QByteArray frame = ComposeFrame();
        if (!frame.isEmpty()) {
            ComPort.WriteBuffer(frame);
            countFrame();
        }
    } catch (...) {
        ComPort.Close();
        return;
    }
    if (sleepAfter)
        Sleep(Interval());
}

void TTabloSerialThread::ReopenPort()
{
    if (ComPort.Opened() || Terminated())
        return;
    Sleep(DeviceTiming::BoardReopenMs.load());
    if (Terminated())
        return;
    try {
        // The port opens without the built-in pause. The pause is taken by Sleep instead, so a
        // stop cuts it short.
        ComPort.Open(0);
        Sleep(DeviceTiming::OwnPortOpenMs.load());
    } catch (...) {
        ComPort.Close();
    }
}
