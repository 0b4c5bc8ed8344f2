#pragma once
// The zoom window of one photo of the browser, stretched or at its own size.
#include <QDialog>
#include <QImage>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class QStatusBar;
class TPhotoImage;

enum class TClickImage { LeftImage, RightImage };

class TViewFotoFullForm : public QDialog {
    Q_OBJECT
public:
    explicit TViewFotoFullForm(QWidget* owner);
    ~TViewFotoFullForm() override;

    QScrollArea* SB_Image;
    TPhotoImage* imgZoom;
    QStatusBar* StatusBar;
    QLabel* Panels[4];
    QMenu* PM_Picture;
    QAction* PM_Stretch;
    QAction* PM_RealScale;
    QAction* PM_Size;
    TClickImage ClickImage = TClickImage::LeftImage;
    // The browser's picture of the side ClickImage names.
    std::function<QImage()> SourceImage;

    void SetPicture(const QImage& image);
    void PM_StretchClick();
    void PM_RealScaleClick();
    void PM_SizeClick();
    void PM_PicturePopup();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
};
