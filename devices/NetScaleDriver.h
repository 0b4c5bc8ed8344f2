#pragma once
// The frame of the network scale drivers: the driver's thread owns a
// non-blocking TCP client and the receive buffer; nothing is shown to the
// user, a lost peer only makes the scale disconnected until the driver's
// counters reconnect.
#include "devices/ScaleDriver.h"
#include "devices/TcpClient.h"

#include <QByteArray>

#include <atomic>

class TNetScaleDriver : public TScaleDriver {
public:
    ~TNetScaleDriver() override;

    const TTcpClient& client() const { return TCPClient; }
    // Connections started after the first.
    int reconnectCount() const { return reconnects_.load(); }

    // Received bytes are kept up to this many; older ones are dropped first.
    static constexpr int MaxOutBuffer = 4096;

protected:
    explicit TNetScaleDriver(int AIndex);

    // Starts connecting and has loop() run on a thread of its own or, for
    // an indicator that sends on its own, on every tick of the live-weight
    // beat (then it must not block); false when the port text could not be
    // used.
    bool start(bool onBeat = false);
    virtual void loop() = 0;

    // Waits up to ms for bytes (or Stop).
    bool waitReadable(int ms) { return TCPClient.WaitReadable(ms, wakeFd()); }
    // Appends what has arrived to buffer, dropping its oldest bytes beyond
    // MaxOutBuffer; a flood is drained a bounded amount per call.
    void readInto(QByteArray& buffer);
    void reconnect();
    // A reading with the server's own connection status.
    void publishReading(double massa, bool motion, bool connected);

    TTcpClient TCPClient;
    bool portUsable_ = true; // the port text resolved

private:
    std::atomic<int> reconnects_{0};
};
