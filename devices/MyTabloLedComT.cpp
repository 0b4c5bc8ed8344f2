/*
 * Draws the LED Controller 2.0 picture into a 64-byte screen of lit bits and packs it into the
 * board's 132-byte frame. Pictures are built from single pixels, blocks and seven-segment digits,
 * and MyTabloFrame turns every screen bit into a 2-bit colour code. On each pass the serial thread
 * takes the current inputs, EvaluateTablo picks a row, and Compose chooses a picture or a
 * whole-panel fill for that row, keeping the frame in Msg.
 */
#include "devices/MyTabloLedComT.h"

#include "common/SettingsText.h"
#include "platform/text/Formats.h"

#include <QLocale>

TMyTabloLedComThread* MyTabloLedComThread = nullptr;

namespace {

void lit(TTabloScreen& s, int col, int row)
{
    // Pixels outside the 32 × 16 panel are dropped silently, so a block may overhang the edge.
    if (col < 0 || col > 31 || row < 0 || row > 15)
        return;
    // Example: column 3, row 10 goes to byte 7 (2·3 + 1) with mask 0x80 >> 2 = 0x20.
    s[std::size_t(2 * col + (row >= 8 ? 1 : 0))] |= std::uint8_t(0x80 >> (row % 8));
}

void block(TTabloScreen& s, int col0, int col1, int row0, int row1)
{
    for (int c = col0; c <= col1; ++c)
        for (int r = row0; r <= row1; ++r)
            lit(s, c, r);
}

// Segments of a seven-segment figure 6 columns wide, rows 1-14.
enum : int { sgTop = 1, sgUpRight = 2, sgLowRight = 4, sgBottom = 8, sgLowLeft = 16, sgUpLeft = 32, sgMiddle = 64 };

// The vertical segments span rows 1-8 and 7-14, so they overlap the middle bar at rows 7-8 and
// joined segments leave no gap.
void segments(TTabloScreen& s, int x, int mask)
{
    if (mask & sgTop)
        block(s, x, x + 5, 1, 2);
    if (mask & sgMiddle)
        block(s, x, x + 5, 7, 8);
    if (mask & sgBottom)
        block(s, x, x + 5, 13, 14);
    if (mask & sgUpLeft)
        block(s, x, x + 1, 1, 8);
    if (mask & sgUpRight)
        block(s, x + 4, x + 5, 1, 8);
    if (mask & sgLowLeft)
        block(s, x, x + 1, 7, 14);
    if (mask & sgLowRight)
        block(s, x + 4, x + 5, 7, 14);
}

constexpr int Digits[10] = {
    sgTop | sgUpRight | sgLowRight | sgBottom | sgLowLeft | sgUpLeft,            // 0
    sgUpRight | sgLowRight,                                                      // 1
    sgTop | sgUpRight | sgMiddle | sgLowLeft | sgBottom,                         // 2
    sgTop | sgUpRight | sgLowRight | sgMiddle | sgBottom,                        // 3
    sgUpLeft | sgMiddle | sgUpRight | sgLowRight,                                // 4
    sgTop | sgUpLeft | sgMiddle | sgLowRight | sgBottom,                         // 5
    sgTop | sgUpLeft | sgMiddle | sgLowLeft | sgLowRight | sgBottom,             // 6
    sgTop | sgUpRight | sgLowRight,                                              // 7
    sgTop | sgUpRight | sgLowRight | sgBottom | sgLowLeft | sgUpLeft | sgMiddle, // 8
    sgTop | sgUpRight | sgLowRight | sgBottom | sgUpLeft | sgMiddle,             // 9
};

// Integer digits sit at the left of their cell, fraction digits at its right.
void digit(TTabloScreen& s, int cell, QChar c, bool fraction)
{
    // A non-digit, such as the space that pads a short weight, leaves its cell dark. Cell k starts
    // at column 8k, and a fraction digit moves 2 columns right, so cell 2 starts at column 18.
    if (c.isDigit())
        segments(s, 8 * cell + (fraction ? 2 : 0), Digits[c.digitValue()]);
}

void decimalPoint(TTabloScreen& s)
{
    // Bytes 30-33 are columns 15 and 16, rows 8-15. The value 0x06 lights rows 13 and 14 there,
    // which is the point between cells 1 and 2.
    s[30] = 0x00;
    s[31] = 0x06;
    s[32] = 0x00;
    s[33] = 0x06;
}

} // namespace

TTabloScreen MyTabloNoConnectScreen()
{
    TTabloScreen s{};
    // These offsets match the four digit cells, with the fraction cells moved right as in digit().
    for (int x : {0, 8, 18, 26})
        segments(s, x, sgMiddle);
    decimalPoint(s);
    return s;
}

TTabloScreen MyTabloOverflowScreen()
{
    TTabloScreen s{};
    // These segments spell E, r, r.
    segments(s, 5, sgTop | sgUpLeft | sgLowLeft | sgMiddle | sgBottom);
    segments(s, 13, sgMiddle | sgLowLeft);
    segments(s, 21, sgMiddle | sgLowLeft);
    return s;
}

TTabloScreen MyTabloWeightScreen(double massa)
{
    // only the separator's position counts, so any locale will do
    QString t = FormatFloat(QStringLiteral("0.00"), massa, QLocale::c());
    // With "0.00", 100 gives "100.00" and -10 gives "-10.00", six characters each, so both
    // overflow. 2.5 gives "2.50", which is padded to " 2.50".
    if (t.size() >= 6)
        return MyTabloOverflowScreen();
    if (t.size() < 5)
        t.prepend(QLatin1Char(' '));
    TTabloScreen s{};
    // A minus sign is the middle bar over columns 1-5 of cell 0. For example, -3.2 gives "-3.20".
    if (t[0] == QLatin1Char('-'))
        block(s, 1, 5, 7, 8);
    else
        digit(s, 0, t[0], false);
    // t[2] is the separator. It is skipped here because decimalPoint draws it.
    digit(s, 1, t[1], false);
    digit(s, 2, t[3], true);
    digit(s, 3, t[4], true);
    decimalPoint(s);
    return s;
}

QByteArray MyTabloFrame(const TTabloScreen& screen, TTabloColour colour)
{
    // Byte 0 is 0xAA. Bytes 4-131 hold the 512 pixels, four per byte, with the first pixel in the
    // top two bits. Pixel 5 goes to byte 5 at shift 4.
    QByteArray frame(132, '\0');
    frame[0] = char(0xAA);
    int pixel = 0;
    for (std::uint8_t b : screen)
        for (int bit = 7; bit >= 0; --bit, ++pixel) {
            const std::uint8_t code = (b >> bit) & 1 ? colour : tcDark;
            const int at = 4 + pixel / 4;
            frame[at] = char(std::uint8_t(frame[at]) | (code << (6 - 2 * (pixel % 4))));
        }
    PutTabloCheckBytes(frame, 2);
    return frame;
}

QByteArray MyTabloFill(TTabloColour colour)
{
    TTabloScreen all;
    all.fill(0xFF);
    return MyTabloFrame(all, colour);
}

QByteArray TMyTabloLed::Compose(TTabloRow row, double massa)
{
    Msg.clear();
    // Any panel count other than 1 gives an empty frame, and the TCP thread then sends nothing.
    if (Panels != 1)
        return Msg;
    switch (row) {
    case TTabloRow::Terminating:
        Msg = MyTabloFill(tcDark);
        break;
    case TTabloRow::NoConnect:
        Screen = MyTabloNoConnectScreen();
        Msg = MyTabloFrame(Screen, tcRed);
        break;
    case TTabloRow::AlwaysRed:
    case TTabloRow::Wait:
        Msg = MyTabloFill(tcRed);
        break;
    case TTabloRow::AlwaysGreen:
    case TTabloRow::DriveOn:
    case TTabloRow::DriveOff:
        Msg = MyTabloFill(tcGreen);
        break;
    case TTabloRow::Weight:
        Screen = MyTabloWeightScreen(massa);
        Msg = MyTabloFrame(Screen, tcRed);
        break;
    }
    return Msg;
}

// A setting of exactly "0" selects 9600 baud; any other value gives 19200.
TMyTabloLedComThread::TMyTabloLedComThread(quint8 CommNumber, const QStringList& CommConfig)
    : TTabloSerialThread(CommNumber,
                         SettingsValue(CommConfig, QStringLiteral("LED_CONTROLLER_20_BAUDRATE")) == QLatin1String("0")
                             ? 9600
                             : 19200)
{
    Tablo.Interval = std::uint16_t(SettingsIntDef(CommConfig, QStringLiteral("LED_CONTROLLER_20_INTERVAL"), 500));
    Tablo.Panels = std::uint8_t(SettingsIntDef(CommConfig, QStringLiteral("LED_CONTROLLER_20_PANELS"), 1));
    RegisterTablo(&Tablo);
}

TMyTabloLedComThread::~TMyTabloLedComThread()
{
    finish(1);
    UnregisterTablo(&Tablo);
    // The global is cleared only while it still points to this instance.
    if (MyTabloLedComThread == this)
        MyTabloLedComThread = nullptr;
}

QByteArray TMyTabloLedComThread::ComposeFrame()
{
    // The stopping state goes in with the inputs, as in the TCP thread's last pass.
    const TTabloInputs in = CurrentTabloInputs(Terminated());
    return Tablo.Compose(EvaluateTablo(Tablo, in), in.massa);
}
