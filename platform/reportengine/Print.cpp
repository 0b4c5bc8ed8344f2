#include "platform/reportengine/Print.h"

#include "platform/reportengine/PrintQueue.h"
#include "platform/reportengine/ProgressWindow.h"
#include "platform/reportengine/Render.h"
#include "platform/ui/MessageBox.h"

#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>

namespace reportengine {

namespace {

bool stoppedIsDone(bool ok, const QString& error) { return ok || error == kPrintStopped; }

// What the pages go to, once the user (or the default printer) decided.
struct Target {
    std::unique_ptr<QPrinter> printer; // null: the user cancelled the dialog
    int from = 0;
    int to = 0;
    int rounds = 1;
};

bool choosePrinter(const PreparedReport& report, bool showDialog, const QString& documentName, QWidget* parent,
                   QString* error, int copies, Target* target)
{
    if (report.pages.empty()) {
        *error = QStringLiteral("В отчёте нет страниц");
        return false;
    }
    QString why;
    std::unique_ptr<QPrinter> printer = createPrinter(&why);
    if (!printer) {
        // the dialog would offer no printer of a printing system that is down
        if (!showDialog || why.startsWith(kPrintServiceDown)) {
            *error = why;
            return false;
        }
        // no default printer: the dialog lets the user choose one
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    printer->setFullPage(true);
    if (!documentName.isEmpty())
        printer->setDocName(documentName);
    if (showDialog) {
        QPrintDialog dialog(printer.get(), parent);
        dialog.setMinMax(1, int(report.pages.size()));
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        if (ui::execDialog(dialog) != QDialog::Accepted)
            return true;
        if (printer->printRange() == QPrinter::PageRange) {
            target->from = printer->fromPage();
            target->to = printer->toPage();
        }
        target->printer = std::move(printer);
        return true;
    }
    copies = std::clamp(copies, 1, 999);
    if (printer->supportsMultipleCopies())
        printer->setCopyCount(copies);
    else
        target->rounds = copies; // the printer cannot: the pages go to it that many times
    target->printer = std::move(printer);
    return true;
}

bool printTo(const PreparedReport& report, Target& target, QString* error, const WorkProgress& progress)
{
    return stoppedIsDone(paintPages(report, *target.printer, target.from, target.to, error, target.rounds, progress),
                         *error);
}

} // namespace

bool printPrepared(const PreparedReport& report, bool showDialog, const QString& documentName,
                   QWidget* parent, QString* error, int copies, const WorkProgress& progress)
{
    Target target;
    if (!choosePrinter(report, showDialog, documentName, parent, error, copies, &target))
        return false;
    return !target.printer || printTo(report, target, error, progress);
}

bool printWithProgress(const PreparedReport& report, bool showDialog, const QString& documentName,
                       QWidget* parent, QString* error, int copies)
{
    Target target;
    if (!choosePrinter(report, showDialog, documentName, parent, error, copies, &target))
        return false;
    if (!target.printer)
        return true;
    // made only now: the print dialog is the user's for as long as they take,
    // and nothing of ours shows over it
    ProgressWindow window(parent, QStringLiteral("Печать"));
    return printTo(report, target, error, window.progress());
}

} // namespace reportengine
