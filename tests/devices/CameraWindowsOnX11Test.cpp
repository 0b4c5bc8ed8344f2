// Camera windows on an X server, as a site shows them: libvlc draws into the
// panel's X window from threads of its own with the real video outputs, and
// GStreamer's pictures are painted by Qt. What reaches the screen is read
// back from the X server. The tests run headless: each one runs itself again
// in a process of its own, on Qt's xcb platform and an Xvfb of its own.
#include "common/ProgramSettings.h"
#include "devices/CameraU.h"
#include "devices/DeviceTiming.h"
#include "devices/IPCamerasU.h"
#include "devices/VLCU.h"
#include "devices/VideoPanel.h"
#include "devices/VideoPlayer.h"
#include "support/CameraSim.h"
#include "CameraFixture.h"
#include "support/MessageRecorder.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <csignal>
#include <memory>

namespace {

// An X server of its own on a free display.
class XServer {
public:
    XServer()
    {
        p_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // -displayfd: the display number comes on its output once it takes clients
        p_.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!p_.waitForStarted(10000))
            return;
        if (!QTest::qWaitFor([&] { return p_.canReadLine() || p_.state() == QProcess::NotRunning; }, 60000))
            return;
        const QByteArray n = p_.readLine().trimmed();
        if (!n.isEmpty())
            display_ = ':' + QString::fromLatin1(n);
    }
    ~XServer()
    {
        p_.terminate();
        if (!p_.waitForFinished(10000))
            p_.kill();
        p_.waitForFinished(5000);
    }
    QString display() const { return display_; }
    QByteArray log() { return p_.readAllStandardError(); }

private:
    QProcess p_;
    QString display_;
};

// True in the process on X11, where the test's body runs. Headless, runs the
// current test again on an X server of its own, takes its result and gives
// false.
bool onX11()
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return true;
    XServer x;
    if (x.display().isEmpty()) {
        ADD_FAILURE() << "Xvfb did not start (tools/setup installs it): " << x.log().constData();
        return false;
    }
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", x.display());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.remove("WAYLAND_DISPLAY");
    // the video outputs a site has
    env.insert("WB_VLC_OPTIONS", "--aout=dummy --no-audio");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(t->test_suite_name(), t->name())});
    // generous: the first pictures of a software renderer on a busy machine
    const bool ended = child.waitForFinished(280000);
    if (!ended) {
        child.kill();
        child.waitForFinished(10000);
    }
    const QByteArray out = child.readAll();
    EXPECT_TRUE(ended) << "still running, stopped:\n" << out.constData();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "ended by a signal:\n" << out.constData();
    EXPECT_EQ(child.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test.")) << out.constData();
    return false;
}

class CameraWindowsOnX11 : public CameraFixture {};

// What the X server shows in the panel's window (its children included).
QImage onScreen(TVideoPanel* panel)
{
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->grabWindow(panel->winId()).toImage() : QImage();
}

// The simulator's picture: a good share of it is the truck's blue cab.
bool showsTheCamera(const QImage& screen)
{
    const QImage image = screen.convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return false;
    qsizetype blue = 0, all = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            const QRgb p = image.pixel(x, y);
            ++all;
            if (qAbs(qRed(p) - 30) < 30 && qAbs(qGreen(p) - 90) < 30 && qAbs(qBlue(p) - 160) < 30)
                ++blue;
        }
    return blue * 20 > all;
}

// The simulator's video plays in the panel on screen: its picture is there
// and changes (the time on it runs). A window shown again may show what it
// showed before until something draws into it.
bool playsTheCamera(TVideoPanel* panel)
{
    QImage first;
    return QTest::qWaitFor(
        [&] {
            const QImage now = onScreen(panel);
            if (!showsTheCamera(now))
                return false;
            if (first.isNull())
                first = now;
            return now != first;
        },
        60000);
}

// WB_SHOTS=<folder> keeps what the X server showed, for a person to look at.
void shot(TVideoPanel* panel, const QString& name)
{
    const QString folder = qEnvironmentVariable("WB_SHOTS");
    if (!folder.isEmpty())
        onScreen(panel).save(QDir(folder).filePath(name + ".png"));
}

TEST_F(CameraWindowsOnX11, TheVideoShowsAfterEveryOpeningAndPlaysOnWhileClosed)
{
    if (!onX11())
        return;
    CameraSim sim;
    const struct {
        const char* what;
        QString url;
    } cases[] = {
        {"HTTP MJPEG through libvlc", sim.url("/video.mjpg")},
        {"RTSP through GStreamer", sim.rtspUrl()},
    };
    ASSERT_TRUE(LoadVLCLibrary());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cams = std::make_unique<TIPCamers>(QStringList{"DIRECTORY_FOTO=" + photos, "CAMERA_COUNT=1", "CAMERA_USE0=1",
                                                       "CAMERA_CAPTION0=Въезд", "CAMERA_VIDEO_URL0=" + c.url,
                                                       "CAMERA_SAVE0=1"},
                                           &menu, nullptr);
        ASSERT_TRUE(cams->LoadCamera());
        EXPECT_TRUE(messages.empty());
        TIPCamera& camera = *cams->IPCameraList[0];
        TfrmCamera* w = camera.frmCamera;
        const WId window = w->PanelVideo->winId();
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(round);
            menu.actions()[0]->trigger();
            ASSERT_TRUE(w->isVisible());
            EXPECT_TRUE(playsTheCamera(w->PanelVideo));
            shot(w->PanelVideo, QStringLiteral("x11-camera-%1-%2").arg(&c - cases).arg(round));
            w->close();
            EXPECT_FALSE(w->isVisible());
            // the window the video is drawn into stays, and so does the video
            EXPECT_EQ(w->PanelVideo->internalWinId(), window);
            EXPECT_TRUE(camera.vlcMediaPlayer->IsPlaying());
            camera.KadrList.clear();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    cams->WaitWork();
                    cams->DoFixFoto(10, 0);
                    cams->WaitWork();
                    return !camera.KadrList.empty();
                },
                60000))
                << cams->CameraThreadList[0]->Msg.toStdString();
        }
        // the program closes while its camera window shows the video
        menu.actions()[0]->trigger();
        EXPECT_TRUE(playsTheCamera(w->PanelVideo));
        cams.reset();
    }
}

// A dialog closed by its user loses its X windows, the one a player draws
// into among them (the administrator's video test): the player has stopped
// before the window went, and plays on in the window the next showing makes.
TEST_F(CameraWindowsOnX11, APlayerFollowsItsPanelToItsNextWindow)
{
    if (!onX11())
        return;
    CameraSim sim;
    ASSERT_TRUE(LoadVLCLibrary());
    QDialog dialog;
    auto* panel = new TVideoPanel;
    (new QVBoxLayout(&dialog))->addWidget(panel);
    dialog.resize(640, 400);
    std::unique_ptr<TVideoPlayer> player = NewVideoPlayer(sim.url("/video.mjpg"), panel);
    ASSERT_TRUE(player);
    player->Play();
    dialog.show();
    EXPECT_TRUE(playsTheCamera(panel));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        dialog.close();
        EXPECT_EQ(panel->internalWinId(), 0u);
        EXPECT_FALSE(player->IsPlaying());
        dialog.show();
        EXPECT_TRUE(playsTheCamera(panel));
    }
    player.reset(); // while it plays
}

} // namespace
