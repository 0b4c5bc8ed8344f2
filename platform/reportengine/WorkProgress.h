#pragma once
// How far a long export or print of prepared pages is, told to whoever shows
// it; the answer false stops the work. A report of a few years takes minutes
// to export or print, and the user may change his mind.
#include <QString>

#include <functional>

namespace reportengine {

struct WorkStep {
    QString text;     // what is being done now ("Страница 12 из 29 412")
    qint64 done = 0;  // steps done of total, over the whole work
    qint64 total = 0;
};

// Called now and then as the work goes on (after each page at least); false stops it.
using WorkProgress = std::function<bool(const WorkStep&)>;

// What a stopped export says (the user stopped it: no message follows).
inline const QString kExportStopped = QStringLiteral("Экспорт остановлен");
// What a stopped print says; printing that the user stopped is no failure.
inline const QString kPrintStopped = QStringLiteral("Печать остановлена");

// Steps over the pages of a report, once or in several passes: the earlier
// passes only read the pages (the table exports find their columns), the
// last one writes them.
class PageSteps {
public:
    PageSteps(const WorkProgress& progress, qint64 pages, int passes = 1)
        : progress_(progress), pages_(pages), passes_(passes)
    {
    }
    // Page `index` (0-based) of `pass` (0-based) is done; false: stop.
    bool page(int pass, qint64 index)
    {
        if (!progress_)
            return true;
        const QString of = QStringLiteral("%L1 из %L2").arg(index + 1).arg(pages_);
        WorkStep s;
        s.text = passes_ > 1 && pass < passes_ - 1 ? QStringLiteral("Подготовка: страница ") + of
                                                    : QStringLiteral("Страница ") + of;
        s.total = pages_ * passes_ + extra_;
        s.done = pages_ * pass + index + 1;
        return progress_(s);
    }
    // Work after the pages (packing a workbook), told as `text`.
    bool after(const QString& text)
    {
        if (!progress_)
            return true;
        return progress_({text, pages_ * passes_, pages_ * passes_ + extra_});
    }
    // Room in the bar for work after the pages, as many steps as a page takes.
    void reserveAfter(qint64 steps) { extra_ = steps; }

private:
    const WorkProgress& progress_;
    qint64 pages_;
    int passes_;
    qint64 extra_ = 0;
};

} // namespace reportengine
