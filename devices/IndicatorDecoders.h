#pragma once
// The wire formats of the weight indicators, as pure functions: an extractor
// takes the next frame off a receive buffer, a decoder turns one frame into
// a reading. No thread, port, socket or slot is involved, so the drivers, the
// tests and the fuzzers all run the very same code.
//
// Extractors: call repeatedly until NeedMore. Each call that does not return
// NeedMore has consumed bytes, and the family's discard rules keep the
// buffer within a few frames, however long the junk that arrives.
//
// Decoders: Weight is a reading for the scale's slot; Bad is a frame of the
// family's shape that failed its check or whose number does not parse (the
// driver marks the scale disconnected until its next good frame: a connected
// 0 t would enter the sum of several scales, and a stale weight must not
// stand as live); Ignored is not a frame of the counting length (the slot
// is left alone).
#include <QByteArray>

#include <cstdint>

namespace indicator {

enum class Extract { Frame, Skipped, NeedMore };

enum class Kind { Weight, Bad, Ignored };

struct Reading {
    Kind kind = Kind::Ignored;
    double massa = 0.0;    // tonnes
    bool motion = false;   // the indicator's own motion mark, where it sends one
    bool connected = true; // the weight server's status (type 10)
};

// A decimal number with "." as separator: an optional leading "-" or "+",
// digits with at most one point, at least one digit.
bool ReadNumber(const QByteArray& text, double& value);
// A whole number (an optional sign and digits, within 64 bits).
bool ReadWholeNumber(const QByteArray& text, long long& value);
// Keeps "-", "." and the digits.
QByteArray NumberChars(const QByteArray& text);
// Keeps the printable characters (0x20 to 0x7E) and upper-cases ASCII letters.
QByteArray PrintableUpper(const QByteArray& text);

// The raw-value divisor of a "_FLOAT" setting: "1" 10, "3" 1000, else 100.
int DigitalFloatOf(const QByteArray& setting);

// Type 0, БУ-7150М(1,2,3): "#", type byte J/M/N/Q, low, high, sign 00/FF, "$".
// The frame is the three bytes low, high, sign.
Extract BU7150MxExtract(QByteArray& buffer, QByteArray& frame);
Reading BU7150MxDecode(const QByteArray& frame, int digitalFloat);
// The poll request.
QByteArray BU7150MxPoll();

// Type 4, Драло-Измеритель БУ-7150: a marker (low nibble E positive, F
// negative) and two bytes of decimal digits; a non-decimal digit is Bad.
Extract DraloExtract(QByteArray& buffer, QByteArray& frame);
Reading DraloDecode(const QByteArray& frame, int digitalFloat);

// Type 8, Риневес Р4 АС: the request for a terminal, and its 4-byte reply
// (02 low high check); a reply of another length is Ignored.
QByteArray P4ACRequest(std::uint8_t terminal);
Reading P4ACDecode(const QByteArray& reply);

// Type 1, WE-2110: frames between a start character (none when its code is
// 0) and one or two end characters. A start character equal to the first
// end character is allowed: the end is then looked for after the start.
struct WE2110Framing {
    QByteArray BeginMsg;
    QByteArray EndMsg;
};
// The three character codes as the settings give them.
WE2110Framing MakeWE2110Framing(int startCode, int end1Code, int end2Code);
Extract WE2110Extract(QByteArray& buffer, QByteArray& frame, const WE2110Framing& framing);
Reading WE2110Decode(const QByteArray& frame);

// Type 3, Микросим 0601: 13-character lines ended by CR LF; a line that is
// not a gross weight line is Bad.
Extract MicrosimExtract(QByteArray& buffer, QByteArray& frame);
Reading MicrosimDecode(const QByteArray& line);

// Type 5, Flintec FT-XX: STX, three status characters, six weight
// characters, six more, CR. ed 0: the weight field is in kilograms.
Extract FlintecExtract(QByteArray& buffer, QByteArray& frame);
Reading FlintecDecode(const QByteArray& frame, int ed);

// Type 6, RiceLake 520-XX: STX, 11 characters, CR.
Extract RiceLakeExtract(QByteArray& buffer, QByteArray& frame);
Reading RiceLakeDecode(const QByteArray& frame);

// Type 2, CAS CI on a serial line: lines ended by CR LF ("ST,GS,+0012340kg").
// ed 0: kilograms.
Extract CasCIExtract(QByteArray& buffer, QByteArray& line);
Reading CasCIDecode(const QByteArray& line, int ed);

// Type 7, A12E on a serial line: lines ended by CR LF, KG or LB or tonnes.
Extract A12EExtract(QByteArray& buffer, QByteArray& line);
Reading A12EDecode(const QByteArray& line);

// Type 9, А9: STX, sign, six digits, decimals, two hexadecimal check
// digits (XOR of the eight before), ETX. A wrong check is Bad.
Extract A9Extract(QByteArray& buffer, QByteArray& frame);
Reading A9Decode(const QByteArray& frame);

// Type 10, the weight server: "{" status status status kilograms "}". A stray
// "}" or "{" is skipped over (the extractor resynchronises on the next "{").
Extract VortagExtract(QByteArray& buffer, QByteArray& frame);
Reading VortagDecode(const QByteArray& frame);

// Types 13 and 14, CAS CI and A12E behind a serial-to-TCP converter: lines
// ended by CR LF; only a line of exactly 20 (CAS) or 11 (A12E) characters
// counts, others are Ignored.
inline constexpr int CasTcpLineLength = 20;
inline constexpr int A12ETcpLineLength = 11;
Extract CasTcpExtract(QByteArray& buffer, QByteArray& line);
Reading CasTcpDecode(const QByteArray& line);
Extract A12ETcpExtract(QByteArray& buffer, QByteArray& line);
Reading A12ETcpDecode(const QByteArray& line);
// Requests of the command mode.
QByteArray CasTcpWeightRequest();
QByteArray CasTcpZeroRequest();
QByteArray A12ETcpWeightRequest();
QByteArray A12ETcpZeroRequest();

// The most bytes a family's buffer keeps once its extractor has returned
// NeedMore (the fuzzers check it).
int LeftoverLimit(int hardwareType);

} // namespace indicator
