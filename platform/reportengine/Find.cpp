/*
 * Searches prepared pages in order for the first text item whose shown text contains a string,
 * without regard to case, telling a progress object of each page passed without a hit, which can
 * stop the search.
 */
#include "platform/reportengine/Find.h"

#include "platform/reportengine/Render.h"

namespace reportengine {

TextHit findText(const PreparedReport& report, const QString& text, int page, int item, int pages,
                 const WorkProgress& progress)
{
    TextHit hit;
    if (text.isEmpty())
        return hit;
    // Clamps the end to the report's page count; a start at or past it finds nothing.
    pages = std::min(pages, int(report.pages.size()));
    PageSteps steps(progress, pages);
    // The increment resets item to 0, so only the first page starts part-way: page 3, item 5 is
    // searched from item 5, and page 4 from item 0.
    for (; page < pages; ++page, item = 0) {
        const PreparedPage& p = report.pages[size_t(page)];
        for (item = std::max(item, 0); item < p.count(); ++item) {
            if (p.style(item).kind != ItemStyle::Kind::Text)
                continue;
            const QString t = p.text(item);
            // visibleLength is computed only for texts that contain the string at all.
            if (!t.contains(text, Qt::CaseInsensitive))
                continue;
            // a text cut at its end is found only in what shows
            if (!t.left(visibleLength(p.style(item), p.rect(item), t)).contains(text, Qt::CaseInsensitive))
                continue;
            hit.page = page;
            hit.item = item;
            return hit;
        }
        // Its false ends the search with stopped set and page still -1.
        if (!steps.page(0, page)) {
            hit.stopped = true;
            return hit;
        }
    }
    return hit;
}

} // namespace reportengine
