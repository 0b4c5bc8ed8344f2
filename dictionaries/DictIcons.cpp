/*
 * Draws the dictionary toolbar icons at run time on a transparent 22×22 antialiased pixmap.
 * Helpers paint a sheet of paper, a truck, or a small letter in the top-right corner, and each
 * TDictIcon value combines them with its own strokes. Every call paints a new pixmap.
 */
#include "dictionaries/DictIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

const QColor kGreen(0x2E, 0x8B, 0x3A);
const QColor kRed(0xC8, 0x2A, 0x2A);
const QColor kBlue(0x1F, 0x5F, 0xA8);
const QColor kGrey(0x60, 0x60, 0x60);

// The sheet is a 12×16 white page with three grey lines, drawn so an overlay mark fits across its
// lower right.
void sheet(QPainter& p)
{
    p.setPen(QPen(kGrey, 1));
    p.setBrush(Qt::white);
    // The half-pixel offsets put a 1-pixel pen on pixel centres, so the edges stay sharp under
    // antialiasing.
    p.drawRect(QRectF(3.5, 2.5, 12, 16));
    p.setPen(QPen(QColor(0xA0, 0xA0, 0xA0), 1));
    for (double y : {6.5, 9.5, 12.5})
        p.drawLine(QPointF(6, y), QPointF(13, y));
}

// Paints a body rectangle in the given colour, a grey cab outline to its right and three wheels
// centred on y = 16.
void truck(QPainter& p, const QColor& body)
{
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawRect(QRectF(1, 9, 12, 6));
    p.setBrush(kGrey);
    QPainterPath cab;
    cab.moveTo(14, 15);
    cab.lineTo(14, 9);
    cab.lineTo(18, 9);
    cab.lineTo(21, 12);
    cab.lineTo(21, 15);
    cab.closeSubpath();
    p.drawPath(cab);
    p.setBrush(QColor(0x20, 0x20, 0x20));
    for (double x : {4.0, 9.0, 17.5})
        p.drawEllipse(QPointF(x, 16), 1.8, 1.8);
}

// The letter's 12×9 box ends at y = 9, where the truck body begins, so the two never overlap.
void letter(QPainter& p, const QString& text, const QColor& c)
{
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(9);
    p.setFont(f);
    p.setPen(c);
    p.drawText(QRectF(10, 0, 12, 9), Qt::AlignCenter, text);
}

} // namespace

QIcon DictIcon(TDictIcon icon)
{
    QPixmap pm(22, 22);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (icon) {
    case TDictIcon::Add:
        sheet(p);
        p.setPen(QPen(kGreen, 3, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(16, 11), QPointF(16, 21));
        p.drawLine(QPointF(11, 16), QPointF(21, 16));
        break;
    case TDictIcon::Edit:
        sheet(p);
        p.setPen(QPen(QColor(0xE0, 0xA0, 0x20), 3, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(11, 20), QPointF(20, 11));
        p.setPen(QPen(kGrey, 1));
        p.drawLine(QPointF(9.5, 21.5), QPointF(11, 20));
        break;
    case TDictIcon::Delete:
        sheet(p);
        p.setPen(QPen(kRed, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12, 12), QPointF(20, 20));
        p.drawLine(QPointF(20, 12), QPointF(12, 20));
        break;
    case TDictIcon::Refresh: {
        p.setPen(QPen(kGreen, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Arc angles are in sixteenths of a degree: the arc starts at 30° and runs 270°, leaving
        // the gap where the arrowhead is drawn.
        p.drawArc(QRectF(4, 4, 14, 14), 30 * 16, 270 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(kGreen);
        QPainterPath head;
        head.moveTo(14, 2);
        head.lineTo(20, 6);
        head.lineTo(13, 9);
        head.closeSubpath();
        p.drawPath(head);
        break;
    }
    case TDictIcon::Columns:
        p.setPen(QPen(kGrey, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 3.5, 17, 15));
        p.setBrush(kBlue);
        p.drawRect(QRectF(2.5, 3.5, 17, 3));
        p.drawLine(QPointF(8.5, 6.5), QPointF(8.5, 18.5));
        p.drawLine(QPointF(14.5, 6.5), QPointF(14.5, 18.5));
        break;
    case TDictIcon::Staff:
        p.setPen(Qt::NoPen);
        // Two figures at x = 7 and x = 15, each a head circle above a rounded body in its own
        // colour.
        for (const auto& [x, c] : {std::pair{7.0, kBlue}, std::pair{15.0, kGreen}}) {
            p.setBrush(QColor(0xF0, 0xC8, 0xA0));
            p.drawEllipse(QPointF(x, 6), 3, 3);
            p.setBrush(c);
            p.drawRoundedRect(QRectF(x - 4.5, 10, 9, 10), 3, 3);
        }
        break;
    case TDictIcon::FillTara:
        truck(p, kGreen);
        letter(p, QStringLiteral("T"), kGreen);
        break;
    case TDictIcon::DropTara:
        truck(p, QColor(0xB0, 0xB0, 0xB0));
        letter(p, QStringLiteral("T"), kRed);
        break;
    case TDictIcon::AllTrans:
        truck(p, kBlue);
        break;
    case TDictIcon::TaraTrans:
        truck(p, kBlue);
        letter(p, QStringLiteral("Т"), kGreen);
        break;
    case TDictIcon::BruttoTrans:
        truck(p, kBlue);
        letter(p, QStringLiteral("Б"), kRed);
        break;
    case TDictIcon::Book:
        p.setPen(QPen(kBlue.darker(), 1));
        p.setBrush(kBlue);
        p.drawRoundedRect(QRectF(3.5, 2.5, 15, 17), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(6.5, 5.5, 9, 4));
        break;
    }
    // The painter is ended before the pixmap is copied into the icon.
    p.end();
    return QIcon(pm);
}
