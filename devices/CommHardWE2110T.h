#pragma once
// WE-2110: sends on its own, frames between a start character and one or two
// end characters that its settings name; KG, LB or tonnes.
#include "devices/ComPortDriver.h"

#include <QStringList>

class TCommHardWE2110Thread final : public TComPortDriver {
public:
    TCommHardWE2110Thread(int AIndex, quint8 CommNumber, const QStringList& CommConfig);
    ~TCommHardWE2110Thread() override;

    bool CheckMotion = false;
    indicator::WE2110Framing Framing; // BeginMsg and EndMsg
    int receiveTimeOutMs() const { return ReceiveTimeOutMs; }

protected:
    Extract extractFrame(QByteArray& buffer, QByteArray& frame) override;
    indicator::Reading decodeFrame(const QByteArray& frame) override;
};

extern TCommHardWE2110Thread* CommHardWE2110Thread;
