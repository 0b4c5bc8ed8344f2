#pragma once
// А9 on the own serial port: sends STX, sign, six digits, decimals, a
// two-digit XOR check, ETX on its own; motion is the workstation's own
// detector.
#include "devices/MotionDetector.h"
#include "devices/OwnPortDriver.h"

#include <QStringList>

class TA9Motion : public TMotionDetector {};

class TCommHardA9Thread final : public TOwnPortDriver {
public:
    TCommHardA9Thread(int AIndex, quint8 CommNumber, const QStringList& CommConfig);
    ~TCommHardA9Thread() override;

    const TA9Motion& motion() const { return A9Motion; }

protected:
    Extract extractFrame(QByteArray& buffer, QByteArray& frame) override;
    indicator::Reading decodeFrame(const QByteArray& frame) override;
    void ResetSlot() override;

private:
    TA9Motion A9Motion; // driver thread only
};

extern TCommHardA9Thread* CommHardA9Thread;
