/*
 * Drives the LedSi board from its serial thread. Each ComposeFrame switches to the other
 * controller address and evaluates the board's row from the current inputs. ShowRow sets text,
 * lights and alignment for that row, and Render draws them into a monochrome bitmap and packs it.
 * LedSiBitmap fits the text with the largest bold narrow font that suits the 64 × 16 text area,
 * PackLedSiPicture turns dark pixels into set bits, and LedSiFrame wraps the bytes with the header
 * and check bytes. The thread reads addresses, interval and layout from its settings and registers
 * its board state until destruction.
 */
#include "devices/ComTabloLEDsiT.h"

#include "common/SettingsText.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

TComTabloLEDsiThread* ComTabloLEDsiThread = nullptr;

namespace {

// The text area in pixels; the lights use the rest of the picture.
constexpr int TextWidth = 64;
constexpr int TextHeight = 16;

QFont boardFont(int points)
{
    QFont f;
    f.setFamilies({QStringLiteral("Arial Narrow"), QStringLiteral("Liberation Sans Narrow")});
    f.setBold(true);
    // points at 96 pixels per inch, as the board's bitmap was measured
    f.setPixelSize(int(std::lround(points * 96.0 / 72.0)));
    f.setStyleStrategy(QFont::NoAntialias);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

} // namespace

void TTabloLedSi::ShowRow(TTabloRow row, double massa)
{
    // Example: massa 12.3456 gives "12346".
    const QString kg = QString::number(static_cast<long long>(std::nearbyint(massa * 1000.0)));
    auto set = [this](const QString& text, bool red, bool digital) {
        Text = text;
        Red = red;
        Green = !red;
        ThisDigital = digital;
    };
    switch (row) {
    case TTabloRow::Terminating:
        // A single space with both lights off; ThisDigital keeps its previous value.
        Text = QStringLiteral(" ");
        Red = Green = false;
        break;
    case TTabloRow::NoConnect:
        set(QStringLiteral("НЕТ СВЯЗИ"), true, false);
        break;
    case TTabloRow::AlwaysRed:
        set(kg, true, true);
        break;
    case TTabloRow::AlwaysGreen:
        set(kg, false, true);
        break;
    case TTabloRow::DriveOn:
        set(QStringLiteral("ЗАЕЗЖАЙТЕ"), false, false);
        break;
    case TTabloRow::Weight:
        set(kg, true, true);
        break;
    case TTabloRow::Wait:
        set(QStringLiteral("ОЖИДАЙТЕ"), true, false);
        break;
    case TTabloRow::DriveOff:
        set(QStringLiteral("СЪЕЗЖАЙТЕ"), false, false);
        break;
    }
}

void TTabloLedSi::Render() { Msg = PackLedSiPicture(LedSiBitmap(Text, ThisDigital, TwoHUB12, Red, Green)); }

QImage LedSiBitmap(const QString& text, bool digital, bool twoHub12, bool red, bool green)
{
    // Either layout holds 2048 pixels: 64 × 32, or 128 × 16.
    QImage image(twoHub12 ? TextWidth : 2 * TextWidth, twoHub12 ? 2 * TextHeight : TextHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);

    // the largest size from 24 points down that fits across and nearly fits
    // down (four rows may be cut off above)
    QFont font = boardFont(24);
    int x = 0, y = 0;
    // When no size fits, the loop ends at 1 point, and x may stay negative.
    for (int points = 24; points > 0; --points) {
        font = boardFont(points);
        const QFontMetrics m(font);
        x = TextWidth / 2 - m.horizontalAdvance(text) / 2;
        y = TextHeight / 2 - m.height() / 2;
        if (x >= 0 && y >= -4)
            break;
    }
    const QFontMetrics m(font);
    if (digital)
        x = TextWidth - m.horizontalAdvance(text);
    p.setFont(font);
    p.setPen(Qt::black);
    // The clip keeps text out of the lights, which sit at x 64 and beyond in the 128 × 16 layout.
    p.setClipRect(0, 0, TextWidth, TextHeight);
    // drawText takes a baseline, so the ascent is added to the top edge y.
    p.drawText(x, y + m.ascent(), text);
    p.setClipping(false);

    // Each light is a 32 × 16 block: below the text at y 16 with two HUB12 connectors, or beside
    // it at x 64.
    const QRect redLight = twoHub12 ? QRect(0, 16, 32, 16) : QRect(64, 0, 32, 16);
    const QRect greenLight = twoHub12 ? QRect(32, 16, 32, 16) : QRect(96, 0, 32, 16);
    if (red)
        p.fillRect(redLight, Qt::black);
    if (green)
        p.fillRect(greenLight, Qt::black);
    p.end();
    return image;
}

QByteArray PackLedSiPicture(const QImage& bitmap)
{
    // Rounded up to whole bytes: 2048 pixels give 256 bytes.
    QByteArray out((bitmap.width() * bitmap.height() + 7) / 8, '\0');
    int bit = 0;
    for (int row = 0; row < bitmap.height(); ++row)
        for (int col = 0; col < bitmap.width(); ++col, ++bit)
            if (qGray(bitmap.pixel(col, row)) < 128)
                out[bit / 8] = char(out[bit / 8] | (0x80 >> (bit % 8)));
    return out;
}

QByteArray LedSiFrame(std::uint8_t address, const QByteArray& picture)
{
    QByteArray frame;
    frame.reserve(7 + picture.size());
    frame.append(char(0x01)).append(char(0x07)).append(char(address)).append(char(0x20));
    // The two zero bytes take the A and B places of the header, and PutTabloCheckBytes is given
    // offset 4, where they start.
    frame.append(char(0)).append(char(0)).append(char(0x3A));
    frame.append(picture);
    PutTabloCheckBytes(frame, 4);
    return frame;
}

TComTabloLEDsiThread::TComTabloLEDsiThread(quint8 CommNumber, const QStringList& CommConfig)
    : TTabloSerialThread(CommNumber, 19200)
{
    // The casts keep the low bits: an address of 257 becomes 1.
    Tablo.Adr[0] = std::uint8_t(SettingsIntDef(CommConfig, QStringLiteral("LED_SI_ADR1"), 1));
    Tablo.Adr[1] = std::uint8_t(SettingsIntDef(CommConfig, QStringLiteral("LED_SI_ADR2"), 2));
    Tablo.Interval = std::uint16_t(SettingsIntDef(CommConfig, QStringLiteral("LED_SI_INTERVAL"), 850));
    Tablo.TwoHUB12 = IsFlagOn(CommConfig, QStringLiteral("LED_SI_TWO_HUB12"));
    RegisterTablo(&Tablo);
}

TComTabloLEDsiThread::~TComTabloLEDsiThread()
{
    // one dark frame for each controller
    finish(2);
    // Unregistered only after finish has sent the closing frames.
    UnregisterTablo(&Tablo);
    if (ComTabloLEDsiThread == this)
        ComTabloLEDsiThread = nullptr;
}

QByteArray TComTabloLEDsiThread::ComposeFrame()
{
    // The first frame goes to Adr[1], since iAdr starts at 0; the frames then alternate between
    // the two addresses.
    iAdr = (iAdr + 1) % 2;
    // Terminated() lets the inputs reflect a thread that is stopping.
    const TTabloInputs in = CurrentTabloInputs(Terminated());
    Tablo.ShowRow(EvaluateTablo(Tablo, in), in.massa);
    // drawn here, in the board's thread: the user interface may be busy
    Tablo.Render();
    return LedSiFrame(Tablo.Adr[iAdr], Tablo.Msg);
}
