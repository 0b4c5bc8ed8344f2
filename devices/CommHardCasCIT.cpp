/*
 * Sets up the CAS CI driver on the own-port frame at a fixed 9600 baud. The indicator's own motion
 * mark is passed through only when CAS_MOTION is on.
 */
#include "devices/CommHardCasCIT.h"

#include "common/SettingsText.h"

TCommHardCasCIThread* CommHardCasCIThread = nullptr;

TCommHardCasCIThread::TCommHardCasCIThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig)
    : TOwnPortDriver(AIndex, CommNumber)
{
    // TimeOut counts cycles: the default 3 seconds gives 300.
    TimeOut = SettingsIntDef(CommConfig, QStringLiteral("CAS_TIME_OUT"), 3) * 1000 / 10;
    CheckMotion = IsFlagOn(CommConfig, QStringLiteral("CAS_MOTION"));
    // Only the low byte is kept; 0 means kilograms and anything else tonnes.
    ED = SettingsIntDef(CommConfig, QStringLiteral("CAS_ED"), 0) & 0xFF;
    ComPort.SetBaudRate(9600);
}

TCommHardCasCIThread::~TCommHardCasCIThread()
{
    stopThread();
    if (CommHardCasCIThread == this)
        CommHardCasCIThread = nullptr;
}

TOwnPortDriver::Extract TCommHardCasCIThread::extractFrame(QByteArray& buffer, QByteArray& frame)
{
    return indicator::CasCIExtract(buffer, frame);
}

indicator::Reading TCommHardCasCIThread::decodeFrame(const QByteArray& frame)
{
    indicator::Reading r = indicator::CasCIDecode(frame, ED);
    // With CheckMotion off, the mark is dropped and every reading counts as steady.
    r.motion = r.motion && CheckMotion;
    return r;
}
