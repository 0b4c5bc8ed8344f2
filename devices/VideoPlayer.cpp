#include "devices/VideoPlayer.h"

#include "devices/GstPlayer.h"
#include "devices/VLCU.h"
#include "devices/VideoPanel.h"

#include <QFile>
#include <QGuiApplication>

namespace {

class TVLCPlayer final : public TVideoPlayer {
public:
    TVLCPlayer(libvlc_instance_t* instance, libvlc_media_player_t* player) : instance_(instance), player_(player) {}
    ~TVLCPlayer() override
    {
        VLC.libvlc_media_player_release(player_);
        VLC.libvlc_release(instance_);
    }
    void Play() override { VLC.libvlc_media_player_play(player_); }
    void Stop() override { VLC.libvlc_media_player_stop(player_); }
    bool IsPlaying() override { return VLC.libvlc_media_player_is_playing(player_) == 1; }
    void TakeSnapshot(const QString& pngFile, int width, int height) override
    {
        VLC.libvlc_video_take_snapshot(player_, 0, QFile::encodeName(pngFile).constData(), unsigned(width),
                                       unsigned(height));
    }

private:
    libvlc_instance_t* instance_;
    libvlc_media_player_t* player_;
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
    if (panel && QGuiApplication::platformName() == QLatin1String("xcb"))
        VLC.libvlc_media_player_set_xwindow(player, std::uint32_t(panel->winId()));
    return std::make_unique<TVLCPlayer>(instance, player);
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
