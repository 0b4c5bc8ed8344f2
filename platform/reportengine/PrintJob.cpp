#include "platform/reportengine/PrintJob.h"

#include "platform/reportengine/PrintQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPrinter>

#include <optional>

#include <unistd.h>

namespace reportengine {
namespace {

// What this process's descriptors are open on (a number may be closed and
// taken again for another file meanwhile: the files count, not the numbers).
QSet<QString> openFiles()
{
    QSet<QString> files;
    const QString folder = QStringLiteral("/proc/self/fd/");
    for (const QString& fd : QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(folder + fd);
        if (!target.isEmpty())
            files.insert(target);
    }
    return files;
}

// A printer whose pages CUPS gets through a spool file of Qt's.
QPrinter* spoolingPrinter(QPagedPaintDevice& device)
{
    auto* printer = dynamic_cast<QPrinter*>(&device);
    return printer && printer->outputFormat() == QPrinter::NativeFormat && printer->outputFileName().isEmpty()
        ? printer
        : nullptr;
}

} // namespace

PrintJob::PrintJob(QPagedPaintDevice& device) : device_(device)
{
    if (spoolingPrinter(device_))
        before_ = openFiles();
}

bool PrintJob::ready(QString* error) const
{
    const QPrinter* printer = spoolingPrinter(device_);
    if (!printer)
        return true;
    *error = queueRefusal(printer->printerName());
    return error->isEmpty();
}

void PrintJob::begun()
{
    if (!spoolingPrinter(device_))
        return;
    // CUPS names its temporary files after the process (its number in five
    // or more hex digits, then eight more) in its folder: TMPDIR where it
    // can write there, else /tmp
    QStringList folders{QStringLiteral("/tmp")};
    if (!qEnvironmentVariableIsEmpty("TMPDIR"))
        folders << QDir::cleanPath(qEnvironmentVariable("TMPDIR"));
    const QString mine = QString::asprintf("%05x", unsigned(::getpid()));
    for (const QString& file : openFiles() - before_) {
        const QFileInfo target(file);
        const QString name = target.fileName();
        bool hex = false;
        name.toULongLong(&hex, 16);
        if (folders.contains(QDir::cleanPath(target.path())) && name.startsWith(mine) && name.size() == mine.size() + 8
            && hex && target.isFile()) {
            spool_ = target.filePath();
            return;
        }
    }
}

void PrintJob::abandon(QPainter& painter)
{
    auto* printer = dynamic_cast<QPrinter*>(&device_);
    if (printer)
        printer->abort(); // where the engine can
    if (!spool_.isEmpty())
        QFile::remove(spool_); // CUPS is handed a file that is no more
    {
        // nor does the hand-over that ending the painter makes reach a
        // scheduler, which might not answer
        std::optional<WithoutPrintService> nowhere;
        if (spoolingPrinter(device_))
            nowhere.emplace();
        painter.end();
    }
    if (printer && !printer->outputFileName().isEmpty())
        QFile::remove(printer->outputFileName());
}

bool PrintJob::finish(QPainter& painter, QString* error)
{
    const QPrinter* cupsPrinter = spoolingPrinter(device_);
    // Qt's hand-over waits on the scheduler without a bound: made only once
    // it answered just now
    if (cupsPrinter && !readyForHandOver(error)) {
        abandon(painter);
        return false;
    }
    if (!painter.end()) {
        *error = QStringLiteral("Не удалось завершить печать");
        return false;
    }
    if (auto* printer = dynamic_cast<QPrinter*>(&device_); printer && printer->printerState() == QPrinter::Error) {
        *error = QStringLiteral("Принтер сообщил об ошибке: документ не напечатан");
        return false;
    }
    if (cupsPrinter) {
        *error = handOverOutcome(cupsPrinter->printerName());
        return error->isEmpty();
    }
    return true;
}

} // namespace reportengine
