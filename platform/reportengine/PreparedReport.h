#pragma once
// A prepared report: pages of positioned text, images, lines and boxes in
// millimetres from the paper's top left corner. Preview, printing and the
// exports all draw from this.
#include "platform/reportengine/ReportModel.h"

#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QString>

#include <vector>

namespace reportengine {

struct PreparedItem {
    enum class Kind { Text, Image, Line, Rect };
    Kind kind = Kind::Text;
    QString name; // the template object it came from
    QRectF rect;  // mm

    // text
    QString text;
    FontSpec font;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;

    // text, rect: frame and fill; line: pen from the frame
    FrameSpec frame;
    QColor fill;

    // image
    QImage image;
    bool smooth = true;
    bool stretch = true;
    bool keepAspect = true;
    bool center = true;

    // line
    QLineF line; // mm
};

struct PreparedPage {
    double paperWidth = 210; // portrait dimensions
    double paperHeight = 297;
    Orientation orientation = Orientation::Portrait;
    std::vector<PreparedItem> items;

    double width() const { return orientation == Orientation::Portrait ? paperWidth : paperHeight; }
    double height() const { return orientation == Orientation::Portrait ? paperHeight : paperWidth; }

    // Items of a template object by name, in page order.
    std::vector<const PreparedItem*> find(const QString& name) const
    {
        std::vector<const PreparedItem*> out;
        for (const auto& i : items)
            if (i.name == name)
                out.push_back(&i);
        return out;
    }
};

struct PreparedReport {
    std::vector<PreparedPage> pages;
};

} // namespace reportengine
