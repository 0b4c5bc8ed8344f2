#include "devices/VideoPlayer.h"

#include "devices/DeviceTiming.h"
#include "devices/GstPlayer.h"
#include "devices/VLCU.h"
#include "devices/VideoPanel.h"
#include "devices/VideoProbe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QUrl>

#include <atomic>
#include <mutex>

namespace {

// libvlc draws into the panel's X window from threads of its own. Qt destroys
// a window's native windows when it is closed (and may make new ones when it
// is shown again): the player stops, waiting for its video output to end,
// before the panel's window goes, and plays on in the panel's next window.
// Until there is one, playing waits.
class TVLCPlayer final : public QObject, public TVideoPlayer {
public:
    TVLCPlayer(libvlc_instance_t* instance, libvlc_media_player_t* player, TVideoPanel* panel, const QString& url)
        : instance_(instance), player_(player), panel_(panel), url_(url)
    {
        if (!panel_)
            return;
        panel_->installEventFilter(this);
        attach(panel_->winId());
    }
    ~TVLCPlayer() override
    {
        VLC.libvlc_media_player_release(player_); // stops first
        VLC.libvlc_release(instance_);
    }
    void Play() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!wanted_) {
            // a new start asks anew why it fails
            probe_.Reset();
            startedMs_.start();
            pictured_ = false;
        }
        wanted_ = true;
        if (!panel_ || window_)
            VLC.libvlc_media_player_play(player_);
    }
    void Stop() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wanted_ = false;
        pictured_ = false;
        VLC.libvlc_media_player_stop(player_);
    }
    bool IsPlaying() override { return VLC.libvlc_media_player_is_playing(player_) == 1; }
    void TakeSnapshot(const QString& pngFile, int width, int height) override
    {
        VLC.libvlc_video_take_snapshot(player_, 0, QFile::encodeName(pngFile).constData(), unsigned(width),
                                       unsigned(height));
    }
    // libvlc tells only that it failed: why, the camera is asked (on the
    // probe's thread; until it answers, no fault is told).
    TVideoStatus Status() override
    {
        TVideoStatus s;
        unsigned w = 0, h = 0;
        if (VLC.libvlc_video_get_size(player_, 0, &w, &h) == 0 && w > 0 && h > 0) {
            s.size = QSize(int(w), int(h));
            pictured_ = true;
        }
        bool wanted = false;
        qint64 waited = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            wanted = wanted_;
            waited = startedMs_.isValid() ? startedMs_.elapsed() : 0;
        }
        if (!wanted)
            return s;
        const int state = VLC.libvlc_media_player_get_state(player_);
        const bool failed = state == kVLCEnded || state == kVLCError;
        if (pictured_) {
            if (failed)
                s.fault = TVideoFault::Broken;
            return s;
        }
        const bool late = waited >= DeviceTiming::CameraFirstPictureMs.load();
        if (!failed && !late)
            return s;
        probe_.Start(url_);
        TVideoStatus answer;
        if (!probe_.Done(&answer))
            return s;
        if (answer.fault != TVideoFault::None) {
            s.fault = answer.fault;
            s.detail = answer.detail;
        } else {
            // the camera answers as a stream should
            s.fault = late ? TVideoFault::Silent : TVideoFault::Other;
        }
        return s;
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(e)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            detach();
        else if (e->type() == QEvent::WinIdChange && panel_->internalWinId())
            attach(panel_->internalWinId());
        return false;
    }

private:
    void attach(WId window)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (window == window_)
            return;
        window_ = window;
        VLC.libvlc_media_player_set_xwindow(player_, std::uint32_t(window_));
        if (wanted_)
            VLC.libvlc_media_player_play(player_);
    }
    void detach()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!window_)
            return;
        window_ = 0;
        // returns once the video output has let go of the window
        VLC.libvlc_media_player_stop(player_);
    }

    libvlc_instance_t* instance_;
    libvlc_media_player_t* player_;
    // the panel on an X display, null elsewhere
    TVideoPanel* panel_;
    // Play and Stop may come from a camera's thread while the panel's window
    // comes and goes in the user-interface thread
    std::mutex mutex_;
    WId window_ = 0;
    bool wanted_ = false;
    // what Status() tells
    QString url_;
    QElapsedTimer startedMs_;
    std::atomic<bool> pictured_{false};
    TVideoProbe probe_;
};

std::unique_ptr<TVideoPlayer> newVLCPlayer(const QString& url, TVideoPanel* panel)
{
    if (!VLC.libvlc_new)
        return nullptr;
    libvlc_instance_t* instance = NewVLCInstance();
    if (!instance)
        return nullptr;
    libvlc_media_player_t* player = nullptr;
    if (libvlc_media_t* media = VLC.libvlc_media_new_location(instance, url.toUtf8().constData())) {
        player = VLC.libvlc_media_player_new_from_media(media);
        VLC.libvlc_media_release(media);
    }
    if (!player) {
        VLC.libvlc_release(instance);
        return nullptr;
    }
    // only an X11 window can take the picture; elsewhere (headless) the
    // instance's own video output stays in force
    const bool x11 = panel && QGuiApplication::platformName() == QLatin1String("xcb");
    return std::make_unique<TVLCPlayer>(instance, player, x11 ? panel : nullptr, url.trimmed());
}

} // namespace

QString VideoFaultText(const TVideoStatus& status, const QString& url)
{
    const QUrl u(url.trimmed());
    const QString host = u.host();
    const QString scheme = u.scheme().toLower();
    const QString port = QString::number(u.port(VideoDefaultPort(scheme)));
    const int seconds = qMax(1, (DeviceTiming::CameraFirstPictureMs.load() + 999) / 1000);
    QString sentence;
    switch (status.fault) {
    case TVideoFault::None:
        return {};
    case TVideoFault::Refused:
        sentence = QStringLiteral("Камера %1 не принимает соединения на порту %2. Проверьте адрес и порт и включена "
                                  "ли камера.")
                       .arg(host, port);
        break;
    case TVideoFault::NoHost:
        sentence = QStringLiteral("Камера \"%1\" не найдена: такое имя в сети неизвестно. Проверьте адрес "
                                  "видеопотока.")
                       .arg(host);
        break;
    case TVideoFault::Unreachable:
        sentence = QStringLiteral("Камера %1 не отвечает в сети (порт %2). Проверьте адрес, включена ли камера и "
                                  "доступна ли она по сети.")
                       .arg(host, port);
        break;
    case TVideoFault::Login:
        sentence = u.userName().isEmpty()
                       ? QStringLiteral("Камера %1 требует логин и пароль, а в адресе видеопотока их нет. Укажите их "
                                        "в адресе: %2://логин:пароль@%1/...")
                             .arg(host, scheme)
                       : QStringLiteral("Камера %1 не приняла логин или пароль из адреса видеопотока. Проверьте их.")
                             .arg(host);
        break;
    case TVideoFault::Silent:
        // a wrong path is answered (NotAStream); silence is the camera's or the network's
        sentence = QStringLiteral("Камера %1 не присылает видео: за %2 с не пришло ни одного кадра. Проверьте, что "
                                  "камера включена и доступна по сети, что на порту %3 работает её видеопоток, а не "
                                  "другая служба, и что он включён в настройках камеры; перезапустите камеру.")
                       .arg(host, QString::number(seconds), port);
        break;
    case TVideoFault::NotAStream:
        sentence = QStringLiteral("Камера %1 отвечает по этому адресу, но не видеопотоком, который можно показать. "
                                  "Проверьте путь в адресе и формат видео камеры (H.264, H.265 или MJPEG).")
                       .arg(host);
        break;
    case TVideoFault::Broken:
        sentence = QStringLiteral("Видеопоток камеры %1 прервался. Проверьте камеру и сеть.").arg(host);
        break;
    case TVideoFault::Other:
        sentence = QStringLiteral("Видеопоток камеры %1 не воспроизводится.").arg(host);
        break;
    }
    QString detail = status.detail.trimmed();
    // the login stays out of what is shown
    if (const QString password = u.password(QUrl::FullyDecoded); !password.isEmpty())
        detail.replace(password, QStringLiteral("***"));
    return detail.isEmpty() ? sentence : sentence + QStringLiteral(" (") + detail + u')';
}

bool IsRtspAddress(const QString& url)
{
    const QString u = url.trimmed();
    return u.startsWith(QLatin1String("rtsp://"), Qt::CaseInsensitive) ||
           u.startsWith(QLatin1String("rtsps://"), Qt::CaseInsensitive);
}

std::unique_ptr<TVideoPlayer> NewVideoPlayer(const QString& url, TVideoPanel* panel)
{
    if (IsRtspAddress(url))
        return NewGstPlayer(url.trimmed(), panel);
    return newVLCPlayer(url, panel);
}
