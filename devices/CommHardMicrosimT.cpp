/*
 * Adapts the serial port driver to an indicator that sends on its own. The constructor reads the
 * time-out, the motion flag and the baud rate once. Then the base class calls extractFrame and
 * decodeFrame for each chunk of received data.
 */
#include "devices/CommHardMicrosimT.h"

#include "common/SettingsText.h"

TCommHardMicrosimThread* CommHardMicrosimThread = nullptr;

TCommHardMicrosimThread::TCommHardMicrosimThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig)
    : TComPortDriver(AIndex, CommNumber)
{
    ReadReceiveTimeOut(CommConfig, QStringLiteral("MICROSIM_0601_TIME_OUT"), 3);
    CheckMotion = IsFlagOn(CommConfig, QStringLiteral("MICROSIM_0601_MOTION"));
    // The setting is an index into the baud rate table, with index 3 when it is absent. The port
    // is given the resolved rate, so BaudRate and the port always agree.
    BaudRate = BaudRateByIndex(SettingsIntDef(CommConfig, QStringLiteral("MICROSIM_0601_BAUD_RATE"), 3));
    ComPort.SetBaudRate(static_cast<std::uint32_t>(BaudRate));
}

TCommHardMicrosimThread::~TCommHardMicrosimThread()
{
    stopThread();
    if (CommHardMicrosimThread == this)
        CommHardMicrosimThread = nullptr;
}

TComPortDriver::Extract TCommHardMicrosimThread::extractFrame(QByteArray& buffer, QByteArray& frame)
{
    return indicator::MicrosimExtract(buffer, frame);
}

indicator::Reading TCommHardMicrosimThread::decodeFrame(const QByteArray& frame)
{
    return honourMark(indicator::MicrosimDecode(frame), CheckMotion);
}
