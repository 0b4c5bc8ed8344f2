/*
 * Network scale drivers open their TCP client at start and run the subclass loop either on a
 * thread of their own or on the live-weight beat. The loop uses readInto, reconnect and
 * publishReading to take in bytes, restart the link and write the slot.
 */
#include "devices/NetScaleDriver.h"

#include "common/SharedRecords.h"

TNetScaleDriver::TNetScaleDriver(int AIndex) : TScaleDriver(AIndex) {}

TNetScaleDriver::~TNetScaleDriver()
{
    // The loop is stopped and joined first, so the client is closed only once nothing reads from
    // it.
    stopThread();
    TCPClient.Close();
}

bool TNetScaleDriver::start(bool onBeat)
{
    if (!portUsable_)
        return false;
    TCPClient.Open();
    if (onBeat)
        startBeat([this] { loop(); });
    else
        startThread([this] { loop(); });
    return true;
}

void TNetScaleDriver::readInto(QByteArray& buffer)
{
    // at most a megabyte a call: a peer that floods cannot hold the thread
    for (int i = 0; i < 256; ++i) {
        const QByteArray bytes = TCPClient.Read(4096);
        if (bytes.isEmpty())
            return;
        buffer.append(bytes);
        // Example: with 4000 bytes held and 4096 arriving, the oldest 4000 are dropped.
        if (buffer.size() > MaxOutBuffer)
            buffer.remove(0, buffer.size() - MaxOutBuffer);
    }
}

void TNetScaleDriver::reconnect()
{
    TCPClient.Close();
    TCPClient.Open();
    reconnects_.fetch_add(1);
}

void TNetScaleDriver::publishReading(double massa, bool motion, bool connected)
{
    if (connected) {
        acceptReading(massa, motion);
        return;
    }
    // A disconnected reading skips acceptReading, so it counts no accepted frame; an index outside
    // the shared slots writes nothing.
    const int i = Index;
    if (i < 0 || i >= BlockControl.slotCount())
        return;
    BlockControl.Massa[i].store(massa);
    BlockControl.Motion[i].store(motion);
    BlockControl.Connect[i].store(false);
}
