/*
 * Shows the latest picture handed over, scaled with its aspect kept and centred, with black
 * elsewhere; a null picture paints the panel all black.
 */
#include "devices/VideoPanel.h"

#include <QPainter>
#include <QRegion>

TVideoPanel::TVideoPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PanelVideo"));
    // every pixel is painted below: no background fill before each picture
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TVideoPanel::ShowFrame(const QImage& frame)
{
    frame_ = frame;
    update();
}

void TVideoPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (frame_.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    // Example: a 1920×1080 picture in an 800×600 panel becomes 800×450, centred with 75-pixel bars
    // above and below.
    QRect target(QPoint(0, 0), frame_.size().scaled(size(), Qt::KeepAspectRatio));
    target.moveCenter(rect().center());
    for (const QRect& bar : QRegion(rect()).subtracted(target))
        p.fillRect(bar, Qt::black);
    p.drawImage(target, frame_);
}
