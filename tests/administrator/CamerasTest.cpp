// The camera dialog: its checks, the snapshot test against a loopback HTTP
// server and the video test with real libvlc on a local MJPEG stream and
// with GStreamer on a local RTSP camera.
#include "AdminFixture.h"

#include "administrator/AddEditCameraU.h"
#include "devices/VLCU.h"
#include "devices/VideoPanel.h"
#include "support/HttpTestServer.h"
#include "support/LoopbackServer.h"

#include "RtspServer.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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
        shown = w.Image->pixmap().size();
        status = w.StatusPanel->text();
        title = w.windowTitle();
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
        EXPECT_EQ(w.StatusPanel->text(), u(" Разрешение видеопотока : 1280 x 720"));
        // libvlc fetches the stream while the window is open
        EXPECT_TRUE(QTest::qWaitFor([&] { return camera.connections() >= 1; }, 20000));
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

TEST_F(Cameras, VideoTestPlaysAnRtspCameraWithoutLibvlc)
{
    TfrmAddEditCamera::LoadVLC = [] { return false; };
    RtspServer camera({0, "admin", "cam-pass", false});
    camera.mount("/Streaming/Channels/101", RtspServer::H264TestPicture());
    bool moving = false;
    TfrmAddEditCamera::ShowTestWindow = [&](TfrmTestCamera& w) {
        w.show();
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
        EXPECT_TRUE(w.Image->isHidden());
    };
    TfrmAddEditCamera d(nullptr);
    d.edCaption->setText("Cam");
    d.edVideoURL->setText(camera.url("/Streaming/Channels/101", "admin", "cam-pass"));
    d.btnTestVideo->click();
    EXPECT_TRUE(moving);
    EXPECT_TRUE(boxes_.empty());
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
