/*
 * Runs the БУ-7150М indicator on the shared serial frame. With a poll period set, the driver's own
 * thread queues a fixed request each period, writes it, and waits for replies until the next poll
 * falls due. With no period, the beat serves it and no request is ever sent. Requests pass through
 * InBuffer as hexadecimal text under CS, the same lock that guards OutBuffer.
 */
#include "devices/CommHardBU7150MxT.h"

#include "common/SettingsText.h"

TCommHardBU7150MxThread* CommHardBU7150MxThread = nullptr;

TCommHardBU7150MxThread::TCommHardBU7150MxThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig)
    : TComPortDriver(AIndex, CommNumber)
{
    ReadReceiveTimeOut(CommConfig, QStringLiteral("BU7140MX_TIME_OUT"), 5);
    const int interval = SettingsIntDef(CommConfig, QStringLiteral("BU7140MX_INTERVAL_WEIGHT"), 0);
    // A negative period is treated as 0, so the indicator is served by the beat.
    pollIntervalMs_ = interval > 0 ? interval : 0;
    BU7150MxMotion.configure(CommConfig, QStringLiteral("BU7150MX_MOTION"), QStringLiteral("BU7140MX_ARRAY_COUNT"),
                             5, QStringLiteral("BU7140MX_DIFFERENCE"), 150);
    DigitalFloat = ReadDigitalFloat(CommConfig, QStringLiteral("BU7140MX_FLOAT"));
}

TCommHardBU7150MxThread::~TCommHardBU7150MxThread()
{
    stopThread();
    if (CommHardBU7150MxThread == this)
        CommHardBU7150MxThread = nullptr;
}

void TCommHardBU7150MxThread::GetBruttoTimerTimer()
{
    std::lock_guard lock(CS);
    // at most one request waits
    if (InBuffer.isEmpty())
        InBuffer.append(QString::fromLatin1(indicator::BU7150MxPoll().toHex()));
}

void TCommHardBU7150MxThread::sendQueuedRequest()
{
    QByteArray bytes;
    {
        std::lock_guard lock(CS);
        // CS is held only while taking the request; an empty queue leaves bytes empty, and
        // writeToPort drops that.
        if (!InBuffer.isEmpty())
            bytes = QByteArray::fromHex(InBuffer.takeFirst().toLatin1());
    }
    writeToPort(bytes);
}

void TCommHardBU7150MxThread::cycle()
{
    const auto now = std::chrono::steady_clock::now();
    // nextPoll_ starts at the clock's epoch, so the first cycle polls at once. After that, a 500
    // ms period polls every 500 ms.
    if (now >= nextPoll_) {
        GetBruttoTimerTimer();
        nextPoll_ = now + std::chrono::milliseconds(pollIntervalMs_);
    }
    sendQueuedRequest();
    // Wakes on replies, on the receive time-out, or when the next poll is due.
    waitForWork(nextPoll_);
    processFrames();
}

TComPortDriver::Extract TCommHardBU7150MxThread::extractFrame(QByteArray& buffer, QByteArray& frame)
{
    return indicator::BU7150MxExtract(buffer, frame);
}

indicator::Reading TCommHardBU7150MxThread::decodeFrame(const QByteArray& frame)
{
    // DigitalFloat is the divisor the decoder applies to the raw value.
    return WithDetectedMotion(indicator::BU7150MxDecode(frame, DigitalFloat), BU7150MxMotion);
}
