#pragma once
// Breaking text into lines, in time linear in its length (a megabyte without
// a blank included). Measures are drawing units (1/720 inch, see Render.h);
// advances are summed character by character with kerning off, and drawing
// uses the same font, so what is measured is what is drawn.
#include "platform/reportengine/ReportModel.h"

#include <QFont>
#include <QString>
#include <QStringView>

#include <memory>
#include <vector>

namespace reportengine {

class FontInfo {
public:
    explicit FontInfo(const FontSpec& spec);
    const QFont& font() const { return font_; }
    double ascent() const { return ascent_; }
    // The height of one line.
    double lineHeight() const { return lineHeight_; }
    double advance(char16_t c) const;
    double width(QStringView text) const;

private:
    QFont font_;
    double ascent_ = 0;
    double lineHeight_ = 0;
    mutable std::vector<std::unique_ptr<float[]>> pages_; // 256 advances each, made when first asked
};

// The metrics of a font, kept for the life of the program (the GUI thread's).
const FontInfo& fontInfo(const FontSpec& spec);

struct TextLine {
    int start = 0;
    int length = 0;        // without the blanks it broke at and without the line break
    double width = 0;      // of those characters
    bool lastOfParagraph = false;
};

// Lines of a text in a width: breaks at line breaks, and with word wrap at
// blanks and after hyphens, or anywhere inside a word longer than the width.
// At most `maxLines` lines are made (the rest is not looked at).
std::vector<TextLine> breakLines(QStringView text, const FontInfo& font, double width, bool wordWrap,
                                 int maxLines = -1);

} // namespace reportengine
