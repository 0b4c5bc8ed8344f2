#pragma once
// Memos shown as a symbol of their text rather than the text: check boxes,
// bar codes (Code 128, EAN-13, QR) and bar charts of totals. The text is
// evaluated as any memo's and the symbol drawn from it; a chart's text is
// made by the engine from the rows it sums: one line per label, holding the
// label, the sum as shown and the sum, separated by tabs.
#include "platform/reportengine/ReportModel.h"

#include <QString>

#include <vector>

class QPainter;
class QRectF;

namespace reportengine {

QString memoViewName(MemoView view);
bool memoViewFromName(const QString& name, MemoView* view);

// A check box is ticked unless its text is empty, "0", "false" or "нет".
bool checkBoxTicked(const QString& text);

// Bar widths of a linear code, bars and spaces alternating from a bar, in
// modules; empty when the text cannot be encoded (Code 128: printable ASCII,
// up to 80 characters; EAN-13: 12 digits, or 13 with a right check digit).
std::vector<int> code128Widths(const QString& text);
std::vector<int> ean13Widths(const QString& text);
// The 13 digits of an EAN-13 text (the check digit added to 12); empty when invalid.
QString ean13Digits(const QString& text);

// Draws the symbol into r (drawing units): a symbol its text cannot make
// shows the text itself, so the value is not lost.
void paintSymbol(QPainter& painter, const QRectF& r, const QString& text, MemoView view, const FontSpec& font);

// What an export that writes texts (HTML, tables, text files) shows for it.
QString symbolText(MemoView view, const QString& text);

} // namespace reportengine
