/*
 * Sets up the Драло БУ-7150 driver on the shared serial frame. It does not override polled, so the
 * beat serves it. The receive time-out, motion detector and divisor come from settings, and the
 * port is opened with DTR raised.
 */
#include "devices/CommHardDraloT.h"

#include "common/SettingsText.h"
#include "devices/DeviceTiming.h"

TCommHardDraloThread* CommHardDraloThread = nullptr;

TCommHardDraloThread::TCommHardDraloThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig)
    : TComPortDriver(AIndex, CommNumber)
{
    // Five seconds when the key is absent; 0 or less switches the time-out off.
    ReadReceiveTimeOut(CommConfig, QStringLiteral("DRALO_BU7150_TIME_OUT"), 5);
    DraloMotion.configure(CommConfig, QStringLiteral("DRALO_BU7150_MOTION"),
                          QStringLiteral("DRALO_BU7150_ARRAY_COUNT"), 5,
                          QStringLiteral("DRALO_BU7150_DIFFERENCE"), 150);
    // "1" gives 10, "3" gives 1000, and anything else gives 100.
    DigitalFloat = ReadDigitalFloat(CommConfig, QStringLiteral("DRALO_BU7150_FLOAT"));
    // Set here because StartComm applies DtrEnable before it opens the port.
    DtrEnable = true;
}

TCommHardDraloThread::~TCommHardDraloThread()
{
    stopThread();
    if (CommHardDraloThread == this)
        CommHardDraloThread = nullptr;
}

TComPortDriver::Extract TCommHardDraloThread::extractFrame(QByteArray& buffer, QByteArray& frame)
{
    return indicator::DraloExtract(buffer, frame);
}

indicator::Reading TCommHardDraloThread::decodeFrame(const QByteArray& frame)
{
    // The divisor scales the raw digits, and the detector supplies the motion.
    return WithDetectedMotion(indicator::DraloDecode(frame, DigitalFloat), DraloMotion);
}
