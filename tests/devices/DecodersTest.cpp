// The indicators' wire formats, without a thread or a port: bytes in, the
// readings a driver would write out. Frames and weights are worked out by
// hand from the indicators' documented formats.
#include "devices/IndicatorDecoders.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace indicator;

namespace {

// Lets a binary frame be written as pairs of hex digits, so each case reads byte for byte.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// One reading as a case expects it.
struct R {
    // Compared for every reading; massa, motion and connected are compared only when this is
    // Kind::Weight, so Bad_ and Ignored_ leave them at their defaults.
    Kind kind;
    // Expected mass in tonnes, as the kilogram and pound cases show: a frame of 12340 KG expects
    // 12.34.
    double massa = 0.0;
    bool motion = false;
    // Defaults to true because only the VortagDecode case here expects a reading from a scale that
    // is not connected.
    bool connected = true;
};
// Shorthands for readings whose kind alone is checked.
const R Bad_{Kind::Bad};
const R Ignored_{Kind::Ignored};

using Extractor = std::function<Extract(QByteArray&, QByteArray&)>;
using Decoder = std::function<Reading(const QByteArray&)>;

// Runs the extractor until it needs more, decoding every frame.
std::vector<Reading> feed(QByteArray& buffer, const Extractor& extract, const Decoder& decode)
{
    std::vector<Reading> out;
    // The guard caps the loop at 10000 extractions, so an extractor that never returns NeedMore
    // fails the test instead of hanging it.
    for (int guard = 0; guard < 10000; ++guard) {
        QByteArray frame;
        // The size before the call proves that every result other than NeedMore consumed at least
        // one byte; an extractor that answered without shrinking the buffer would loop forever.
        const qsizetype before = buffer.size();
        const Extract e = extract(buffer, frame);
        // NeedMore ends the feed and leaves any partial frame in buffer, which check compares
        // against Case::left.
        if (e == Extract::NeedMore)
            return out;
        EXPECT_LT(buffer.size(), before) << "no progress";
        // Any other result consumes bytes, such as discarded junk, but yields no reading.
        if (e == Extract::Frame)
            out.push_back(decode(frame));
    }
    // Reached only when 10000 extractions in a row all made progress without asking for more.
    ADD_FAILURE() << "extraction never ends";
    return out;
}

// One byte stream, fed from an empty start, with the readings it must decode to, in order.
struct Case {
    const char* name;
    QByteArray bytes;
    std::vector<R> readings;
    int left = -1; // bytes the buffer keeps afterwards; -1: not checked
};

// Each case works on its own copy of the bytes, so leftovers cannot leak into the next case; the
// traces name the failing case and the reading index.
void check(const std::vector<Case>& cases, const Extractor& extract, const Decoder& decode)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray buffer = c.bytes;
        const std::vector<Reading> got = feed(buffer, extract, decode);
        // ASSERT_EQ returns from check on a count mismatch, so the remaining cases of that call
        // are skipped; the indexing below relies on the sizes being equal.
        ASSERT_EQ(got.size(), c.readings.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].kind, c.readings[i].kind);
            if (c.readings[i].kind == Kind::Weight) {
                EXPECT_DOUBLE_EQ(got[i].massa, c.readings[i].massa);
                EXPECT_EQ(got[i].motion, c.readings[i].motion);
                EXPECT_EQ(got[i].connected, c.readings[i].connected);
            }
        }
        // Most cases keep left at -1 and check only the readings; the first case of a family
        // usually pins it to 0 to show that a whole frame was consumed.
        if (c.left >= 0) {
            EXPECT_EQ(buffer.size(), c.left);
        }
    }
}

// Expected weight reading; by default the scale is steady and connected.
R W(double massa, bool motion = false, bool connected = true) { return {Kind::Weight, massa, motion, connected}; }

TEST(Decoders, Numbers)
{
    // Accepted texts have an optional sign, digits and at most one point, with at least one digit
    // somewhere; empty text, a lone sign or point, exponents, leading spaces and words such as inf
    // are refused.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"12.34", true}, {"-5", true},     {"+7", true},   {"1.", true},     {".5", true},  {"0012340", true},
        {"", false},     {"-", false},     {".", false},   {"1.2.3", false}, {"12-3", false}, {"--1", false},
        {"1e3", false},  {" 1", false},    {"inf", false}, {"-.", false},
    };
    for (const auto& [text, ok] : cases) {
        double v = 0;
        EXPECT_EQ(ReadNumber(text, v), ok) << text;
    }
    double v = 0;
    // Leading zeros and a trailing zero after the point still parse: -0123.40 gives -123.4.
    ASSERT_TRUE(ReadNumber("-0123.40", v));
    EXPECT_DOUBLE_EQ(v, -123.4);
    long long w = 0;
    EXPECT_TRUE(ReadWholeNumber("+12340", w));
    EXPECT_EQ(w, 12340);
    // ReadWholeNumber takes only a sign and digits, and fails when the value does not fit in long
    // long, whose maximum is about 9.22e18, well below twenty nines.
    EXPECT_FALSE(ReadWholeNumber("12.0", w));
    EXPECT_FALSE(ReadWholeNumber("99999999999999999999", w));
}

TEST(Decoders, BU7150M)
{
    // Binds the divisor into a Decoder, since check passes the frame alone.
    auto with = [](int divisor) {
        return [divisor](const QByteArray& f) { return BU7150MxDecode(f, divisor); };
    };
    // The cases cover resynchronising on the start byte, negative values, rejected frames that
    // drop only their first byte, bursts and partial frames; left shows how many bytes stay
    // behind.
    check({{"leading junk byte dropped", hex("41234A39300024"), {W(123.45)}, 0},
           {"sign byte FF", hex("234AFFFFFF24"), {W(-0.01)}},
           {"negative with a high byte", hex("234A00FFFF24"), {W(-2.56)}},
           {"type byte not allowed: only the # goes", hex("23580102002423511000002424"), {W(0.16)}, 1},
           {"bad sign byte", hex("234A010207242351100000240A"), {W(0.16)}},
           {"no $ at the end", hex("234A01020025234A1000002400"), {W(0.16)}},
           {"two frames in one burst", hex("234A01000024234A02000024"), {W(0.01), W(0.02)}},
           {"a frame not yet whole waits", hex("234A3930"), {}, 4},
           {"no # at all: discarded", hex("00112233445566"), {}, 0}},
          BU7150MxExtract, with(100));
    // The expected values differ only in where the point falls, one decimal place for each factor
    // of ten in the divisor: 1234.5 here, 123.45 with 100, 12.345 with 1000.
    check({{"divisor 10", hex("234D39300024"), {W(1234.5)}}}, BU7150MxExtract, with(10));
    check({{"divisor 1000", hex("234E39300024"), {W(12.345)}}}, BU7150MxExtract, with(1000));
    // The poll request is a fixed byte sequence, compared as hex text.
    EXPECT_EQ(BU7150MxPoll().toHex(), "233003330024");
    // DigitalFloatOf maps the setting's text to a divisor: 1 gives 10 and 3 gives 1000, while both
    // 2 and an empty value give 100.
    EXPECT_EQ(DigitalFloatOf("1"), 10);
    EXPECT_EQ(DigitalFloatOf("3"), 1000);
    EXPECT_EQ(DigitalFloatOf("2"), 100);
    EXPECT_EQ(DigitalFloatOf(""), 100);
}

TEST(Decoders, Dralo)
{
    // Fixes the divisor at 100, since check passes the frame alone.
    auto d100 = [](const QByteArray& f) { return DraloDecode(f, 100); };
    // Junk before the marker is skipped. A frame with a non-decimal digit still yields a Bad
    // reading ahead of the next good frame. A marker without all of its digits waits, keeping its
    // 2 bytes.
    check({{"positive", hex("0E4502"), {W(24.5)}},
           {"negative", hex("0F4502"), {W(-24.5)}},
           {"last digit in the marker", hex("9E4502"), {W(24.59)}},
           {"junk before the marker", hex("0012390E4502"), {W(24.5)}},
           {"a digit that is not decimal", hex("0E4A020E4502"), {Bad_, W(24.5)}},
           {"largest value", hex("9E9999"), {W(999.99)}},
           {"no marker: discarded whole", hex("0012345678"), {}, 0},
           {"marker waits for its digits", hex("0E45"), {}, 2}},
          DraloExtract, d100);
    // With divisor 10 the same frame gives 245.0 instead of 24.5.
    check({{"divisor 10", hex("0E4502"), {W(245.0)}}}, DraloExtract,
          [](const QByteArray& f) { return DraloDecode(f, 10); });
}

TEST(Decoders, P4AC)
{
    // P4ACDecode gets one whole frame, so these cases bypass extraction; a frame of the wrong
    // length is Ignored, while a wrong check byte or first byte is Bad.
    const std::vector<Case> cases = {
        {"12.34 t", hex("02D204D6"), {W(12.34)}},
        {"check wraps", hex("02FFFFFE"), {W(655.35)}},
        {"wrong check byte", hex("02D20400"), {Bad_}},
        {"wrong first byte", hex("01D204D6"), {Bad_}},
        {"three bytes", hex("02D204"), {Ignored_}},
        {"five bytes", hex("02D204D600"), {Ignored_}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading r = P4ACDecode(c.bytes);
        EXPECT_EQ(r.kind, c.readings[0].kind);
        // massa is compared for every kind here, so a Bad or Ignored reading must leave it at 0.
        EXPECT_DOUBLE_EQ(r.massa, c.readings[0].massa);
    }
    // The requests for addresses 1, 7 and 255 are pinned byte for byte, including the extreme
    // address 255.
    EXPECT_EQ(P4ACRequest(1).toHex(), "5a02010809");
    EXPECT_EQ(P4ACRequest(7).toHex(), "5a0207080f");
    EXPECT_EQ(P4ACRequest(255).toHex(), "5a02ff0807");
}

TEST(Decoders, WE2110)
{
    // The arguments are the start, end and second end character codes, with 0 for none: here STX
    // and ETX, with no second end.
    const WE2110Framing stxEtx = MakeWE2110Framing(2, 3, 0);
    auto byDefault = [&](QByteArray& b, QByteArray& f) { return WE2110Extract(b, f, stxEtx); };
    // Readings are in tonnes. 12340 KG gives 12.34, digits with no unit count as kilograms, a
    // point alone means tonnes, and pounds convert at 0.453599 kg each. In the third case two
    // 6-byte frames arrive: the first is taken, and the 6 bytes left are under 10, so they wait.
    // An empty frame is Ignored. A start with 16 bytes after it and no end is dropped.
    check({{"kilograms", "\x02  12340 KG\x03", {W(12.34)}, 0},
           {"motion mark", "\x02 M 12340 KG\x03", {W(12.34, true)}},
           {"digits alone are kilograms; the rest waits", "\x02" "1234\x03\x02" "1234\x03", {W(1.234)}, 6},
           {"a point alone means tonnes", "\x02" "12.5\x03\x02" "12.5\x03", {W(12.5)}},
           {"pounds", "\x02  1200 LB\x03", {W(1200 * 0.453599 / 1000)}},
           {"tonnes", "\x02  12.34 T\x03", {W(12.34)}},
           {"lower case and unprintable bytes", "\x02\x01 12340 kg\x03", {W(12.34)}},
           {"a number that does not parse", "\x02  12-40 KG\x03", {Bad_}},
           {"empty frame does not count", "\x02\x03\x02  12340 KG\x03", {Ignored_, W(12.34)}},
           {"end before the start", "12 KG\x03\x02  12340 KG\x03", {W(12.34)}},
           {"no start character: discarded", "  12340 KG  12340 KG", {}, 0},
           {"no end within 16 bytes: discarded", "\x02" "12345678901234567", {}, 0},
           {"fewer than 10 bytes wait", "\x02" "1234\x03", {}, 6}},
          byDefault, WE2110Decode);

    // With no start character, lines are cut at CR LF alone; 18 bytes without an end are dropped
    // whole.
    const WE2110Framing crlf = MakeWE2110Framing(0, 13, 10);
    check({{"no start character", "  12340 KG\r\n  12350 KG\r\n", {W(12.34), W(12.35)}, 0},
           {"no end within 17 bytes: discarded", "123456789012345678", {}, 0}},
          [&](QByteArray& b, QByteArray& f) { return WE2110Extract(b, f, crlf); }, WE2110Decode);

    // start and end the same character: the end is the next one after the start
    const WE2110Framing same = MakeWE2110Framing(3, 3, 0);
    // The 100-byte case shows that junk after a lone start character is discarded rather than
    // held, leaving the buffer empty.
    check({{"frames between equal characters", "\x03 12340 KG\x03\x03 12350 KG\x03", {W(12.34), W(12.35)}, 0},
           {"junk stays bounded", QByteArray("\x03") + QByteArray(100, 'A'), {}, 0}},
          [&](QByteArray& b, QByteArray& f) { return WE2110Extract(b, f, same); }, WE2110Decode);
}

TEST(Decoders, Microsim)
{
    // A line counts only when it holds 13 characters before CR LF; one of 12 is Ignored, and 13
    // plus CR alone waits. Column numbers in the case names count from 1: B or b at 11 marks gross
    // weight, ? at 10 marks motion, and anything other than a space at 13 makes the line Bad.
    // Spaces inside the number are dropped, so 1 234 gives 1234. 25 bytes without CR LF wait, 26
    // are dropped.
    check({{"gross weight line with motion", "  12.340 ?B  \r\n", {W(12.34, true)}, 0},
           {"steady", "  12.340  B  \r\n", {W(12.34)}},
           {"lower case", "  12.340  b  \r\n", {W(12.34)}},
           {"spaces inside the number", "   1 234  B  \r\n", {W(1234)}},
           {"not a gross line (S at 13)", "  12.340 ?B S\r\n", {Bad_}},
           {"not a gross line (N at 11)", "  12.340  N  \r\n", {Bad_}},
           {"number that does not parse", "  12.3-0  B  \r\n", {Bad_}},
           {"line of 12 characters", "  12.340  B \r\n  12.340  B  \r\n", {Ignored_, W(12.34)}},
           {"14 bytes wait", "  12.340  B  \r", {}, 14},
           {"26 bytes without CR LF: discarded", QByteArray(26, '1'), {}, 0},
           {"25 bytes without CR LF wait", QByteArray(25, '1'), {}, 25}},
          MicrosimExtract, MicrosimDecode);
}

TEST(Decoders, Flintec)
{
    // The second argument chooses the unit of the weight field: 0 reads it as kilograms, so
    // 0012.34 gives 0.01234 t, and 1 reads it as tonnes, giving 12.34.
    auto kg = [](const QByteArray& f) { return FlintecDecode(f, 0); };
    auto t = [](const QByteArray& f) { return FlintecDecode(f, 1); };
    // STX, status A B C, six weight characters, six more, CR; a byte of the
    // next frame so that extraction runs
    auto frame = [](char a, char b, const char* weight) {
        // a is the decimal-code character and b carries the flags; the cases use 0x22 for negative
        // and 0x28 for motion against a plain 0x20.
        return QByteArray("\x02") + a + b + ' ' + weight + "000000\r";
    };
    // The lone STX that follows each frame stays in the buffer, hence left 1.
    const QByteArray next("\x02");
    // Code 0 keeps the field whole (024680 kg is 24.68 t), and code 7 puts five decimals on a
    // space-padded field, so 123 is 0.00123 kg. A blank field is Bad, a 14-character frame is
    // Ignored, bytes up to a CR with no STX are skipped, and 51 bytes without a CR are dropped.
    check({{"code 4: two decimals, kilograms", frame(0x34, 0x20, "001234") + next, {W(0.01234)}, 1},
           {"negative", frame(0x34, 0x22, "001234") + next, {W(-0.01234)}},
           {"motion bit", frame(0x34, 0x28, "001234") + next, {W(0.01234, true)}},
           {"code 0: no point", frame(0x30, 0x20, "024680") + next, {W(24.68)}},
           {"code 7: padded to five decimals", frame(0x37, 0x20, "   123") + next, {W(0.00000123)}},
           {"no digit in the weight field", frame(0x34, 0x20, "      ") + next, {Bad_}},
           {"frame of 14 characters", QByteArray("\x02") + "4  00123400000\r" + frame(0x34, 0x20, "001234") + next,
            {Ignored_, W(0.01234)}},
           {"no STX before the CR: skipped", QByteArray("12345678901234567\r") + frame(0x34, 0x20, "001234") + next,
            {W(0.01234)}},
           {"51 bytes without CR: discarded", QByteArray(51, '1'), {}, 0}},
          FlintecExtract, kg);
    // The same frame decoded as tonnes gives 12.34.
    check({{"tonnes", frame(0x34, 0x20, "001234") + next, {W(12.34)}}}, FlintecExtract, t);
}

TEST(Decoders, RiceLake)
{
    auto frame = [](const char* body) { return QByteArray("\x02") + body + "\r"; };
    // extraction runs beyond 17 bytes: the start of a next frame follows
    const QByteArray next("\x02 0012");
    // The body holds 11 characters between STX and CR, 13 bytes in all: a sign, a 7-character
    // number, the unit and a motion flag. A 10-character body is Ignored. A lone frame waits until
    // more bytes follow. 31 bytes without a CR are dropped while 30 wait. Left 6 is next, kept
    // whole.
    check({{"kilograms with motion", frame(" 0012.34KGM") + next, {W(0.01234, true)}, 6},
           {"tonnes", frame(" 0012.34T  ") + next, {W(12.34)}},
           {"number that does not parse", frame(" 00-2.34KGM") + frame(" 0012.34KG ") + next, {Bad_, W(0.01234)}},
           {"frame of 10 characters", frame("0012.34KGM") + frame(" 0012.34KG ") + next, {Ignored_, W(0.01234)}},
           {"a line of 13 bytes waits", frame(" 0012.34KGM"), {}, 13},
           {"31 bytes without CR: discarded", QByteArray(31, '1'), {}, 0},
           {"30 bytes without CR wait", QByteArray(30, '1'), {}, 30}},
          RiceLakeExtract, RiceLakeDecode);
}

TEST(Decoders, CasCI)
{
    // Unit 0 reads the weight as kilograms.
    auto kg = [](const QByteArray& l) { return CasCIDecode(l, 0); };
    // extraction runs beyond 21 bytes: the start of a next line follows
    const QByteArray next("ST,GS,+0");
    // Left 8 is next, kept whole. ST marks a steady reading and US motion, and an empty line is
    // Ignored. The 22-byte frame, with a device ID, a lamp byte and a space before kg, is decoded
    // even when it arrives alone, unlike the 18-byte line, which waits. 22 bytes with no CR LF
    // stay, while 26 are dropped.
    check({{"steady, kilograms", "ST,GS,+0012340kg\r\n" + next, {W(12.34)}, 8},
           {"motion mark", "US,GS,+0012340kg\r\nST,GS,+0012350kg\r\n" + next, {W(12.34, true), W(12.35)}},
           {"number that does not parse", "ST,GS,+00-2340kg\r\nST,GS,+0012340kg\r\n" + next, {Bad_, W(12.34)}},
           {"empty line does not count", "\r\nST,GS,+0012340kg\r\n" + next, {Ignored_, W(12.34)}},
           {"one line alone waits", "ST,GS,+0012340kg\r\n", {}, 18},
           // device ID, lamp status byte and " kg": the indicator's 22 bytes
           {"a whole frame of the indicator is taken alone", "ST,GS,1\xC4,+0012340 kg\r\n", {W(12.34)}, 0},
           {"22 bytes without CR LF stay", QByteArray(22, '1'), {}, 22},
           {"26 bytes without CR LF: discarded", QByteArray(26, '1'), {}, 0}},
          CasCIExtract, kg);
    // Unit 1 reads the same field as tonnes: 0012.34 t gives 12.34.
    check({{"tonnes", "ST,GS,+0012.34 t\r\n" + next, {W(12.34)}}}, CasCIExtract,
          [](const QByteArray& l) { return CasCIDecode(l, 1); });
}

TEST(Decoders, A12E)
{
    // The unit decides the scale of the value: LB is converted from pounds, kg is divided by 1000,
    // and no unit means tonnes. A line waits for its CR LF; 29 bytes without one are dropped.
    check({{"pounds", "ST,GS,  1200LB\r\n", {W(1200 * 0.453599 / 1000)}, 0},
           {"kilograms", "ST,GS, 12340kg\r\n", {W(12.34)}},
           {"neither: tonnes", "ST,GS,  12.34\r\n", {W(12.34)}},
           {"number that does not parse", "ST,GS,  12-34\r\n", {Bad_}},
           {"13 bytes wait", "ST,GS,  12.34", {}, 13},
           {"29 bytes without CR LF: discarded", QByteArray(29, '1'), {}, 0}},
          A12EExtract, A12EDecode);
}

TEST(Decoders, A9)
{
    auto frame = [](const char* body) { return QByteArray("\x02") + body + "\x03"; };
    // Ten characters sit between STX and ETX: a sign, six digits, a count of decimals and a
    // two-character check accepted in either case. So -012340 with 2 decimals is -0123.40 kg, or
    // -0.1234 t. A wrong or non-numeric check is Bad and nine characters are Ignored; without an
    // ETX within 11 bytes after the STX, the buffer is dropped.
    check({{"12.34 t", frame(" 012340014"), {W(12.34)}, 0},
           {"negative, two decimals", frame("-01234021B"), {W(-0.1234)}},
           {"check in lower case", frame("-01234021b"), {W(-0.1234)}},
           {"wrong check", frame(" 012340015"), {Bad_}},
           {"check that is no number", frame(" 01234001G"), {Bad_}},
           {"frame of 9 characters", frame(" 01234014") + frame(" 012340014"), {Ignored_, W(12.34)}},
           {"no STX: discarded", QByteArray(12, '1'), {}, 0},
           {"no ETX within 11 bytes: discarded", QByteArray("\x02") + QByteArray(12, '1'), {}, 0}},
          A9Extract, A9Decode);
}

TEST(Decoders, Vortag)
{
    // Frames run from { to }. The second character is C or N for connected or not, the third N or
    // M for steady or motion, and the weight after X is a whole number of kilograms, so 12340
    // gives 12.34. A frame too short is Ignored, a torn frame is dropped at the next {, a burst
    // yields every frame in order, and over 20 bytes without } are dropped.
    check({{"connected, steady", "{CNX12340}", {W(12.34)}, 0},
           {"motion", "{CMX12340}", {W(12.34, true)}},
           {"server without its scale", "{NNX12340}", {W(12.34, false, false)}},
           {"negative", "{CNX-500}", {W(-0.5)}},
           {"weight that is no whole number", "{CNX12a40}", {Bad_}},
           {"too short to count", "{CN}{CNX1}", {Ignored_, W(0.001)}},
           {"a stray } before the frame", "}{CNX12340}", {W(12.34)}},
           {"a torn frame before a whole one", "{CNX1{CNX12340}", {W(12.34)}},
           {"every frame of a burst, newest last", "{CNX1}{CNX2}{CNX3}", {W(0.001), W(0.002), W(0.003)}},
           {"no { at all: discarded", "12340}12340", {}, 0},
           {"more than 20 bytes without }: discarded", "{CNX123456789012345678", {}, 0}},
          VortagExtract, VortagDecode);
}

TEST(Decoders, CasTcp)
{
    // Only a line of exactly 22 bytes with CR LF decodes; a line of another length is Ignored.
    // With kg the value is in kilograms; with no unit, a point means tonnes and no point means
    // kilograms.
    check({{"kilograms with a point", "ST,GS,   +12340.0 kg\r\n", {W(12.34)}, 0},
           {"motion mark", "US,GS,   +12340.0 kg\r\n", {W(12.34, true)}},
           {"a point without a unit: tonnes", "ST,GS,       12.34  \r\n", {W(12.34)}},
           {"no point without a unit: kilograms", "ST,GS,      12340   \r\n", {W(12.34)}},
           {"right length, no number", "ST,GS,   +12-40.0 kg\r\n", {Bad_}},
           {"wrong length", "ST,GS,  +12340.0 kg\r\nxx", {Ignored_}},
           {"21 bytes wait", "ST,GS,   +12340.0 kg\r", {}, 21},
           {"26 bytes without CR LF: discarded", QByteArray(26, '1'), {}, 0}},
          CasTcpExtract, CasTcpDecode);
    // The requests are fixed strings ending in CR LF, KW to read the weight and KZ to zero.
    EXPECT_EQ(CasTcpWeightRequest(), "D00KW\r\n");
    EXPECT_EQ(CasTcpZeroRequest(), "D00KZ\r\n");
}

TEST(Decoders, A12ETcp)
{
    // A frame is 13 bytes including CR LF, and the value is in kilograms: 00012340.0 gives 12.34.
    // Moving the leading space to the end leaves a line of the wrong length, which is Ignored.
    check({{"kilograms", " 00012340.0\r\n", {W(12.34)}, 0},
           {"right length, no number", " 0001-340.0\r\n", {Bad_}},
           {"wrong length", "00012340.0\r\n ", {Ignored_}},
           {"29 bytes without CR LF: discarded", QByteArray(29, '1'), {}, 0}},
          A12ETcpExtract, A12ETcpDecode);
    // The requests are single letters, R to read and Z to zero.
    EXPECT_EQ(A12ETcpWeightRequest(), "R");
    EXPECT_EQ(A12ETcpZeroRequest(), "Z");
}

} // namespace
