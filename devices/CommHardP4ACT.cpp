#include "devices/CommHardP4ACT.h"

#include "common/SharedRecords.h"
#include "common/SettingsText.h"
#include "devices/DeviceTiming.h"

TCommHardP4ACThread* CommHardP4ACThread = nullptr;

TCommHardP4ACThread::TCommHardP4ACThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig)
    : TComPortDriver(AIndex, CommNumber)
{
    Terminal = static_cast<quint8>(SettingsIntDef(CommConfig, QStringLiteral("P4_AC_TERMINAL"), 1));
    P4ACMotion.configure(CommConfig, QStringLiteral("P4_AC_MOTION"), QStringLiteral("P4_AC_ARRAY_COUNT"), 30,
                         QStringLiteral("P4_AC_DIFFERENCE"), 20);
    if (ComPort)
        ComPort->setStopBits(QSerialPort::TwoStop);
    startThread();
}

TCommHardP4ACThread::~TCommHardP4ACThread()
{
    stopThread();
    if (CommHardP4ACThread == this)
        CommHardP4ACThread = nullptr;
}

QByteArray TCommHardP4ACThread::request() const
{
    QByteArray r;
    r.append('\x5A').append('\x02').append(static_cast<char>(Terminal)).append('\x08');
    r.append(static_cast<char>((Terminal + 8) % 256));
    return r;
}

void TCommHardP4ACThread::cycle()
{
    if (portIsOpen())
        writeToPort(request());
    pause(DeviceTiming::P4ReplyWaitMs.load());
    if (Stop.load())
        return;
    takeReply();
}

void TCommHardP4ACThread::takeReply()
{
    QByteArray reply;
    {
        std::lock_guard lock(CS);
        if (OutBuffer.size() == 4)
            reply = OutBuffer;
        OutBuffer.clear();
    }
    if (reply.size() != 4) {
        BlockControl.resetSlot(Index);
        return;
    }
    const auto low = static_cast<quint8>(reply.at(1));
    const auto high = static_cast<quint8>(reply.at(2));
    const auto check = static_cast<quint8>(reply.at(3));
    // A reply that fails its own check is dropped: a connected scale reading
    // 0 t would slip a false zero into the sum of several scales.
    if (reply.at(0) != '\x02' || check != static_cast<quint8>((low + high) % 256))
        return;
    const double massa = (high * 256 + low) / 100.0;
    acceptReading(massa, P4ACMotion.GetMotion(massa));
}
