#pragma once
// The photo browser: the chosen net weighings in a grid and, below it, the
// photos of the current weighing's tare and gross, one at a time.
#include "platform/reportengine/Report.h"

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QTimer>

class QAction;
class QPushButton;
class QScrollArea;
class TPaneSplitter;
class QStatusBar;
class QToolBar;
class QWidget;
class TDataset;
class TDBGrid;

// A picture that fills its box, centred and proportional.
class TPhotoImage : public QLabel {
    Q_OBJECT
public:
    explicit TPhotoImage(const QString& name, QWidget* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    void clear();
    // Stretched to the box, or at its own size.
    void setStretched(bool on);
    bool stretched() const { return stretched_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QImage image_;
    bool stretched_ = true;
};

// One side of the browser: its photo query, status bar and picture.
struct TPhotoSide {
    TDataset* query = nullptr;
    QStatusBar* status = nullptr;
    QLabel* panels[3] = {};
    TPhotoImage* image = nullptr;
};

class TfrmViewFoto : public QDialog {
    Q_OBJECT
public:
    explicit TfrmViewFoto(QWidget* owner);
    ~TfrmViewFoto() override;

    QToolBar* ToolBar;
    QAction* TBtn_Print;
    QAction* TBtn_Edit;
    QAction* TBtn_Exit;
    TDBGrid* DBG_Weights;
    TPaneSplitter* Splitter_Grid;
    TPaneSplitter* Splitter_Photos;
    QWidget* Panel_Tara;
    QWidget* Panel_Brutto;
    TPhotoImage* Image_Tara;
    TPhotoImage* Image_Brutto;
    QPushButton* btnTaraPrior;
    QPushButton* btnTaraNext;
    QPushButton* btnBruttoPrior;
    QPushButton* btnBruttoNext;
    QStatusBar* SB_Main;
    QLabel* SB_Main_Panels[2];

    TDataset* qFoto;
    TDataset* qTaraFoto;
    TDataset* qBruttoFoto;
    TPhotoSide Tara, Brutto;

    void SetStatusPanel(int i, const QString& text);

    void FirstPhoto(TPhotoSide& side);
    void NextPhoto(TPhotoSide& side);
    void PriorPhoto(TPhotoSide& side);
    void ShowPhoto(TPhotoSide& side);
    void ClearPhoto(TPhotoSide& side);
    // The photo queries follow the grid at once (tests; the grid waits).
    void FollowNow();

    void ShowFullPhoto(TPhotoImage* image, const QString& caption, bool left);
    void TBtn_PrintClick();
    void TBtn_EditClick();

    reportengine::Report frReport_Photo;
    // Shows the photo report; tests replace it.
    std::function<bool(reportengine::Report& report, QWidget* parent)> ShowReport;

    // How long the photos wait for the grid's cursor to rest.
    static int TaraRestMs;
    static int BruttoRestMs;

protected:
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;

private:
    QWidget* MakePhotoPanel(const QString& name, const QString& title, TPhotoSide& side, QPushButton** prior,
                            QPushButton** next, const char* imageName);
    void OpenPhotos(TPhotoSide& side, const char* masterField);
    bool PreparePhotoReport();
    void SaveSettings();
    void RestoreSettings();
    QTimer taraTimer_, bruttoTimer_;
    QObject reportData_; // the photo report's detail queries
    bool saved_ = false;
};
