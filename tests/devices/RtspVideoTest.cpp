// RTSP cameras: GStreamer plays them into the camera windows and their
// snapshots come from the last picture, against a real RTSP server on
// loopback (and the camera simulator, as the demo site uses it).
#include <gst/gst.h>

#include "common/ProgramSettings.h"
#include "devices/CameraU.h"
#include "devices/DeviceTiming.h"
#include "devices/IPCamerasU.h"
#include "devices/VideoPanel.h"
#include "support/CameraSim.h"
#include "CameraFixture.h"
#include "support/MessageRecorder.h"

#include "RtspServer.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace {

class RtspCameras : public CameraFixture {
protected:
    TIPCamers& make(QStringList config)
    {
        cams.reset();
        config << "DIRECTORY_FOTO=" + photos;
        cams = std::make_unique<TIPCamers>(config, &menu, nullptr);
        return *cams;
    }
    // The window of the camera at this position, opened from the camera menu.
    TfrmCamera* open(size_t n)
    {
        menu.actions().at(qsizetype(n))->trigger();
        return cams->IPCameraList.at(n)->frmCamera;
    }
    // Snapshots at this weight until the camera has one (its first pictures
    // may still be on their way).
    bool snapshot(size_t camera, double massa)
    {
        return QTest::qWaitFor(
            [&] {
                cams->WaitWork();
                cams->DoFixFoto(massa, 0);
                cams->WaitWork();
                return !cams->IPCameraList.at(camera)->KadrList.empty();
            },
            60000);
    }

};

// Two grabs of the panel, each showing a picture, differ.
bool moving(TVideoPanel* panel)
{
    QImage first;
    return QTest::qWaitFor(
        [&] {
            if (panel->Frame().isNull())
                return false;
            const QImage now = panel->grab().toImage();
            if (first.isNull())
                first = now;
            return now != first;
        },
        60000);
}

QSize jpegSize(const QByteArray& jpeg) { return QImage::fromData(jpeg, "JPEG").size(); }

// WB_SHOTS=<folder> keeps pictures of the windows for a person to look at.
void shot(QWidget& w, const QString& name)
{
    const QString folder = qEnvironmentVariable("WB_SHOTS");
    if (!folder.isEmpty())
        w.grab().save(QDir(folder).filePath(name + ".png"));
}

TEST_F(RtspCameras, EveryKindOfStreamPlaysInTheWindowAndGivesSnapshots)
{
    const struct {
        const char* what;
        QByteArray launch;
        QByteArray user, password;
        bool udpOnly;
        const char* transportUsed;
    } cases[] = {
        {"H.264 over TCP, with a login", RtspServer::H264TestPicture(), "admin", "p@ss:1", false, "RTP/AVP/TCP"},
        {"H.264 from a camera that offers only UDP", RtspServer::H264TestPicture(), {}, {}, true, "RTP/AVP;"},
        {"H.265", RtspServer::H265TestPicture(), "admin", "12345", false, "RTP/AVP/TCP"},
        {"MJPEG over RTP", RtspServer::MjpegTestPicture(), "admin", "12345", false, "RTP/AVP/TCP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        RtspServer server({0, c.user, c.password, c.udpOnly});
        ASSERT_TRUE(server.listening());
        server.mount("/Streaming/Channels/101", c.launch);
        TIPCamers& m = make({"CAMERA_COUNT=1", "CAMERA_USE0=1", "CAMERA_CAPTION0=Въезд",
                             "CAMERA_VIDEO_URL0=" + server.url("/Streaming/Channels/101", c.user, c.password),
                             "CAMERA_SAVE0=1", "CAMERA_SCALE0=3", "CAMERA_QUALITY0=70"});
        ASSERT_TRUE(m.LoadCamera());
        EXPECT_TRUE(messages.empty());
        TfrmCamera* w = open(0);
        ASSERT_TRUE(w->isVisible());
        EXPECT_TRUE(moving(w->PanelVideo));
        shot(*w, QStringLiteral("rtsp-camera-%1").arg(&c - cases));

        ASSERT_TRUE(snapshot(0, 7.5)) << m.CameraThreadList[0]->Msg.toStdString();
        EXPECT_EQ(jpegSize(m.IPCameraList[0]->KadrList.back()->JpgMemory), QSize(800, 450));

        // TCP is asked for first; a camera without it gets UDP
        const QList<QByteArray> transports = server.setupTransports();
        ASSERT_FALSE(transports.isEmpty());
        EXPECT_TRUE(transports.first().startsWith("RTP/AVP/TCP")) << transports.first().toStdString();
        EXPECT_TRUE(transports.last().startsWith(c.transportUsed)) << transports.last().toStdString();
        cams.reset();
    }
}

TEST_F(RtspCameras, AStreamThatDoesNotStartAsksWhetherToGoOn)
{
    // nothing plays in these cases: the wait always runs to its end
    DeviceTiming::CameraStartWaitMs = 2000;
    RtspServer server({0, "admin", "right", false});
    server.mount("/live", RtspServer::H264TestPicture());
    RtspServer gone;
    gone.stop();
    const struct {
        const char* what;
        QString url;
    } cases[] = {
        {"wrong password", server.url("/live", "admin", "wrong")},
        {"no login", server.url("/live")},
        {"no such stream", server.url("/other", "admin", "right")},
        {"camera switched off", gone.url("/live")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        messages.answer(ui::No);
        EXPECT_FALSE(make({"CAMERA_COUNT=1", "CAMERA_USE0=1", "CAMERA_CAPTION0=Весы", "CAMERA_VIDEO_URL0=" + c.url})
                         .LoadCamera());
        ASSERT_EQ(messages.calls().size(), 1u);
        EXPECT_EQ(messages.last().text, "Камера не отвечает: Весы\r\n\r\nПродолжить загрузку программы дальше?");
        EXPECT_EQ(messages.last().caption, "IP камера");
        EXPECT_EQ(messages.last().defaultButton, ui::No);
    }
}

// What GStreamer logs about the RTSP session at its most talkative: its log
// and the RTSP messages it then prints whole. The captured text outlives the
// capture: a thread of the camera's or the server's may be inside the log
// function while it is removed.
class GstLogCapture {
public:
    GstLogCapture()
    {
        gst_init(nullptr, nullptr);
        {
            std::lock_guard<std::mutex> lock(shared().mutex);
            shared().text.clear();
            shared().on = true;
        }
        gst_debug_set_active(TRUE);
        gst_debug_set_threshold_from_string("rtsp*:7", FALSE);
        gst_debug_remove_log_function(gst_debug_log_default);
        gst_debug_add_log_function(&GstLogCapture::log, nullptr, nullptr);
        previousPrint_ = g_set_print_handler(&GstLogCapture::print);
    }
    ~GstLogCapture()
    {
        gst_debug_remove_log_function(&GstLogCapture::log);
        gst_debug_set_threshold_from_string("rtsp*:0", FALSE);
        gst_debug_add_log_function(gst_debug_log_default, nullptr, nullptr);
        g_set_print_handler(previousPrint_);
        std::lock_guard<std::mutex> lock(shared().mutex);
        shared().on = false;
    }
    QByteArray text() const
    {
        std::lock_guard<std::mutex> lock(shared().mutex);
        return shared().text;
    }

private:
    struct Shared {
        std::mutex mutex;
        QByteArray text;
        bool on = false;
    };
    static Shared& shared()
    {
        static Shared* s = new Shared; // never freed, see above
        return *s;
    }
    static void append(const QByteArray& text)
    {
        std::lock_guard<std::mutex> lock(shared().mutex);
        if (shared().on)
            shared().text += text;
    }
    static void log(GstDebugCategory*, GstDebugLevel, const gchar* file, const gchar* function, gint, GObject*,
                    GstDebugMessage* message, gpointer)
    {
        append(QByteArray(file) + ' ' + function + ' ' + gst_debug_message_get(message) + '\n');
    }
    static void print(const gchar* text) { append(text); }
    GPrintFunc previousPrint_ = nullptr;
};

TEST_F(RtspCameras, TheLoginGoesToTheCameraButNeverIntoTheLog)
{
    RtspServer server({0, "operator", "Zk7-secret", false});
    server.mount("/live", RtspServer::H264TestPicture());
    GstLogCapture log;
    TIPCamers& m = make({"CAMERA_COUNT=1", "CAMERA_USE0=1", "CAMERA_SAVE0=1",
                         "CAMERA_VIDEO_URL0=" + server.url("/live", "operator", "Zk7-secret")});
    ASSERT_TRUE(m.LoadCamera());
    ASSERT_TRUE(snapshot(0, 1.0));
    cams.reset();
    const QByteArray text = log.text();
    EXPECT_TRUE(text.contains("127.0.0.1")) << "the log was captured";
    EXPECT_TRUE(text.contains("Authorization")) << "the messages were captured";
    EXPECT_FALSE(text.contains("Zk7-secret"));
    EXPECT_FALSE(text.contains(QUrl::toPercentEncoding("Zk7-secret")));
}

TEST_F(RtspCameras, AStreamThatStopsBlanksItsWindowAndTheVideoCheckStartsItAgain)
{
    // each look at the video some seconds apart, so that a restarted stream
    // has time to show its first picture before the next look
    DeviceTiming::CameraCheckPasses = 1000;
    DeviceTiming::CameraStallMs = 3000;
    std::atomic<bool> frozen{false};
    RtspServer server;
    server.mountPainted("/live", {320, 240}, 15, [&](QImage& image) {
        while (frozen)
            QThread::msleep(20);
        image.fill(QColor::fromHsv(int(QDateTime::currentMSecsSinceEpoch() / 20 % 360), 200, 200));
    });
    // a frozen camera could not end
    const std::unique_ptr<std::atomic<bool>, void (*)(std::atomic<bool>*)> thaw(&frozen,
                                                                                 [](std::atomic<bool>* f) { *f = false; });
    const struct {
        const char* what;
        std::function<void()> stop, resume;
    } cases[] = {
        {"camera switched off", [&] { server.stop(); }, [&] { ASSERT_TRUE(server.start()); }},
        {"pictures no longer coming", [&] { frozen = true; }, [&] { frozen = false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TIPCamers& m = make({"CAMERA_COUNT=1", "CAMERA_USE0=1", "CAMERA_CAPTION0=Въезд", "CAMERA_SAVE0=1",
                             "CAMERA_VIDEO_URL0=" + server.url("/live")});
        ASSERT_TRUE(m.LoadCamera());
        TfrmCamera* w = open(0);
        ASSERT_TRUE(moving(w->PanelVideo));
        TVideoPlayer* player = m.IPCameraList[0]->vlcMediaPlayer.get();

        c.stop();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !player->IsPlaying() && w->PanelVideo->Frame().isNull(); }, 60000));
        // no picture, no snapshot; the weighing goes on without it
        m.DoFixFoto(3.0, 0);
        m.WaitWork();
        EXPECT_TRUE(m.IPCameraList[0]->KadrList.empty());
        EXPECT_TRUE(m.CameraThreadList[0]->Msg.startsWith(" DoFoto: снимок не создан - "))
            << m.CameraThreadList[0]->Msg.toStdString();

        c.resume();
        EXPECT_TRUE(QTest::qWaitFor([&] { return player->IsPlaying(); }, 120000));
        EXPECT_TRUE(moving(w->PanelVideo));
        EXPECT_TRUE(messages.empty());
        cams.reset();
    }
}

TEST_F(RtspCameras, TheCameraSimulatorIsASiteLikeCamera)
{
    // RTSP video and a snapshot behind Digest, both with the login
    CameraSim sim({"--user", "admin", "--password", "12345"});
    const QString snapshotUrl = sim.url("/snapshot.jpg").replace("http://", "http://admin:12345@");
    TIPCamers& m = make({"CAMERA_COUNT=2",
                         "CAMERA_USE0=1", "CAMERA_VIDEO_URL0=" + sim.rtspUrl("admin:12345"),
                         "CAMERA_SNAPSHOT_URL0=" + snapshotUrl, "CAMERA_SAVE0=1",
                         "CAMERA_USE1=1", "CAMERA_VIDEO_URL1=" + sim.rtspUrl("admin:12345"), "CAMERA_SAVE1=1"});
    ASSERT_TRUE(m.LoadCamera());
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(moving(open(1)->PanelVideo));
    ASSERT_TRUE(snapshot(0, 2.0)) << m.CameraThreadList[0]->Msg.toStdString();
    ASSERT_TRUE(snapshot(1, 2.0)) << m.CameraThreadList[1]->Msg.toStdString();
    EXPECT_EQ(jpegSize(m.IPCameraList[0]->KadrList.back()->JpgMemory), QSize(640, 360)); // as the camera sent it
    EXPECT_EQ(jpegSize(m.IPCameraList[1]->KadrList.back()->JpgMemory), QSize(1278, 719));
}

} // namespace
