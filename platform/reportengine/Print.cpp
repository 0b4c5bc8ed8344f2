#include "platform/reportengine/Print.h"

#include "platform/reportengine/ProgressWindow.h"
#include "platform/reportengine/Render.h"
#include "platform/ui/MessageBox.h"

#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>

namespace reportengine {

namespace {

bool stoppedIsDone(bool ok, const QString& error) { return ok || error == kPrintStopped; }

} // namespace

bool printPrepared(const PreparedReport& report, bool showDialog, const QString& documentName,
                   QWidget* parent, QString* error, int copies, const WorkProgress& progress)
{
    if (report.pages.empty()) {
        *error = QStringLiteral("В отчёте нет страниц");
        return false;
    }
    QString why;
    std::unique_ptr<QPrinter> printer = createPrinter(&why);
    if (!printer) {
        if (!showDialog) {
            *error = why;
            return false;
        }
        // no default printer: the dialog lets the user choose one
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    printer->setFullPage(true);
    if (!documentName.isEmpty())
        printer->setDocName(documentName);
    int from = 0, to = 0;
    if (showDialog) {
        QPrintDialog dialog(printer.get(), parent);
        dialog.setMinMax(1, int(report.pages.size()));
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        if (ui::execDialog(dialog) != QDialog::Accepted)
            return true;
        if (printer->printRange() == QPrinter::PageRange) {
            from = printer->fromPage();
            to = printer->toPage();
        }
        return stoppedIsDone(paintPages(report, *printer, from, to, error, 1, progress), *error);
    }
    copies = std::clamp(copies, 1, 999);
    int rounds = 1;
    if (printer->supportsMultipleCopies())
        printer->setCopyCount(copies);
    else
        rounds = copies; // the printer cannot: the pages go to it that many times
    return stoppedIsDone(paintPages(report, *printer, 0, 0, error, rounds, progress), *error);
}

bool printWithProgress(const PreparedReport& report, bool showDialog, const QString& documentName,
                       QWidget* parent, QString* error, int copies)
{
    ProgressWindow window(parent, QStringLiteral("Печать"));
    return printPrepared(report, showDialog, documentName, parent, error, copies, window.progress());
}

} // namespace reportengine
