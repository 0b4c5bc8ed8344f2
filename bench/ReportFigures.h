#pragma once
// Figures the report benchmarks share: the process's peak resident memory as
// the system counts it, and how long the preview takes to show a page the
// user jumps to.
#include "platform/reportengine/PreviewDialog.h"
#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollArea>

// Peak resident memory of this process (VmHWM), kB; -1 when unknown.
inline long peakResidentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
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
