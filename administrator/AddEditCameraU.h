#pragma once
// One IP camera of a workstation: its name, video and snapshot addresses,
// photo size, quality, save mode and plate recognition; with a live video
// test (RTSP through GStreamer, other addresses through libvlc) and a
// snapshot test (HTTP).
#include <QDialog>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class TVideoPanel;

class TfrmTestCamera : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTestCamera(QWidget* owner);
    // the video, or the snapshot, fitted into the window
    TVideoPanel* PanelVideo;
    QStatusBar* SB_Main;
    QLabel* StatusPanel;
};

class TfrmAddEditCamera : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAddEditCamera(QWidget* owner);

    QLineEdit* edCaption;
    QLineEdit* edVideoURL;
    QLineEdit* edSnapshotURL;
    QPushButton* btnTestVideo;
    QPushButton* btnTestSnapshot;
    QTabWidget* pcCamera;
    QSpinBox* seCompressionQuality;
    QButtonGroup* RG_Scale;
    QButtonGroup* rgSavePhoto;
    QCheckBox* cbRecognition;
    QPushButton* btSave;
    QPushButton* btCancel;

    int ScaleIndex() const;
    void SetScaleIndex(int i);
    int SaveIndex() const;
    void SetSaveIndex(int i);

    bool CheckFields();
    void btSaveClick();
    void TestVideo();
    void TestSnapshot();

    // Loads libvlc for the video test of an address that is not RTSP (tests
    // put another in its place).
    static std::function<bool()> LoadVLC;
    // Runs the test window; by default modally through ui::execDialog.
    static std::function<void(TfrmTestCamera&)> ShowTestWindow;
};
