#pragma once
// Drawing prepared pages: on screen, to PDF (text stays text), to PNG, to a printer.
#include "platform/reportengine/PreparedReport.h"
#include "platform/reportengine/WorkProgress.h"

#include <QFont>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QPainter;
class QPagedPaintDevice;
class QPrinter;

namespace reportengine {

QFont makeFont(const FontSpec& spec);
// Height (mm) a memo of the given width needs for its text, gaps included.
double textHeight(const QString& text, const FontSpec& font, bool wordWrap, double widthMm,
                  double padding = kTextGapX);
// Whether a memo's text fits its box (mm) without growing.
bool textFits(const QString& text, const FontSpec& font, bool wordWrap, const QSizeF& sizeMm,
              double padding = kTextGapX);
// How many characters of a text item are drawn: text that does not fit is
// cut at its end, whole lines at a time (the first line always shows);
// one that holds a digit is first drawn smaller, down to 1 pt, to show whole.
int visibleLength(const ItemStyle& style, const QRectF& rectMm, const QString& text);

// Draws a page with the painter's device at the given resolution; the
// painter's current transform places the paper's top left corner.
void paintPage(QPainter& painter, const PreparedPage& page, double dpiX, double dpiY);
// Drawing units per millimetre: paintItem expects a painter in these units.
inline constexpr double kUnitsPerMm = 720.0 / 25.4;
// One item (the designer draws its view with it).
void paintItem(QPainter& painter, const PreparedItem& item);
void paintItem(QPainter& painter, const ItemStyle& style, const QRectF& rectMm, const QString& text);
// A page on white at the given resolution.
QImage renderPage(const PreparedPage& page, double dpi);

// Paints pages `from`..`to` (1-based, inclusive; 0 for all) onto a paged
// device, `rounds` times over (copies of a printer that cannot make them).
// `progress` hears of each page; when it says stop, a printer's job is
// aborted and the result is false with kPrintStopped.
bool paintPages(const PreparedReport& report, QPagedPaintDevice& device, int from, int to, QString* error,
                int rounds = 1, const WorkProgress& progress = {});

// Writes a PDF through a temporary file; the first write that fails stops it.
bool exportPdf(const PreparedReport& report, const QString& path, QString* error, const WorkProgress& progress = {});
// One PNG per page: a single page goes to `path`, several to <name>_1.png, <name>_2.png, ...
// A failed or stopped export removes the pages it wrote.
QStringList pngPageFiles(const QString& path, int pageCount);
bool exportPng(const PreparedReport& report, const QString& path, double dpi, QStringList* files, QString* error,
               const WorkProgress& progress = {});

// Where printing without a dialog goes: the default printer, or what a test installs.
using PrinterFactory = std::function<std::unique_ptr<QPrinter>()>;
void setPrinterFactory(PrinterFactory factory);
// Null with an error when the system has no printer. Without a default
// printer the error begins with kNoDefaultPrinter and says how to set one;
// with a printing system that does not answer, with kPrintServiceDown (its
// consequence `withoutService`, empty: the document is not printed), and
// kPrintStopped when the program ends while it is asked. The printing
// system is asked within a bound first (PrintQueue.h).
std::unique_ptr<QPrinter> createPrinter(QString* error, const QString& withoutService = {});
inline const QString kNoDefaultPrinter = QStringLiteral("Не задан принтер по умолчанию");

} // namespace reportengine
