#pragma once
// The preview's search through prepared pages. A year's register is tens of
// thousands of pages, each read back in turn: the search tells how far it is
// and can be stopped, as exports can.
#include "platform/reportengine/PreparedReport.h"
#include "platform/reportengine/WorkProgress.h"

#include <QString>

namespace reportengine {

struct TextHit {
    int page = -1; // 0-based; -1: not found (or stopped)
    int item = -1;
    bool stopped = false;
};

// Looks for `text` without regard to case in what the text items show (a
// text cut at its end only in its part that shows), from item `item` of page
// `page` on, up to page `pages` (exclusive). `progress` hears of each page
// looked through without a hit ("Страница n из N"); its false stops the search.
TextHit findText(const PreparedReport& report, const QString& text, int page, int item, int pages,
                 const WorkProgress& progress = {});

} // namespace reportengine
