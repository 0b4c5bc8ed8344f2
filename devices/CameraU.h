#pragma once
// The video window of one camera: stays on top, the video drawn into the
// panel PanelVideo, the snapshot size in the status bar. Closing it only
// hides it; the video keeps playing.
#include <QWidget>

class QLabel;
class QStatusBar;
class TVideoPanel;

class TfrmCamera : public QWidget {
    Q_OBJECT
public:
    // Hidden; Tag is the camera's entry number.
    explicit TfrmCamera(int Tag, QWidget* centreOn = nullptr);

    int Tag;
    TVideoPanel* PanelVideo;
    QStatusBar* SB_Main;
    QLabel* StatusPanel0;

    // Placement under section "Camera<Tag>" of the settings file.
    void RestoreFormStorage();
    void SaveFormStorage() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* centreOn_;
};
