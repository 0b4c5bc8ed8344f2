#include "devices/ConverterScaleDriver.h"

#include "devices/DeviceTiming.h"

TConverterScaleDriver::TConverterScaleDriver(int AIndex, Family family)
    : TNetScaleDriver(AIndex), family_(std::move(family))
{
}

TConverterScaleDriver::~TConverterScaleDriver() { stopThread(); }

bool TConverterScaleDriver::RequestZero()
{
    ZeroNow.store(true);
    return true;
}

void TConverterScaleDriver::ResetSlot()
{
    OutBuffer.clear();
    ZeroNow.store(false);
    iSendErr_.store(0);
    resetSlot();
}

bool TConverterScaleDriver::takeLine(QByteArray& line)
{
    for (;;) {
        const auto r = family_.extract(OutBuffer, line);
        if (r == indicator::Extract::Frame)
            return true;
        if (r == indicator::Extract::NeedMore)
            return false;
    }
}

void TConverterScaleDriver::loop()
{
    // send step
    if (iSendErr_.load() > 3) {
        ResetSlot();
        reconnect();
    }
    Cmd = family_.weightRequest;
    if (CmdRezim) {
        pause(DeviceTiming::TcpSendPauseMs.load());
        if (Stop.load())
            return;
        if (ZeroNow.exchange(false))
            Cmd = family_.zeroRequest;
        OutBuffer.clear();
        TCPClient.Send(Cmd);
    }
    // receive step: the indicator has the reply wait to answer (or, sending
    // on its own, to send)
    pause(DeviceTiming::TcpReplyWaitMs.load());
    readInto(OutBuffer);
    QByteArray line;
    const bool gotLine = takeLine(line);
    evaluate(gotLine, line);
}

void TConverterScaleDriver::evaluate(bool gotLine, const QByteArray& line)
{
    if (Stop.load())
        return;
    // the reply to a zeroing command is not examined and does not count
    if (Cmd == family_.zeroRequest)
        return;
    const indicator::Reading r = gotLine ? family_.decode(line) : indicator::Reading{};
    switch (r.kind) {
    case indicator::Kind::Weight:
        OutBuffer.clear();
        iSendErr_.store(0);
        acceptReading(r.massa, CheckMotion && r.motion);
        break;
    case indicator::Kind::Bad:
        // a line of the right length that does not parse: no weight to show
        rejectReading();
        iSendErr_.fetch_add(1);
        break;
    case indicator::Kind::Ignored:
        iSendErr_.fetch_add(1);
        break;
    }
}
