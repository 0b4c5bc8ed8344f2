#pragma once
// The modal preview: pages one under another, with print, export, zoom,
// find and page navigation. It can show a report while it is still being
// prepared: pages appear as they are laid out, and the stop button (or
// closing the window) ends the preparation.
#include "platform/reportengine/Engine.h"
#include "platform/reportengine/PreparedReport.h"

#include <QDialog>
#include <QImage>

#include <functional>
#include <map>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QSpinBox;
class QToolBar;

namespace reportengine {

class PagesView : public QWidget {
    Q_OBJECT
public:
    // `count` tells how many pages are ready to be shown.
    PagesView(const PreparedReport& report, std::function<int()> count, QWidget* parent = nullptr);

    // 1.0 shows the paper at its real size on a 96 dpi screen.
    void setZoom(double zoom);
    double zoom() const { return zoom_; }
    QRect pageRect(int index) const;
    int pageAt(int y) const;
    void setHighlight(int page, int item);
    QSize sizeHint() const override;
    // Takes pages added since; `redraw` also drops the pictures of the pages shown
    // (their late values are known now).
    void sync(bool redraw);

    static constexpr int kGap = 12;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QImage& pageImage(int index);
    double pixelsPerMm() const { return zoom_ * 96.0 / 25.4; }
    void layoutPages();

    const PreparedReport& report_;
    std::function<int()> count_;
    double zoom_ = 1.0;
    std::map<int, QImage> cache_;
    std::vector<QRect> rects_; // each page's place at the current zoom
    int maxWidth_ = 0;
    int hlPage_ = -1;
    int hlItem_ = -1;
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
    // Finds the next occurrence (without regard to case) after the last one
    // found, in the text that shows (a text cut at its end is searched as shown).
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
    QString askSaveFile(const QString& caption, const QString& filter, const QString& suffix);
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
    QScrollArea* scrollArea = nullptr;
    PagesView* pagesView = nullptr;

    int foundPage_ = -1;
    int foundItem_ = -1;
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
