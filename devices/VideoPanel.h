#pragma once
// The panel a camera's video is shown in. libvlc draws into the panel's
// native window by itself; the GStreamer player hands the panel its decoded
// pictures instead, and the panel paints them with Qt, keeping their aspect
// (so a grab of the window shows the video too, with or without a display).
#include <QImage>
#include <QWidget>

class TVideoPanel : public QWidget {
    Q_OBJECT
public:
    explicit TVideoPanel(QWidget* parent = nullptr);

    // User-interface thread: the picture to show now; a null one blanks the panel.
    void ShowFrame(const QImage& frame);
    const QImage& Frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage frame_;
};
