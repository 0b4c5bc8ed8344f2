#pragma once
// Figures the report benchmarks share: the process's peak resident memory as
// the system counts it, how long the preview takes to show a page the user
// jumps to (and whether it shows that page), and the peak memory of each export.
#include "platform/reportengine/Export.h"
#include "platform/reportengine/PreviewDialog.h"
#include "platform/reportengine/Render.h"
#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QAction>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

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

// One move through the preview as a user makes it, and what it showed.
struct PreviewStep {
    QString what;
    int wanted = 0;    // the page that should show (1-based)
    int shown = 0;     // the page the preview says it shows (the page box)
    bool drawn = false; // that page was painted, and as the page looks
    double ms = -1;    // from the move to the view painted
    double paintMs = -1; // the painting alone
    bool ok() const { return drawn && shown == wanted; }
};

struct PreviewJumps {
    std::vector<PreviewStep> steps;
    QString findText;          // looked for from the first page: a text of the last page
    double findSeconds = -1;   // the search itself
    bool ok() const
    {
        for (const PreviewStep& s : steps)
            if (!s.ok())
                return false;
        return !steps.empty();
    }
};

// The page the search for `text` from the start should land on: the first
// page with it, of those at the end of the report that have it.
inline int firstPageWith(const reportengine::PreparedReport& report, int fromEnd, const QString& text)
{
    auto has = [&](int page) {
        const reportengine::PreparedPage p = report.pages[size_t(page - 1)];
        for (int i = 0; i < p.count(); ++i)
            if (p.text(i).contains(text, Qt::CaseInsensitive))
                return true;
        return false;
    };
    int page = fromEnd;
    while (page > 1 && has(page - 1))
        --page;
    return page;
}

// Keys typed into a widget, then Enter.
inline void typeKeys(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, c.unicode(), Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(w, &release);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &enter);
}

// Opens the preview of a prepared report in a window of 1200 x 900 and moves
// as a user would: the last-page button, a typed page number (`middlePage`),
// the first-page button, the last page's number typed, a search from the
// start for a text of the last page, and the scroll bar dragged to its end
// at 100 %, 200 % and 800 %. Each move is timed to the view painted, and the
// page shown is checked: the page box says it, it was painted, and the
// painted pixels are that page's.
inline PreviewJumps measureJumps(const reportengine::PreparedReport& report, int middlePage)
{
    using reportengine::PagesView;
    // a text not found would ask with a message box
    ui::setMessageResponder([](const ui::MessageCall&) { return int(ui::Ok); });
    PreviewJumps out;
    reportengine::PreviewDialog dialog(report);
    dialog.resize(1200, 900);
    dialog.show();
    QCoreApplication::processEvents();
    PagesView* view = dialog.pagesView();
    auto* box = dialog.findChild<QSpinBox*>(QStringLiteral("sbPage"));
    const int pages = dialog.pageCount();
    // what the view shows of a page against the page drawn alone (the search's mark aside)
    auto looksRight = [&](int page) {
        const QRect r = view->viewRect(page - 1);
        // inside the frame drawn round the page
        const QRect part = r.adjusted(1, 1, -1, -1) & view->viewport()->rect();
        if (part.isEmpty())
            return false;
        const QImage shown = view->viewport()->grab(part).toImage().convertToFormat(QImage::Format_RGB32);
        // the same part of the page drawn alone (a whole page at 800 % would take 230 MB)
        QImage alone(part.size(), QImage::Format_RGB32);
        alone.fill(Qt::white);
        {
            QPainter p(&alone);
            p.translate(r.topLeft() - part.topLeft());
            reportengine::paintPage(p, report.pages[size_t(page - 1)], view->zoom() * 96.0, view->zoom() * 96.0);
        }
        if (shown.size() != alone.size())
            return false;
        QRect mark;
        if (view->highlightPage() == page - 1) {
            const double k = view->zoom() * 96.0 / 25.4;
            const QRectF mm = view->highlightRect();
            mark = QRect(int(mm.left() * k) - 3, int(mm.top() * k) - 3, int(mm.width() * k) + 6,
                         int(mm.height() * k) + 6)
                       .translated(r.topLeft() - part.topLeft());
        }
        qint64 differ = 0;
        for (int y = 0; y < shown.height(); ++y) {
            const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
            const auto* b = reinterpret_cast<const QRgb*>(alone.constScanLine(y));
            for (int x = 0; x < shown.width(); ++x)
                if (a[x] != b[x] && !mark.contains(x, y))
                    ++differ;
        }
        // drawn straight into the view at high zooms: the same page, a few edge pixels apart
        return differ * 1000 <= qint64(shown.width()) * shown.height();
    };
    auto step = [&](const QString& what, int wanted, const std::function<void()>& move) {
        PreviewStep s;
        s.what = what;
        s.wanted = wanted;
        QElapsedTimer t;
        t.start();
        move();
        const qint64 moved = t.nsecsElapsed();
        view->viewport()->repaint();
        s.ms = t.nsecsElapsed() / 1e6;
        s.paintMs = (t.nsecsElapsed() - moved) / 1e6;
        s.shown = box->value();
        const auto& painted = view->paintedPages();
        s.drawn = dialog.currentPage() == s.shown
                  && std::find(painted.begin(), painted.end(), wanted - 1) != painted.end() && looksRight(wanted);
        out.steps.push_back(s);
    };
    auto typed = [&](int page) {
        box->setFocus();
        box->selectAll();
        typeKeys(box, QString::number(page));
    };
    step(QStringLiteral("last-page button"), pages,
         [&] { dialog.findChild<QAction*>(QStringLiteral("actLast"))->trigger(); });
    const int middle = std::clamp(middlePage, 1, pages);
    step(QStringLiteral("page %1 typed").arg(middle), middle, [&] { typed(middle); });
    for (int i = 1; i <= 10; ++i) { // so that nothing of the first page is kept
        dialog.goToPage(std::min(pages, middle + i));
        view->viewport()->repaint();
    }
    step(QStringLiteral("first-page button"), 1, [&] { dialog.findChild<QAction*>(QStringLiteral("actFirst"))->trigger(); });
    step(QStringLiteral("page %1 typed").arg(pages), pages, [&] { typed(pages); });
    dialog.goToPage(1);
    // the last page's last text: a time of the last rows, or the grand total
    const reportengine::PreparedPage last = report.pages[size_t(pages - 1)];
    for (int i = last.count() - 1; i >= 0 && out.findText.isEmpty(); --i)
        if (last.style(i).kind == reportengine::ItemStyle::Kind::Text && !last.text(i).trimmed().isEmpty())
            out.findText = last.text(i).trimmed();
    const int findPage = firstPageWith(report, pages, out.findText);
    step(QStringLiteral("search for \"%1\"").arg(out.findText), findPage, [&] {
        QElapsedTimer t;
        t.start();
        dialog.findNext(out.findText);
        out.findSeconds = t.nsecsElapsed() / 1e9;
    });
    for (const int percent : {100, 200, 800}) {
        dialog.setZoomPercent(percent);
        dialog.goToPage(1);
        view->viewport()->repaint();
        step(QStringLiteral("scroll bar to its end at %1 %").arg(percent), pages, [&] {
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        });
    }
    ui::setMessageResponder({});
    return out;
}

// The steps as lines, each "    <what>: page <n> shown in <ms> ms" or what went wrong.
inline QString previewLines(const PreviewJumps& j)
{
    QString out;
    for (const PreviewStep& s : j.steps) {
        out += QStringLiteral("    %1: ").arg(s.what);
        if (s.ok() && s.what.startsWith(QStringLiteral("search")))
            out += QStringLiteral("page %1 found in %2 s, drawn in %3 ms\n")
                       .arg(s.wanted)
                       .arg(j.findSeconds, 0, 'f', 2)
                       .arg(s.paintMs, 0, 'f', 1);
        else if (s.ok())
            out += QStringLiteral("page %1 shown in %2 ms\n").arg(s.wanted).arg(s.ms, 0, 'f', 1);
        else
            out += QStringLiteral("WRONG: page %1 wanted, the page box says %2, %3 (%4 ms)\n")
                       .arg(s.wanted)
                       .arg(s.shown)
                       .arg(s.drawn ? QStringLiteral("drawn") : QStringLiteral("not drawn as that page"))
                       .arg(s.ms, 0, 'f', 1);
    }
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
