#pragma once
// CAS CI on the own serial port: sends lines "ST,GS,+0012340kg" CR LF on its
// own (US instead of ST while the platform moves).
#include "devices/OwnPortDriver.h"

#include <QStringList>

class TCommHardCasCIThread final : public TOwnPortDriver {
public:
    TCommHardCasCIThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig);
    ~TCommHardCasCIThread() override;

    bool CheckMotion = false;
    int ED = 0; // 0: kilograms, else tonnes

protected:
    Extract extractFrame(QByteArray& buffer, QByteArray& frame) override;
    indicator::Reading decodeFrame(const QByteArray& frame) override;
};

extern TCommHardCasCIThread* CommHardCasCIThread;
