/*
 * Adapts the serial port driver to an indicator that sends on its own. The base class's reading
 * path calls extractFrame to cut frames and decodeFrame to decode them, and passes CheckMotion on
 * to honourMark.
 */
#include "devices/CommHardRiceLakeT.h"

#include "common/SettingsText.h"

TCommHardRiceLakeThread* CommHardRiceLakeThread = nullptr;

TCommHardRiceLakeThread::TCommHardRiceLakeThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig)
    : TComPortDriver(AIndex, CommNumber)
{
    ReadReceiveTimeOut(CommConfig, QStringLiteral("RICELAKE_TIME_OUT"), 3);
    CheckMotion = IsFlagOn(CommConfig, QStringLiteral("RICELAKE_MOTION"));
}

TCommHardRiceLakeThread::~TCommHardRiceLakeThread()
{
    stopThread();
    // Cleared only while it still names this object, so a newer instance's pointer survives.
    if (CommHardRiceLakeThread == this)
        CommHardRiceLakeThread = nullptr;
}

TComPortDriver::Extract TCommHardRiceLakeThread::extractFrame(QByteArray& buffer, QByteArray& frame)
{
    return indicator::RiceLakeExtract(buffer, frame);
}

indicator::Reading TCommHardRiceLakeThread::decodeFrame(const QByteArray& frame)
{
    return honourMark(indicator::RiceLakeDecode(frame), CheckMotion);
}
