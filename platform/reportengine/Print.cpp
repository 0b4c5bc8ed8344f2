#include "platform/reportengine/Print.h"

#include "platform/files/SafeFiles.h"
#include "platform/reportengine/PrintQueue.h"
#include "platform/reportengine/ProgressWindow.h"
#include "platform/reportengine/Render.h"
#include "platform/ui/MessageBox.h"

#include <QFile>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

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

// A print to a file (chosen in the print dialog) writes beside it under a
// hidden name of its own, which takes the name chosen only once the document
// is whole: a print that is stopped, fails or is cut short by the end of the
// program never leaves half a document under that name, nor over the file
// that was there.
QString partialNameFor(const QString& path, QString* error)
{
    const QFileInfo fi(path);
    const QString suffix = fi.suffix().isEmpty() ? QString() : u'.' + fi.suffix();
    int why = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = fi.absolutePath() + QStringLiteral("/.") + fi.completeBaseName() + u'-' +
                             QString::number(QRandomGenerator::global()->generate() & 0xFFFFFF, 16) + suffix;
        // created as any file of the user's is (the umask decides), as the
        // document would have been
        const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        why = errno;
        if (why != EEXIST)
            break;
    }
    *error = QStringLiteral("Не удалось создать файл %1: %2").arg(path, qt_error_string(why));
    return {};
}

bool printTo(const PreparedReport& report, Target& target, QString* error, const WorkProgress& progress)
{
    QPrinter& printer = *target.printer;
    const QString path = printer.outputFileName();
    if (path.isEmpty())
        return stoppedIsDone(paintPages(report, printer, target.from, target.to, error, target.rounds, progress),
                             *error);
    const QString partial = partialNameFor(path, error);
    if (partial.isEmpty())
        return false;
    printer.setOutputFileName(partial);
    const bool ok = paintPages(report, printer, target.from, target.to, error, target.rounds, progress);
    printer.setOutputFileName(path);
    if (!ok) {
        QFile::remove(partial);
        return stoppedIsDone(ok, *error);
    }
    if (!safefiles::PutInPlace(partial, path)) {
        *error = QStringLiteral("Не удалось записать файл %1: %2").arg(path, qt_error_string(errno));
        QFile::remove(partial);
        return false;
    }
    return true;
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
