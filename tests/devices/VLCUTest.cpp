// The libvlc binding against Debian's libvlc and a local MJPEG stream.
#include "devices/VLCU.h"
#include "support/HttpTestServer.h"
#include "support/LoopbackServer.h"

#include <QtTest/QTest>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Headless: no window to draw into, no sound card.
bool loadHeadless()
{
    // An existing WB_VLC_OPTIONS is kept; only when it is empty are dummy video and audio outputs
    // put there before the library is loaded.
    if (qEnvironmentVariableIsEmpty("WB_VLC_OPTIONS"))
        qputenv("WB_VLC_OPTIONS", "--vout=dummy --aout=dummy --no-audio");
    return LoadVLCLibrary(false);
}

// Owns one libvlc instance and one player for a URL; if no instance can be made both stay null,
// which each test checks before going on.
struct Player {
    libvlc_instance_t* instance = nullptr;
    libvlc_media_player_t* player = nullptr;
    explicit Player(const QString& url)
    {
        instance = NewVLCInstance();
        if (!instance)
            return;
        // The player keeps its own reference to the media, so the media is released as soon as the
        // player exists.
        libvlc_media_t* media = VLC.libvlc_media_new_location(instance, url.toUtf8().constData());
        player = VLC.libvlc_media_player_new_from_media(media);
        VLC.libvlc_media_release(media);
        VLC.libvlc_media_player_play(player);
    }
    // As the camera windows end: stop, wait while it still plays, release.
    void close()
    {
        // Waits up to five seconds for is_playing to stop reporting 1 before releasing; a timeout
        // is ignored and release still follows.
        if (player) {
            VLC.libvlc_media_player_stop(player);
            (void)QTest::qWaitFor([this] { return VLC.libvlc_media_player_is_playing(player) != 1; }, 5000);
            VLC.libvlc_media_player_release(player);
            player = nullptr;
        }
        if (instance) {
            VLC.libvlc_release(instance);
            instance = nullptr;
        }
    }
    // close nulls both pointers, so an explicit close followed by destruction releases nothing
    // twice.
    ~Player() { close(); }
};

} // namespace

TEST(VLCBinding, ALibraryWithoutEveryEntryPointIsRefused)
{
    // Each case names a shared object, whether binding must succeed, and one entry point that must
    // show up in the missing list.
    const struct {
        const char* soname;
        bool ok;
        const char* missing;
    } cases[] = {
        {"libwb-no-such-library.so.5", false, nullptr},
        {"libvlccore.so.9", false, "libvlc_new"}, // loads, but holds none of the entry points
        {"libvlc.so.5", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.soname);
        TVLCApi api;
        QStringList missing;
        EXPECT_EQ(BindVLCLibrary(c.soname, api, &missing), c.ok);
        // A failed bind must leave the handle and the function pointers null rather than half
        // filled.
        EXPECT_EQ(api.handle != nullptr, c.ok);
        EXPECT_EQ(api.libvlc_video_take_snapshot != nullptr, c.ok);
        if (c.missing) {
            EXPECT_TRUE(missing.contains(QLatin1String(c.missing))) << missing.join(',').toStdString();
        }
    }
}

TEST(VLCBinding, PlaysAnMjpegStreamAndStopsIt)
{
    ASSERT_TRUE(loadHeadless());
    HttpTestServer camera;
    HttpTestServer::Route video;
    video.mjpegFrames = {TestJpeg(320, 240, 0xcc3333), TestJpeg(320, 240, 0x33cc33)};
    camera.route("/video.mjpg", video);
    Player p(camera.url("/video.mjpg"));
    ASSERT_NE(p.player, nullptr);
    // is_playing returns 1 only once playback has started; up to twenty seconds are allowed for
    // the local stream.
    EXPECT_TRUE(QTest::qWaitFor([&] { return VLC.libvlc_media_player_is_playing(p.player) == 1; }, 20000));
    // At least one connection shows the player really fetched from the local server.
    EXPECT_GE(camera.connections(), 1);
    p.close();
    EXPECT_EQ(p.player, nullptr);
}

TEST(VLCBinding, AStreamThatNeverStartsStopsAtOnce)
{
    ASSERT_TRUE(loadHeadless());
    // Nothing listens on this port, so the request is refused and playback never reaches state 1.
    const int closedPort = ClosedLoopbackPort();
    Player p(QStringLiteral("http://127.0.0.1:%1/video.mjpg").arg(closedPort));
    ASSERT_NE(p.player, nullptr);
    EXPECT_NE(VLC.libvlc_media_player_is_playing(p.player), 1);
    // close must return even though the player never started.
    p.close();
    EXPECT_EQ(p.player, nullptr);
}
TEST(VLCBinding, TakesASnapshotOfThePlayingStream)
{
    ASSERT_TRUE(loadHeadless());
    HttpTestServer camera;
    HttpTestServer::Route video;
    video.mjpegFrames = {TestJpeg(320, 240, 0xcc3333)};
    camera.route("/video.mjpg", video);
    QTemporaryDir dir;
    const QString file = dir.filePath("tmp0fix.png");
    Player p(camera.url("/video.mjpg"));
    ASSERT_NE(p.player, nullptr);
    // the first frames may not have reached the video output yet
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Requested again on every poll, because a request made before a frame reaches the
            // output produces no file.
            VLC.libvlc_video_take_snapshot(p.player, 0, QFile::encodeName(file).constData(), 160, 120);
            return QFile::exists(file);
        },
        20000));
    // The snapshot was asked for at 160 by 120, so the file is scaled down from the 320 by 240
    // frame.
    EXPECT_EQ(QImage(file).size(), QSize(160, 120));
}
