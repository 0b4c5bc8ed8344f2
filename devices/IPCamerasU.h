#pragma once
// The workstation's IP cameras: a video window per camera with a video
// address (RTSP through GStreamer, anything else through libvlc), a thread
// per camera that takes a snapshot when asked (over HTTP from the snapshot
// address, else from the video) and reads the plate of it, and the photo
// files with their rows when a weighing is saved.
//
// Hand-over without locks: the user-interface thread sets a thread's Massa
// and then FixFotoNow; the thread alone touches its camera's frames and
// readings until it clears FixFotoNow; WaitWork waits for every flag before
// anything reads or clears them.
#include "devices/CameraManager.h"
#include "devices/VideoPlayer.h"
#include "devices/ViinexU.h"

#include <QDateTime>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QAction;
class QMenu;
class QWidget;
class TfrmCamera;

// One captured frame.
class TKadr {
public:
    QDateTime DT;      // time of the capture (by the manager's clock once stored)
    double Massa = 0;  // tonnes, as handed over with the request
    QByteArray JpgMemory;
    // DT as "yymmddhhnnsszzz": the photo's file name without ".jpg".
    QString JpgFN() const;
};

// An address with its user name and password left out, for messages.
QString AddressForMessages(const QString& url);

class TIPCamera : public TPlateReadings {
public:
    // Entry n of the workstation's camera settings.
    TIPCamera(int Index, const QStringList& Config);
    ~TIPCamera();
    TIPCamera(const TIPCamera&) = delete;
    TIPCamera& operator=(const TIPCamera&) = delete;

    int Index;
    QString Caption;
    bool SaveTara = false;
    bool SaveBrutto = false;
    // The camera's player (its kind chosen by VideoURL); null without video.
    std::unique_ptr<TVideoPlayer> vlcMediaPlayer;
    TfrmCamera* frmCamera = nullptr;
    std::vector<std::unique_ptr<TKadr>> KadrList;
    QString VideoURL;
    QString SnapshotURL;
    quint8 CompressionQuality = 60;
    quint8 Scale = 0;
    bool Recognition = false;

    int FotoWidth() const;
    int FotoHeight() const;

    // User-interface thread: starts the player and waits up to
    // CameraStartWaitMs, serving the event loop; true when it plays.
    bool StartVideo();
    void StopVideo();

    // Camera thread: one snapshot; the problem text, empty when all went well.
    QString DoFotoHttp(double Massa);
    QString DoFotoVlc(double Massa, const QString& folder);
};

class TCameraThread {
public:
    // Runs at once; tempFolder holds the libvlc snapshots.
    TCameraThread(TIPCamera* camera, QString tempFolder);
    ~TCameraThread(); // terminates and waits

    std::atomic<double> Massa{0.0};
    std::atomic<bool> FixFotoNow{false};
    QString Msg; // the last snapshot's problem text; read only after WaitWork
    TIPCamera* IPCamera;

    void Terminate();

private:
    void Execute();
    void CheckVideo();
    void FixFoto();
    void Sleep(int ms);

    int iCheck = 0;
    bool CameraStop = false;
    QString tempFolder_;
    std::atomic<bool> terminated_{false};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
};

class TIPCamers : public TCameraManager {
public:
    // Config: the workstation's settings. The camera menu and the main form
    // (the windows open centred on it) may be null.
    TIPCamers(const QStringList& Config, QMenu* pmCamera, QWidget* mainForm);
    ~TIPCamers() override;

    // Writes the folder's marker, loads libvlc, makes the cameras, their
    // windows and threads and checks the free space. False: the workstation
    // cannot go on (the user has been told).
    bool LoadCamera();

    void WaitWork() override;
    void DoFixFoto(double Massa, int AZavesAction) override;
    void ClearIPCamera() override;
    bool SaveTaraFoto(int EventTaraID) override;
    bool SaveBruttoFoto(int EventBruttoID) override;
    void SetPlateParam() override;
    bool UseViinex() const override { return FUseViinex; }
    QString PlateText() const override { return FPlateText; }
    QString DirectyFoto() const override { return FDirectyFoto; }
    int PlateConfidence() const { return FPlateConfidence; }

    // A camera menu item: shows its camera's window.
    void CameraItemClick(QAction* item);

    // Writes one photo row (tare: 0, gross: 1); throws on failure. The
    // workstation points it at its data module.
    std::function<void(int kind, int eventId, const QDateTime& dtFoto, const QString& autoNumber, double massa)>
        InsertFoto;
    // The clock the stored photos are named and stamped by: the workstation
    // points it at the database server's, which stamps the weighings, so a
    // photo's time agrees with its weighing's. Unset: this computer's.
    std::function<QDateTime()> Clock;

    std::vector<std::unique_ptr<TIPCamera>> IPCameraList;
    std::vector<std::unique_ptr<TCameraThread>> CameraThreadList;

    // The free-space warning's limit, megabytes.
    static inline double MinFreeSpaceMb = 500.0;

private:
    bool CheckFotoDir();
    void CheckFreeSpace();
    bool SaveFoto(int kind, int eventId);

    QStringList Config_;
    QMenu* pmCamera_;
    QWidget* mainForm_;
    QString FDirectyFoto;
    bool FUseViinex = false;
    QString FPlateText;
    int FPlateConfidence = 0;
    QTemporaryDir snapshots_;
};

// Decodes, stretches to w × h and encodes again at quality; the bytes stay
// as they are when the picture cannot be read.
void ResizeJpeg(QByteArray& jpeg, int w, int h, int quality);
