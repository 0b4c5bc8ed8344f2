// Frames as the indicator simulator builds them, for weights the fuzzer
// picks, must decode to the same weight (to the family's grain) and motion.
#include "IndicatorFrames.h"
#include "devices/IndicatorDecoders.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace indicator;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 6)
        return 0;
    static const int types[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14};
    const int type = types[data[0] % 13];
    const bool motion = data[1] & 1;
    std::int32_t kg = 0;
    std::memcpy(&kg, data + 2, 4);
    // what each family's frame can hold, in kilograms
    long limit = 999999;
    switch (type) {
    case 0: limit = 655350; break;
    case 4: limit = 999990; break;
    case 3: limit = 99999; break;
    case 6: limit = 99999; break;
    case 8: limit = 655350; break;
    default: break;
    }
    long v = static_cast<long>(kg % (limit + 1));
    if (type == 8)
        v = std::labs(v);
    if (type == 0 || type == 4 || type == 8)
        v -= v % 10; // these carry hundredths of a tonne
    const double tonnes = static_cast<double>(v) / 1000.0;

    QByteArray buffer = QByteArray::fromStdString(sim::frameFor(type, tonnes, motion));
    // a second frame behind, so that the families that wait for more bytes
    // than a frame holds take the first
    buffer += QByteArray::fromStdString(sim::frameFor(type, tonnes, motion));
    Reading r;
    QByteArray frame;
    Extract e = Extract::Skipped;
    switch (type) {
    case 0: e = BU7150MxExtract(buffer, frame); r = BU7150MxDecode(frame, 100); break;
    case 1: e = WE2110Extract(buffer, frame, MakeWE2110Framing(2, 3, 0)); r = WE2110Decode(frame); break;
    case 2: e = CasCIExtract(buffer, frame); r = CasCIDecode(frame, 0); break;
    case 3: e = MicrosimExtract(buffer, frame); r = MicrosimDecode(frame); break;
    case 4: e = DraloExtract(buffer, frame); r = DraloDecode(frame, 100); break;
    case 5: e = FlintecExtract(buffer, frame); r = FlintecDecode(frame, 0); break;
    case 6: e = RiceLakeExtract(buffer, frame); r = RiceLakeDecode(frame); break;
    case 7: e = A12EExtract(buffer, frame); r = A12EDecode(frame); break;
    case 8: e = Extract::Frame; r = P4ACDecode(buffer.left(4)); break;
    case 9: e = A9Extract(buffer, frame); r = A9Decode(frame); break;
    case 10: e = VortagExtract(buffer, frame); r = VortagDecode(frame); break;
    case 13: e = CasTcpExtract(buffer, frame); r = CasTcpDecode(frame); break;
    case 14: e = A12ETcpExtract(buffer, frame); r = A12ETcpDecode(frame); break;
    }
    if (e != Extract::Frame || r.kind != Kind::Weight) {
        std::fprintf(stderr, "type %d, %ld kg: no weight\n", type, v);
        std::abort();
    }
    if (std::fabs(r.massa - tonnes) > 1e-9) {
        std::fprintf(stderr, "type %d, %ld kg: read %.9f t\n", type, v, r.massa);
        std::abort();
    }
    const bool marks = type == 1 || type == 2 || type == 3 || type == 5 || type == 6 || type == 10 || type == 13;
    if (marks && r.motion != motion) {
        std::fprintf(stderr, "type %d: motion mark lost\n", type);
        std::abort();
    }
    return 0;
}
