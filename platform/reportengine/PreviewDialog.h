#pragma once
// The modal preview: pages one under another, with print, export, zoom,
// find and page navigation. It can show a report while it is still being
// prepared: pages appear as they are laid out, and the stop button (or
// closing the window) ends the preparation.
#include "platform/reportengine/Engine.h"
#include "platform/reportengine/PreparedReport.h"

#include <QAbstractScrollArea>
#include <QDialog>
#include <QImage>

#include <functional>
#include <map>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QToolBar;
class QToolButton;

namespace reportengine {

// The pages one under another, scrolled virtually: only the pages in view
// are read back and drawn, and positions are 64-bit, so a report of any
// number of pages scrolls to its last page at every zoom. The scroll bar
// counts pixels while the pages fit its range and coarser steps past it.
class PagesView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // `count` tells how many pages are ready to be shown.
    PagesView(const PreparedReport& report, std::function<int()> count, QWidget* parent = nullptr);

    // 1.0 shows the paper at its real size on a 96 dpi screen.
    void setZoom(double zoom);
    double zoom() const { return zoom_; }
    int pageCount() const { return synced_; }
    // 0-based; -1 when there are no pages. The page last shown by showPage
    // or showPlace while the view stays there; else the last page at the
    // end of the pages, the first page shown whole, or the page that takes
    // most of the view.
    int currentPage() const;
    // Puts a page's top at the top of the view (as far as the pages go).
    void showPage(int index);
    // Puts a place of a page (mm) a third of the way down the view and into it sideways.
    void showPlace(int index, const QPointF& mm);
    // A page's place in the viewport now (far outside it for pages out of view).
    QRect viewRect(int index) const;
    // The pages that show now, first to last.
    std::pair<int, int> pagesInView() const;
    // Pages the last paint drew, in order.
    const std::vector<int>& paintedPages() const { return painted_; }
    void setHighlight(int page, int item);
    // The page (0-based, -1 for none) and the place (mm) of the item marked.
    int highlightPage() const { return hlPage_; }
    QRectF highlightRect() const { return hlRect_; }
    // Takes pages added since; `redraw` also drops the pictures of the pages shown
    // (their late values are known now).
    void sync(bool redraw);

    // The widest and the tallest paper of the pages (mm).
    double widestMm() const { return widestMm_; }
    double tallestMm() const { return tallestMm_; }

    // Scroll position: pixels from the top of the first page's gap.
    qint64 offset() const { return offset_; }
    qint64 maxOffset() const;
    // Pixels a step of the vertical scroll bar stands for (1 while they fit it).
    qint64 barUnit() const { return unit_; }

    static constexpr int kGap = 12;

signals:
    // The view shows another part of the pages.
    void moved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Pages of one paper height in a row: their place in mm and the first page.
    struct Run {
        int first;
        double topMm;    // of the first page, paper heights above it added up
        double heightMm; // each page's
    };
    const Run& runOf(int index) const;
    double pixelsPerMm() const { return zoom_ * 96.0 / 25.4; }
    qint64 pageTop(int index) const;
    int pageHeight(int index) const;
    int pageWidth(int index) const;
    qint64 contentHeight() const;
    int contentWidth() const;
    int pageAt(qint64 y) const;
    void setOffset(qint64 offset);
    void moveTo(qint64 offset, int x);
    void updateBars();
    void paintPageAt(QPainter& p, int index, const QRect& r, const QRect& exposed);

    const PreparedReport& report_;
    std::function<int()> count_;
    double zoom_ = 1.0;
    std::vector<Run> runs_;
    int synced_ = 0;
    double widestMm_ = 0;
    double tallestMm_ = 0;
    double totalMm_ = 0;
    qint64 offset_ = 0;
    qint64 unit_ = 1;
    int pinned_ = -1;
    qint64 pinnedOffset_ = -1;
    bool settingBar_ = false;
    struct Picture {
        QImage image;
        quint64 used = 0;
    };
    std::map<int, Picture> cache_;
    quint64 paints_ = 0;
    std::vector<int> painted_;
    quint64 cacheBytes_ = 0;
    int hlPage_ = -1;
    QRectF hlRect_; // mm
    int shownX_ = 0; // horizontal scroll bar's value as drawn
};

class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    explicit PreviewDialog(const PreparedReport& report, QWidget* parent = nullptr);

    void setPrintDialogEnabled(bool on) { printDialog_ = on; }
    void setCopies(int copies) { copies_ = copies; }
    void setDocumentName(const QString& name) { documentName_ = name; }

    // Pages shown: all of a complete report, else those laid out to their end.
    int pageCount() const;
    // 1-based: the page at the top of the view.
    int currentPage() const;
    void goToPage(int page);
    double zoom() const;
    void setZoomPercent(int percent);
    void zoomToWidth();
    void zoomToPage();
    // Finds a text (without regard to case) in what the pages show (a text
    // cut at its end as shown): the text of the last hit after that hit,
    // another from the first page. A long search shows its progress and can
    // be stopped, which changes nothing; not found says so and starts the
    // next search from the first page.
    bool findNext(const QString& text);

    bool printReport();
    bool exportPdfTo(const QString& path);
    bool exportPngTo(const QString& path);

    // While preparing, printing and export wait; the stop button shows.
    void setPreparing(bool preparing);
    bool isPreparing() const { return preparing_; }
    // Pages were added or late values filled in.
    void pagesAdded();
    bool stopRequested() const { return stop_; }
    bool closeRequested() const { return closeRequested_; }

    QToolBar* toolBar() const { return toolBar_; }
    PagesView* pagesView() const { return pagesView_; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class ZoomMode { Width, Page, Fixed };
    void applyZoom(double zoom, ZoomMode mode);
    void refitZoom();
    void updatePageControls();
    void failed(const QString& detail);

    const PreparedReport& report_;
    bool printDialog_ = true;
    int copies_ = 1;
    QString documentName_;
    ZoomMode zoomMode_ = ZoomMode::Width;
    bool preparing_ = false;
    bool stop_ = false;
    bool closeRequested_ = false;

    QToolBar* toolBar_ = nullptr;
    QAction* actPrint = nullptr;
    QAction* actExportPdf = nullptr;
    QAction* actExportPng = nullptr;
    QToolButton* btExport = nullptr;
    QAction* actZoomIn = nullptr;
    QAction* actZoomOut = nullptr;
    QComboBox* cbZoom = nullptr;
    QLineEdit* edFind = nullptr;
    QAction* actFind = nullptr;
    QAction* actFirst = nullptr;
    QAction* actPrior = nullptr;
    QSpinBox* sbPage = nullptr;
    QLabel* lbPages = nullptr;
    QAction* actNext = nullptr;
    QAction* actLast = nullptr;
    QAction* actStop = nullptr;
    QAction* actClose = nullptr;
    PagesView* pagesView_ = nullptr;

    QString foundText_;
    int foundPage_ = -1;
    int foundItem_ = -1;
    bool searching_ = false;
};

struct PreviewSettings {
    bool printDialog = true;
    int copies = 1;
    QString documentName;
};

// Prepares a template into a preview that opens with its first page and
// runs modally until closed. False (with the reason) when not even the first
// page could be laid out; a later failure is shown by the preview itself.
bool runPreview(const ReportModel& model, const Bindings& bindings, const Limits& limits,
                const PreviewSettings& settings, QWidget* parent, QString* error);

} // namespace reportengine
