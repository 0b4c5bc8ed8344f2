#include "devices/CommHardDraloT.h"

#include "common/SettingsText.h"
#include "devices/DeviceTiming.h"

TCommHardDraloThread* CommHardDraloThread = nullptr;

TCommHardDraloThread::TCommHardDraloThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig)
    : TComPortDriver(AIndex, CommNumber)
{
    ReadReceiveTimeOut(CommConfig, QStringLiteral("DRALO_BU7150_TIME_OUT"), 5);
    DraloMotion.configure(CommConfig, QStringLiteral("DRALO_BU7150_MOTION"),
                          QStringLiteral("DRALO_BU7150_ARRAY_COUNT"), 5,
                          QStringLiteral("DRALO_BU7150_DIFFERENCE"), 150);
    DigitalFloat = ReadDigitalFloat(CommConfig, QStringLiteral("DRALO_BU7150_FLOAT"));
    DtrEnable = true;
    startThread();
}

TCommHardDraloThread::~TCommHardDraloThread()
{
    stopThread();
    if (CommHardDraloThread == this)
        CommHardDraloThread = nullptr;
}

void TCommHardDraloThread::cycle()
{
    processFrames();
    waitForWork();
}

TComPortDriver::Extract TCommHardDraloThread::extractFrame(QByteArray& buffer, QByteArray& frame)
{
    if (buffer.isEmpty())
        return Extract::NeedMore;
    qsizetype k = 0;
    while (k < buffer.size()) {
        const int nibble = static_cast<quint8>(buffer.at(k)) & 0x0F;
        if (nibble == 0x0E || nibble == 0x0F)
            break;
        ++k;
    }
    if (k == buffer.size()) {
        buffer.clear();
        return Extract::Skipped;
    }
    if (k > 0) {
        buffer.remove(0, k);
        return Extract::Skipped;
    }
    if (buffer.size() < 3)
        return Extract::NeedMore;
    frame = buffer.left(3);
    buffer.remove(0, 3);
    return Extract::Frame;
}

bool TCommHardDraloThread::decodeFrame(const QByteArray& frame, double& massa, bool& motion)
{
    if (frame.size() != 3)
        return false;
    const auto marker = static_cast<quint8>(frame.at(0));
    const auto second = static_cast<quint8>(frame.at(1));
    const auto third = static_cast<quint8>(frame.at(2));
    const int digits[5] = {third >> 4, third & 0x0F, second >> 4, second & 0x0F, marker >> 4};
    int value = 0;
    for (int d : digits) {
        // a digit that is not decimal: the frame fails its own check
        if (d > 9)
            return false;
        value = value * 10 + d;
    }
    const int sign = (marker & 0x0F) == 0x0E ? 1 : -1;
    massa = static_cast<double>(value * sign) / DigitalFloat;
    motion = DraloMotion.GetMotion(massa);
    return true;
}
