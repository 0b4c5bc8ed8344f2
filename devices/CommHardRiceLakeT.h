/*
 * Declares a TComPortDriver subclass that only supplies frame cutting and decoding. Its motion
 * flag and the base class's receive time-out stay public for reading.
 */
#pragma once
// RiceLake 520-XX: sends STX, 11 characters, CR on its own.
#include "devices/ComPortDriver.h"

#include <QStringList>

class TCommHardRiceLakeThread final : public TComPortDriver {
public:
    TCommHardRiceLakeThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig);
    ~TCommHardRiceLakeThread() override;

    bool CheckMotion = false;

    int receiveTimeOutMs() const { return ReceiveTimeOutMs; }

protected:
    Extract extractFrame(QByteArray& buffer, QByteArray& frame) override;
    indicator::Reading decodeFrame(const QByteArray& frame) override;
};

// Points at the driver the factory created last, and is null before that or after its destruction.
extern TCommHardRiceLakeThread* CommHardRiceLakeThread;
