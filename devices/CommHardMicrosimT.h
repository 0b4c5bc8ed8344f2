/*
 * Declares a TComPortDriver subclass that only supplies frame cutting and decoding. It exposes its
 * motion flag, its resolved baud rate and the base class's receive time-out for reading.
 */
#pragma once
// Микросим 0601: sends 13-character lines ended by CR LF on its own.
#include "devices/ComPortDriver.h"

#include <QStringList>

class TCommHardMicrosimThread final : public TComPortDriver {
public:
    TCommHardMicrosimThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig);
    ~TCommHardMicrosimThread() override;

    bool CheckMotion = false;
    int BaudRate = 9600;
    int receiveTimeOutMs() const { return ReceiveTimeOutMs; }

protected:
    Extract extractFrame(QByteArray& buffer, QByteArray& frame) override;
    indicator::Reading decodeFrame(const QByteArray& frame) override;
};

// Set by the device factory when it creates this driver, and cleared by the destructor.
extern TCommHardMicrosimThread* CommHardMicrosimThread;
