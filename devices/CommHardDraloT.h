#pragma once
// Драло-Измеритель БУ-7150: sends three-byte frames on its own, a marker byte
// (low nibble 0xE positive, 0xF negative) and two bytes of decimal digits.
#include "devices/ComPortDriver.h"
#include "devices/MotionDetector.h"

#include <QStringList>

class TDraloMotion : public TMotionDetector {};

class TCommHardDraloThread final : public TComPortDriver {
public:
    TCommHardDraloThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig);
    ~TCommHardDraloThread() override;

    int DigitalFloat = 100;
    int receiveTimeOutMs() const { return ReceiveTimeOutMs; }
    const TDraloMotion& motion() const { return DraloMotion; }

protected:
    Extract extractFrame(QByteArray& buffer, QByteArray& frame) override;
    indicator::Reading decodeFrame(const QByteArray& frame) override;

private:
    TDraloMotion DraloMotion;
};

extern TCommHardDraloThread* CommHardDraloThread;
