#pragma once
// Риневес Р4 АС: polled; request "Z" 02 terminal 08 (terminal+8), reply 02,
// low, high, (low+high) mod 256, taken a fixed wait after the request.
#include "devices/ComPortDriver.h"
#include "devices/MotionDetector.h"

#include <QStringList>

class TP4ACMotion : public TMotionDetector {};

class TCommHardP4ACThread final : public TComPortDriver {
public:
    TCommHardP4ACThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig);
    ~TCommHardP4ACThread() override;

    quint8 Terminal = 1;
    QByteArray request() const;
    const TP4ACMotion& motion() const { return P4ACMotion; }

protected:
    bool polled() const override { return true; }
    void cycle() override;

private:
    void takeReply();

    TP4ACMotion P4ACMotion;
};

extern TCommHardP4ACThread* CommHardP4ACThread;
