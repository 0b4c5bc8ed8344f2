#pragma once
// Exports of a prepared report beside PDF and PNG: HTML and RTF keep the
// pages' layout; XLSX, CSV (";"), DBF and plain text lay the texts out as a
// table (a row for each line of texts, a column for each left edge); JPEG
// draws the pages. Every export writes through a temporary file, so a
// failure never leaves half a file under the name asked for.
#include "platform/reportengine/PreparedReport.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QToolBar;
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

// JPEG: one file per page, named as PNG pages are (<name>_1.jpg, ... for several).
bool exportReport(const PreparedReport& report, ExportFormat format, const QString& path, QString* error,
                  QStringList* files = nullptr);

bool exportHtml(const PreparedReport& report, const QString& path, QString* error);
bool exportRtf(const PreparedReport& report, const QString& path, QString* error);
bool exportXlsx(const PreparedReport& report, const QString& path, QString* error);
bool exportCsv(const PreparedReport& report, const QString& path, QString* error);
bool exportDbf(const PreparedReport& report, const QString& path, QString* error);
bool exportText(const PreparedReport& report, const QString& path, QString* error);
bool exportJpeg(const PreparedReport& report, const QString& path, double dpi, QStringList* files, QString* error);

// The texts of the pages as a table: rows top to bottom, page after page;
// columns at the distinct left edges of all texts.
struct TextTable {
    std::vector<double> columns; // left edges, mm
    std::vector<std::vector<QString>> rows;
    std::vector<std::vector<bool>> bold;
};
TextTable textTable(const PreparedReport& report);

// Adds the export menu of these formats to a preview's tool bar.
void addExportMenu(QWidget* preview, QToolBar* toolBar, const PreparedReport& report,
                   std::function<bool()> ready);

} // namespace reportengine
