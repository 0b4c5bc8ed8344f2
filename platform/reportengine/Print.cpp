#include "platform/reportengine/Print.h"

#include "platform/reportengine/PartialFile.h"
#include "platform/reportengine/PrintQueue.h"
#include "platform/reportengine/ProgressWindow.h"
#include "platform/reportengine/Render.h"
#include "platform/ui/MessageBox.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <optional>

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

// What the print dialog says above its printers when the printing system
// does not answer: why there are none, and that a file still can be made.
void tellWhyNoPrinters(QPrintDialog& dialog, const QString& cause)
{
    auto* box = qobject_cast<QBoxLayout*>(dialog.layout());
    if (!box)
        return;
    auto* note = new QLabel(cause, &dialog);
    note->setObjectName(QStringLiteral("printServiceDown"));
    note->setWordWrap(true);
    note->setTextInteractionFlags(Qt::TextSelectableByMouse); // the command can be copied
    note->setContentsMargins(0, 0, 0, note->fontMetrics().height() / 2);
    box->insertWidget(0, note);
}

// Qt's print dialog whose Print first asks the scheduler, within the bound
// of every question to it (PrintQueue.h): Qt's own hand-over of the dialog
// looks the chosen printer up again, a minute a request, and is made only
// once the scheduler has just answered; else it is made where the printing
// system is out of reach (a file is still printed) and the printer chosen
// is told as not answering. The end of the program meanwhile cancels it.
class PrintDialog : public QPrintDialog {
public:
    // `asks`: the scheduler answered when the dialog was made (else it is
    // made out of its reach, and nothing is asked)
    PrintDialog(QPrinter* printer, QWidget* parent, bool asks) : QPrintDialog(printer, parent), asks_(asks) {}

    // Why the printing system was not reached when Print was pressed;
    // empty when it was.
    const QString& serviceDown() const { return serviceDown_; }

    void accept() override
    {
        serviceDown_.clear();
        QString cause;
        if (!asks_ || printServiceAnswers(&cause)) {
            QPrintDialog::accept();
            return;
        }
        if (cause == kPrintStopped) {
            reject();
            return;
        }
        serviceDown_ = cause;
        WithoutPrintService nowhere;
        QPrintDialog::accept();
    }

private:
    bool asks_;
    QString serviceDown_;
};

bool choosePrinter(const PreparedReport& report, bool showDialog, const QString& documentName, QWidget* parent,
                   QString* error, int copies, Target* target)
{
    if (report.pages.empty()) {
        *error = QStringLiteral("В отчёте нет страниц");
        return false;
    }
    QString why;
    std::unique_ptr<QPrinter> printer =
        createPrinter(&why, showDialog ? QStringLiteral("принтеры недоступны, документ можно только напечатать в "
                                                        "файл (PDF)")
                                       : QString());
    // with a scheduler that does not answer, Qt's lookups of the dialog's
    // printers go nowhere (they would wait on it)
    std::optional<WithoutPrintService> nowhere;
    QString serviceDown;
    if (!printer) {
        if (why == kPrintStopped)
            return true; // the program ends: as if the dialog were cancelled
        if (!showDialog) {
            *error = why;
            return false;
        }
        // no printing system: the dialog still prints to a file
        if (why.startsWith(kPrintServiceDown)) {
            serviceDown = why;
            nowhere.emplace();
        }
        // no default printer: the dialog lets the user choose one
        printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    printer->setFullPage(true);
    if (!documentName.isEmpty())
        printer->setDocName(documentName);
    if (showDialog) {
        PrintDialog dialog(printer.get(), parent, !nowhere.has_value());
        dialog.setMinMax(1, int(report.pages.size()));
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        if (!serviceDown.isEmpty())
            tellWhyNoPrinters(dialog, serviceDown);
        if (ui::execDialog(dialog) != QDialog::Accepted)
            return true;
        if (!dialog.serviceDown().isEmpty() && printer->outputFileName().isEmpty()) {
            *error = dialog.serviceDown();
            return false;
        }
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

// A print to a file (chosen in the print dialog) writes beside it under a
// hidden name of its own (PartialFile.h).
bool printTo(const PreparedReport& report, Target& target, QString* error, const WorkProgress& progress)
{
    QPrinter& printer = *target.printer;
    const QString path = printer.outputFileName();
    if (path.isEmpty())
        return stoppedIsDone(paintPages(report, printer, target.from, target.to, error, target.rounds, progress),
                             *error);
    PartialFile partial(path);
    if (!partial.isValid()) {
        *error = partial.error();
        return false;
    }
    printer.setOutputFileName(partial.path());
    const bool ok = paintPages(report, printer, target.from, target.to, error, target.rounds, progress);
    printer.setOutputFileName(path);
    if (!ok)
        return stoppedIsDone(ok, *error);
    return partial.putInPlace(error);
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
