/*
 * Draws the workstation's toolbar and wizard pictures at run time as 32 by 32 transparent pixmaps
 * and hands them out as cached icons. ArmIcon checks the index, asks draw for a pixmap the first
 * time that index is requested, and keeps the icon in a static array for every later call. draw
 * picks the picture from the TArmIcon value, painting most shapes itself and building the trucks,
 * arrows, lamps and document from the small helpers above it. truck and arrow save and restore the
 * painter, so truck's mirroring never carries over into the arrow that draw paints after it.
 */
#include "arm/ArmIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

void truck(QPainter& p, bool loaded, bool facingRight)
{
    // The save pairs with the restore at the end, so the mirror transform and the brushes do not
    // leak into the arrow that draw paints next on the same painter.
    p.save();
    // Facing left mirrors about the pixmap's centre: translate then scale maps x to 32 - x, so the
    // cab drawn at x 22 to 30 lands at x 2 to 10.
    if (!facingRight) {
        p.translate(32, 0);
        p.scale(-1, 1);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1F, 0x5F, 0xA8));
    p.drawRect(QRectF(3, 14, 18, 9)); // body
    // The load is a heap whose curve starts and ends on the body's top edge at y 14; with its
    // control point at y 6 the curve peaks at y 10.
    if (loaded) {
        p.setBrush(QColor(0xB0, 0x7A, 0x3A));
        QPainterPath heap;
        heap.moveTo(4, 14);
        heap.quadTo(12, 6, 20, 14);
        p.drawPath(heap);
    }
    p.setBrush(QColor(0xC8, 0x2A, 0x2A));
    QPainterPath cab;
    cab.moveTo(22, 23);
    cab.lineTo(22, 13);
    cab.lineTo(27, 13);
    cab.lineTo(30, 18);
    cab.lineTo(30, 23);
    cab.closeSubpath();
    p.drawPath(cab);
    p.setBrush(QColor(0x20, 0x20, 0x20));
    // Three wheels, two under the body and one under the cab, all centred on y 24 just above the
    // platform.
    for (double x : {8.0, 14.0, 26.0})
        p.drawEllipse(QPointF(x, 24), 2.6, 2.6);
    p.setBrush(QColor(0x60, 0x60, 0x60));
    p.drawRect(QRectF(1, 27, 30, 3)); // the platform
    p.restore();
}

// Draws a short arrow in the top strip at y 5, above the truck's load, with its head at x 26 when
// pointing right or at x 6 when pointing left; the round caps and joins soften the three strokes.
void arrow(QPainter& p, bool right, const QColor& c)
{
    p.save();
    p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double y = 5;
    if (right) {
        p.drawLine(QPointF(10, y), QPointF(26, y));
        p.drawLine(QPointF(22, y - 3.5), QPointF(26, y));
        p.drawLine(QPointF(22, y + 3.5), QPointF(26, y));
    } else {
        p.drawLine(QPointF(6, y), QPointF(22, y));
        p.drawLine(QPointF(10, y - 3.5), QPointF(6, y));
        p.drawLine(QPointF(10, y + 3.5), QPointF(6, y));
    }
    p.restore();
}

// A two-light housing with the top light at y 9 and the bottom at y 23; callers pass a grey for
// the unlit light. It leaves pen and brush changed, so the icTabloAuto case sets its own pen
// afterwards.
void lamp(QPainter& p, const QColor& top, const QColor& bottom)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x30, 0x30, 0x30));
    p.drawRoundedRect(QRectF(9, 2, 14, 28), 4, 4);
    p.setBrush(top);
    p.drawEllipse(QPointF(16, 9), 5, 5);
    p.setBrush(bottom);
    p.drawEllipse(QPointF(16, 23), 5, 5);
}

// A white page with five ruled lines at y 8, 12, 16, 20 and 24, drawn in the given colour.
void document(QPainter& p, const QColor& lines)
{
    p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1.2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7, 3, 18, 25));
    p.setPen(QPen(lines, 1.5));
    for (int i = 0; i < 5; ++i)
        p.drawLine(QPointF(10, 8 + i * 4), QPointF(22, 8 + i * 4));
}

// Paints the picture for one TArmIcon value onto a fresh transparent pixmap; an index with no case
// returns that pixmap blank.
QPixmap draw(int index)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor dark(0x30, 0x30, 0x30);
    switch (index) {
    case icChangeUser:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3A, 0x6E, 0xA5));
        p.drawEllipse(QPointF(11, 10), 5, 5);
        p.drawRoundedRect(QRectF(4, 16, 14, 12), 5, 5);
        p.setBrush(QColor(0x6A, 0xA8, 0x4F));
        p.drawEllipse(QPointF(22, 12), 4.5, 4.5);
        p.drawRoundedRect(QRectF(16, 18, 13, 11), 5, 5);
        break;
    case icStartTime:
        p.setPen(QPen(dark, 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(16, 16), 12, 12);
        p.drawLine(QPointF(16, 16), QPointF(16, 8));
        p.drawLine(QPointF(16, 16), QPointF(22, 19));
        break;
    case icCamera:
        p.setPen(Qt::NoPen);
        p.setBrush(dark);
        p.drawRoundedRect(QRectF(3, 10, 20, 13), 2, 2);
        p.drawPolygon(QPolygonF({QPointF(23, 14), QPointF(30, 10), QPointF(30, 23), QPointF(23, 19)}));
        p.setBrush(QColor(0x4F, 0x9D, 0xE0));
        p.drawEllipse(QPointF(13, 16.5), 4, 4);
        break;
    case icTabloRed: lamp(p, QColor(0xE0, 0x20, 0x20), QColor(0x50, 0x50, 0x50)); break;
    case icTabloGreen: lamp(p, QColor(0x50, 0x50, 0x50), QColor(0x20, 0xC0, 0x30)); break;
    case icTabloAuto:
        lamp(p, QColor(0xE0, 0x20, 0x20), QColor(0x20, 0xC0, 0x30));
        p.setPen(QPen(QColor(0xF2, 0xB7, 0x05), 2));
        // Qt arc angles are in sixteenths of a degree: the arc starts at 30 degrees and sweeps 120
        // degrees counter-clockwise, across the top of the lamp.
        p.drawArc(QRectF(2, 2, 28, 28), 30 * 16, 120 * 16);
        break;
    case icTruckIn:
        truck(p, true, true);
        arrow(p, true, QColor(0x06, 0x98, 0x59));
        break;
    case icTruckOut:
        // The outbound picture is the same loaded truck mirrored, with a left arrow in a different
        // colour.
        truck(p, true, false);
        arrow(p, false, QColor(0xE0, 0x70, 0x20));
        break;
    case icZero: {
        p.setPen(QPen(dark, 2));
        QFont f = p.font();
        f.setPixelSize(18);
        f.setBold(true);
        p.setFont(f);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(3, 6, 26, 20), 3, 3);
        p.drawText(QRectF(3, 6, 26, 20), Qt::AlignCenter, QStringLiteral("0"));
        break;
    }
    // icTara is the empty truck facing right with no arrow; icTaraNetto mirrors it and adds a left
    // arrow.
    case icTara: truck(p, false, true); break;
    case icTaraNetto:
        truck(p, false, false);
        arrow(p, false, QColor(0x06, 0x98, 0x59));
        break;
    case icZeroNetto:
    // Both share the bold caption; the colour and the lower sign tell them apart: a circle for
    // icZeroNetto, and for icBackNetto an open arc with a short stroke at its starting point.
    case icBackNetto: {
        QFont f = p.font();
        f.setPixelSize(13);
        f.setBold(true);
        p.setFont(f);
        p.setPen(dark);
        p.drawText(QRectF(0, 2, 32, 14), Qt::AlignCenter, QStringLiteral("НЕТ"));
        p.setPen(QPen(index == icZeroNetto ? QColor(0xC8, 0x2A, 0x2A) : QColor(0x06, 0x98, 0x59), 2.5));
        if (index == icZeroNetto) {
            p.drawEllipse(QPointF(16, 23), 6, 6);
        } else {
            p.drawArc(QRectF(9, 17, 14, 12), 0, 270 * 16);
            p.drawLine(QPointF(23, 23), QPointF(26, 20));
        }
        break;
    }
    case icTTN: document(p, QColor(0x1F, 0x5F, 0xA8)); break;
    case icPrint:
    // The two print pictures differ only in the colour of the strip on the lower sheet.
    case icPrintDoc:
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x70, 0x70, 0x70));
        p.drawRoundedRect(QRectF(3, 12, 26, 12), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(8, 4, 16, 9));
        p.drawRect(QRectF(8, 20, 16, 9));
        p.setBrush(index == icPrint ? QColor(0x1F, 0x5F, 0xA8) : QColor(0x06, 0x98, 0x59));
        p.drawRect(QRectF(10, 23, 12, 2));
        break;
    case icFoto:
        p.setPen(QPen(dark, 1.5));
        p.setBrush(QColor(0xDD, 0xEE, 0xFF));
        p.drawRect(QRectF(3, 6, 26, 20));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x4C, 0x9A, 0x2A));
        p.drawPolygon(QPolygonF({QPointF(4, 25), QPointF(13, 14), QPointF(20, 22), QPointF(24, 18), QPointF(28, 25)}));
        p.setBrush(QColor(0xF2, 0xB7, 0x05));
        p.drawEllipse(QPointF(22, 11), 2.5, 2.5);
        break;
    case icColumns:
        p.setPen(QPen(dark, 1.2));
        for (int i = 0; i < 3; ++i) {
            p.setBrush(i == 1 ? QColor(0xF2, 0xB7, 0x05) : Qt::white);
            // Three columns 7 wide at x 4, 12.5 and 21; only the middle one gets the highlight
            // colour.
            p.drawRect(QRectF(4 + i * 8.5, 5, 7, 22));
        }
        break;
    default:
        break;
    }
    return pm;
}

} // namespace

QIcon ArmIcon(int index)
{
    // One icon per TArmIcon value, drawn on first request and kept for the rest of the program;
    // the function-local static array is initialised once, on the first call.
    static QIcon icons[icCount];
    // Out-of-range indices, negative or icCount and above, get a null icon and are never drawn or
    // cached.
    if (index < 0 || index >= icCount)
        return {};
    if (icons[index].isNull())
        icons[index] = QIcon(draw(index));
    return icons[index];
}

QIcon WizardGlyph(bool inbound)
{
    // Inbound picks icTruckIn and outbound icTruckOut, so the glyphs share the cache with the
    // toolbar pictures.
    return ArmIcon(inbound ? icTruckIn : icTruckOut);
}
