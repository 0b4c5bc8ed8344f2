#pragma once
// The weight server (Сервер Vortag) over TCP: it sends ready weights in
// brace frames "{" status status status kilograms "}". A silent server
// resets the slot after 51 cycles (DeviceTiming::VortagCycleMs each) and
// closes the connection; 101 cycles without a connected slot open a new one.
// Every frame that arrived is taken on each tick of the receive beat, so the
// slot always shows the newest.
#include "devices/NetScaleDriver.h"

#include <QStringList>

#include <chrono>

class TCommHardVortagThread final : public TNetScaleDriver {
public:
    TCommHardVortagThread(int AIndex, const QStringList& CommConfig);
    ~TCommHardVortagThread() override;

    // Starts connecting; false when VORTAG_PORT is neither a number nor a
    // service name.
    bool StartTCP() override;

    bool CheckMotion = true;

protected:
    void loop() override;

private:
    void ResetSlot();
    void takeFrames();

    QByteArray TCPOutBuffer; // driver thread only
    bool connected_ = false; // what the slot says, driver thread only
    std::chrono::steady_clock::time_point lastFrame_, lastPass_;
    std::chrono::milliseconds disconnected_{0}; // since the last reconnection
};

extern TCommHardVortagThread* CommHardVortagThread;
