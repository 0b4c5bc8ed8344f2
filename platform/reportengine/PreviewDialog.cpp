/*
 * Shows a prepared report that may still be growing. PagesView stacks the pages in 64-bit pixel
 * positions and paints only those in view, keeping small page pictures in a cache of bounded size.
 * PreviewDialog wraps it with toolbars for print, export, zoom, find and page navigation.
 * runPreview fills an incomplete PreparedReport that the dialog only references, and the
 * prepareReport callback shows the dialog, calls pagesAdded and pumps events. PagesView learns of
 * new pages only when sync runs, so every change to the report must be followed by sync before
 * positions or paints use it.
 */
#include "platform/reportengine/PreviewDialog.h"

#include "platform/reportengine/Export.h"
#include "platform/reportengine/Find.h"
#include "platform/reportengine/Print.h"
#include "platform/reportengine/ProgressWindow.h"
#include "platform/reportengine/Render.h"
#include "platform/reportengine/Report.h"
#include "platform/ui/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace reportengine {

// ---------- PagesView ----------

namespace {

// The vertical scroll bar counts pixels up to this; further it counts steps of several.
constexpr qint64 kBarRange = qint64(1) << 30;
// A page's picture is kept while it takes no more than this (A4 at 100 %);
// a larger one is drawn straight into the view, only the part that shows,
// which costs a fraction of the whole picture.
constexpr quint64 kPictureBytes = quint64(4) << 20;
// Pictures of pages kept for scrolling back, all together.
constexpr quint64 kPicturesBytes = quint64(48) << 20;

} // namespace

PagesView::PagesView(const PreparedReport& report, std::function<int()> count, QWidget* parent)
    : QAbstractScrollArea(parent), report_(report), count_(std::move(count))
{
    setObjectName(QStringLiteral("pagesView"));
    setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    // a bar that comes and goes would change the width the pages fit
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Takes the pages already ready, so the bars start with the right range.
    sync(false);
}

// Clamps to 10 %–800 % of real size; a change under 1e-9 is ignored, so repeated refits keep the
// cache. Every picture was drawn at the old scale, so all are dropped. offset_ is not rescaled:
// updateBars only clamps it to the new range, and callers such as applyZoom move to a page
// afterwards.
void PagesView::setZoom(double zoom)
{
    zoom = std::clamp(zoom, 0.1, 8.0);
    if (std::abs(zoom - zoom_) < 1e-9)
        return;
    zoom_ = zoom;
    cache_.clear();
    cacheBytes_ = 0;
    updateBars();
    viewport()->update();
}

// Extends the runs from synced_ up to the count now ready, the smaller of count_() and the pages
// stored. A count below synced_ means the pages were replaced, so everything is rebuilt from page
// 0. Heights 297, 297, 210 give runs {0, 0, 297} and {2, 594, 210}, and totalMm_ = 594 + 1 × 210 =
// 804.
void PagesView::sync(bool redraw)
{
    const int count = std::min(count_(), int(report_.pages.size()));
    if (count < synced_) {
        runs_.clear();
        synced_ = 0;
        widestMm_ = tallestMm_ = totalMm_ = 0;
        cache_.clear();
        cacheBytes_ = 0;
    }
    for (int i = synced_; i < count; ++i) {
        const double h = report_.pages.height(size_t(i));
        widestMm_ = std::max(widestMm_, report_.pages.width(size_t(i)));
        tallestMm_ = std::max(tallestMm_, h);
        if (runs_.empty() || runs_.back().heightMm != h) {
            // A new run begins where the previous one ends: its top plus its pages so far times
            // its height.
            const double top = runs_.empty() ? 0 : runs_.back().topMm + (i - runs_.back().first) * runs_.back().heightMm;
            runs_.push_back({i, top, h});
        }
    }
    synced_ = count;
    totalMm_ = runs_.empty() ? 0 : runs_.back().topMm + (count - runs_.back().first) * runs_.back().heightMm;
    // Same pages, but their content may have changed, so their pictures must be drawn again.
    if (redraw) {
        cache_.clear();
        cacheBytes_ = 0;
    }
    updateBars();
    viewport()->update();
}

// Finds the last run whose first page is not after index. runs_ is ordered by first and begins at
// page 0, so any index in 0..synced_-1 has one; the caller must keep to that range.
const PagesView::Run& PagesView::runOf(int index) const
{
    auto it = std::upper_bound(runs_.begin(), runs_.end(), index,
                               [](int value, const Run& r) { return value < r.first; });
    return *(it - 1);
}

// Millimetres above the page, scaled and rounded, plus one gap for each page up to and including
// this one, so page 0 starts kGap below offset 0. At zoom 1 (≈3.78 px/mm) with A4 pages, page 2
// sits at round(594 × 3.78) + 3 × 12 = 2245 + 36 = 2281.
qint64 PagesView::pageTop(int index) const
{
    const Run& r = runOf(index);
    return std::llround((r.topMm + (index - r.first) * r.heightMm) * pixelsPerMm()) + qint64(index + 1) * kGap;
}

// Rounded bottom minus rounded top, not the rounded height, so neighbouring pages share their
// rounding and no pixel row is lost or doubled between them.
int PagesView::pageHeight(int index) const
{
    const Run& r = runOf(index);
    const double top = r.topMm + (index - r.first) * r.heightMm;
    return int(std::llround((top + r.heightMm) * pixelsPerMm()) - std::llround(top * pixelsPerMm()));
}

int PagesView::pageWidth(int index) const
{
    return int(std::lround(report_.pages.width(size_t(index)) * pixelsPerMm()));
}

// All paper heights scaled, plus a gap above each page and one more below the last.
qint64 PagesView::contentHeight() const
{
    if (synced_ == 0)
        return 0;
    return std::llround(totalMm_ * pixelsPerMm()) + qint64(synced_ + 1) * kGap;
}

// Widest paper plus a gap on each side; viewRect centres narrower pages within it.
int PagesView::contentWidth() const
{
    return int(std::lround(widestMm_ * pixelsPerMm())) + 2 * kGap;
}

qint64 PagesView::maxOffset() const
{
    return std::max<qint64>(0, contentHeight() - viewport()->height());
}

// Returns -1 only when no page is synced. A y in the first gap gives page 0, and a y past all
// pages gives the last one.
int PagesView::pageAt(qint64 y) const
{
    if (synced_ == 0)
        return -1;
    // pages stand in order: the first whose bottom (with its gap) is below y
    int lo = 0, hi = synced_ - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        // The gap below a page counts as part of it, so the result is the first page whose bottom
        // plus gap lies beyond y.
        if (pageTop(mid) + pageHeight(mid) + kGap <= y)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::pair<int, int> PagesView::pagesInView() const
{
    if (synced_ == 0)
        return {-1, -1};
    // The bottom row is offset + height - 1; the max with 1 keeps a zero-height viewport from
    // naming the row above the offset.
    return {pageAt(offset_), pageAt(offset_ + std::max(1, viewport()->height()) - 1)};
}

int PagesView::currentPage() const
{
    const auto [first, last] = pagesInView();
    if (first < 0)
        return -1;
    // the page asked for while the view stays where it went for it
    if (pinned_ >= first && pinned_ <= last && offset_ == pinnedOffset_)
        return pinned_;
    // Scrolled to the very end, and not just because everything fits: the last page counts as
    // current even when it is too short to take most of the view.
    if (offset_ > 0 && offset_ >= maxOffset())
        return synced_ - 1;
    const qint64 top = offset_;
    const qint64 bottom = offset_ + viewport()->height();
    // the first page shown whole, else the one that takes most of the view
    int best = first;
    // Starting below zero makes the first page in view the fallback even when no page overlaps the
    // view by a pixel.
    qint64 bestHeight = -1;
    for (int i = first; i <= last; ++i) {
        const qint64 t = pageTop(i);
        if (t >= top && t + pageHeight(i) <= bottom)
            return i;
        const qint64 h = std::min(bottom, t + pageHeight(i)) - std::max(top, t);
        if (h > bestHeight) {
            best = i;
            bestHeight = h;
        }
    }
    return best;
}

QRect PagesView::viewRect(int index) const
{
    if (index < 0 || index >= synced_)
        return QRect();
    const int content = contentWidth();
    // Content narrower than the view is centred. Wider content moves left by shownX_, the
    // horizontal value last drawn, so geometry matches the screen.
    const int left = content <= viewport()->width() ? (viewport()->width() - content) / 2 : -shownX_;
    const int w = pageWidth(index);
    const int widest = content - 2 * kGap;
    // far pages stay far, within what a QRect holds
    const qint64 y = std::clamp<qint64>(pageTop(index) - offset_, -(qint64(1) << 29), qint64(1) << 29);
    // Each page is centred in the widest paper's column: widest 800 px and page 600 px put it 100
    // px further right.
    return QRect(left + kGap + (widest - w) / 2, int(y), w, pageHeight(index));
}

void PagesView::showPage(int index)
{
    if (synced_ == 0)
        return;
    index = std::clamp(index, 0, synced_ - 1);
    // One gap above the top, so the page's gap shows. setOffset clamps, so pages near the end may
    // stand lower than the top.
    setOffset(pageTop(index) - kGap);
    // a narrower page than the widest may stand beside the view at a high zoom
    const QRect r = viewRect(index);
    // Only when the page stands within 50 px of either edge is it brought back, with its left edge
    // one gap from the view's left.
    if (r.left() > viewport()->width() - 50 || r.right() < 50)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + r.left() - kGap);
    // Pinned so currentPage names this page, and not the one that takes most of the view, until
    // the offset changes.
    pinned_ = index;
    pinnedOffset_ = offset_;
}

void PagesView::showPlace(int index, const QPointF& mm)
{
    if (index < 0 || index >= synced_)
        return;
    const double k = pixelsPerMm();
    // The place's pixel row from the page top, less a third of the view, puts it a third of the
    // way down; setOffset clamps at both ends.
    setOffset(pageTop(index) + std::llround(mm.y() * k) - viewport()->height() / 3);
    // sideways: into the view with some room, when the pages are wider than it
    const QRect r = viewRect(index);
    const int x = r.left() + int(std::lround(mm.x() * k));
    QScrollBar* bar = horizontalScrollBar();
    // x is the place's column in the viewport; the bar moves just enough to bring it inside a 50
    // px margin on the side it fell out.
    if (x < 50)
        bar->setValue(bar->value() + x - 50);
    else if (x > viewport()->width() - 50)
        bar->setValue(bar->value() + x - viewport()->width() + 50);
    pinned_ = index;
    pinnedOffset_ = offset_;
}

// settingBar_ is raised while the bar takes offset / unit_, so scrollContentsBy does not turn that
// coarse value back into an offset. The view then moves by the exact 64-bit offset.
void PagesView::setOffset(qint64 offset)
{
    offset = std::clamp<qint64>(offset, 0, maxOffset());
    settingBar_ = true;
    verticalScrollBar()->setValue(int(offset / unit_));
    settingBar_ = false;
    moveTo(offset, horizontalScrollBar()->value());
}

// dx and dy are old minus new, the shift the shown contents need. The new position is stored
// before the early return, so state always matches the bars.
void PagesView::moveTo(qint64 offset, int x)
{
    const qint64 dy = offset_ - offset;
    const int dx = shownX_ - x;
    offset_ = offset;
    shownX_ = x;
    if (dx == 0 && dy == 0)
        return;
    // what stays in view moves; only the rest is drawn
    if (std::abs(dy) < viewport()->height() && std::abs(dx) < viewport()->width())
        viewport()->scroll(dx, int(dy));
    else
        viewport()->update();
    emit moved();
}

// The base class calls this when either bar moves. The deltas are ignored, and the offset is
// worked out again from the vertical bar's value.
void PagesView::scrollContentsBy(int, int)
{
    if (settingBar_)
        return;
    QScrollBar* bar = verticalScrollBar();
    // the bar's ends are the pages' ends, whatever its step
    qint64 offset = bar->value() >= bar->maximum() ? maxOffset() : qint64(bar->value()) * unit_;
    // An unchanged vertical value means only the horizontal bar moved, so offset_ keeps its pixel
    // precision instead of snapping to a multiple of unit_.
    if (bar->value() == int(offset_ / unit_))
        offset = offset_; // only the other bar moved
    moveTo(std::clamp<qint64>(offset, 0, maxOffset()), horizontalScrollBar()->value());
}

void PagesView::updateBars()
{
    const qint64 range = maxOffset();
    // The smallest step that keeps the bar within kBarRange, that is ceil(range / 2^30): 1 for any
    // range up to 2^30 px, 3 for a range of 3 × 10^9 px.
    unit_ = std::max<qint64>(1, (range + kBarRange - 1) / kBarRange);
    settingBar_ = true;
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, int((range + unit_ - 1) / unit_));
    // Page and single steps are divided by the same unit and kept at least 1, so keys and wheel
    // move by about a view and 20 px.
    v->setPageStep(int(std::max<qint64>(1, viewport()->height() / unit_)));
    v->setSingleStep(int(std::max<qint64>(1, 20 / unit_)));
    QScrollBar* h = horizontalScrollBar();
    h->setRange(0, std::max(0, contentWidth() - viewport()->width()));
    h->setPageStep(std::max(1, viewport()->width()));
    h->setSingleStep(20);
    // A smaller zoom or a larger viewport shrinks the range, so the offset is clamped to it.
    const qint64 offset = std::clamp<qint64>(offset_, 0, range);
    v->setValue(int(offset / unit_));
    settingBar_ = false;
    offset_ = offset;
    // The horizontal bar clamps its own value when its range shrinks; the view then redraws at the
    // new x.
    if (shownX_ != h->value()) {
        shownX_ = h->value();
        viewport()->update();
    }
    // Emitted every time, so the page controls follow changes of range too.
    emit moved();
}

void PagesView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateBars();
}

void PagesView::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+Home and Ctrl+End go to the exact ends through setOffset; other keys go to the base
    // class, whose bar changes reach scrollContentsBy.
    if (event->key() == Qt::Key_Home && event->modifiers() == Qt::ControlModifier) {
        setOffset(0);
        return;
    }
    if (event->key() == Qt::Key_End && event->modifiers() == Qt::ControlModifier) {
        setOffset(maxOffset());
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void PagesView::setHighlight(int page, int item)
{
    // The mark is cleared first and set only for a stored page and an item within it. Any other
    // pair, such as (-1, -1), just removes it.
    hlPage_ = -1;
    if (page >= 0 && page < int(report_.pages.size())) {
        const PreparedPage p = report_.pages[size_t(page)];
        if (item >= 0 && item < p.count()) {
            hlPage_ = page;
            // Kept in mm, so the mark scales with the zoom at paint time.
            hlRect_ = p.rect(item);
        }
    }
    viewport()->update();
}

void PagesView::paintPageAt(QPainter& p, int index, const QRect& r, const QRect& exposed)
{
    const double dpr = devicePixelRatioF();
    // Four bytes per device pixel. An A4 page at zoom 1 is about 794 × 1123 px, some 3.6 million
    // bytes, under the 4 MiB limit at ratio 1. At ratio 2 it takes four times that and is drawn
    // straight.
    const double bytes = double(r.width()) * r.height() * dpr * dpr * 4;
    if (bytes > double(kPictureBytes)) {
        // too large a picture to keep: the part in view, drawn as it is
        const QRect part = r & exposed;
        p.save();
        p.setClipRect(part);
        p.fillRect(part, Qt::white);
        p.translate(r.topLeft());
        // The painter already stands at the page's top left. pixelsPerMm() × 25.4 equals zoom ×
        // 96, the scale renderPage gets below, without the device ratio.
        paintPage(p, report_.pages[size_t(index)], pixelsPerMm() * 25.4, pixelsPerMm() * 25.4);
        p.restore();
        return;
    }
    auto it = cache_.find(index);
    if (it == cache_.end()) {
        // The resolution includes the device ratio so the image is sharp on dense screens; setting
        // the ratio on the image makes drawImage place it at its logical size.
        QImage img = renderPage(report_.pages[size_t(index)], zoom_ * 96.0 * dpr);
        img.setDevicePixelRatio(dpr);
        const quint64 size = quint64(img.sizeInBytes());
        // the pictures not drawn longest go first, never those of this paint
        while (cacheBytes_ + size > kPicturesBytes) {
            auto oldest = cache_.end();
            for (auto c = cache_.begin(); c != cache_.end(); ++c)
                if (c->second.used < paints_ && (oldest == cache_.end() || c->second.used < oldest->second.used))
                    oldest = c;
            if (oldest == cache_.end())
                break;
            cacheBytes_ -= quint64(oldest->second.image.sizeInBytes());
            cache_.erase(oldest);
        }
        cacheBytes_ += size;
        it = cache_.emplace(index, Picture{std::move(img), 0}).first;
    }
    // Stamped with this paint's number, the clock the eviction above compares.
    it->second.used = paints_;
    p.drawImage(r.topLeft(), it->second.image);
}

void PagesView::paintEvent(QPaintEvent* event)
{
    // paints_ counts paint events for the cache; painted_ is rebuilt to list the pages drawn this
    // time.
    ++paints_;
    painted_.clear();
    QPainter p(viewport());
    const QRect exposed = event->rect();
    p.fillRect(exposed, QColor(0x80, 0x80, 0x80));
    if (synced_ == 0)
        return;
    // Only pages from the one under the exposed top to the one under its bottom are visited.
    const int last = pageAt(offset_ + exposed.bottom());
    for (int i = pageAt(offset_ + exposed.top()); i <= last; ++i) {
        const QRect r = viewRect(i);
        // The 3 px shadow right of and below the page counts as part of it when tested against the
        // exposed area.
        if (!r.adjusted(0, 0, 3, 3).intersects(exposed))
            continue;
        p.fillRect(r.translated(3, 3), QColor(0x50, 0x50, 0x50));
        paintPageAt(p, i, r, exposed);
        painted_.push_back(i);
        p.setPen(QColor(0x30, 0x30, 0x30));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        if (i == hlPage_) {
            const double k = pixelsPerMm();
            // The item's mm rect is scaled by the same factor as the page and placed at the page's
            // top left.
            const QRectF hr(r.left() + hlRect_.left() * k, r.top() + hlRect_.top() * k, hlRect_.width() * k,
                            hlRect_.height() * k);
            p.fillRect(hr, QColor(255, 220, 0, 90));
            p.setPen(QPen(QColor(230, 120, 0), 2));
            p.drawRect(hr);
        }
    }
}

// ---------- PreviewDialog ----------

PreviewDialog::PreviewDialog(const PreparedReport& report, QWidget* parent) : QDialog(parent), report_(report)
{
    // An incomplete report opens in the preparing state; setPreparing at the end of the
    // constructor applies it to the actions.
    preparing_ = !report.complete;
    setObjectName(QStringLiteral("PreviewDialog"));
    setWindowTitle(QStringLiteral("Предварительный просмотр"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint);
    resize(900, 700);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QStringLiteral("toolBar"));
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* top = new QHBoxLayout;
    top->setSpacing(0);
    top->addWidget(toolBar_, 1);
    layout->addLayout(top);

    // The lambda holds bar by reference, so later reassigning it to endBar and pagesBar sends the
    // next actions to those bars.
    QToolBar* bar = toolBar_; // where the next action goes
    auto action = [this, &bar](const char* name, const QString& text,
                               QStyle::StandardPixmap icon = QStyle::SP_CustomBase) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        // SP_CustomBase stands for no icon: those actions show text only.
        if (icon != QStyle::SP_CustomBase)
            a->setIcon(style()->standardIcon(icon));
        bar->addAction(a);
        return a;
    };
    actPrint = action("actPrint", QStringLiteral("Печать"));
    actPrint->setShortcut(QKeySequence::Print);
    actExportPdf = action("actExportPdf", QStringLiteral("PDF..."), QStyle::SP_DialogSaveButton);
    actExportPdf->setToolTip(QStringLiteral("Экспорт в PDF"));
    actExportPng = action("actExportPng", QStringLiteral("PNG..."));
    actExportPng->setToolTip(QStringLiteral("Экспорт страниц в PNG"));
    // The export menu is enabled by the same rule as print and the other exports: a complete
    // report with preparation ended.
    btExport = addExportMenu(this, toolBar_, report_, [this] { return report_.complete && !preparing_; },
                  [this] { return documentName_; });
    toolBar_->addSeparator();
    actZoomOut = action("actZoomOut", QStringLiteral("−"));
    actZoomOut->setToolTip(QStringLiteral("Уменьшить"));
    actZoomOut->setShortcut(QKeySequence::ZoomOut);
    cbZoom = new QComboBox(this);
    cbZoom->setObjectName(QStringLiteral("cbZoom"));
    cbZoom->addItems({QStringLiteral("По ширине"), QStringLiteral("Страница целиком"), QStringLiteral("50%"),
                      QStringLiteral("75%"), QStringLiteral("100%"), QStringLiteral("150%"),
                      QStringLiteral("200%")});
    cbZoom->setToolTip(QStringLiteral("Масштаб"));
    cbZoom->setEditable(true);
    cbZoom->setInsertPolicy(QComboBox::NoInsert);
    toolBar_->addWidget(cbZoom);
    actZoomIn = action("actZoomIn", QStringLiteral("+"));
    actZoomIn->setToolTip(QStringLiteral("Увеличить"));
    actZoomIn->setShortcut(QKeySequence::ZoomIn);
    toolBar_->addSeparator();
    edFind = new QLineEdit(this);
    edFind->setObjectName(QStringLiteral("edFind"));
    edFind->setPlaceholderText(QStringLiteral("Поиск"));
    edFind->setMaximumWidth(160);
    toolBar_->addWidget(edFind);
    actFind = action("actFind", QStringLiteral("Найти"));
    actFind->setShortcut(QKeySequence::FindNext);
    // stop and close keep their place at the right end, whatever the bar beside them holds
    auto* endBar = new QToolBar(this);
    endBar->setObjectName(QStringLiteral("endBar"));
    endBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    top->addWidget(endBar);
    bar = endBar;
    actStop = action("actStop", QStringLiteral("Остановить"), QStyle::SP_BrowserStop);
    actStop->setToolTip(QStringLiteral("Остановить построение отчёта"));
    actClose = action("actClose", QStringLiteral("Закрыть"));

    // The view shows only the pages PreviewDialog::pageCount allows, so pages still being laid out
    // stay hidden.
    pagesView_ = new PagesView(report_, [this] { return pageCount(); }, this);
    layout->addWidget(pagesView_, 1);

    // the pages' own bar under them: room for a long count and what became of the report
    auto* pagesBar = new QToolBar(this);
    pagesBar->setObjectName(QStringLiteral("pagesBar"));
    auto spacer = [this] {
        auto* w = new QWidget(this);
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        return w;
    };
    pagesBar->addWidget(spacer());
    bar = pagesBar;
    actFirst = action("actFirst", QString(), QStyle::SP_MediaSkipBackward);
    actFirst->setToolTip(QStringLiteral("Первая страница"));
    actPrior = action("actPrior", QString(), QStyle::SP_MediaSeekBackward);
    actPrior->setToolTip(QStringLiteral("Предыдущая страница"));
    sbPage = new QSpinBox(this);
    sbPage->setObjectName(QStringLiteral("sbPage"));
    sbPage->setKeyboardTracking(false); // a typed number goes there once it is whole
    // 0..1 with no pages, else 1..pageCount; updatePageControls sets it again as pages come.
    sbPage->setRange(pageCount() == 0 ? 0 : 1, std::max(1, pageCount()));
    pagesBar->addWidget(sbPage);
    lbPages = new QLabel(this);
    lbPages->setObjectName(QStringLiteral("lbPages"));
    pagesBar->addWidget(lbPages);
    actNext = action("actNext", QString(), QStyle::SP_MediaSeekForward);
    actNext->setToolTip(QStringLiteral("Следующая страница"));
    actLast = action("actLast", QString(), QStyle::SP_MediaSkipForward);
    actLast->setToolTip(QStringLiteral("Последняя страница"));
    pagesBar->addWidget(spacer());
    layout->addWidget(pagesBar);

    connect(actPrint, &QAction::triggered, this, [this] { printReport(); });
    connect(actExportPdf, &QAction::triggered, this, [this] {
        const QString path = askExportPath(this, QStringLiteral("Экспорт в PDF"), QStringLiteral("PDF (*.pdf)"),
                                           QStringLiteral("pdf"), documentName_);
        if (!path.isEmpty())
            exportPdfTo(path);
    });
    connect(actExportPng, &QAction::triggered, this, [this] {
        const QString path = askExportPath(this, QStringLiteral("Экспорт в PNG"), QStringLiteral("PNG (*.png)"),
                                           QStringLiteral("png"), documentName_);
        if (!path.isEmpty())
            exportPngTo(path);
    });
    connect(actZoomIn, &QAction::triggered, this, [this] { applyZoom(zoom() * 1.25, ZoomMode::Fixed); });
    connect(actZoomOut, &QAction::triggered, this, [this] { applyZoom(zoom() / 1.25, ZoomMode::Fixed); });
    // Items 0 and 1 are the fit modes. The rest are percentages whose last character, the sign, is
    // chopped: "150%" gives 150.
    connect(cbZoom, &QComboBox::activated, this, [this](int index) {
        if (index == 0)
            zoomToWidth();
        else if (index == 1)
            zoomToPage();
        else
            setZoomPercent(cbZoom->itemText(index).chopped(1).toInt());
    });
    connect(cbZoom->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        // a typed percentage such as "120" or "120%"
        QString text = cbZoom->currentText().trimmed();
        if (text.endsWith(QLatin1Char('%')))
            text.chop(1);
        bool ok = false;
        const int percent = text.toInt(&ok);
        // Text out of range or not a number applies the current zoom and mode again, which
        // rewrites the box's text in Fixed mode.
        if (ok && percent >= 10 && percent <= 800)
            applyZoom(percent / 100.0, ZoomMode::Fixed);
        else
            applyZoom(zoom(), zoomMode_);
    });
    connect(actFind, &QAction::triggered, this, [this] {
        if (!edFind->text().isEmpty())
            findNext(edFind->text());
    });
    connect(edFind, &QLineEdit::returnPressed, actFind, &QAction::trigger);
    connect(actFirst, &QAction::triggered, this, [this] { goToPage(1); });
    connect(actPrior, &QAction::triggered, this, [this] { goToPage(currentPage() - 1); });
    connect(actNext, &QAction::triggered, this, [this] { goToPage(currentPage() + 1); });
    connect(actLast, &QAction::triggered, this, [this] { goToPage(pageCount()); });
    // Only a value that differs from the page shown moves the view; updatePageControls blocks this
    // signal when it sets the value itself.
    connect(sbPage, &QSpinBox::valueChanged, this, [this](int page) {
        if (page != currentPage())
            goToPage(page);
    });
    // Only raises the flag; the prepareReport callback in runPreview reads it and ends the
    // preparation.
    connect(actStop, &QAction::triggered, this, [this] { stop_ = true; });
    connect(actClose, &QAction::triggered, this, [this] {
        // While preparing, closing goes through reject, which stops the preparation and hides
        // instead of ending the dialog.
        if (preparing_)
            reject();
        else
            accept();
    });
    connect(pagesView_, &PagesView::moved, this, [this] { updatePageControls(); });
    setPreparing(preparing_);
}

int PreviewDialog::pageCount() const
{
    // An incomplete report shows only pagesDone, capped at the stored count, so stored pages past
    // it stay hidden.
    return report_.complete ? int(report_.pages.size()) : std::min(report_.pagesDone, int(report_.pages.size()));
}

void PreviewDialog::setPreparing(bool preparing)
{
    const bool was = preparing_;
    preparing_ = preparing;
    // Output needs a complete report and preparation ended.
    const bool whole = report_.complete && !preparing;
    for (QAction* a : {actPrint, actExportPdf, actExportPng})
        a->setEnabled(whole);
    btExport->setEnabled(whole);
    actStop->setVisible(preparing);
    // Once a stop is asked for, the button stays disabled until preparation ends.
    actStop->setEnabled(preparing && !stop_);
    // When preparation has just ended, the pictures taken during it are dropped and drawn again.
    pagesView_->sync(was && !preparing);
    updatePageControls();
}

void PreviewDialog::pagesAdded()
{
    // Read before sync: the view's count is still the old one.
    const int before = pagesView_->pageCount();
    pagesView_->sync(false);
    // The first pages arriving in a fit mode refit, since the widest and tallest papers were zero
    // until now.
    if (before == 0 && pageCount() > 0 && zoomMode_ != ZoomMode::Fixed)
        refitZoom();
    updatePageControls();
}

void PreviewDialog::reject()
{
    // runPreview sees closeRequested once prepareReport returns and returns without running the
    // dialog.
    if (preparing_) {
        // the preparation ends first; the window then closes
        stop_ = true;
        closeRequested_ = true;
        hide();
        return;
    }
    QDialog::reject();
}

void PreviewDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Pages ready so far are taken before refitting, so the fit uses their paper sizes.
    pagesView_->sync(false); // the pages done so far fit the view
    refitZoom();
    pagesView_->setFocus(); // keys scroll the pages, not the zoom box
}

void PreviewDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Fit modes refit at each resize; a fixed zoom keeps its value.
    refitZoom();
}

void PreviewDialog::refitZoom()
{
    if (zoomMode_ == ZoomMode::Width)
        zoomToWidth();
    else if (zoomMode_ == ZoomMode::Page)
        zoomToPage();
}

double PreviewDialog::zoom() const { return pagesView_->zoom(); }

void PreviewDialog::applyZoom(double zoom, ZoomMode mode)
{
    // Read before the zoom changes and shown again after, so the same page stays at the top;
    // goToPage pins it.
    const int page = currentPage();
    zoomMode_ = mode;
    pagesView_->setZoom(zoom);
    if (mode == ZoomMode::Fixed) {
        // Blocks the box's signals, so setting its text does not fire editingFinished or activated
        // back into applyZoom.
        const QSignalBlocker block(cbZoom);
        cbZoom->setEditText(QStringLiteral("%1%").arg(std::lround(zoom * 100)));
    }
    goToPage(page);
}

void PreviewDialog::setZoomPercent(int percent)
{
    applyZoom(percent / 100.0, ZoomMode::Fixed);
}

void PreviewDialog::zoomToWidth()
{
    const double widest = std::max(1.0, pagesView_->widestMm());
    const int avail = pagesView_->viewport()->width() - 2 * PagesView::kGap - 4;
    // Width left for paper (at least 50 px) over the widest paper's pixels at zoom 1. An 880 px
    // viewport and A4: (880 - 24 - 4) / (210 × 3.78) ≈ 852 / 793.7 ≈ 1.07.
    applyZoom(std::max(50, avail) / (widest * 96.0 / 25.4), ZoomMode::Width);
    cbZoom->setCurrentIndex(0);
}

void PreviewDialog::zoomToPage()
{
    const double w = std::max(1.0, pagesView_->widestMm());
    const double h = std::max(1.0, pagesView_->tallestMm());
    const double k = 96.0 / 25.4;
    const double zw = (pagesView_->viewport()->width() - 2 * PagesView::kGap - 4) / (w * k);
    const double zh = (pagesView_->viewport()->height() - 2 * PagesView::kGap - 4) / (h * k);
    // The smaller of the width and height fits, so the widest and tallest papers both fit, but
    // never below 0.1.
    applyZoom(std::max(0.1, std::min(zw, zh)), ZoomMode::Page);
    cbZoom->setCurrentIndex(1);
}

int PreviewDialog::currentPage() const
{
    // 1-based; 0 when no page is shown.
    return pageCount() == 0 ? 0 : pagesView_->currentPage() + 1;
}

void PreviewDialog::goToPage(int page)
{
    if (pageCount() == 0)
        return;
    // Numbers past either end, such as the current page plus one on the last page, land on that
    // end.
    pagesView_->showPage(std::clamp(page, 1, pageCount()) - 1);
    updatePageControls();
}

void PreviewDialog::updatePageControls()
{
    // Read before the range changes, so setValue below gets the page actually shown.
    const int page = currentPage();
    const QSignalBlocker block(sbPage);
    sbPage->setRange(pageCount() == 0 ? 0 : 1, std::max(1, pageCount()));
    sbPage->setValue(page);
    QString pages = QStringLiteral(" из %1 ").arg(pageCount());
    // The count reads as still growing while preparing and as unfinished when preparation ended
    // without a complete report.
    if (preparing_)
        pages = QStringLiteral(" из %1… ").arg(pageCount());
    else if (!report_.complete)
        pages = QStringLiteral(" из %1 (отчёт не достроен) ").arg(pageCount());
    lbPages->setText(pages);
    // First and prior need a page before this one; next and last need one after it.
    actFirst->setEnabled(page > 1);
    actPrior->setEnabled(page > 1);
    actNext->setEnabled(page < pageCount());
    actLast->setEnabled(page < pageCount());
}

bool PreviewDialog::findNext(const QString& text)
{
    // The progress window lets events run during the search, so a second find arriving then is
    // refused.
    if (searching_ || text.isEmpty())
        return false;
    // the text of the last hit goes on after it; another text starts at the first page
    const bool goOn = foundPage_ >= 0 && text.compare(foundText_, Qt::CaseInsensitive) == 0;
    TextHit hit;
    searching_ = true;
    {
        // through a year's pages the search takes a while: it shows how far
        // it is, the windows paint, and "Остановить" ends it
        ProgressWindow window(this, QStringLiteral("Поиск"));
        hit = findText(report_, text, goOn ? foundPage_ : 0, goOn ? foundItem_ + 1 : 0, pageCount(),
                       window.progress());
    }
    searching_ = false;
    if (hit.stopped)
        return false; // the view, its mark and the next search's start stay as they were
    if (hit.page >= 0) {
        foundText_ = text;
        foundPage_ = hit.page;
        foundItem_ = hit.item;
        pagesView_->setHighlight(hit.page, hit.item);
        // the find lands a third of the way down the view
        pagesView_->showPlace(hit.page, report_.pages[size_t(hit.page)].rect(hit.item).center());
        updatePageControls();
        return true;
    }
    // Not found resets the last hit, so the next search starts at page 0, and removes the mark.
    foundText_.clear();
    foundPage_ = -1;
    foundItem_ = -1;
    pagesView_->setHighlight(-1, -1);
    ui::showMessage(QStringLiteral("Текст «%1» не найден.").arg(text), windowTitle(), ui::Icon::Information,
                    ui::Ok, ui::NoButton, this);
    return false;
}

void PreviewDialog::failed(const QString& detail)
{
    // Logged as well as shown, so the detail survives after the message is dismissed.
    qWarning("report: %s", qPrintable(detail));
    ui::showMessage(failureMessage(detail), windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
}

bool PreviewDialog::printReport()
{
    QString error;
    // On failure the error text filled in by printWithProgress is shown through failed.
    if (!printWithProgress(report_, printDialog_, documentName_, this, &error, copies_)) {
        failed(error);
        return false;
    }
    return true;
}

bool PreviewDialog::exportPdfTo(const QString& path)
{
    // The lambda captures path by reference; exportWithProgress runs it within this call.
    return exportWithProgress(this, QStringLiteral("Экспорт в PDF"), [&](const WorkProgress& progress, QString* error) {
        return exportPdf(report_, path, error, progress);
    });
}

bool PreviewDialog::exportPngTo(const QString& path)
{
    // the file dialog asked about `path` only; pages of several go to other names
    QStringList existing;
    for (const QString& f : pngPageFiles(path, pageCount()))
        if (f != path && QFileInfo::exists(f))
            existing << QFileInfo(f).fileName();
    if (!existing.isEmpty()
        && ui::showMessage(QStringLiteral("Файлы уже существуют:\n%1\nЗаменить их?").arg(existing.join(QLatin1Char('\n'))),
                           windowTitle(), ui::Icon::Question, ui::Yes | ui::No, ui::No, this)
               != ui::Yes)
        return false;
    return exportWithProgress(this, QStringLiteral("Экспорт в PNG"), [&](const WorkProgress& progress, QString* error) {
        return exportPng(report_, path, 150, nullptr, error, progress);
    });
}

} // namespace reportengine

namespace reportengine {

bool runPreview(const ReportModel& model, const Bindings& bindings, const Limits& limits,
                const PreviewSettings& settings, QWidget* parent, QString* error)
{
    // Lives on this stack frame and the dialog holds only a reference to it, so the dialog is made
    // here and ends with this call.
    PreparedReport report;
    report.complete = false;
    PreviewDialog dialog(report, parent);
    dialog.setPrintDialogEnabled(settings.printDialog);
    dialog.setCopies(settings.copies);
    dialog.setDocumentName(settings.documentName);
    dialog.setWindowModality(Qt::ApplicationModal);
    bool shown = false;
    const bool ok = prepareReport(model, bindings, &report, error,
                                  [&](const PreparedReport& r) {
                                      // Shown once the first page is done, unless the program is
                                      // ending.
                                      if (!shown && r.pagesDone > 0 && !ui::programEnding()) {
                                          shown = true;
                                          dialog.show();
                                          ui::traceShown(dialog);
                                      }
                                      if (shown) {
                                          dialog.pagesAdded();
                                          // Lets the dialog paint the new pages and handle stop
                                          // and close while preparation runs.
                                          QCoreApplication::processEvents();
                                      }
                                      // the end of the program stops the preparation too
                                      return !dialog.stopRequested() && !ui::programEnding();
                                  },
                                  limits);
    // Nothing was shown and preparation failed: the caller gets the error.
    if (!shown && !ok)
        return false;
    // Ends the preparing state, enabling print and export if the report is complete and drawing
    // the pages again with their final values.
    dialog.setPreparing(false);
    // The window was closed during preparation; it is hidden already, so nothing more is shown.
    if (dialog.closeRequested())
        return true;
    // A stop by the user is no failure; any other error is shown over the pages done so far.
    if (!ok && *error != kStoppedText) {
        qWarning("report: %s", qPrintable(*error));
        ui::showMessage(*error, dialog.windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, &dialog);
    }
    // Runs the dialog modally until the user closes it.
    ui::execDialog(dialog);
    return true;
}

} // namespace reportengine
