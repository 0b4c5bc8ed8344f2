#pragma once
// БУ-7150М(1,2,3): six-byte binary frames "#", type, low, high, sign, "$";
// polled with a fixed request when a poll period is set, else it sends alone.
#include "devices/ComPortDriver.h"
#include "devices/MotionDetector.h"

#include <QStringList>

#include <chrono>

class TBU7150MxMotion : public TMotionDetector {};

class TCommHardBU7150MxThread final : public TComPortDriver {
public:
    TCommHardBU7150MxThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig);
    ~TCommHardBU7150MxThread() override;

    int DigitalFloat = 100;
    // The poll period in ms; 0: the indicator sends on its own.
    int pollIntervalMs() const { return pollIntervalMs_; }
    int receiveTimeOutMs() const { return ReceiveTimeOutMs; }
    const TBU7150MxMotion& motion() const { return BU7150MxMotion; }

protected:
    bool polled() const override { return pollIntervalMs_ != 0; }
    void cycle() override;
    Extract extractFrame(QByteArray& buffer, QByteArray& frame) override;
    indicator::Reading decodeFrame(const QByteArray& frame) override;

private:
    // The poll period's tick: queues a request unless one waits already.
    void GetBruttoTimerTimer();
    void sendQueuedRequest();

    int pollIntervalMs_ = 0;
    std::chrono::steady_clock::time_point nextPoll_; // driver thread only
    QStringList InBuffer;           // queued requests as hexadecimal text, under CS
    TBU7150MxMotion BU7150MxMotion; // driver thread only
};

extern TCommHardBU7150MxThread* CommHardBU7150MxThread;
