#include "devices/CameraU.h"

#include "common/FormPlacement.h"
#include "devices/VideoPanel.h"

#include <QCloseEvent>
#include <QLabel>
#include <QStatusBar>
#include <QVBoxLayout>

TfrmCamera::TfrmCamera(int tag, QWidget* centreOn) : QWidget(nullptr, Qt::Window), Tag(tag), centreOn_(centreOn)
{
    setObjectName(QStringLiteral("frmCamera"));
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setMinimumSize(100, 100);
    resize(660, 400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PanelVideo = new TVideoPanel(this);
    // libvlc draws into the panel's own window
    PanelVideo->setAttribute(Qt::WA_NativeWindow);
    PanelVideo->setAttribute(Qt::WA_DontCreateNativeAncestors);
    layout->addWidget(PanelVideo, 1);
    SB_Main = new QStatusBar(this);
    SB_Main->setObjectName(QStringLiteral("SB_Main"));
    SB_Main->setSizeGripEnabled(true);
    StatusPanel0 = new QLabel(SB_Main);
    SB_Main->addWidget(StatusPanel0, 1);
    layout->addWidget(SB_Main);
}

void TfrmCamera::RestoreFormStorage()
{
    if (RestoreFormPlacement(this, QStringLiteral("Camera%1").arg(Tag)))
        return;
    if (centreOn_) {
        QRect r = geometry();
        r.moveCenter(centreOn_->frameGeometry().center());
        setGeometry(r);
    }
}

void TfrmCamera::SaveFormStorage() const { SaveFormPlacement(this, QStringLiteral("Camera%1").arg(Tag)); }

void TfrmCamera::closeEvent(QCloseEvent* event)
{
    // An accepted close destroys the native windows, the one libvlc draws
    // into among them: the video would go on into a window that no longer
    // exists. Hiding keeps it.
    event->ignore();
    hide();
}
