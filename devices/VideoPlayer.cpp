#include "devices/VideoPlayer.h"

#include "devices/GstPlayer.h"
#include "devices/VLCU.h"
#include "devices/VideoPanel.h"

#include <QFile>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>

#include <mutex>

namespace {

// libvlc draws into the panel's X window from threads of its own. Qt destroys
// a window's native windows when it is closed (and may make new ones when it
// is shown again): the player stops, waiting for its video output to end,
// before the panel's window goes, and plays on in the panel's next window.
// Until there is one, playing waits.
class TVLCPlayer final : public QObject, public TVideoPlayer {
public:
    TVLCPlayer(libvlc_instance_t* instance, libvlc_media_player_t* player, TVideoPanel* panel)
        : instance_(instance), player_(player), panel_(panel)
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
        wanted_ = true;
        if (!panel_ || window_)
            VLC.libvlc_media_player_play(player_);
    }
    void Stop() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wanted_ = false;
        VLC.libvlc_media_player_stop(player_);
    }
    bool IsPlaying() override { return VLC.libvlc_media_player_is_playing(player_) == 1; }
    void TakeSnapshot(const QString& pngFile, int width, int height) override
    {
        VLC.libvlc_video_take_snapshot(player_, 0, QFile::encodeName(pngFile).constData(), unsigned(width),
                                       unsigned(height));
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
    return std::make_unique<TVLCPlayer>(instance, player, x11 ? panel : nullptr);
}

} // namespace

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
