#include "devices/CommHardBU7150MxT.h"

#include "common/SettingsText.h"
#include "devices/DeviceTiming.h"

TCommHardBU7150MxThread* CommHardBU7150MxThread = nullptr;

namespace {
bool isTypeByte(char c) { return c == 'J' || c == 'M' || c == 'N' || c == 'Q'; }
bool isSignByte(char c) { return c == '\x00' || c == '\xFF'; }
} // namespace

TCommHardBU7150MxThread::TCommHardBU7150MxThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig)
    : TComPortDriver(AIndex, CommNumber)
{
    ReadReceiveTimeOut(CommConfig, QStringLiteral("BU7140MX_TIME_OUT"), 5);
    const int interval = SettingsIntDef(CommConfig, QStringLiteral("BU7140MX_INTERVAL_WEIGHT"), 0);
    GetBruttoTimer.setInterval(interval > 0 ? interval : 0);
    QObject::connect(&GetBruttoTimer, &QTimer::timeout, &GetBruttoTimer, [this] { GetBruttoTimerTimer(); });
    BU7150MxMotion.configure(CommConfig, QStringLiteral("BU7150MX_MOTION"), QStringLiteral("BU7140MX_ARRAY_COUNT"),
                             5, QStringLiteral("BU7140MX_DIFFERENCE"), 150);
    DigitalFloat = ReadDigitalFloat(CommConfig, QStringLiteral("BU7140MX_FLOAT"));
    startThread();
}

TCommHardBU7150MxThread::~TCommHardBU7150MxThread()
{
    stopThread();
    GetBruttoTimer.stop();
    if (CommHardBU7150MxThread == this)
        CommHardBU7150MxThread = nullptr;
}

void TCommHardBU7150MxThread::portOpened()
{
    if (GetBruttoTimer.interval() != 0) {
        GetBruttoTimer.start();
        polling_.store(true);
    }
}

void TCommHardBU7150MxThread::GetBruttoTimerTimer()
{
    {
        std::lock_guard lock(CS);
        // at most one request waits
        if (InBuffer.isEmpty())
            InBuffer.append(QString::fromLatin1(PollRequest));
    }
    wakeUp();
}

void TCommHardBU7150MxThread::sendQueuedRequest()
{
    if (!polling_.load())
        return;
    QByteArray bytes;
    {
        std::lock_guard lock(CS);
        if (!InBuffer.isEmpty())
            bytes = hexToBytes(InBuffer.takeFirst());
    }
    if (!bytes.isEmpty() && portIsOpen())
        writeToPort(bytes);
}

void TCommHardBU7150MxThread::cycle()
{
    sendQueuedRequest();
    waitForWork();
    processFrames();
}

TComPortDriver::Extract TCommHardBU7150MxThread::extractFrame(QByteArray& buffer, QByteArray& frame)
{
    if (buffer.size() <= 5)
        return Extract::NeedMore;
    const qsizetype k = buffer.indexOf('#');
    if (k < 0) {
        buffer.clear();
        return Extract::Skipped;
    }
    if (buffer.size() - k - 1 < 5) {
        if (k == 0)
            return Extract::NeedMore;
        buffer.remove(0, k);
        return Extract::Skipped;
    }
    if (buffer.at(k + 5) == '$' && isTypeByte(buffer.at(k + 1)) && isSignByte(buffer.at(k + 4))) {
        frame = buffer.mid(k + 2, 3);
        buffer.remove(0, k + 6);
        return Extract::Frame;
    }
    buffer.remove(0, k + 1);
    return Extract::Skipped;
}

bool TCommHardBU7150MxThread::decodeFrame(const QByteArray& frame, double& massa, bool& motion)
{
    if (frame.size() != 3)
        return false;
    const int low = static_cast<quint8>(frame.at(0));
    const int high = static_cast<quint8>(frame.at(1));
    int value = high * 256 + low;
    if (frame.at(2) != '\x00')
        value -= 65536;
    massa = static_cast<double>(value) / DigitalFloat;
    motion = BU7150MxMotion.GetMotion(massa);
    return true;
}
