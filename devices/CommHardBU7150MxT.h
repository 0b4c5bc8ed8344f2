#pragma once
// БУ-7150М(1,2,3): six-byte binary frames "#", type, low, high, sign, "$";
// polled with a fixed request when a poll period is set, else it sends alone.
#include "devices/ComPortDriver.h"
#include "devices/MotionDetector.h"

#include <QStringList>
#include <QTimer>

class TBU7150MxMotion : public TMotionDetector {};

class TCommHardBU7150MxThread final : public TComPortDriver {
public:
    TCommHardBU7150MxThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig);
    ~TCommHardBU7150MxThread() override;

    int DigitalFloat = 100;
    int pollIntervalMs() const { return GetBruttoTimer.interval(); }
    int receiveTimeOutMs() const { return ReceiveTimeOutMs; }
    const TBU7150MxMotion& motion() const { return BU7150MxMotion; }

protected:
    void cycle() override;
    void portOpened() override;
    Extract extractFrame(QByteArray& buffer, QByteArray& frame) override;
    indicator::Reading decodeFrame(const QByteArray& frame) override;

private:
    void GetBruttoTimerTimer();
    void sendQueuedRequest();

    QTimer GetBruttoTimer;          // UI thread: the poll period
    std::atomic<bool> polling_{false};
    QStringList InBuffer;           // queued requests as hexadecimal text, under CS
    TBU7150MxMotion BU7150MxMotion; // driver thread only
};

extern TCommHardBU7150MxThread* CommHardBU7150MxThread;
