/*
 * Manages the configured IP cameras: it reads each camera's settings, opens a window and a video
 * player for those with a video address, and runs one TCameraThread per camera that restarts
 * stalled video and takes photos on request. A weighing asks for photos through DoFixFoto, and
 * each thread adds JPEG frames to its camera's KadrList from an HTTP snapshot or a player
 * snapshot. WaitWork holds the user-interface thread until every request is done. SaveTaraFoto or
 * SaveBruttoFoto then writes the frames to the photo folder and adds their rows through
 * InsertFoto, keeping the frames that failed.
 */
#include "devices/IPCamerasU.h"

#include "common/SettingsText.h"
#include "devices/CameraU.h"
#include "devices/DeviceTiming.h"
#include "devices/VLCU.h"
#include "devices/VideoPanel.h"
#include "platform/files/SafeFiles.h"
#include "platform/net/Http.h"
#include "platform/text/Formats.h"
#include "platform/ui/MessageBox.h"

#include <QAction>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QSaveFile>
#include <QStorageInfo>
#include <QThread>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>

namespace {

const char* const CamerasCaption = "IP-камеры";

// While the cameras are waited for, the windows paint but take no input: no
// second weighing can start meanwhile.
class InputBlocker : public QObject {
public:
    // The filter covers the whole application and lasts exactly as long as the blocker, which
    // WaitWork keeps on its stack.
    InputBlocker() { QCoreApplication::instance()->installEventFilter(this); }
    ~InputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Only events from the window system are blocked; events that code posts or sends, paint
        // among them, still pass.
        if (!e->spontaneous())
            return false;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::Close:
            // Ignored and reported as handled, so no widget receives the input and no window
            // closes.
            e->ignore();
            return true;
        default:
            return false;
        }
    }
};

void serveEvents()
{
    // Events are served only on the user-interface thread; from the camera threads this does
    // nothing.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// A JPEG starts with the bytes 0xFF 0xD8; at least four bytes are required.
bool isJpeg(const QByteArray& b) { return b.size() > 3 && uchar(b[0]) == 0xFF && uchar(b[1]) == 0xD8; }

QByteArray encodeJpeg(const QImage& image, int quality)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // The quality is kept within 0..100. An empty result means the encoding failed, which the
    // callers test.
    if (!image.save(&buffer, "JPEG", std::clamp(quality, 0, 100)))
        return {};
    return out;
}

// Creates the photo file exclusively: a name already taken moves the
// capture time on by a millisecond, so file name and row agree.
bool writePhoto(const QString& folder, TKadr& k)
{
    // O_EXCL fails on an existing name. On EEXIST the capture time moves 1 ms, so a name ending in
    // 123 is retried as 124, for up to 1000 tries. Any other error fails at once.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString path = folder + k.JpgFN() + QStringLiteral(".jpg");
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) {
                k.DT = k.DT.addMSecs(1);
                continue;
            }
            return false;
        }
        // fsync before close puts the data on disk before a row can point to it, and a file that
        // was not fully written is removed.
        const bool ok = safefiles::WriteAll(fd, k.JpgMemory.constData(), k.JpgMemory.size()) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok)
            QFile::remove(path);
        return ok;
    }
    return false;
}

} // namespace

// ------------------------------------------------------------------ TKadr

QString TKadr::JpgFN() const { return DT.toString(QStringLiteral("yyMMddHHmmsszzz")); }

QString AddressForMessages(const QString& url)
{
    QUrl u(url);
    // An address that is invalid or has no login is returned unchanged.
    if (!u.isValid() || (u.userInfo().isEmpty()))
        return url;
    u.setUserInfo(QString());
    return u.toString();
}

// ------------------------------------------------------------------ TIPCamera

TIPCamera::TIPCamera(int index, const QStringList& config) : Index(index)
{
    const QString n = QString::number(index);
    // Every key carries the camera's index: camera 2 reads CAMERA_VIDEO_URL2, CAMERA_SAVE2 and so
    // on.
    auto key = [&](const char* k) { return QString::fromLatin1(k) + n; };
    VideoURL = SettingsValue(config, key("CAMERA_VIDEO_URL"));
    SnapshotURL = SettingsValue(config, key("CAMERA_SNAPSHOT_URL"));
    // Only the low byte counts: 1 saves tara, 2 saves brutto, 3 saves both. For example 259 & 0xFF
    // = 3 gives both, and 0 or any other value gives neither.
    const int save = SettingsIntDef(config, key("CAMERA_SAVE"), 0) & 0xFF;
    SaveTara = save == 1 || save == 3;
    SaveBrutto = save == 2 || save == 3;
    Recognition = IsFlagOn(config, key("CAMERA_RECOGNITION"));
    Scale = quint8(SettingsIntDef(config, key("CAMERA_SCALE"), 0));
    CompressionQuality = quint8(SettingsIntDef(config, key("CAMERA_QUALITY"), 60));
    Caption = SettingsValue(config, key("CAMERA_CAPTION"));
}

TIPCamera::~TIPCamera()
{
    // The video is stopped before the window, whose panel the player paints, is deleted.
    if (!VideoURL.isEmpty())
        StopVideo();
    if (frmCamera) {
        frmCamera->SaveFormStorage();
        delete frmCamera;
        frmCamera = nullptr;
    }
}

int TIPCamera::FotoWidth() const
{
    // Scale 1, 2 and 3 pick smaller photos; any other value gives 1278 by 719. FotoHeight uses the
    // same cases.
    switch (Scale) {
    case 1:
        return 1120;
    case 2:
        return 960;
    case 3:
        return 800;
    default:
        return 1278;
    }
}

int TIPCamera::FotoHeight() const
{
    switch (Scale) {
    case 1:
        return 630;
    case 2:
        return 540;
    case 3:
        return 450;
    default:
        return 719;
    }
}

bool TIPCamera::StartVideo()
{
    // A camera that already has a player is not started a second time, and false is returned.
    if (vlcMediaPlayer)
        return false;
    // The player paints into the camera window's panel, or into no panel when there is no window.
    vlcMediaPlayer = NewVideoPlayer(VideoURL, frmCamera ? frmCamera->PanelVideo : nullptr);
    if (!vlcMediaPlayer)
        return false;
    vlcMediaPlayer->Play();
    QElapsedTimer waited;
    waited.start();
    // Polls every 10 ms for up to CameraStartWaitMs while serving events. The player is kept even
    // when it does not start, so the camera thread can try again later.
    while (!vlcMediaPlayer->IsPlaying() && waited.elapsed() < DeviceTiming::CameraStartWaitMs.load()) {
        QThread::msleep(10);
        serveEvents();
    }
    return vlcMediaPlayer->IsPlaying();
}

void TIPCamera::StopVideo()
{
    if (!vlcMediaPlayer)
        return;
    vlcMediaPlayer->Stop();
    QElapsedTimer waited;
    waited.start();
    // Waits up to CameraStopWaitMs for the player to report that it stopped, then drops it either
    // way.
    while (vlcMediaPlayer->IsPlaying() && waited.elapsed() < DeviceTiming::CameraStopWaitMs.load()) {
        QThread::msleep(10);
        serveEvents();
    }
    vlcMediaPlayer.reset();
}

QString TIPCamera::DoFotoHttp(double massa)
{
    const net::HttpResponse r = net::HttpGetSnapshot(SnapshotURL);
    QString problem;
    // The result is the error text and is empty on success; a body that is not JPEG is refused
    // with its content type when one was given.
    if (!r.ok)
        problem = r.error;
    else if (!isJpeg(r.body))
        problem = r.contentType.isEmpty() ? QStringLiteral("Ответ камеры не является изображением JPEG.")
                                          : QStringLiteral("Ответ камеры не является изображением JPEG (%1).")
                                                .arg(QString::fromLatin1(r.contentType));
    if (!problem.isEmpty()) {
        // the login stays out of every message
        const QUrl u(SnapshotURL);
        if (!u.userInfo().isEmpty())
            problem.replace(u.userInfo(), QStringLiteral("***"));
        return Caption + QStringLiteral(" DoFoto: Exception - ") + problem;
    }
    auto k = std::make_unique<TKadr>();
    k->JpgMemory = r.body;
    k->DT = QDateTime::currentDateTime();
    k->Massa = massa;
    KadrList.push_back(std::move(k));
    // With recognition on, the recognition's message becomes the result.
    if (Recognition)
        return DoRecognitionFoto(Caption, KadrList.back()->JpgMemory, *this);
    return {};
}

QString TIPCamera::DoFotoVlc(double massa, const QString& folder)
{
    // One temporary file per camera index. A stale file is removed first, so the file existing
    // after TakeSnapshot proves a new picture.
    const QString t = QDir(folder).filePath(QStringLiteral("tmp%1fix.png").arg(Index));
    if (QFile::exists(t) && !QFile::remove(t))
        return Caption + QStringLiteral(" DoFoto: не могу удалить снимок - ") + t;
    // a camera without a player has nothing to take a snapshot of
    if (vlcMediaPlayer)
        vlcMediaPlayer->TakeSnapshot(t, FotoWidth(), FotoHeight());
    if (!QFile::exists(t))
        return QStringLiteral(" DoFoto: снимок не создан - ") + t;
    QImage png;
    if (!png.load(t, "PNG"))
        return Caption + QStringLiteral(" DoFoto: Exception - cannot read ") + t;
    // The snapshot is already at the photo size, so it is only converted and encoded with the
    // camera's quality.
    QByteArray jpeg = encodeJpeg(png.convertToFormat(QImage::Format_RGB32), CompressionQuality);
    if (jpeg.isEmpty())
        return Caption + QStringLiteral(" DoFoto: Exception - cannot encode JPEG");
    auto k = std::make_unique<TKadr>();
    k->JpgMemory = jpeg;
    k->DT = QDateTime::currentDateTime();
    k->Massa = massa;
    KadrList.push_back(std::move(k));
    if (Recognition)
        return DoRecognitionFoto(Caption, KadrList.back()->JpgMemory, *this);
    return {};
}

// ------------------------------------------------------------------ TCameraThread

TCameraThread::TCameraThread(TIPCamera* camera, QString tempFolder)
    : IPCamera(camera), tempFolder_(std::move(tempFolder))
{
    // Started last, after IPCamera and tempFolder_ are set, since Execute reads both at once.
    thread_ = std::thread([this] { Execute(); });
}

TCameraThread::~TCameraThread()
{
    // Terminate wakes a sleeping thread, so the join waits for at most the current step.
    Terminate();
    if (thread_.joinable())
        thread_.join();
}

void TCameraThread::Terminate()
{
    {
        // The flag is set under the mutex, so Sleep cannot check the predicate and then miss the
        // notification.
        std::lock_guard<std::mutex> lock(mutex_);
        terminated_.store(true);
    }
    wake_.notify_all();
}

void TCameraThread::Sleep(int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns early once terminated_ is set.
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return terminated_.load(); });
}

void TCameraThread::Execute()
{
    while (!terminated_.load()) {
        try {
            if (!IPCamera->VideoURL.isEmpty()) {
                // With a video address each pass sleeps twice. CheckVideo runs on every 502nd
                // pass, since iCheck counts from 0 to 501 first: with CameraCheckPasses at 500 and
                // CameraPassMs at 50, that is about 50 s.
                if (iCheck <= DeviceTiming::CameraCheckPasses.load())
                    ++iCheck;
                else
                    CheckVideo();
                Sleep(DeviceTiming::CameraPassMs.load());
            }
            if (FixFotoNow.load())
                FixFoto();
        } catch (...) {
            Msg = QStringLiteral("%1 DoFoto: Exception").arg(IPCamera->Caption);
            FixFotoNow.store(false);
        }
        Sleep(DeviceTiming::CameraPassMs.load());
    }
}

void TCameraThread::CheckVideo()
{
    // The checks alternate: a stalled player is stopped on one check and started again on the
    // next, so a restart takes one check interval.
    iCheck = 0;
    TVideoPlayer* player = IPCamera->vlcMediaPlayer.get();
    if (!player)
        return;
    if (CameraStop) {
        player->Play();
        CameraStop = false;
    } else if (!player->IsPlaying()) {
        player->Stop();
        CameraStop = true;
    }
}

void TCameraThread::FixFoto()
{
    TIPCamera* c = IPCamera;
    // A camera that neither saves nor recognises takes no photo and reports nothing. One with a
    // snapshot address uses HTTP, any other uses its player.
    if (!c->SaveTara && !c->SaveBrutto && !c->Recognition)
        Msg.clear();
    else if (!c->SnapshotURL.isEmpty())
        Msg = c->DoFotoHttp(Massa.load());
    else
        Msg = c->DoFotoVlc(Massa.load(), tempFolder_);
    // Cleared last, so WaitWork sees the request done only after KadrList and Msg are set.
    FixFotoNow.store(false);
}

// ------------------------------------------------------------------ TIPCamers

TIPCamers::TIPCamers(const QStringList& Config, QMenu* pmCamera, QWidget* mainForm)
    : Config_(Config), pmCamera_(pmCamera), mainForm_(mainForm)
{
    FDirectyFoto = SettingsValue(Config, QStringLiteral("DIRECTORY_FOTO"));
    // A separator is added so file names can be joined straight to the folder.
    if (!FDirectyFoto.isEmpty() && !FDirectyFoto.endsWith(QLatin1Char('/')) &&
        !FDirectyFoto.endsWith(QLatin1Char('\\')))
        FDirectyFoto += QLatin1Char('/');
}

TIPCamers::~TIPCamers()
{
    CameraThreadList.clear(); // the threads end before their cameras go
    IPCameraList.clear();
    // The menu's items call back into this object, so they go with it.
    if (pmCamera_)
        pmCamera_->clear();
    if (IPCamers == this)
        IPCamers = nullptr;
}

// A test file committed through QSaveFile proves the folder exists and is writable.
bool TIPCamers::CheckFotoDir()
{
    // an empty folder setting is no folder at all
    if (FDirectyFoto.isEmpty())
        return false;
    QSaveFile f(FDirectyFoto + QStringLiteral("foto.dir"));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("K 5.0\r\n");
    return f.commit();
}

void TIPCamers::CheckFreeSpace()
{
    // network paths are not examined
    if (FDirectyFoto.startsWith(QStringLiteral("//")) || FDirectyFoto.startsWith(QStringLiteral("\\\\")))
        return;
    const QStorageInfo disk(FDirectyFoto);
    if (!disk.isValid())
        return;
    // The free space is in megabytes; below MinFreeSpaceMb the user is warned, but loading goes
    // on.
    const double mb = double(disk.bytesFree()) / 1024.0 / 1024.0;
    if (mb < MinFreeSpaceMb)
        ui::showMessage(QStringLiteral("Свободного места на диске куда сохраняются фотографии с IP-камер осталось: ") + FormatFloat(QStringLiteral("0.00 Мб"), mb),
                        QString::fromUtf8(CamerasCaption), ui::Icon::Error);
}

bool TIPCamers::LoadCamera()
{
    // Both the photo folder and the player library are checked before any camera is made; either
    // failure stops the load.
    if (!CheckFotoDir()) {
        ui::showMessage(QStringLiteral("Указанный в \"Администраторе Комплекса\" каталог для хранения фотографий не существует, или если каталог сетевой, то он может быть сейчас недоступен, или для него нет прав на запись."), QString::fromUtf8(CamerasCaption), ui::Icon::Error);
        return false;
    }
    if (!LoadVLCLibrary(false)) {
        ui::showMessage(QStringLiteral("Возникла ошибка при загрузке VLC-библиотек. Возможно у вас на компьютере не установлен VLC Player 32bit. Программа будет закрыта."), QStringLiteral("Ошибка загрузки VLC"), ui::Icon::Error);
        return false;
    }
    const int count = SettingsIntDef(Config_, QStringLiteral("CAMERA_COUNT"), 0);
    // Only cameras 0 to CAMERA_COUNT-1 whose CAMERA_USE flag is on are loaded.
    for (int n = 0; n < count; ++n) {
        if (!IsFlagOn(Config_, QStringLiteral("CAMERA_USE%1").arg(n)))
            continue;
        auto camera = std::make_unique<TIPCamera>(n, Config_);
        TIPCamera* c = camera.get();
        if (c->Recognition)
            FUseViinex = true;
        bool playing = false;
        if (!c->VideoURL.isEmpty()) {
            c->frmCamera = new TfrmCamera(n, mainForm_);
            c->frmCamera->setWindowTitle(c->Caption);
            c->frmCamera->StatusPanel0->setText(QStringLiteral("Размер снимка: %1 X %2").arg(c->FotoWidth()).arg(c->FotoHeight()));
            c->frmCamera->RestoreFormStorage();
            if (pmCamera_) {
                QAction* item = pmCamera_->addAction(c->Caption);
                // The item's data is the camera's position in IPCameraList, which is its size
                // before the push below.
                item->setData(int(IPCameraList.size()));
                item->setProperty("Tag", int(IPCameraList.size()));
                QObject::connect(item, &QAction::triggered, item, [this, item] { CameraItemClick(item); });
            }
            playing = c->StartVideo();
        }
        // The camera is listed before the question, so the camera and its window are freed with
        // the list if the user stops loading.
        IPCameraList.push_back(std::move(camera));
        if (!c->VideoURL.isEmpty() && !playing) {
            const int answer = ui::showMessage(QStringLiteral("Камера не отвечает: ") + c->frmCamera->windowTitle() +
                                                   QStringLiteral("\r\n\r\n") + QStringLiteral("Продолжить загрузку программы дальше?"),
                                               QStringLiteral("IP камера"), ui::Icon::Warning, ui::Yes | ui::No, ui::No);
            if (answer != ui::Yes)
                return false;
        }
        // Every camera gets a thread, including one without video, which can still take HTTP
        // snapshots.
        CameraThreadList.push_back(std::make_unique<TCameraThread>(c, snapshots_.path()));
    }
    CheckFreeSpace();
    return true;
}

void TIPCamers::CameraItemClick(QAction* item)
{
    const int tag = item->data().toInt();
    // A position outside the list, or a camera without a window, is ignored.
    if (tag < 0 || tag >= int(IPCameraList.size()) || !IPCameraList[size_t(tag)]->frmCamera)
        return;
    TfrmCamera* w = IPCameraList[size_t(tag)]->frmCamera;
    w->showNormal();
    w->raise();
    w->activateWindow();
}

void TIPCamers::WaitWork()
{
    auto busy = [this] {
        for (const auto& t : CameraThreadList)
            if (t->FixFotoNow.load())
                return true;
        return false;
    };
    // Without pending requests it returns at once, without blocking input.
    if (!busy())
        return;
    InputBlocker blocker;
    while (busy()) {
        // The step is at least 1 ms, so a zero setting cannot make this a busy loop.
        QThread::msleep(std::max(1, DeviceTiming::CameraWaitStepMs.load()));
        serveEvents();
    }
}

void TIPCamers::DoFixFoto(double Massa, int AZavesAction)
{
    for (const auto& t : CameraThreadList) {
        const TIPCamera* c = t->IPCamera;
        // Action 0 is tara and 1 is brutto; any other value requests nothing. Recognising cameras
        // take a photo for both.
        const bool wanted = (AZavesAction == 0 && (c->SaveTara || c->Recognition)) ||
                            (AZavesAction == 1 && (c->SaveBrutto || c->Recognition));
        if (!wanted)
            continue;
        // The weight is stored before the flag, so the thread that sees the request reads this
        // weight.
        t->Massa.store(Massa);
        t->FixFotoNow.store(true);
    }
}

void TIPCamers::ClearIPCamera()
{
    FPlateText.clear();
    FPlateConfidence = 0;
    for (const auto& c : IPCameraList) {
        c->TPlateReadings::Clear();
        c->KadrList.clear();
    }
}

bool TIPCamers::SaveTaraFoto(int EventTaraID) { return SaveFoto(0, EventTaraID); }

bool TIPCamers::SaveBruttoFoto(int EventBruttoID) { return SaveFoto(1, EventBruttoID); }

bool TIPCamers::SaveFoto(int kind, int eventId)
{
    bool all = true;
    // the frames hold this computer's time of capture; moved by the distance
    // to the manager's clock, they are named and stamped by that clock
    std::optional<qint64> shift;
    for (const auto& c : IPCameraList) {
        // Frames of a camera that does not store this kind, and empty frames, are dropped, since
        // only failed frames go into kept.
        const bool stores = kind == 0 ? c->SaveTara : c->SaveBrutto;
        std::vector<std::unique_ptr<TKadr>> kept;
        for (auto& k : c->KadrList) {
            if (k->JpgMemory.isEmpty() || !stores)
                continue;
            serveEvents();
            // The shift is taken once, at the first frame saved, so all frames of one call move
            // alike. For example, a manager clock 1500 ms ahead adds 1500 ms; without Clock it is
            // 0.
            if (!shift)
                shift = Clock ? QDateTime::currentDateTime().msecsTo(Clock()) : 0;
            const QDateTime captured = k->DT;
            k->DT = captured.addMSecs(*shift);
            if (!c->SnapshotURL.isEmpty())
                ResizeJpeg(k->JpgMemory, c->FotoWidth(), c->FotoHeight(), c->CompressionQuality);
            if (!writePhoto(FDirectyFoto, *k)) {
                all = false;
                // A failed frame gets back its capture time, so a later save shifts it only once.
                k->DT = captured;
                kept.push_back(std::move(k));
                continue;
            }
            try {
                if (!InsertFoto)
                    throw std::runtime_error("no database");
                InsertFoto(kind, eventId, k->DT, k->JpgFN(), k->Massa);
            } catch (...) {
                // no row: no file either
                QFile::remove(FDirectyFoto + k->JpgFN() + QStringLiteral(".jpg"));
                all = false;
                k->DT = captured;
                kept.push_back(std::move(k));
            }
        }
        // The list keeps just the frames that failed, for another save.
        c->KadrList = std::move(kept);
    }
    return all;
}

void TIPCamers::SetPlateParam()
{
    FPlateText.clear();
    // Starting at -1 lets a reading with confidence 0 still be taken. Without any reading the
    // result is empty text with confidence 0.
    FPlateConfidence = -1;
    if (!FUseViinex)
        return;
    for (const auto& c : IPCameraList)
        if (c->Recognition && c->PlateConfidence > FPlateConfidence) {
            FPlateText = c->PlateText;
            FPlateConfidence = c->PlateConfidence;
        }
    if (FPlateConfidence == -1)
        FPlateConfidence = 0;
}

void ResizeJpeg(QByteArray& jpeg, int w, int h, int quality)
{
    QImage image;
    // On a decode or encode failure the JPEG is left as it was. The new size ignores the aspect
    // ratio.
    if (!image.loadFromData(jpeg, "JPEG"))
        return;
    const QByteArray out = encodeJpeg(image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                          .convertToFormat(QImage::Format_RGB32),
                                      quality);
    if (!out.isEmpty())
        jpeg = out;
}
