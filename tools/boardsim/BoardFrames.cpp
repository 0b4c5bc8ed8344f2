/*
 * Decodes the frames of both boards into views a test can compare, splits a byte stream into such
 * frames, and paints a view as a picture. FrameSplitter::next hands whole frames to DecodeLedSi or
 * DecodeController. These check the header and check bytes through CheckBytes and unpack the
 * pixels, and DrawLedSi or DrawController then paints the view. A frame of the wrong length or
 * header gives a default view: checkOk false and no pixels.
 */
#include "BoardFrames.h"

#include <QPainter>

namespace boardsim {

// Works on byte pairs. The pair starting at `at`, which holds the check bytes, is skipped, and
// with an odd size the final unpaired byte is left out. So byte 262 of a 263-byte LedSi frame
// never counts.
void CheckBytes(const QByteArray& frame, int at, std::uint8_t& a, std::uint8_t& b)
{
    a = b = 0;
    for (int i = 0; i + 1 < frame.size(); i += 2) {
        if (i == at)
            continue;
        a ^= std::uint8_t(frame[i]);
        b ^= std::uint8_t(frame[i + 1]);
    }
}

LedSiView DecodeLedSi(const QByteArray& frame, bool twoHub12)
{
    LedSiView v;
    // The size and the fixed header bytes must match; otherwise the default view comes back with
    // an empty bitmap.
    if (frame.size() != LedSiFrameSize || std::uint8_t(frame[0]) != 0x01 || std::uint8_t(frame[1]) != 0x07 ||
        std::uint8_t(frame[3]) != 0x20 || std::uint8_t(frame[6]) != 0x3A)
        return v;
    std::uint8_t a, b;
    CheckBytes(frame, 4, a, b);
    v.checkOk = a == std::uint8_t(frame[4]) && b == std::uint8_t(frame[5]);
    v.address = std::uint8_t(frame[2]);
    const int w = twoHub12 ? 64 : 128, h = twoHub12 ? 32 : 16;
    v.bitmap = QImage(w, h, QImage::Format_RGB32);
    // The 2048 bits fill the bitmap row by row, most significant bit first. For example, pixel 70
    // in the 64-wide layout is read from byte 15 with mask 0x80 >> 6 and lands at (6, 1).
    for (int i = 0; i < 2048; ++i) {
        const bool on = std::uint8_t(frame[7 + i / 8]) & (0x80 >> (i % 8));
        v.bitmap.setPixel(i % w, i / w, on ? 0xff000000u : 0xffffffffu);
    }
    auto lit = [&](int x, int y) { return qGray(v.bitmap.pixel(x, y)) < 128; };
    auto full = [&](int x0, int y0) {
        for (int x = x0; x < x0 + 32; ++x)
            for (int y = y0; y < y0 + 16; ++y)
                if (!lit(x, y))
                    return false;
        return true;
    };
    // Each light rectangle is 32 × 16 and counts only when every pixel in it is lit. With two
    // HUB12 the lower half holds red at x 0-31 and green at x 32-63; otherwise red is x 64-95 and
    // green is x 96-127.
    v.red = twoHub12 ? full(0, 16) : full(64, 0);
    v.green = twoHub12 ? full(32, 16) : full(96, 0);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 16; ++y)
            if (lit(x, y)) {
                ++v.textPixels;
                if (v.textLeft < 0)
                    v.textLeft = x;
                v.textRight = x;
            }
    return v;
}

namespace {

// Which of the seven segments of a 6-column figure at column x are lit, read
// at one pixel inside each stroke: top, upper right, lower right, bottom,
// lower left, upper left, middle.
int segmentsAt(const ControllerView& v, int x)
{
    const struct {
        int dx, y;
    } probes[7] = {{2, 1}, {4, 4}, {4, 11}, {2, 14}, {0, 11}, {0, 4}, {2, 7}};
    int mask = 0;
    for (int i = 0; i < 7; ++i)
        if (v.pixel[x + probes[i].dx][probes[i].y])
            mask |= 1 << i;
    return mask;
}

QChar figure(int mask)
{
    // Masks use bit 0 for top through bit 6 for middle, as segmentsAt sets them. For example, 0x06
    // (upper right and lower right) reads as 1.
    static const int digits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    for (int d = 0; d < 10; ++d)
        if (digits[d] == mask)
            return QChar('0' + d);
    if (mask == 0x40)
        return QLatin1Char('-');
    if (mask == 0)
        return QLatin1Char(' ');
    return QLatin1Char('?');
}

} // namespace

ControllerView DecodeController(const QByteArray& frame)
{
    ControllerView v;
    if (frame.size() != ControllerFrameSize || std::uint8_t(frame[0]) != 0xAA || frame[1] != 0)
        return v;
    std::uint8_t a, b;
    CheckBytes(frame, 2, a, b);
    v.checkOk = a == std::uint8_t(frame[2]) && b == std::uint8_t(frame[3]);
    // pixels in the panel's byte order: column by column, rows 0-7 then 8-15
    int counts[4] = {};
    for (int p = 0; p < 512; ++p) {
        // Four 2-bit pixels sit in each byte from byte 4 on, with the first pixel in the top two
        // bits. Pixel 9 takes bits 5-4 of byte 6, then lands at column 0, row 9.
        const int code = (std::uint8_t(frame[4 + p / 4]) >> (6 - 2 * (p % 4))) & 3;
        const int byte = p / 8, bit = p % 8;
        const int col = byte / 2, row = (byte % 2) * 8 + bit;
        v.pixel[col][row] = std::uint8_t(code);
        ++counts[code];
    }
    static const char* names[4] = {"dark", "red", "green", "?"};
    for (int c = 0; c < 4; ++c)
        if (counts[c] == 512) {
            v.text = QString::fromLatin1(names[c]);
            return v;
        }
    int colour = 0;
    // A single lit code gives its own name. Red and green together, or any code 3, give the "?"
    // name.
    for (int c = 1; c < 4; ++c)
        if (counts[c])
            colour = colour ? 3 : c;

    // a figure 6 columns wide in each of the four cells: integer digits at
    // the cell's left, fraction digits at its right; the point between
    QString t;
    t += figure(segmentsAt(v, 0)); // a minus is a middle stroke alone
    t += figure(segmentsAt(v, 8));
    t += v.pixel[15][13] && v.pixel[16][14] ? QLatin1Char('.') : QLatin1Char(' ');
    t += figure(segmentsAt(v, 18));
    t += figure(segmentsAt(v, 26));
    // Err: an E at column 5 and two r at 13 and 21
    if (segmentsAt(v, 5) == 0x79 && segmentsAt(v, 13) == 0x50 && segmentsAt(v, 21) == 0x50)
        t = QStringLiteral("Err");
    // The Err match needs 0x79 (top, bottom, both left strokes, middle) and 0x50 (lower left,
    // middle). Otherwise a single unreadable figure turns the whole reading into "?", which still
    // gets its colour prefix.
    if (t.contains(QLatin1Char('?')))
        t = QStringLiteral("?");
    v.text = QString::fromLatin1(names[colour]) + QLatin1Char(' ') + t;
    return v;
}

QByteArray FrameSplitter::next()
{
    const char h0 = ledsi_ ? char(0x01) : char(0xAA);
    const char h1 = ledsi_ ? char(0x07) : char(0x00);
    const int size = ledsi_ ? LedSiFrameSize : ControllerFrameSize;
    for (;;) {
        // Without a first header byte nothing in the buffer can start a frame, so the whole buffer
        // is discarded.
        const qsizetype at = buffer_.indexOf(h0);
        if (at < 0) {
            buffer_.clear();
            return {};
        }
        buffer_.remove(0, at);
        if (buffer_.size() < 2)
            return {};
        // A first byte that is not followed by the second header byte is dropped on its own, so
        // the search resumes at the very next byte.
        if (buffer_[1] != h1) {
            buffer_.remove(0, 1);
            continue;
        }
        if (buffer_.size() < size)
            return {};
        const QByteArray frame = buffer_.left(size);
        buffer_.remove(0, size);
        return frame;
    }
}

QImage DrawLedSi(const LedSiView& view, bool twoHub12)
{
    constexpr int cell = 8;
    const QSize size = view.bitmap.size();
    // Each LED gets 8 px, plus an 8 px border on each side. An empty bitmap from a rejected frame
    // gives a blank 16 × 16 picture.
    QImage out(size.width() * cell + 16, size.height() * cell + 16, QImage::Format_RGB32);
    out.fill(QColor(20, 20, 20));
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const bool on = qGray(view.bitmap.pixel(x, y)) < 128;
            const bool lightArea = twoHub12 ? y >= 16 : x >= 64;
            const bool redArea = twoHub12 ? x < 32 : x < 96;
            QColor c = QColor(55, 45, 35);
            if (on)
                c = !lightArea ? QColor(255, 170, 0) : redArea ? QColor(235, 30, 30) : QColor(40, 220, 60);
            p.setBrush(c);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(8 + x * cell + 1, 8 + y * cell + 1, cell - 2, cell - 2));
        }
    return out;
}

QImage DrawController(const ControllerView& view)
{
    constexpr int cell = 14;
    QImage out(32 * cell + 16, 16 * cell + 16, QImage::Format_RGB32);
    out.fill(QColor(20, 20, 20));
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    for (int x = 0; x < 32; ++x)
        for (int y = 0; y < 16; ++y) {
            static const QColor colours[4] = {QColor(50, 40, 35), QColor(235, 30, 30), QColor(40, 220, 60),
                                              QColor(240, 200, 40)};
            p.setBrush(colours[view.pixel[x][y] & 3]);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(8 + x * cell + 1, 8 + y * cell + 1, cell - 2, cell - 2));
        }
    return out;
}

} // namespace boardsim
