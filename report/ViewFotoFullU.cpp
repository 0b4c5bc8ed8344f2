/*
 * Zoom dialog for one weighing photo: a TPhotoImage inside a scroll area, a four-panel status bar
 * and a popup menu that switches between stretched and 1:1 display or maximizes the window. The
 * menu opens on a left click on the image, through its clicked signal, or on a mouse release on
 * the scroll viewport. Its size item is relabelled from the window state each time before it pops
 * up. Switching scale reads the picture again through SourceImage when the caller has set it.
 * Window placement is kept in the "PHOTO_FULL" ini section.
 */
#include "report/ViewFotoFullU.h"

#include "common/FormHelpers.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "report/ViewFotoU.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }
const QString kSection = QStringLiteral("PHOTO_FULL");
} // namespace

TViewFotoFullForm::TViewFotoFullForm(QWidget* owner)
    : QDialog(owner, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ViewFotoFullForm"));
    setWindowTitle(u("Снимок взвешивания"));
    setMinimumSize(350, 350);
    resize(782, 350);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    SB_Image = new QScrollArea(this);
    SB_Image->setObjectName(QStringLiteral("SB_Image"));
    SB_Image->setAlignment(Qt::AlignCenter);
    // The dialog starts in 1:1 mode: the scroll area does not resize the image widget, so a photo
    // larger than the window scrolls.
    SB_Image->setWidgetResizable(false);
    imgZoom = new TPhotoImage(QStringLiteral("imgZoom"), SB_Image);
    imgZoom->setStretched(false);
    SB_Image->setWidget(imgZoom);
    l->addWidget(SB_Image, 1);
    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    const char* texts[] = {"", " Масштаб : Реальный размер ( 1 : 1 )", " Щелкните по снимку для масштабирования", ""};
    for (int i = 0; i < 4; ++i) {
        Panels[i] = new QLabel(u(texts[i]), StatusBar);
        Panels[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
        // Only the last panel gets stretch 1 and takes the leftover width.
        StatusBar->addWidget(Panels[i], i == 3 ? 1 : 0);
    }
    l->addWidget(StatusBar);
    PM_Picture = new QMenu(this);
    PM_Picture->setObjectName(QStringLiteral("PM_Picture"));
    PM_Stretch = PM_Picture->addAction(u("Растянуть снимок"));
    PM_Stretch->setObjectName(QStringLiteral("PM_Stretch"));
    PM_RealScale = PM_Picture->addAction(u("Реальный размер снимка"));
    PM_RealScale->setObjectName(QStringLiteral("PM_RealScale"));
    PM_Picture->addSeparator();
    PM_Size = PM_Picture->addAction(u("Распахнуть на весь экран"));
    PM_Size->setObjectName(QStringLiteral("PM_Size"));
    connect(PM_Stretch, &QAction::triggered, this, [this] { PM_StretchClick(); });
    connect(PM_RealScale, &QAction::triggered, this, [this] { PM_RealScaleClick(); });
    connect(PM_Size, &QAction::triggered, this, [this] { PM_SizeClick(); });
    connect(imgZoom, &TPhotoImage::clicked, this, [this] {
        PM_PicturePopup();
        PM_Picture->popup(QCursor::pos());
    });
    // Mouse releases on the viewport, such as a click in the margin around a small photo, also
    // open the menu.
    SB_Image->viewport()->installEventFilter(this);
    RestoreWindowPlacement(programIni(), kSection, this);
    // The dialog is centred on the owner's window only when no placement has been saved yet.
    if (owner && !programIni().sectionExists(kSection))
        move(owner->window()->geometry().center() - rect().center());
}

TViewFotoFullForm::~TViewFotoFullForm()
{
    // Placement is saved on destruction, so it is recorded however the dialog was closed.
    IniFile ini = programIni();
    SaveWindowPlacement(ini, kSection, this);
}

bool TViewFotoFullForm::eventFilter(QObject* o, QEvent* e)
{
    if (o == SB_Image->viewport() && e->type() == QEvent::MouseButtonRelease) {
        PM_PicturePopup();
        PM_Picture->popup(QCursor::pos());
        // Returning true consumes the release, so the viewport does not handle it further.
        return true;
    }
    return QDialog::eventFilter(o, e);
}

void TViewFotoFullForm::SetPicture(const QImage& image)
{
    imgZoom->setImage(image);
    // Panel 0 shows the pixel size of the picture passed in, for example "Размер снимка: 1920 x
    // 1080".
    Panels[0]->setText(u("Размер снимка: ") + QString::number(image.width()) + u(" x ") +
                       QString::number(image.height()));
}

void TViewFotoFullForm::PM_StretchClick()
{
    // In stretch mode the scroll area sizes the image widget to the viewport, and TPhotoImage
    // scales the picture to fit while keeping its aspect ratio.
    SB_Image->setWidgetResizable(true);
    imgZoom->setStretched(true);
    Panels[1]->setText(u(" Масштаб : Растянуто"));
    // The picture is read again from the browser, so the zoom shows that side's current image
    // rather than only the one given to SetPicture.
    if (SourceImage)
        imgZoom->setImage(SourceImage());
}

void TViewFotoFullForm::PM_RealScaleClick()
{
    // setStretched(false) restores the fixed size from the stored image, and SourceImage then
    // replaces that image.
    SB_Image->setWidgetResizable(false);
    imgZoom->setStretched(false);
    Panels[1]->setText(u(" Масштаб : Реальный размер ( 1 : 1 )"));
    if (SourceImage)
        imgZoom->setImage(SourceImage());
}

void TViewFotoFullForm::PM_SizeClick()
{
    if (isMaximized())
        showNormal();
    else
        showMaximized();
}

void TViewFotoFullForm::PM_PicturePopup()
{
    // Text and icon follow the current window state, so the one action both maximizes and
    // restores.
    if (isMaximized()) {
        PM_Size->setText(u("Уменьшить окно"));
        PM_Size->setIcon(style()->standardIcon(QStyle::SP_TitleBarNormalButton));
    } else {
        PM_Size->setText(u("Распахнуть на весь экран"));
        PM_Size->setIcon(style()->standardIcon(QStyle::SP_TitleBarMaxButton));
    }
}
