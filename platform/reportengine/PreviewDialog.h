#pragma once
// The modal preview: pages one under another, with print, export, zoom,
// find and page navigation.
#include "platform/reportengine/PreparedReport.h"

#include <QDialog>
#include <QImage>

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
    explicit PagesView(const PreparedReport& report, QWidget* parent = nullptr);

    // 1.0 shows the paper at its real size on a 96 dpi screen.
    void setZoom(double zoom);
    double zoom() const { return zoom_; }
    QRect pageRect(int index) const;
    int pageAt(int y) const;
    void setHighlight(int page, int item);
    QSize sizeHint() const override;

    static constexpr int kGap = 12;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QImage& pageImage(int index);
    double pixelsPerMm() const { return zoom_ * 96.0 / 25.4; }
    void layoutPages();

    const PreparedReport& report_;
    double zoom_ = 1.0;
    std::map<int, QImage> cache_;
    std::vector<QRect> rects_; // each page's place at the current zoom
    int hlPage_ = -1;
    int hlItem_ = -1;
};

class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    explicit PreviewDialog(const PreparedReport& report, QWidget* parent = nullptr);

    void setPrintDialogEnabled(bool on) { printDialog_ = on; }
    void setDocumentName(const QString& name) { documentName_ = name; }

    int pageCount() const { return int(report_.pages.size()); }
    // 1-based: the page at the top of the view.
    int currentPage() const;
    void goToPage(int page);
    double zoom() const;
    void setZoomPercent(int percent);
    void zoomToWidth();
    void zoomToPage();
    // Finds the next occurrence (without regard to case) after the last one found.
    bool findNext(const QString& text);

    bool printReport();
    bool exportPdfTo(const QString& path);
    bool exportPngTo(const QString& path);

    QToolBar* toolBar() const { return toolBar_; }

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
    QString documentName_;
    ZoomMode zoomMode_ = ZoomMode::Width;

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
    QAction* actClose = nullptr;
    QScrollArea* scrollArea = nullptr;
    PagesView* pagesView = nullptr;

    int foundPage_ = -1;
    int foundItem_ = -1;
};

} // namespace reportengine
