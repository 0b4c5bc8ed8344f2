#pragma once
// The LED Controller 2.0 board behind a serial-to-network converter (device
// type 15): every pass opens a short connection, sends one frame and closes
// it. An unreachable converter loses that pass's frame, nothing more.
#include "devices/MyTabloLedComT.h"
#include "devices/TcpClient.h"

class TMyTabloLedTcpThread : public TTabloThread {
public:
    explicit TMyTabloLedTcpThread(const QStringList& CommConfig);
    // Stops, then one more pass sends a dark frame.
    ~TMyTabloLedTcpThread() override;

    // Starts the thread; always true.
    bool StartComm() override;

    TMyTabloLed Tablo;
    const TTcpClient& client() const { return TCPClient; }

protected:
    void Execute() override;

private:
    void SendTablo();

    TTcpClient TCPClient;
    bool started_ = false;
};

// The workstation's network Controller 2.0 board; null without one.
extern TMyTabloLedTcpThread* MyTabloLedTcpThread;
