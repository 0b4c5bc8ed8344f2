#pragma once
// Figures the report benchmarks share: the process's peak resident memory as
// the system counts it, how long the preview takes to show a page the user
// jumps to, and the peak memory of each export.
#include "platform/reportengine/Export.h"
#include "platform/reportengine/PreviewDialog.h"
#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScrollArea>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

#include <malloc.h>

// A memory figure of this process from /proc/self/status ("VmHWM:",
// "VmRSS:"), kB; -1 when unknown.
inline long statusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix(key);
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Peak resident memory of this process (VmHWM), kB; -1 when unknown.
inline long peakResidentKb() { return statusKb("VmHWM:"); }

// Resident memory of this process now (VmRSS), kB; -1 when unknown.
inline long residentKb() { return statusKb("VmRSS:"); }

// Starts VmHWM again from the memory resident now.
inline bool resetPeakResident()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// What the search looks for on a page of the weighings register: the time of
// its second row (the first row may share its minute with the row before).
inline QString searchText(const reportengine::PreparedReport& report, int page)
{
    const auto cells = report.pages[size_t(page - 1)].find(QStringLiteral("Cell2"));
    return cells.size() > 1 ? cells[1].text : QString();
}

// Milliseconds to read a page back and unpack it (from memory or the
// temporary file), over 200 pages spread across the report.
inline double readBackMs(const reportengine::PreparedReport& report)
{
    const size_t n = std::min<size_t>(200, report.pages.size());
    if (n == 0)
        return -1;
    QElapsedTimer t;
    t.start();
    for (size_t i = 0; i < n; ++i)
        report.pages[(i * 7919) % report.pages.size()];
    return t.nsecsElapsed() / 1e6 / double(n);
}

struct PreviewJumps {
    double first = -1, last = -1, middle = -1; // ms from the jump to the page drawn in the window
    int middlePage = 0;
    double findSeconds = -1; // the search from the first page to the text
    double findPaint = -1;   // ms to draw the page found
    int foundPage = 0;
};

// Opens the preview of a prepared report in a window of 1200 x 900 and jumps
// as a user would: to the last page, to `middlePage`, to the first page (after
// ten others, so that nothing of it is kept), then searches `findText` from
// the start.
inline PreviewJumps measureJumps(const reportengine::PreparedReport& report, int middlePage, const QString& findText)
{
    // a text not found would ask with a message box
    ui::setMessageResponder([](const ui::MessageCall&) { return int(ui::Ok); });
    PreviewJumps out;
    reportengine::PreviewDialog dialog(report);
    dialog.resize(1200, 900);
    dialog.show();
    QCoreApplication::processEvents();
    auto* area = dialog.findChild<QScrollArea*>(QStringLiteral("scrollArea"));
    auto draw = [&] { area->viewport()->repaint(); };
    auto jump = [&](int page) {
        QElapsedTimer t;
        t.start();
        dialog.goToPage(page);
        draw();
        return t.nsecsElapsed() / 1e6;
    };
    const int pages = dialog.pageCount();
    out.middlePage = std::min(middlePage, pages);
    out.last = jump(pages);
    out.middle = jump(out.middlePage);
    for (int i = 1; i <= 10; ++i)
        jump(std::min(pages, out.middlePage + i));
    out.first = jump(1);
    QElapsedTimer t;
    t.start();
    const bool found = dialog.findNext(findText);
    out.findSeconds = t.nsecsElapsed() / 1e9;
    t.restart();
    draw();
    out.findPaint = t.nsecsElapsed() / 1e6;
    out.foundPage = found ? dialog.currentPage() : 0;
    ui::setMessageResponder({});
    return out;
}

struct ExportFigures {
    QString suffix;       // the format's file suffix
    long beforeKb = -1;   // resident memory as the export starts
    long peakKb = -1;     // the process's peak while it runs (VmHWM)
    double seconds = -1;
    qint64 bytes = 0;     // of all the files written
    QString error;
};

// Exports the report to each format in turn (JPEG only where asked: a file
// per page), each into a folder of its own removed right after (`inspect`
// may look at the files first). Memory freed by one export goes back to the
// system before the next starts, so that each peak is its own. VmHWM is
// started again for each: read the process's peak before this.
inline std::vector<ExportFigures>
measureExports(const reportengine::PreparedReport& report, bool pdf, bool jpeg,
               const std::function<void(const ExportFigures&, const QStringList&)>& inspect = {})
{
    using reportengine::ExportFormat;
    std::vector<ExportFigures> out;
    for (const reportengine::ExportFormatInfo& f : reportengine::exportFormats()) {
        if ((f.format == ExportFormat::Pdf && !pdf) || (f.format == ExportFormat::Jpeg && !jpeg))
            continue;
        ExportFigures x;
        x.suffix = QString::fromLatin1(f.suffix);
        QTemporaryDir dir;
        malloc_trim(0);
        x.beforeKb = residentKb();
        if (!resetPeakResident())
            x.error = QStringLiteral("VmHWM cannot be reset");
        QStringList files;
        QElapsedTimer t;
        t.start();
        if (!reportengine::exportReport(report, f.format, dir.filePath("report." + x.suffix), &x.error, &files))
            x.seconds = -1;
        else
            x.seconds = t.nsecsElapsed() / 1e9;
        x.peakKb = peakResidentKb();
        if (files.isEmpty())
            files << dir.filePath("report." + x.suffix);
        for (const QString& file : files)
            x.bytes += QFileInfo(file).size();
        if (inspect && x.error.isEmpty())
            inspect(x, files);
        out.push_back(x);
    }
    return out;
}

// One export's line under "exports of all pages".
inline void printExport(const ExportFigures& x)
{
    std::printf("    %-5s %7.0f MB (%.0f MB before) %8.2f s %9.1f MB\n", qPrintable(x.suffix.toUpper()),
                x.peakKb / 1024.0, x.beforeKb / 1024.0, x.seconds, x.bytes / 1048576.0);
}
