#include "platform/reportengine/PreviewDialog.h"

#include "platform/reportengine/Export.h"

#include "platform/reportengine/Print.h"
#include "platform/reportengine/ProgressWindow.h"
#include "platform/reportengine/Render.h"
#include "platform/reportengine/Report.h"
#include "platform/ui/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <cmath>

namespace reportengine {

// ---------- PagesView ----------

PagesView::PagesView(const PreparedReport& report, std::function<int()> count, QWidget* parent)
    : QWidget(parent), report_(report), count_(std::move(count))
{
    setObjectName(QStringLiteral("pagesView"));
    setAutoFillBackground(false);
    layoutPages();
}

void PagesView::setZoom(double zoom)
{
    zoom = std::clamp(zoom, 0.1, 8.0);
    if (std::abs(zoom - zoom_) < 1e-9)
        return;
    zoom_ = zoom;
    cache_.clear();
    layoutPages();
    resize(sizeHint());
    update();
}

void PagesView::layoutPages()
{
    rects_.clear();
    maxWidth_ = 0;
    sync(false);
}

void PagesView::sync(bool redraw)
{
    const double k = pixelsPerMm();
    const int count = std::min(count_(), int(report_.pages.size()));
    if (count < int(rects_.size()))
        rects_.clear();
    // a wider page than those placed moves them all
    int widest = maxWidth_;
    for (int i = int(rects_.size()); i < count; ++i)
        widest = std::max(widest, int(std::lround(report_.pages.width(size_t(i)) * k)));
    if (widest != maxWidth_) {
        rects_.clear();
        maxWidth_ = widest;
    }
    int y = rects_.empty() ? kGap : rects_.back().bottom() + 1 + kGap;
    for (int i = int(rects_.size()); i < count; ++i) {
        const int w = int(std::lround(report_.pages.width(size_t(i)) * k));
        const int h = int(std::lround(report_.pages.height(size_t(i)) * k));
        rects_.emplace_back(kGap + (maxWidth_ - w) / 2, y, w, h);
        y += h + kGap;
    }
    if (redraw)
        cache_.clear();
    if (size() != sizeHint())
        resize(sizeHint());
    update();
}

QRect PagesView::pageRect(int index) const
{
    return index >= 0 && index < int(rects_.size()) ? rects_[index] : QRect();
}

int PagesView::pageAt(int y) const
{
    // pages stand in order: the first whose bottom (with its gap) is below y
    auto it = std::lower_bound(rects_.begin(), rects_.end(), y,
                               [](const QRect& r, int value) { return r.bottom() + kGap <= value; });
    if (it == rects_.end())
        return int(rects_.size()) - 1;
    return int(it - rects_.begin());
}

void PagesView::setHighlight(int page, int item)
{
    hlPage_ = page;
    hlItem_ = item;
    update();
}

QSize PagesView::sizeHint() const
{
    if (rects_.empty())
        return QSize(200, 200);
    return QSize(maxWidth_ + 2 * kGap, rects_.back().bottom() + 1 + kGap);
}

const QImage& PagesView::pageImage(int index)
{
    auto it = cache_.find(index);
    if (it == cache_.end()) {
        // keep a few pages around; drawing them again is cheap enough
        if (cache_.size() > 8)
            cache_.clear();
        const double dpi = zoom_ * 96.0 * devicePixelRatioF();
        QImage img = renderPage(report_.pages[index], dpi);
        img.setDevicePixelRatio(devicePixelRatioF());
        it = cache_.emplace(index, std::move(img)).first;
    }
    return it->second;
}

void PagesView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.fillRect(event->rect(), QColor(0x80, 0x80, 0x80));
    if (rects_.empty())
        return;
    const int last = pageAt(event->rect().bottom());
    for (int i = pageAt(event->rect().top()); i <= last; ++i) {
        const QRect r = pageRect(i);
        if (!r.intersects(event->rect()))
            continue;
        p.fillRect(r.translated(3, 3), QColor(0x50, 0x50, 0x50));
        p.drawImage(r.topLeft(), pageImage(i));
        p.setPen(QColor(0x30, 0x30, 0x30));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        if (i == hlPage_ && hlItem_ >= 0 && hlItem_ < report_.pages[size_t(i)].count()) {
            const QRectF mm = report_.pages[size_t(i)].rect(hlItem_);
            const double k = pixelsPerMm();
            const QRectF hr(r.left() + mm.left() * k, r.top() + mm.top() * k, mm.width() * k, mm.height() * k);
            p.fillRect(hr, QColor(255, 220, 0, 90));
            p.setPen(QPen(QColor(230, 120, 0), 2));
            p.drawRect(hr);
        }
    }
}

// ---------- PreviewDialog ----------

PreviewDialog::PreviewDialog(const PreparedReport& report, QWidget* parent) : QDialog(parent), report_(report)
{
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
    layout->addWidget(toolBar_);

    auto action = [this](const char* name, const QString& text, QStyle::StandardPixmap icon = QStyle::SP_CustomBase) {
        auto* a = new QAction(text, this);
        a->setObjectName(QString::fromLatin1(name));
        if (icon != QStyle::SP_CustomBase)
            a->setIcon(style()->standardIcon(icon));
        toolBar_->addAction(a);
        return a;
    };
    actPrint = action("actPrint", QStringLiteral("Печать"));
    actPrint->setShortcut(QKeySequence::Print);
    actExportPdf = action("actExportPdf", QStringLiteral("PDF..."), QStyle::SP_DialogSaveButton);
    actExportPdf->setToolTip(QStringLiteral("Экспорт в PDF"));
    actExportPng = action("actExportPng", QStringLiteral("PNG..."));
    actExportPng->setToolTip(QStringLiteral("Экспорт страниц в PNG"));
    addExportMenu(this, toolBar_, report_, [this] { return report_.complete && !preparing_; });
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
    toolBar_->addSeparator();
    actFirst = action("actFirst", QString(), QStyle::SP_MediaSkipBackward);
    actFirst->setToolTip(QStringLiteral("Первая страница"));
    actPrior = action("actPrior", QString(), QStyle::SP_MediaSeekBackward);
    actPrior->setToolTip(QStringLiteral("Предыдущая страница"));
    sbPage = new QSpinBox(this);
    sbPage->setObjectName(QStringLiteral("sbPage"));
    sbPage->setRange(pageCount() == 0 ? 0 : 1, std::max(1, pageCount()));
    toolBar_->addWidget(sbPage);
    lbPages = new QLabel(this);
    lbPages->setObjectName(QStringLiteral("lbPages"));
    toolBar_->addWidget(lbPages);
    actNext = action("actNext", QString(), QStyle::SP_MediaSeekForward);
    actNext->setToolTip(QStringLiteral("Следующая страница"));
    actLast = action("actLast", QString(), QStyle::SP_MediaSkipForward);
    actLast->setToolTip(QStringLiteral("Последняя страница"));
    toolBar_->addSeparator();
    actStop = action("actStop", QStringLiteral("Остановить"), QStyle::SP_BrowserStop);
    actStop->setToolTip(QStringLiteral("Остановить построение отчёта"));
    actClose = action("actClose", QStringLiteral("Закрыть"));

    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scrollArea->setBackgroundRole(QPalette::Dark);
    pagesView = new PagesView(report_, [this] { return pageCount(); }, scrollArea);
    pagesView->resize(pagesView->sizeHint());
    scrollArea->setWidget(pagesView);
    layout->addWidget(scrollArea, 1);

    connect(actPrint, &QAction::triggered, this, [this] { printReport(); });
    connect(actExportPdf, &QAction::triggered, this, [this] {
        const QString path = askSaveFile(QStringLiteral("Экспорт в PDF"), QStringLiteral("PDF (*.pdf)"),
                                         QStringLiteral("pdf"));
        if (!path.isEmpty())
            exportPdfTo(path);
    });
    connect(actExportPng, &QAction::triggered, this, [this] {
        const QString path = askSaveFile(QStringLiteral("Экспорт в PNG"), QStringLiteral("PNG (*.png)"),
                                         QStringLiteral("png"));
        if (!path.isEmpty())
            exportPngTo(path);
    });
    connect(actZoomIn, &QAction::triggered, this, [this] { applyZoom(zoom() * 1.25, ZoomMode::Fixed); });
    connect(actZoomOut, &QAction::triggered, this, [this] { applyZoom(zoom() / 1.25, ZoomMode::Fixed); });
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
    connect(sbPage, &QSpinBox::valueChanged, this, [this](int page) {
        if (page != currentPage())
            goToPage(page);
    });
    connect(actStop, &QAction::triggered, this, [this] { stop_ = true; });
    connect(actClose, &QAction::triggered, this, [this] {
        if (preparing_)
            reject();
        else
            accept();
    });
    connect(scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updatePageControls(); });
    setPreparing(preparing_);
}

int PreviewDialog::pageCount() const
{
    return report_.complete ? int(report_.pages.size()) : std::min(report_.pagesDone, int(report_.pages.size()));
}

void PreviewDialog::setPreparing(bool preparing)
{
    const bool was = preparing_;
    preparing_ = preparing;
    const bool whole = report_.complete && !preparing;
    for (QAction* a : {actPrint, actExportPdf, actExportPng})
        a->setEnabled(whole);
    actStop->setVisible(preparing);
    actStop->setEnabled(preparing && !stop_);
    pagesView->sync(was && !preparing);
    updatePageControls();
}

void PreviewDialog::pagesAdded()
{
    const int before = sbPage->maximum();
    pagesView->sync(false);
    if (before < 1 && pageCount() > 0 && zoomMode_ != ZoomMode::Fixed)
        refitZoom();
    updatePageControls();
}

void PreviewDialog::reject()
{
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
    refitZoom();
    scrollArea->setFocus(); // keys scroll the pages, not the zoom box
}

void PreviewDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    refitZoom();
}

void PreviewDialog::refitZoom()
{
    if (zoomMode_ == ZoomMode::Width)
        zoomToWidth();
    else if (zoomMode_ == ZoomMode::Page)
        zoomToPage();
}

double PreviewDialog::zoom() const { return pagesView->zoom(); }

void PreviewDialog::applyZoom(double zoom, ZoomMode mode)
{
    const int page = currentPage();
    zoomMode_ = mode;
    pagesView->setZoom(zoom);
    if (mode == ZoomMode::Fixed) {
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
    double widest = 1;
    for (int i = 0; i < pageCount(); ++i)
        widest = std::max(widest, report_.pages.width(size_t(i)));
    const int avail = scrollArea->viewport()->width() - 2 * PagesView::kGap - 4;
    applyZoom(std::max(50, avail) / (widest * 96.0 / 25.4), ZoomMode::Width);
    cbZoom->setCurrentIndex(0);
}

void PreviewDialog::zoomToPage()
{
    double w = 1, h = 1;
    for (int i = 0; i < pageCount(); ++i) {
        w = std::max(w, report_.pages.width(size_t(i)));
        h = std::max(h, report_.pages.height(size_t(i)));
    }
    const double k = 96.0 / 25.4;
    const double zw = (scrollArea->viewport()->width() - 2 * PagesView::kGap - 4) / (w * k);
    const double zh = (scrollArea->viewport()->height() - 2 * PagesView::kGap - 4) / (h * k);
    applyZoom(std::max(0.1, std::min(zw, zh)), ZoomMode::Page);
    cbZoom->setCurrentIndex(1);
}

int PreviewDialog::currentPage() const
{
    if (pageCount() == 0)
        return 0;
    // the page that takes most of the view (the first of equals)
    const int top = scrollArea->verticalScrollBar()->value();
    const int bottom = top + scrollArea->viewport()->height();
    int best = 0, bestHeight = -1;
    const int first = pagesView->pageAt(top);
    const int last = pagesView->pageAt(bottom);
    for (int i = first; i <= last; ++i) {
        const QRect r = pagesView->pageRect(i);
        const int h = std::min(bottom, r.bottom()) - std::max(top, r.top());
        if (h > bestHeight) {
            best = i;
            bestHeight = h;
        }
    }
    return best + 1;
}

void PreviewDialog::goToPage(int page)
{
    if (pageCount() == 0)
        return;
    page = std::clamp(page, 1, pageCount());
    scrollArea->verticalScrollBar()->setValue(pagesView->pageRect(page - 1).top() - PagesView::kGap);
    updatePageControls();
}

void PreviewDialog::updatePageControls()
{
    const int page = currentPage();
    const QSignalBlocker block(sbPage);
    sbPage->setRange(pageCount() == 0 ? 0 : 1, std::max(1, pageCount()));
    sbPage->setValue(page);
    QString pages = QStringLiteral(" из %1 ").arg(pageCount());
    if (preparing_)
        pages = QStringLiteral(" из %1… ").arg(pageCount());
    else if (!report_.complete)
        pages = QStringLiteral(" из %1 (отчёт не достроен) ").arg(pageCount());
    lbPages->setText(pages);
    actFirst->setEnabled(page > 1);
    actPrior->setEnabled(page > 1);
    actNext->setEnabled(page < pageCount());
    actLast->setEnabled(page < pageCount());
}

bool PreviewDialog::findNext(const QString& text)
{
    int page = foundPage_ < 0 ? 0 : foundPage_;
    int item = foundPage_ < 0 ? 0 : foundItem_ + 1;
    for (; page < pageCount(); ++page, item = 0) {
        const PreparedPage& p = report_.pages[size_t(page)];
        for (; item < p.count(); ++item) {
            if (p.style(item).kind != ItemStyle::Kind::Text)
                continue;
            const QString t = p.text(item);
            if (!t.contains(text, Qt::CaseInsensitive))
                continue;
            // a text cut at its end is found only in what shows
            const QRectF mm = p.rect(item);
            if (!t.left(visibleLength(p.style(item), mm, t)).contains(text, Qt::CaseInsensitive))
                continue;
            foundPage_ = page;
            foundItem_ = item;
            pagesView->setHighlight(page, item);
            const QRect pr = pagesView->pageRect(page);
            const double k = zoom() * 96.0 / 25.4;
            // the find lands a third of the way down the view
            scrollArea->verticalScrollBar()->setValue(int(pr.top() + mm.center().y() * k)
                                                      - scrollArea->viewport()->height() / 3);
            scrollArea->ensureVisible(int(pr.left() + mm.center().x() * k), int(pr.top() + mm.center().y() * k),
                                      50, 50);
            updatePageControls();
            return true;
        }
    }
    foundPage_ = -1;
    foundItem_ = -1;
    pagesView->setHighlight(-1, -1);
    ui::showMessage(QStringLiteral("Текст «%1» не найден.").arg(text), windowTitle(), ui::Icon::Information,
                    ui::Ok, ui::NoButton, this);
    return false;
}

void PreviewDialog::failed(const QString& detail)
{
    qWarning("report: %s", qPrintable(detail));
    ui::showMessage(kFailureMessage, windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, this);
}

bool PreviewDialog::printReport()
{
    QString error;
    bool ok = false;
    {
        ProgressWindow progress(this, QStringLiteral("Печать"));
        ok = printPrepared(report_, printDialog_, documentName_, this, &error, copies_, progress.progress());
    }
    if (!ok) {
        failed(error);
        return false;
    }
    return true;
}

bool PreviewDialog::exportPdfTo(const QString& path)
{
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

QString PreviewDialog::askSaveFile(const QString& caption, const QString& filter, const QString& suffix)
{
    QFileDialog dialog(this, caption, QString(), filter);
    dialog.setObjectName(QStringLiteral("exportFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(suffix);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    if (!documentName_.isEmpty())
        dialog.selectFile(documentName_ + QLatin1Char('.') + suffix);
    if (ui::execDialog(dialog) != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

} // namespace reportengine

namespace reportengine {

bool runPreview(const ReportModel& model, const Bindings& bindings, const Limits& limits,
                const PreviewSettings& settings, QWidget* parent, QString* error)
{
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
                                      if (!shown && r.pagesDone > 0) {
                                          shown = true;
                                          dialog.show();
                                      }
                                      if (shown) {
                                          dialog.pagesAdded();
                                          QCoreApplication::processEvents();
                                      }
                                      return !dialog.stopRequested();
                                  },
                                  limits);
    if (!shown && !ok)
        return false;
    dialog.setPreparing(false);
    if (dialog.closeRequested())
        return true;
    if (!ok && *error != kStoppedText) {
        qWarning("report: %s", qPrintable(*error));
        ui::showMessage(*error, dialog.windowTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, &dialog);
    }
    ui::execDialog(dialog);
    return true;
}

} // namespace reportengine
