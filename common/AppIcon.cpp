/*
 * Paints the programs' icon at run time: a weighbridge platform, a truck with its cab and wheels,
 * and a weight display above it. Each shape is laid out on a 64 × 64 grid, and ProgramIcon gathers
 * one pixmap per size into a single QIcon.
 */
#include "common/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
QPixmap draw(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling the painter lets every coordinate stay on the 64 grid. At size 16 the factor is
    // 0.25, so the platform at y 46 lands at 11.5.
    p.scale(size / 64.0, size / 64.0);
    // platform and its pit
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x4A, 0x4A, 0x4A));
    p.drawRoundedRect(QRectF(2, 46, 60, 8), 2, 2);
    p.setBrush(QColor(0xF2, 0xB7, 0x05));
    p.drawRect(QRectF(6, 48, 52, 4));
    // truck: body and cab
    p.setBrush(QColor(0x1F, 0x5F, 0xA8));
    p.drawRoundedRect(QRectF(6, 20, 34, 20), 2, 2);
    p.setBrush(QColor(0xC8, 0x2A, 0x2A));
    QPainterPath cab;
    cab.moveTo(42, 40);
    cab.lineTo(42, 24);
    cab.lineTo(52, 24);
    cab.lineTo(58, 32);
    cab.lineTo(58, 40);
    cab.closeSubpath();
    p.drawPath(cab);
    p.setBrush(QColor(0xDD, 0xEE, 0xFF));
    p.drawRect(QRectF(45, 27, 7, 5));
    // wheels
    p.setBrush(QColor(0x20, 0x20, 0x20));
    for (double x : {14.0, 24.0, 50.0})
        p.drawEllipse(QPointF(x, 42), 4.5, 4.5);
    // the weight display
    p.setBrush(QColor(0x10, 0x10, 0x10));
    p.drawRoundedRect(QRectF(8, 4, 30, 12), 2, 2);
    p.setBrush(QColor(0x30, 0xE0, 0x30));
    for (int i = 0; i < 4; ++i)
        p.drawRect(QRectF(11 + i * 6.5, 7, 4.5, 6));
    return pm;
}
} // namespace

QIcon ProgramIcon()
{
    QIcon icon;
    // Each size is drawn separately rather than scaled from one bitmap, and Qt picks the closest
    // one for each use.
    for (int s : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(draw(s));
    return icon;
}
