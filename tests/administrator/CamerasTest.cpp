// The camera dialog: its checks, the snapshot test against a loopback HTTP
// server and the video test with real libvlc on a local MJPEG stream and
// with GStreamer on a local RTSP camera.
#include "AdminFixture.h"

#include "administrator/AddEditCameraU.h"
#include "devices/DeviceTiming.h"
#include "devices/VLCU.h"
#include "devices/VideoPanel.h"
#include "support/HttpTestServer.h"
#include "support/CameraSim.h"
#include "support/LoopbackServer.h"

#include "RtspServer.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QApplication>
#include <QImage>
#include <QRegularExpression>
#include <QtTest/QTest>

namespace {

class Cameras : public ::testing::Test {
protected:
    void TearDown() override
    {
        TfrmAddEditCamera::LoadVLC = [] { return LoadVLCLibrary(false); };
        TfrmAddEditCamera::ShowTestWindow = [](TfrmTestCamera& w) { ui::execDialog(w); };
    }
    MessageRecorder boxes_;
};

} // namespace

TEST_F(Cameras, NameAndOneAddressAreRequiredAndBlanksAreTrimmed)
{
    const struct {
        const char* caption;
        const char* video;
        const char* snapshot;
        bool ok;
        const char* message;
    } cases[] = {
        {"   ", "rtsp://c/1", "", false, "Требуется указать название камеры."},
        {"Cam", "  ", " ", false, "Требуется указать хоть одну ссылку, либо на видеопоток, либо на снимок."},
        {" Cam ", " rtsp://c/1 ", "", true, nullptr},
        {"Cam", "", " http://c/s.jpg ", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        boxes_.clear();
        TfrmAddEditCamera d(nullptr);
        d.edCaption->setText(c.caption);
        d.edVideoURL->setText(c.video);
        d.edSnapshotURL->setText(c.snapshot);
        EXPECT_EQ(d.CheckFields(), c.ok);
        EXPECT_EQ(d.edCaption->text(), QString::fromLatin1(c.caption).trimmed());
        EXPECT_EQ(d.edSnapshotURL->text(), QString::fromLatin1(c.snapshot).trimmed());
        if (c.message) {
            ASSERT_EQ(boxes_.calls().size(), 1u);
            EXPECT_EQ(boxes_.last().text, u(c.message));
            EXPECT_EQ(boxes_.last().caption, u("Ошибка в настройках программы"));
        } else {
            EXPECT_TRUE(boxes_.empty());
        }
    }
}

TEST_F(Cameras, SnapshotTestShowsThePictureOrTheError)
{
    HttpTestServer camera;
    camera.requireBasicAuth("admin", "cam-pass");
    camera.route("/snap.jpg", {200, "OK", "image/jpeg", TestJpeg(320, 180)});
    camera.route("/error.jpg", {200, "OK", "text/html", "<html>Camera busy</html>"});
    QSize shown;
    QString status, title;
    TfrmAddEditCamera::ShowTestWindow = [&](TfrmTestCamera& w) {
        shown = w.PanelVideo->Frame().size();
        status = w.StatusPanel->text();
        title = w.windowTitle();
        if (const char* shots = std::getenv("DOC_SHOTS")) {
            w.show();
            w.grab().save(QString::fromLocal8Bit(shots) + "/snapshot-fitted.png");
        }
    };
    TfrmAddEditCamera d(nullptr);
    d.edCaption->setText(u("Въезд"));
    d.edSnapshotURL->setText(camera.urlWithLogin("/snap.jpg", "admin", "cam-pass"));
    d.btnTestSnapshot->click();
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(shown, QSize(320, 180));
    EXPECT_EQ(status, u(" Разрешение снимка : 320 x 180"));
    EXPECT_EQ(title, u("Въезд"));

    const struct {
        QString url;
        const char* has;
    } failures[] = {
        {camera.urlWithLogin("/snap.jpg", "admin", "wrong"),
         "^Сервер 127\\.0\\.0\\.1 отказал в доступе: неверное имя пользователя или пароль\\. .*\\(HTTP/1\\.1 401 Unauthorized\\)$"},
        {camera.urlWithLogin("/error.jpg", "admin", "cam-pass"), "^Ответ камеры не является изображением JPEG\\.$"},
        {QStringLiteral("   "), nullptr},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.url.toStdString());
        boxes_.clear();
        shown = {};
        d.edSnapshotURL->setText(f.url);
        d.btnTestSnapshot->click();
        ASSERT_EQ(boxes_.calls().size(), 1u);
        if (f.has) {
            EXPECT_EQ(boxes_.last().caption, u("Ошибка выгрузки снимка"));
            EXPECT_TRUE(boxes_.last().text.contains(QRegularExpression(u(f.has)))) << boxes_.last().text.toStdString();
        } else {
            EXPECT_EQ(boxes_.last().text, u("Укажите ссылку на снимок ip-камеры."));
        }
        EXPECT_FALSE(shown.isValid());
    }
}

TEST_F(Cameras, VideoTestPlaysTheStreamAndClosesCleanly)
{
    if (qEnvironmentVariableIsEmpty("WB_VLC_OPTIONS"))
        qputenv("WB_VLC_OPTIONS", "--vout=dummy --aout=dummy --no-audio");
    HttpTestServer camera;
    HttpTestServer::Route video;
    video.mjpegFrames = {TestJpeg(320, 240, 0x336699)};
    camera.route("/video.mjpg", video);
    bool shown = false;
    TfrmAddEditCamera::ShowTestWindow = [&](TfrmTestCamera& w) {
        shown = true;
        // no size before a picture came; then the stream's own
        EXPECT_EQ(w.StatusPanel->text(), u(" Ожидание видеопотока..."));
        // libvlc fetches the stream while the window is open
        EXPECT_TRUE(QTest::qWaitFor([&] { return camera.connections() >= 1; }, 20000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.StatusPanel->text() == u(" Разрешение видеопотока : 320 x 240"); },
                                    60000))
            << w.StatusPanel->text().toStdString();
    };
    TfrmAddEditCamera d(nullptr);
    d.edCaption->setText("Cam");
    d.edVideoURL->setText(camera.url("/video.mjpg"));
    d.btnTestVideo->click();
    EXPECT_TRUE(shown);
    EXPECT_TRUE(boxes_.empty());

    // a stream that never starts closes at once as well
    const int closedPort = ClosedLoopbackPort();
    shown = false;
    TfrmAddEditCamera::ShowTestWindow = [&](TfrmTestCamera&) { shown = true; };
    d.edVideoURL->setText(QStringLiteral("http://127.0.0.1:%1/video.mjpg").arg(closedPort));
    d.btnTestVideo->click();
    EXPECT_TRUE(shown);
}

// A stream that does not play says why, in Russian, and shows no size it
// never received: RTSP through GStreamer, other addresses through libvlc.
TEST_F(Cameras, AStreamThatDoesNotPlayTellsWhyAndShowsNoSize)
{
    if (qEnvironmentVariableIsEmpty("WB_VLC_OPTIONS"))
        qputenv("WB_VLC_OPTIONS", "--vout=dummy --aout=dummy --no-audio");
    const int firstPicture = DeviceTiming::CameraFirstPictureMs;
    const int probe = DeviceTiming::CameraProbeMs;
    DeviceTiming::CameraProbeMs = 2000;

    RtspServer rtsp({0, "admin", "cam-pass", false});
    rtsp.mount("/video", RtspServer::H264TestPicture());
    HttpTestServer http;
    http.route("/page", {200, "OK", "text/html", "<html><body>Camera menu</body></html>"});
    HttpTestServer::Route hang;
    hang.hang = true;
    http.route("/hang.mjpg", hang);
    HttpTestServer locked;
    locked.requireBasicAuth("admin", "cam-pass");
    HttpTestServer::Route video;
    video.mjpegFrames = {TestJpeg(320, 240)};
    locked.route("/video.mjpg", video);
    SilentServer silent;
    const int closed = ClosedLoopbackPort();
    const auto rtspAt = [](const QString& login, int port) {
        return QStringLiteral("rtsp://") + login + QStringLiteral("127.0.0.1:%1/video").arg(port);
    };

    // a camera that takes the connection and stays mute: no word of a path,
    // which a camera answers when it is wrong (the web server's cases below)
    const auto silence = [](int port) {
        return u("Камера 127.0.0.1 не присылает видео: за 2 с не пришло ни одного кадра. Проверьте, что камера "
                 "включена и доступна по сети, что на порту %1 работает её видеопоток, а не другая служба, и что он "
                 "включён в настройках камеры; перезапустите камеру.")
            .arg(port);
    };
    // silentMs: how long a stream may stay without a picture here; long
    // where the cause is told by an answer, so that a slow machine never
    // takes the answer's wait for silence
    const struct {
        const char* name;
        QString url;
        int silentMs;
        QString sentence; // the message up to the library's words
    } cases[] = {
        {"RTSP refused", rtspAt(QString(), closed), 60000,
         u("Камера 127.0.0.1 не принимает соединения на порту %1. Проверьте адрес и порт и включена ли камера.")
             .arg(closed)},
        {"RTSP unknown host", QStringLiteral("rtsp://no-such-camera.invalid/video"), 60000,
         u("Камера \"no-such-camera.invalid\" не найдена: такое имя в сети неизвестно. Проверьте адрес "
           "видеопотока.")},
        {"RTSP without its login", rtspAt(QString(), rtsp.port()), 60000,
         u("Камера 127.0.0.1 требует логин и пароль, а в адресе видеопотока их нет. Укажите их в адресе: "
           "rtsp://логин:пароль@127.0.0.1/...")},
        {"RTSP wrong password", rtspAt(QStringLiteral("admin:wrong@"), rtsp.port()), 60000,
         u("Камера 127.0.0.1 не приняла логин или пароль из адреса видеопотока. Проверьте их.")},
        {"RTSP silent", rtspAt(QString(), silent.port()), 2000, silence(silent.port())},
        {"RTSP address of a web server", rtspAt(QString(), http.port()), 60000,
         u("Камера 127.0.0.1 отвечает по этому адресу, но не видеопотоком, который можно показать. Проверьте путь "
           "в адресе и формат видео камеры (H.264, H.265 или MJPEG).")},
        {"HTTP refused", QStringLiteral("http://127.0.0.1:%1/video.mjpg").arg(closed), 60000,
         u("Камера 127.0.0.1 не принимает соединения на порту %1. Проверьте адрес и порт и включена ли камера.")
             .arg(closed)},
        {"HTTP without its login", locked.url("/video.mjpg"), 60000,
         u("Камера 127.0.0.1 требует логин и пароль, а в адресе видеопотока их нет. Укажите их в адресе: "
           "http://логин:пароль@127.0.0.1/...")},
        {"HTTP silent", http.url("/hang.mjpg"), 2000, silence(http.port())},
        {"HTTP web page", http.url("/page"), 60000,
         u("Камера 127.0.0.1 отвечает по этому адресу, но не видеопотоком, который можно показать. Проверьте путь "
           "в адресе и формат видео камеры (H.264, H.265 или MJPEG).")},
    };
    TfrmAddEditCamera d(nullptr);
    d.edCaption->setText("Cam");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceTiming::CameraFirstPictureMs = c.silentMs;
        boxes_.clear();
        QStringList statuses;
        bool closedByFault = false;
        TfrmAddEditCamera::ShowTestWindow = [&](TfrmTestCamera& w) {
            w.show();
            statuses << w.StatusPanel->text();
            QObject::connect(&w, &QDialog::rejected, [&] { closedByFault = true; });
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    if (statuses.last() != w.StatusPanel->text())
                        statuses << w.StatusPanel->text();
                    return !boxes_.empty();
                },
                90000));
            if (const char* shots = std::getenv("DOC_SHOTS"); shots && c.silentMs < 60000 && c.url.startsWith("rtsp"))
                w.grab().save(QString::fromLocal8Bit(shots) + "/video-silent.png");
        };
        d.edVideoURL->setText(c.url);
        d.btnTestVideo->click();
        ASSERT_EQ(boxes_.calls().size(), 1u);
        EXPECT_EQ(boxes_.last().caption, u("Ошибка видеопотока"));
        EXPECT_EQ(boxes_.last().icon, ui::Icon::Error);
        const QString text = boxes_.last().text;
        EXPECT_TRUE(text == c.sentence || text.startsWith(c.sentence + QStringLiteral(" ("))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("cam-pass"))) << text.toStdString();
        EXPECT_TRUE(closedByFault);
        // no size, nor the size's label without one
        for (const QString& st : statuses)
            EXPECT_FALSE(st.contains(u("Разрешение")) || st.contains(QRegularExpression("\\d+ x \\d+")))
                << st.toStdString();
    }
    DeviceTiming::CameraFirstPictureMs = firstPicture;
    DeviceTiming::CameraProbeMs = probe;
}

TEST_F(Cameras, VideoTestPlaysAnRtspCameraWithoutLibvlc)
{
    TfrmAddEditCamera::LoadVLC = [] { return false; };
    RtspServer camera({0, "admin", "cam-pass", false});
    camera.mount("/Streaming/Channels/101", RtspServer::H264TestPicture());
    bool moving = false;
    TfrmAddEditCamera::ShowTestWindow = [&](TfrmTestCamera& w) {
        w.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.StatusPanel->text() == u(" Разрешение видеопотока : 320 x 240"); },
                                    60000))
            << w.StatusPanel->text().toStdString();
        // two grabs of the panel, each with a picture, differ
        QImage first;
        moving = QTest::qWaitFor(
            [&] {
                if (w.PanelVideo->Frame().isNull())
                    return false;
                const QImage now = w.PanelVideo->grab().toImage();
                if (first.isNull())
                    first = now;
                return now != first;
            },
            60000);
        if (const char* shots = std::getenv("DOC_SHOTS"))
            w.grab().save(QString::fromLocal8Bit(shots) + "/video-playing.png");
        EXPECT_TRUE(boxes_.empty());
        // the camera goes off: the window says so and closes
        camera.stop();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes_.empty(); }, 90000));
    };
    TfrmAddEditCamera d(nullptr);
    d.edCaption->setText("Cam");
    d.edVideoURL->setText(camera.url("/Streaming/Channels/101", "admin", "cam-pass"));
    d.btnTestVideo->click();
    EXPECT_TRUE(moving);
    ASSERT_EQ(boxes_.calls().size(), 1u);
    EXPECT_EQ(boxes_.last().caption, u("Ошибка видеопотока"));
    EXPECT_TRUE(boxes_.last().text.startsWith(u("Видеопоток камеры 127.0.0.1 прервался. Проверьте камеру и сеть.")))
        << boxes_.last().text.toStdString();
}

// The camera's whole picture, 640 x 360, scaled into the 900 x 600 window
// with its aspect kept: nothing to scroll, black bars where the window's
// shape differs.
TEST_F(Cameras, VideoTestFitsTheCamerasPictureInItsWindow)
{
    TfrmAddEditCamera::LoadVLC = [] { return false; }; // RTSP plays without libvlc
    CameraSim sim;
    QImage shot;
    QRect panel;
    TfrmAddEditCamera::ShowTestWindow = [&](TfrmTestCamera& w) {
        w.show();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return w.StatusPanel->text() == u(" Разрешение видеопотока : 640 x 360") &&
                       !w.PanelVideo->Frame().isNull();
            },
            60000))
            << w.StatusPanel->text().toStdString();
        EXPECT_EQ(w.size(), QSize(900, 600));
        panel = QRect(w.PanelVideo->mapTo(&w, QPoint(0, 0)), w.PanelVideo->size());
        // the panel is the window above its status bar
        EXPECT_EQ(panel, QRect(0, 0, w.width(), w.SB_Main->geometry().top()));
        for (const QScrollBar* bar : w.findChildren<QScrollBar*>())
            EXPECT_FALSE(bar->isVisible());
        // the size is read whole
        EXPECT_GE(w.StatusPanel->contentsRect().width(),
                  w.StatusPanel->fontMetrics().horizontalAdvance(w.StatusPanel->text()));
        shot = w.grab().toImage();
        if (const char* shots = std::getenv("DOC_SHOTS"))
            shot.save(QString::fromLocal8Bit(shots) + "/video-fitted.png");
    };
    TfrmAddEditCamera d(nullptr);
    d.edCaption->setText(u("Въезд"));
    d.edVideoURL->setText(sim.rtspUrl());
    d.btnTestVideo->click();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(boxes_.empty());

    // where the picture lands: the panel's width, 16:9, in the middle
    QRect picture(QPoint(0, 0), QSize(640, 360).scaled(panel.size(), Qt::KeepAspectRatio));
    picture.moveCenter(panel.center());
    ASSERT_EQ(picture.width(), panel.width());
    ASSERT_GT(picture.top() - panel.top(), 4) << "no bars to look at";
    const auto black = [&](int x, int y) { return qGray(shot.pixel(x, y)) < 8; };
    const int middle = picture.center().y();
    // the camera's scene reaches both edges of the window, whole
    EXPECT_FALSE(black(picture.left() + 1, middle));
    EXPECT_FALSE(black(picture.right() - 1, middle));
    EXPECT_FALSE(black(picture.center().x(), picture.top() + 2));
    EXPECT_FALSE(black(picture.center().x(), picture.bottom() - 2));
    // and the bars above and below it are black
    EXPECT_TRUE(black(picture.center().x(), panel.top() + 1));
    EXPECT_TRUE(black(picture.center().x(), panel.bottom() - 1));
}

TEST_F(Cameras, WithoutLibvlcTheVideoTestSaysSoAndNothingCloses)
{
    TfrmAddEditCamera::LoadVLC = [] { return false; };
    bool shown = false;
    TfrmAddEditCamera::ShowTestWindow = [&](TfrmTestCamera&) { shown = true; };
    TfrmAddEditCamera d(nullptr);
    d.edCaption->setText("Cam");
    d.edVideoURL->setText("http://cam/video.mjpg");
    d.btnTestVideo->click();
    EXPECT_FALSE(shown);
    ASSERT_EQ(boxes_.calls().size(), 1u);
    EXPECT_EQ(boxes_.last().caption, u("Ошибка загрузки VLC"));
    EXPECT_FALSE(boxes_.last().text.contains(u("закрыта")));
    EXPECT_EQ(QApplication::topLevelWidgets().contains(&d), true);
}
