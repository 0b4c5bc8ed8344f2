/*
 * Drives a polled indicator. Each cycle writes the request for the configured terminal and sleeps
 * for the fixed reply time. It then reads the port and accepts the buffer only when it holds
 * exactly four bytes. The decoded weight goes through the motion detector, which is configured
 * from the settings in the constructor.
 */
#include "devices/CommHardP4ACT.h"

#include "common/SettingsText.h"
#include "devices/DeviceTiming.h"

TCommHardP4ACThread* CommHardP4ACThread = nullptr;

TCommHardP4ACThread::TCommHardP4ACThread(int AIndex, quint8 CommNumber, const QStringList& CommConfig)
    : TComPortDriver(AIndex, CommNumber)
{
    Terminal = static_cast<quint8>(SettingsIntDef(CommConfig, QStringLiteral("P4_AC_TERMINAL"), 1));
    P4ACMotion.configure(CommConfig, QStringLiteral("P4_AC_MOTION"), QStringLiteral("P4_AC_ARRAY_COUNT"), 30,
                         QStringLiteral("P4_AC_DIFFERENCE"), 20);
    ComPort.SetStopBits(2);
}

TCommHardP4ACThread::~TCommHardP4ACThread()
{
    stopThread();
    if (CommHardP4ACThread == this)
        CommHardP4ACThread = nullptr;
}

QByteArray TCommHardP4ACThread::request() const { return indicator::P4ACRequest(Terminal); }

void TCommHardP4ACThread::cycle()
{
    writeToPort(request());
    // the reply waits in the line until the answer time is up: one wake a poll
    pause(DeviceTiming::P4ReplyWaitMs.load());
    // A stop requested during the wait ends the cycle before the port is read.
    if (Stop.load())
        return;
    receiveNow();
    takeReply();
}

void TCommHardP4ACThread::takeReply()
{
    QByteArray reply;
    {
        std::lock_guard lock(CS);
        // Anything other than exactly four bytes is dropped and resets the slot. The buffer is
        // emptied in every case, so the next poll starts clean.
        if (OutBuffer.size() == 4)
            reply = OutBuffer;
        OutBuffer.clear();
    }
    if (reply.size() != 4) {
        resetSlot();
        return;
    }
    takeReading(WithDetectedMotion(indicator::P4ACDecode(reply), P4ACMotion));
}
