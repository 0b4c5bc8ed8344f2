// One libFuzzer target per indicator family (FAMILY is its HARDWARE_TYPE):
// the input's first byte picks the family's settings, the second how the
// rest is cut into reads, the rest is the received byte stream. Every frame
// is decoded. It stops on: a crash or sanitizer report, an extraction that
// neither gives a frame nor consumes bytes, a buffer left larger than the
// family's bound, a weight that is not a finite number.
#include "devices/IndicatorDecoders.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace indicator;

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "fuzz_%d: %s\n", FAMILY, what);
    std::abort();
}

struct Settings {
    int digitalFloat = 100;
    int ed = 0;
    WE2110Framing framing = MakeWE2110Framing(2, 3, 0);
};

Settings settingsOf(std::uint8_t b)
{
    Settings s;
    s.digitalFloat = DigitalFloatOf(QByteArray(1, char('1' + b % 4)));
    s.ed = b & 1;
    // start 0 to 7 (0: none), end 1 to 15, second end none or 10
    s.framing = MakeWE2110Framing(b & 0x07, 1 + ((b >> 3) & 0x0F) % 15, (b & 0x80) ? 10 : 0);
    return s;
}

Extract extract(QByteArray& buffer, QByteArray& frame, const Settings& s)
{
    switch (FAMILY) {
    case 0: return BU7150MxExtract(buffer, frame);
    case 1: return WE2110Extract(buffer, frame, s.framing);
    case 2: return CasCIExtract(buffer, frame);
    case 3: return MicrosimExtract(buffer, frame);
    case 4: return DraloExtract(buffer, frame);
    case 5: return FlintecExtract(buffer, frame);
    case 6: return RiceLakeExtract(buffer, frame);
    case 7: return A12EExtract(buffer, frame);
    case 9: return A9Extract(buffer, frame);
    case 10: return VortagExtract(buffer, frame);
    case 13: return CasTcpExtract(buffer, frame);
    case 14: return A12ETcpExtract(buffer, frame);
    default: return Extract::NeedMore;
    }
}

Reading decode(const QByteArray& frame, const Settings& s)
{
    switch (FAMILY) {
    case 0: return BU7150MxDecode(frame, s.digitalFloat);
    case 1: return WE2110Decode(frame);
    case 2: return CasCIDecode(frame, s.ed);
    case 3: return MicrosimDecode(frame);
    case 4: return DraloDecode(frame, s.digitalFloat);
    case 5: return FlintecDecode(frame, s.ed);
    case 6: return RiceLakeDecode(frame);
    case 7: return A12EDecode(frame);
    case 8: return P4ACDecode(frame);
    case 9: return A9Decode(frame);
    case 10: return VortagDecode(frame);
    case 13: return CasTcpDecode(frame);
    case 14: return A12ETcpDecode(frame);
    default: return {};
    }
}

void checkReading(const Reading& r)
{
    if (r.kind == Kind::Weight && !std::isfinite(r.massa))
        fail("a weight that is not a finite number");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const Settings s = settingsOf(data[0]);
    std::uint32_t cut = data[1] | 1u;
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    const std::size_t length = size - 2;

    if (FAMILY == 8) {
        // a polled reply: whatever the poll brought is the reply
        checkReading(decode(QByteArray(bytes, static_cast<qsizetype>(length)), s));
        return 0;
    }
    QByteArray buffer;
    for (std::size_t at = 0; at < length;) {
        // reads of 1 to 64 bytes, as a serial line or a socket delivers them
        cut = cut * 1103515245u + 12345u;
        const std::size_t chunk = std::min<std::size_t>(1 + (cut >> 16) % 64, length - at);
        buffer.append(bytes + at, static_cast<qsizetype>(chunk));
        at += chunk;
        for (;;) {
            QByteArray frame;
            const qsizetype before = buffer.size();
            const Extract e = extract(buffer, frame, s);
            if (e == Extract::NeedMore)
                break;
            if (buffer.size() >= before)
                fail("extraction consumed nothing");
            if (e == Extract::Frame)
                checkReading(decode(frame, s));
        }
        if (buffer.size() > LeftoverLimit(FAMILY))
            fail("the buffer grew beyond its bound");
    }
    return 0;
}
