#pragma once
// Flintec FT-XX: sends STX, status, weight, CR frames on its own.
#include "devices/ComPortDriver.h"

#include <QStringList>

class TCommHardFlintecThread final : public TComPortDriver {
public:
    TCommHardFlintecThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig);
    ~TCommHardFlintecThread() override;

    bool CheckMotion = false;
    int FlintecED = 0; // 0: the weight field is in kilograms
    int receiveTimeOutMs() const { return ReceiveTimeOutMs; }

protected:
    Extract extractFrame(QByteArray& buffer, QByteArray& frame) override;
    indicator::Reading decodeFrame(const QByteArray& frame) override;
};

extern TCommHardFlintecThread* CommHardFlintecThread;
