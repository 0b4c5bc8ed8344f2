#pragma once
// Exports of a prepared report beside PDF and PNG: HTML and RTF keep the
// pages' layout; XLSX, CSV (";"), DBF and plain text lay the texts out as a
// table (a row for each line of texts, a column for each left edge); JPEG
// draws the pages. Every export writes through a temporary file, so a
// failure never leaves half a file under the name asked for. They write
// page by page as the pages are read back, so a long report takes no more
// memory than a short one; the table exports first read all pages once for
// their columns, DBF once more for its fields and its count of records.
// Each hears of its pages through a progress callback that can stop it; a
// stopped export, like a failed one, leaves no file.
#include "platform/reportengine/PreparedReport.h"
#include "platform/reportengine/WorkProgress.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QToolBar;
class QToolButton;
class QWidget;

namespace reportengine {

enum class ExportFormat { Pdf, Html, Xlsx, Rtf, Jpeg, Dbf, Text, Csv };

struct ExportFormatInfo {
    ExportFormat format;
    const char* title;  // the menu's text
    const char* filter; // the file dialog's filter
    const char* suffix; // without the dot
};
const std::vector<ExportFormatInfo>& exportFormats();

// The most rows of an Excel worksheet.
inline constexpr int kSheetRows = 1048576;

struct ExportOptions {
    // Hears of each page; false stops the export (kExportStopped).
    WorkProgress progress;
    // XLSX: rows a worksheet takes before the rest goes on to the next one.
    int sheetRows = kSheetRows;
};

// JPEG: one file per page, named as PNG pages are (<name>_1.jpg, ... for several).
bool exportReport(const PreparedReport& report, ExportFormat format, const QString& path, QString* error,
                  QStringList* files = nullptr, const ExportOptions& options = {});

bool exportHtml(const PreparedReport& report, const QString& path, QString* error, const ExportOptions& options = {});
bool exportRtf(const PreparedReport& report, const QString& path, QString* error, const ExportOptions& options = {});
// Numbers, dates and page settings are written the way the format asks,
// whatever the locale; rows past a worksheet's most go on in the next
// worksheet ("Отчёт (2)", ...).
bool exportXlsx(const PreparedReport& report, const QString& path, QString* error, const ExportOptions& options = {});
bool exportCsv(const PreparedReport& report, const QString& path, QString* error, const ExportOptions& options = {});
bool exportDbf(const PreparedReport& report, const QString& path, QString* error, const ExportOptions& options = {});
bool exportText(const PreparedReport& report, const QString& path, QString* error, const ExportOptions& options = {});
bool exportJpeg(const PreparedReport& report, const QString& path, double dpi, QStringList* files, QString* error,
                const ExportOptions& options = {});

// A cell as the table exports write it: a number where its text shows the
// number (a unit around it stays out of the value), a date where it shows
// the date in a form a spreadsheet has too; text otherwise.
struct TableCell {
    enum class Kind { Text, Number, Date };
    Kind kind = Kind::Text;
    double number = 0;     // dates: the serial date (CellValue)
    QByteArray numFormat;  // the spreadsheet's number format that shows it as the text does
    QString plain;         // CSV, DBF: the text, a number without its unit or grouping
};
TableCell tableCell(const QString& text, const CellValue& value);

// Adds the export menu of these formats to a preview's tool bar. The file
// dialog proposes `documentName` (the report's name) with the format's suffix;
// an export shows its progress with a stop button; a failure is told in its
// own words.
// Returns its tool button.
QToolButton* addExportMenu(QWidget* preview, QToolBar* toolBar, const PreparedReport& report,
                   std::function<bool()> ready, std::function<QString()> documentName = {});

// Asks where an export goes: a save dialog over `parent` that proposes
// `documentName` (when there is one) with `suffix`; empty when cancelled.
QString askExportPath(QWidget* parent, const QString& caption, const QString& filter, const QString& suffix,
                      const QString& documentName);

// Runs an export with a progress window over `parent` and tells its failure
// (a stop is none); true when the file is written.
bool exportWithProgress(QWidget* parent, const QString& title,
                        const std::function<bool(const WorkProgress&, QString*)>& work);

} // namespace reportengine
