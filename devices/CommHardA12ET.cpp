/*
 * Sets up the A12E driver from its settings keys and plugs the A12E parser and decoder into the
 * own-port frame. Readings take their motion from A12EMotion, whose history is cleared on every
 * slot reset.
 */
#include "devices/CommHardA12ET.h"

#include "common/SettingsText.h"

TCommHardA12EThread* CommHardA12EThread = nullptr;

TCommHardA12EThread::TCommHardA12EThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig)
    : TOwnPortDriver(AIndex, CommNumber)
{
    // TimeOut counts cycles: seconds × 1000 / 10, so the default 3 gives 300.
    TimeOut = SettingsIntDef(CommConfig, QStringLiteral("A12E_TIME_OUT"), 3) * 1000 / 10;
    A12EMotion.configure(CommConfig, QStringLiteral("A12E_MOTION"), QStringLiteral("A12E_ARRAY_COUNT"), 6,
                         QStringLiteral("A12E_DIFFERENCE"), 150);
    // The baud rate is picked by index, 3 when the key is absent.
    ComPort.SetBaudRate(static_cast<std::uint32_t>(
        BaudRateByIndex(SettingsIntDef(CommConfig, QStringLiteral("A12E_BAUD_RATE"), 3))));
}

TCommHardA12EThread::~TCommHardA12EThread()
{
    stopThread();
    if (CommHardA12EThread == this)
        CommHardA12EThread = nullptr;
}

void TCommHardA12EThread::ResetSlot()
{
    // The motion history is cleared before the base reset, so detection after a reset starts from
    // fresh readings.
    A12EMotion.ClearArrayList();
    TOwnPortDriver::ResetSlot();
}

TOwnPortDriver::Extract TCommHardA12EThread::extractFrame(QByteArray& buffer, QByteArray& frame)
{
    return indicator::A12EExtract(buffer, frame);
}

indicator::Reading TCommHardA12EThread::decodeFrame(const QByteArray& frame)
{
    // The decoded weight gets the detector's motion answer.
    return WithDetectedMotion(indicator::A12EDecode(frame), A12EMotion);
}
