/*
 * Adapts the serial port driver to a Flintec indicator that sends on its own. The base class cuts
 * frames from its receive buffer through extractFrame and turns each one into a reading through
 * decodeFrame. FlintecED goes to the decoder and CheckMotion goes to honourMark.
 */
#include "devices/CommHardFlintecT.h"

#include "common/SettingsText.h"

TCommHardFlintecThread* CommHardFlintecThread = nullptr;

TCommHardFlintecThread::TCommHardFlintecThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig)
    : TComPortDriver(AIndex, CommNumber)
{
    ReadReceiveTimeOut(CommConfig, QStringLiteral("FLINTEC_FT_TIME_OUT"), 3);
    CheckMotion = IsFlagOn(CommConfig, QStringLiteral("FLINTEC_FT_MOTION"));
    FlintecED = SettingsIntDef(CommConfig, QStringLiteral("FLINTEC_FT_ED"), 0);
}

TCommHardFlintecThread::~TCommHardFlintecThread()
{
    stopThread();
    // The global is cleared only while it still names this object, so a newer instance's pointer
    // survives.
    if (CommHardFlintecThread == this)
        CommHardFlintecThread = nullptr;
}

TComPortDriver::Extract TCommHardFlintecThread::extractFrame(QByteArray& buffer, QByteArray& frame)
{
    return indicator::FlintecExtract(buffer, frame);
}

indicator::Reading TCommHardFlintecThread::decodeFrame(const QByteArray& frame)
{
    return honourMark(indicator::FlintecDecode(frame, FlintecED), CheckMotion);
}
