#pragma once
// A12E on the own serial port: sends weight lines ended by CR LF on its own
// (KG, LB or tonnes); motion is the workstation's own detector.
#include "devices/MotionDetector.h"
#include "devices/OwnPortDriver.h"

#include <QStringList>

class TA12EMotion : public TMotionDetector {};

class TCommHardA12EThread final : public TOwnPortDriver {
public:
    TCommHardA12EThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig);
    ~TCommHardA12EThread() override;

    const TA12EMotion& motion() const { return A12EMotion; }

protected:
    Extract extractFrame(QByteArray& buffer, QByteArray& frame) override;
    indicator::Reading decodeFrame(const QByteArray& frame) override;
    void ResetSlot() override;

private:
    TA12EMotion A12EMotion; // driver thread only
};

extern TCommHardA12EThread* CommHardA12EThread;
