/*
 * Decodes the wire formats of the weight indicators as stateless functions, one extractor and one
 * decoder per family. An extractor cuts the next frame off the front of the caller's receive
 * buffer, and its Frame result feeds the matching decoder, which returns a Reading in tonnes. The
 * shared helpers do the common work: crlfLine and stxCrFrame split two framing styles, ReadNumber
 * and ReadWholeNumber check a number's shape before parsing it, and NumberChars and PrintableUpper
 * clean up the text. LeftoverLimit gives each family's largest buffer while waiting, which matches
 * the discard thresholds coded into its extractor.
 */
#include "devices/IndicatorDecoders.h"

#include "common/MStrings.h"

#include <cmath>
#include <limits>

namespace indicator {

namespace {

// The characters NumberChars keeps: minus, point and the ten digits. The set is built once, on the
// first call, as a function-local static.
const TCharSet& numberSet()
{
    static const TCharSet set = TCharSet("-.") + TCharSet::range('0', '9');
    return set;
}

// Digits only, for the Flintec weight field, where a sign or point would not belong.
const TCharSet& digitSet()
{
    static const TCharSet set = TCharSet::range('0', '9');
    return set;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A Weight reading; connected keeps its default of true, and only VortagDecode changes it.
Reading weight(double massa, bool motion = false)
{
    Reading r;
    r.kind = Kind::Weight;
    r.massa = massa;
    r.motion = motion;
    return r;
}

// A Bad reading with massa left at 0; the motion mark is still passed on.
Reading bad(bool motion = false)
{
    Reading r;
    r.kind = Kind::Bad;
    r.motion = motion;
    return r;
}

// A default Reading, which is Kind::Ignored.
Reading ignored() { return {}; }

// The text after the last ",".
QByteArray afterLastComma(const QByteArray& s) { return s.mid(LastCharPos(',', s)); }

// A line ended by CR LF, taken once the buffer holds more than `runsAbove`
// bytes; without a CR LF the buffer is discarded beyond `discardAbove`.
Extract crlfLine(QByteArray& buffer, QByteArray& line, qsizetype runsAbove, qsizetype discardAbove)
{
    // The threshold is set so that a line of the expected length is taken as soon as all of it has
    // arrived. For Microsim, runsAbove is 14: a 13-character line plus CR LF is 15 bytes, and 15 >
    // 14.
    if (buffer.size() <= runsAbove)
        return Extract::NeedMore;
    const qsizetype b = buffer.indexOf("\r\n");
    if (b < 0) {
        if (buffer.size() > discardAbove) {
            buffer.clear();
            return Extract::Skipped;
        }
        return Extract::NeedMore;
    }
    // The line excludes CR LF, and the buffer loses both the line and its two terminator bytes.
    line = buffer.left(b);
    buffer.remove(0, b + 2);
    return Extract::Frame;
}

// STX ... CR frames (Flintec, RiceLake): the frame when STX comes before the
// first CR; everything up to the CR goes either way.
Extract stxCrFrame(QByteArray& buffer, QByteArray& frame, qsizetype discardAbove)
{
    // Nothing is examined until the buffer holds at least 18 bytes.
    if (buffer.size() <= 17)
        return Extract::NeedMore;
    const qsizetype b = buffer.indexOf('\x02');
    const qsizetype c = buffer.indexOf('\r');
    if (c < 0) {
        if (buffer.size() > discardAbove) {
            buffer.clear();
            return Extract::Skipped;
        }
        return Extract::NeedMore;
    }
    // A CR with no STX before it ends a torn or stray piece, so the bytes through that CR are
    // dropped as Skipped.
    const bool framed = b >= 0 && b < c;
    if (framed)
        frame = buffer.mid(b + 1, c - b - 1);
    buffer.remove(0, c + 1);
    return framed ? Extract::Frame : Extract::Skipped;
}

} // namespace

// The shape check rejects "-" alone (no digits) and "1.2.3" (a second point). "+.5" passes and
// gives 0.5. The isfinite test also rejects a digit string too long to hold as a finite double.
bool ReadNumber(const QByteArray& text, double& value)
{
    // the shape first: the library's reader would also take exponents,
    // spaces and "inf"
    qsizetype i = text.startsWith('-') || text.startsWith('+') ? 1 : 0;
    int digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (isDigit(text[i]))
            ++digits;
        else if (text[i] == '.' && !point)
            point = true;
        else
            return false;
    }
    if (digits == 0)
        return false;
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

// The sign is taken before the digits, so an empty text and a lone "-" both fail. A negative
// number may reach one more than LLONG_MAX in magnitude, so "-9223372036854775808" is accepted.
bool ReadWholeNumber(const QByteArray& text, long long& value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size())
        return false;
    unsigned long long v = 0;
    for (; i < text.size(); ++i) {
        if (!isDigit(text[i]))
            return false;
        const unsigned d = static_cast<unsigned>(text[i] - '0');
        // Checking before the multiply keeps v * 10 + d within unsigned 64 bits, so an overlong
        // digit string fails instead of wrapping.
        if (v > (std::numeric_limits<unsigned long long>::max() - d) / 10)
            return false;
        v = v * 10 + d;
    }
    const auto limit = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (v > limit + (negative ? 1 : 0))
        return false;
    // The unsigned negation 0 - v wraps modulo 2^64, and the cast then gives the negative value,
    // including LLONG_MIN.
    value = negative ? static_cast<long long>(0 - v) : static_cast<long long>(v);
    return true;
}

QByteArray NumberChars(const QByteArray& text) { return KeepChars(text, numberSet()); }

// Control bytes are dropped, and so are bytes outside 0x20–0x7E. Only a–z are shifted to upper
// case.
QByteArray PrintableUpper(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (char c : text)
        if (c >= 0x20 && c <= 0x7E)
            out.append(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    return out;
}

// Any setting other than "1" or "3" falls back to 100.
int DigitalFloatOf(const QByteArray& setting)
{
    return setting == "1" ? 10 : setting == "3" ? 1000 : 100;
}

// Type 0 ---------------------------------------------------------------

Extract BU7150MxExtract(QByteArray& buffer, QByteArray& frame)
{
    // Six bytes make one whole frame ("#", type, low, high, sign, "$"), so nothing is tried with
    // fewer. A buffer without any "#" holds nothing usable and is dropped whole.
    if (buffer.size() <= 5)
        return Extract::NeedMore;
    const qsizetype k = buffer.indexOf('#');
    if (k < 0) {
        buffer.clear();
        return Extract::Skipped;
    }
    // A "#" with too few bytes after it is waited on only when it leads the buffer. Otherwise the
    // junk before it goes first.
    if (buffer.size() - k - 1 < 5) {
        if (k == 0)
            return Extract::NeedMore;
        buffer.remove(0, k);
        return Extract::Skipped;
    }
    const char type = buffer[k + 1];
    const char sign = buffer[k + 4];
    const bool typeOk = type == 'J' || type == 'M' || type == 'N' || type == 'Q';
    const bool signOk = sign == '\x00' || sign == '\xFF';
    if (buffer[k + 5] == '$' && typeOk && signOk) {
        frame = buffer.mid(k + 2, 3);
        buffer.remove(0, k + 6);
        return Extract::Frame;
    }
    // A "#" that fails the checks is dropped alone, so a later "#" can still start a frame, even
    // one inside the rejected bytes.
    buffer.remove(0, k + 1);
    return Extract::Skipped;
}

// Worked example: low 0x10, high 0x27 gives 39 * 256 + 16 = 10000, and with digitalFloat 100 that
// is 100 t. Any non-zero sign byte subtracts 65536: low 0xF0, high 0xFF gives 65520 - 65536 = -16,
// so -0.16 t.
Reading BU7150MxDecode(const QByteArray& frame, int digitalFloat)
{
    if (frame.size() != 3 || digitalFloat == 0)
        return ignored();
    const int low = static_cast<quint8>(frame[0]);
    const int high = static_cast<quint8>(frame[1]);
    int value = high * 256 + low;
    if (frame[2] != '\x00')
        value -= 65536;
    return weight(static_cast<double>(value) / digitalFloat);
}

QByteArray BU7150MxPoll() { return QByteArray::fromHex("233003330024"); }

// Type 4 ---------------------------------------------------------------

Extract DraloExtract(QByteArray& buffer, QByteArray& frame)
{
    // A marker is any byte whose low nibble is E or F. Bytes before the first marker are skipped,
    // and the frame is the marker plus the next two bytes.
    if (buffer.isEmpty())
        return Extract::NeedMore;
    qsizetype k = 0;
    while (k < buffer.size()) {
        const int nibble = static_cast<quint8>(buffer[k]) & 0x0F;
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

// Digits run from most significant down: third's high and low nibbles, then second's, then the
// marker's high nibble. Marker 0x3E, second 0x21, third 0x54 give 5,4,2,1,3, which is 54213, and
// with digitalFloat 100 that is +542.13 t.
Reading DraloDecode(const QByteArray& frame, int digitalFloat)
{
    if (frame.size() != 3 || digitalFloat == 0)
        return ignored();
    const auto marker = static_cast<quint8>(frame[0]);
    const auto second = static_cast<quint8>(frame[1]);
    const auto third = static_cast<quint8>(frame[2]);
    const int digits[5] = {third >> 4, third & 0x0F, second >> 4, second & 0x0F, marker >> 4};
    int value = 0;
    for (int d : digits) {
        if (d > 9)
            return bad();
        value = value * 10 + d;
    }
    const int sign = (marker & 0x0F) == 0x0E ? 1 : -1;
    return weight(static_cast<double>(value * sign) / digitalFloat);
}

// Type 8 ---------------------------------------------------------------

QByteArray P4ACRequest(std::uint8_t terminal)
{
    // The last byte is (terminal + 8) mod 256: terminal 250 gives 2.
    QByteArray r;
    r.append('\x5A').append('\x02').append(static_cast<char>(terminal)).append('\x08');
    r.append(static_cast<char>((terminal + 8) % 256));
    return r;
}

// This ignores any digitalFloat and always divides by 100, so the result is never negative. Low
// 0x34, high 0x12 give 4660, which is 46.60 t, with check 0x46 = 0x34 + 0x12.
Reading P4ACDecode(const QByteArray& reply)
{
    if (reply.size() != 4)
        return ignored();
    const auto low = static_cast<quint8>(reply[1]);
    const auto high = static_cast<quint8>(reply[2]);
    const auto check = static_cast<quint8>(reply[3]);
    if (reply[0] != '\x02' || check != static_cast<quint8>((low + high) % 256))
        return bad();
    return weight((high * 256 + low) / 100.0);
}

// Type 1 ---------------------------------------------------------------

WE2110Framing MakeWE2110Framing(int startCode, int end1Code, int end2Code)
{
    // Only the low byte of each code is used. The first end character is always appended, so a
    // code of 0 there makes NUL the end character.
    WE2110Framing f;
    if (startCode != 0)
        f.BeginMsg.append(static_cast<char>(startCode & 0xFF));
    f.EndMsg.append(static_cast<char>(end1Code & 0xFF));
    if (end2Code != 0)
        f.EndMsg.append(static_cast<char>(end2Code & 0xFF));
    return f;
}

Extract WE2110Extract(QByteArray& buffer, QByteArray& frame, const WE2110Framing& framing)
{
    // Nothing is cut before 10 bytes have arrived.
    if (buffer.size() < 10 || framing.EndMsg.isEmpty())
        return Extract::NeedMore;
    // Without a start character, the frame is everything before the end. A buffer over 17 bytes
    // with no end in it is dropped.
    if (framing.BeginMsg.isEmpty()) {
        const qsizetype b = buffer.indexOf(framing.EndMsg);
        if (b >= 0) {
            frame = buffer.left(b);
            buffer.remove(0, b + framing.EndMsg.size());
            return Extract::Frame;
        }
        if (buffer.size() > 17) {
            buffer.clear();
            return Extract::Skipped;
        }
        return Extract::NeedMore;
    }
    const qsizetype a = buffer.indexOf(framing.BeginMsg);
    if (a < 0) {
        buffer.clear();
        return Extract::Skipped;
    }
    // The end is looked for after the start: with a start character equal
    // to the first end character the two would otherwise be one and the same
    // byte, and the buffer would grow for ever.
    const qsizetype b = buffer.indexOf(framing.EndMsg, a + 1);
    if (b < 0) {
        // More than 16 bytes after the start with no end is treated as junk and dropped.
        if (buffer.size() - a - 1 > 16) {
            buffer.clear();
            return Extract::Skipped;
        }
        if (a == 0)
            return Extract::NeedMore;
        buffer.remove(0, a);
        return Extract::Skipped;
    }
    if (a > 0 && buffer.indexOf(framing.EndMsg) < a) {
        // an end before the start: what precedes the start goes first
        buffer.remove(0, a);
        return Extract::Skipped;
    }
    // The frame skips a one-byte start, which is all MakeWE2110Framing can build. Any bytes before
    // the start that hold no end are discarded together with the frame.
    frame = buffer.mid(a + 1, b - a - 1);
    buffer.remove(0, b + framing.EndMsg.size());
    return Extract::Frame;
}

// Example: "+  12.340 T" keeps "12.340" (NumberChars drops "+"), which is 12.34 t. Without a unit,
// a point means tonnes and no point means kilograms, so "1250" becomes 1.25 t. Any "M" in the
// frame marks motion.
Reading WE2110Decode(const QByteArray& frame)
{
    if (frame.isEmpty())
        return ignored();
    const QByteArray s = PrintableUpper(frame);
    const bool motion = s.contains('M');
    double number = 0.0;
    if (!ReadNumber(NumberChars(s), number))
        return bad(motion);
    double massa;
    if (s.contains(" KG"))
        massa = number / 1000;
    else if (s.contains(" LB"))
        massa = number * 0.453599 / 1000;
    else if (s.contains(" T"))
        massa = number;
    else if (s.contains('.'))
        massa = number;
    else
        massa = number / 1000;
    return weight(massa, motion);
}

// Type 3 ---------------------------------------------------------------

Extract MicrosimExtract(QByteArray& buffer, QByteArray& frame)
{
    return crlfLine(buffer, frame, 14, 25);
}

// The number is characters 2 to 8 with spaces removed, taken as tonnes unchanged. Character 9 is
// "?" in motion, 10 must be "B" and 12 a space.
Reading MicrosimDecode(const QByteArray& line)
{
    if (line.size() != 13)
        return ignored();
    const QByteArray s = line.toUpper();
    const bool motion = s[9] == '?';
    if (s[10] != 'B' || s[12] != ' ')
        return bad(motion);
    double number = 0.0;
    if (!ReadNumber(s.mid(2, 7).replace(' ', QByteArray()), number))
        return bad(motion);
    return weight(number, motion);
}

// Type 5 ---------------------------------------------------------------

Extract FlintecExtract(QByteArray& buffer, QByteArray& frame) { return stxCrFrame(buffer, frame, 50); }

// The low three bits of the first status byte give the point position. For codes 3 and up, the
// digits are padded to code - 1 and the point goes code - 2 places from the right: code 5 turns
// "1234" into "1.234" and "12" into "0.012", while code 3 turns "1234" into "123.4". Codes 0–2 add
// no point.
Reading FlintecDecode(const QByteArray& frame, int ed)
{
    if (frame.size() != 15)
        return ignored();
    const auto statusA = static_cast<quint8>(frame[0]);
    const auto statusB = static_cast<quint8>(frame[1]);
    const bool motion = statusB & 0x08;
    const bool negative = statusB & 0x02;
    QByteArray digits = KeepChars(frame.mid(3, 6), digitSet());
    // a weight field without a single digit holds no weight
    if (digits.isEmpty())
        return bad(motion);
    const int code = statusA & 0x07;
    if (code >= 3) {
        while (digits.size() < code - 1)
            digits.prepend('0');
        digits.insert(digits.size() - (code - 2), '.');
    }
    double number = 0.0;
    if (!ReadNumber(digits, number))
        return bad(motion);
    if (negative)
        number = -number;
    return weight(ed == 0 ? number / 1000 : number, motion);
}

// Type 6 ---------------------------------------------------------------

Extract RiceLakeExtract(QByteArray& buffer, QByteArray& frame) { return stxCrFrame(buffer, frame, 30); }

// A "K" at position 8 means kilograms, so the value is divided by 1000. An "M" at position 10
// marks motion.
Reading RiceLakeDecode(const QByteArray& frame)
{
    if (frame.size() != 11)
        return ignored();
    const QByteArray s = frame.toUpper();
    const bool motion = s[10] == 'M';
    const double divisor = s[8] == 'K' ? 1000 : 1;
    double number = 0.0;
    if (!ReadNumber(NumberChars(s), number))
        return bad(motion);
    return weight(number / divisor, motion);
}

// Type 2 ---------------------------------------------------------------

Extract CasCIExtract(QByteArray& buffer, QByteArray& line) { return crlfLine(buffer, line, 21, 25); }

// From "ST,GS,+0012340kg" the part after the last comma yields "0012340", so with ed 0 that is
// 12.34 t. "US" anywhere marks an unstable reading.
Reading CasCIDecode(const QByteArray& line, int ed)
{
    if (line.isEmpty())
        return ignored();
    const QByteArray s = PrintableUpper(line);
    const bool motion = s.contains("US");
    double number = 0.0;
    if (!ReadNumber(NumberChars(afterLastComma(s)), number))
        return bad(motion);
    return weight(ed == 0 ? number / 1000 : number, motion);
}

// Type 7 ---------------------------------------------------------------

Extract A12EExtract(QByteArray& buffer, QByteArray& line) { return crlfLine(buffer, line, 12, 28); }

// The unit is read from the last field only. This family sends no motion mark, so motion stays
// false.
Reading A12EDecode(const QByteArray& line)
{
    if (line.isEmpty())
        return ignored();
    const QByteArray rest = afterLastComma(PrintableUpper(line));
    double number = 0.0;
    if (!ReadNumber(NumberChars(rest), number))
        return bad();
    if (rest.contains("KG"))
        return weight(number / 1000);
    if (rest.contains("LB"))
        return weight(number * 0.453599 / 1000);
    return weight(number);
}

// Type 9 ---------------------------------------------------------------

Extract A9Extract(QByteArray& buffer, QByteArray& frame)
{
    // STX, ten characters and ETX make 12 bytes, so nothing is tried with fewer. With no STX, or
    // more than 11 bytes after it and still no ETX, the buffer is dropped.
    if (buffer.size() <= 11)
        return Extract::NeedMore;
    const qsizetype b = buffer.indexOf('\x02');
    const qsizetype c = buffer.indexOf('\x03');
    if (b < 0 || (c < 0 && buffer.size() - b - 1 > 11)) {
        buffer.clear();
        return Extract::Skipped;
    }
    // A missing ETX is waited for only when STX leads. An ETX before the STX means the bytes
    // before the STX go first.
    if (c < 0 || c < b) {
        if (b == 0)
            return Extract::NeedMore;
        buffer.remove(0, b);
        return Extract::Skipped;
    }
    frame = buffer.mid(b + 1, c - b - 1);
    buffer.remove(0, c + 1);
    return Extract::Frame;
}

// The check is the XOR of the sign, the six digits and the decimals character. Digits "012345"
// with decimals "3" give "012.345", and the division by 1000 makes that 0.012345 t. With decimals
// "0" the same digits give 12.345 t.
Reading A9Decode(const QByteArray& frame)
{
    if (frame.size() != 10)
        return ignored();
    int check = 0;
    for (int i = 0; i < 8; ++i)
        check ^= static_cast<quint8>(frame[i]);
    const int high = HexDigitValue(frame[8]);
    const int low = HexDigitValue(frame[9]);
    if (high < 0 || low < 0 || high * 16 + low != check)
        return bad();
    QByteArray digits = frame.mid(1, 6);
    const int decimals = isDigit(frame[7]) ? frame[7] - '0' : 0;
    if (decimals >= 1 && decimals <= 4)
        digits.insert(digits.size() - decimals, '.');
    double number = 0.0;
    if (!ReadNumber(digits, number))
        return bad();
    number /= 1000;
    return weight(frame[0] == '-' ? -number : number);
}

// Type 10 --------------------------------------------------------------

Extract VortagExtract(QByteArray& buffer, QByteArray& frame)
{
    // Frames are synchronised on "{". With no "{" at all, nothing can be kept.
    if (buffer.size() <= 2)
        return Extract::NeedMore;
    const qsizetype b = buffer.indexOf('{');
    if (b < 0) {
        buffer.clear();
        return Extract::Skipped;
    }
    if (b > 0) {
        // a stray "}" or a torn frame before the next start
        buffer.remove(0, b);
        return Extract::Skipped;
    }
    // When no "}" has arrived yet, a second "{" means the first frame is torn and is dropped up to
    // it. Past 20 bytes the buffer is cleared.
    const qsizetype c = buffer.indexOf('}');
    if (c < 0) {
        const qsizetype next = buffer.indexOf('{', 1);
        if (next > 0) {
            buffer.remove(0, next);
            return Extract::Skipped;
        }
        if (buffer.size() > 20) {
            buffer.clear();
            return Extract::Skipped;
        }
        return Extract::NeedMore;
    }
    // The "{" nearest before the "}" starts the frame: "{C{CMX1200}" first loses "{C", then
    // "{CMX1200}" is taken.
    const qsizetype start = buffer.lastIndexOf('{', c);
    if (start > 0) {
        buffer.remove(0, start);
        return Extract::Skipped;
    }
    frame = buffer.mid(1, c - 1);
    buffer.remove(0, c + 1);
    return Extract::Frame;
}

Reading VortagDecode(const QByteArray& frame)
{
    if (frame.size() < 4)
        return ignored();
    const bool motion = frame[1] == 'M';
    long long kg = 0;
    if (!ReadWholeNumber(frame.mid(3), kg))
        return bad(motion);
    Reading r = weight(static_cast<double>(kg) / 1000, motion);
    r.connected = frame[0] == 'C' && frame[2] == 'X';
    return r;
}

// Types 13 and 14 -------------------------------------------------------

Extract CasTcpExtract(QByteArray& buffer, QByteArray& line) { return crlfLine(buffer, line, 21, 25); }

// Kilograms are assumed when the last field says KG or has no point, so "+0012340" is 12.34 t.
// "12.340" without KG is taken as 12.34 t directly.
Reading CasTcpDecode(const QByteArray& line)
{
    if (line.size() != CasTcpLineLength)
        return ignored();
    const QByteArray s = PrintableUpper(line);
    const bool motion = s.contains("US");
    const QByteArray rest = afterLastComma(s);
    const bool kilograms = rest.contains("KG") || !rest.contains('.');
    double number = 0.0;
    if (!ReadNumber(NumberChars(rest), number))
        return bad(motion);
    return weight(kilograms ? number / 1000 : number, motion);
}

Extract A12ETcpExtract(QByteArray& buffer, QByteArray& line) { return crlfLine(buffer, line, 12, 28); }

// The line is always read as kilograms, with no unit or motion check.
Reading A12ETcpDecode(const QByteArray& line)
{
    if (line.size() != A12ETcpLineLength)
        return ignored();
    double number = 0.0;
    if (!ReadNumber(NumberChars(line), number))
        return bad();
    return weight(number / 1000);
}

QByteArray CasTcpWeightRequest() { return QByteArrayLiteral("D00KW\r\n"); }
QByteArray CasTcpZeroRequest() { return QByteArrayLiteral("D00KZ\r\n"); }
QByteArray A12ETcpWeightRequest() { return QByteArrayLiteral("R"); }
QByteArray A12ETcpZeroRequest() { return QByteArrayLiteral("Z"); }

// Each figure is the largest buffer its extractor still answers NeedMore for. For type 9,
// A9Extract waits with STX in front and at most 11 bytes after it, which is 12 bytes. For type 4,
// a marker alone or with one byte gives 2. Types not listed, 8 among them, give 0.
int LeftoverLimit(int hardwareType)
{
    switch (hardwareType) {
    case 0: return 5;
    case 1: return 17;
    case 2: return 25;
    case 3: return 25;
    case 4: return 2;
    case 5: return 50;
    case 6: return 30;
    case 7: return 28;
    case 9: return 12;
    case 10: return 20;
    case 13: return 25;
    case 14: return 28;
    default: return 0;
    }
}

} // namespace indicator
