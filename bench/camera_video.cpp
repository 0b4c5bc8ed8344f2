// RTSP video as the weigher sees it: a camera (the project's RTSP server, in
// a process of its own, H.264 of a picture that carries the time it was
// made) played by the workstation's RTSP player into shown camera panels.
//
//  1. Delay from the camera's picture to the painted panel: each picture
//     carries the steady clock's milliseconds at the moment the camera made
//     it, as 40 black or white blocks along its top; the panel reads them
//     back from the picture it has just painted (percentiles over the run).
//  2. Pictures painted a second by each panel, and the CPU of this process
//     (the players and the painting; the camera's encoder is the other
//     process).
//
// Run it under Xvfb (xvfb-run -a) to paint through X11 as a site does;
// without a display it paints offscreen. Prints its figures; asserts nothing.
//
//   bench_camera_video [--seconds 20] [--cameras 1] [--size 1280x720] [--fps 25]
#include "devices/DeviceTiming.h"
#include "devices/VideoPanel.h"
#include "devices/VideoPlayer.h"

#include "RtspServer.h"

#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Bits = 40;

qint64 nowMs() { return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count(); }

double processCpuMs()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

// The camera's picture: something moving, and the time in blocks on top.
void paintClock(QImage& image)
{
    const qint64 t = nowMs();
    image.fill(QColor(70, 80, 90));
    QPainter p(&image);
    const int w = image.width(), h = image.height();
    const int x = int(t / 4 % w);
    p.fillRect(QRect(x, h / 3, w / 10, h / 3), QColor(200, 120, 40));
    const int block = w / Bits;
    for (int i = 0; i < Bits; ++i)
        p.fillRect(QRect(i * block, 0, block, block), ((t >> (Bits - 1 - i)) & 1) ? Qt::white : Qt::black);
}

// The time a picture carries; -1 when its blocks cannot be read.
qint64 readClock(const QImage& image)
{
    const int block = image.width() / Bits;
    if (block < 4)
        return -1;
    qint64 t = 0;
    for (int i = 0; i < Bits; ++i)
        t = (t << 1) | (qGray(image.pixel(i * block + block / 2, block / 2)) > 128 ? 1 : 0);
    return t;
}

// A camera panel that notes, after painting, how old its picture is.
class ClockPanel : public TVideoPanel {
public:
    std::vector<double> delays;
    int painted = 0;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        TVideoPanel::paintEvent(e);
        const qint64 t = Frame().isNull() ? -1 : readClock(Frame());
        if (t < 0 || t == last_)
            return;
        last_ = t;
        ++painted;
        delays.push_back(double((nowMs() & ((qint64(1) << Bits) - 1)) - t));
    }

private:
    qint64 last_ = -1;
};

int serve(QSize size, int fps)
{
    RtspServer server;
    if (!server.listening())
        return 1;
    server.mountPainted("/clock", size, fps, paintClock);
    std::printf("%d\n", server.port());
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    } // until the bench closes the pipe
    return 0;
}

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 20, cameras = 1, fps = 25;
    QSize size(1280, 720);
    bool serving = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : "";
        if (!std::strcmp(a, "--serve"))
            serving = true;
        else if (!std::strcmp(a, "--seconds") && ++i)
            seconds = std::max(1, std::atoi(v));
        else if (!std::strcmp(a, "--cameras") && ++i)
            cameras = std::max(1, std::atoi(v));
        else if (!std::strcmp(a, "--fps") && ++i)
            fps = std::max(1, std::atoi(v));
        else if (!std::strcmp(a, "--size") && ++i)
            std::sscanf(v, "%dx%d", &size.rwidth(), &size.rheight());
        else {
            std::fprintf(stderr, "usage: bench_camera_video [--seconds 20] [--cameras 1] [--size 1280x720] [--fps 25]\n");
            return 2;
        }
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (serving) {
        QGuiApplication app(argc, argv);
        return serve(size, fps);
    }
    QApplication app(argc, argv);

    QProcess camera;
    camera.setProgram(QCoreApplication::applicationFilePath());
    camera.setArguments({"--serve", "--size", QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), "--fps",
                         QString::number(fps)});
    camera.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    camera.start();
    if (!camera.waitForReadyRead(30000)) {
        std::fprintf(stderr, "the camera did not start\n");
        return 1;
    }
    const int port = camera.readLine().trimmed().toInt();
    const QString url = QStringLiteral("rtsp://127.0.0.1:%1/clock").arg(port);

    std::vector<std::unique_ptr<QWidget>> windows;
    std::vector<ClockPanel*> panels;
    std::vector<std::unique_ptr<TVideoPlayer>> players;
    for (int i = 0; i < cameras; ++i) {
        auto w = std::make_unique<QWidget>();
        auto* l = new QVBoxLayout(w.get());
        l->setContentsMargins(0, 0, 0, 0);
        auto* panel = new ClockPanel;
        l->addWidget(panel);
        w->resize(640, 360);
        w->move(40 + 60 * i, 40 + 60 * i);
        w->show();
        players.push_back(NewVideoPlayer(url, panel));
        if (!players.back()) {
            std::fprintf(stderr, "no RTSP player (GStreamer's parts missing?)\n");
            return 1;
        }
        players.back()->Play();
        panels.push_back(panel);
        windows.push_back(std::move(w));
    }
    // the first pictures, then the measured run
    QEventLoop wait;
    QTimer::singleShot(3000, &wait, &QEventLoop::quit);
    wait.exec();
    for (ClockPanel* p : panels) {
        p->delays.clear();
        p->painted = 0;
    }
    const double cpu0 = processCpuMs();
    const auto t0 = Clock::now();
    QTimer::singleShot(seconds * 1000, &wait, &QEventLoop::quit);
    wait.exec();
    const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    const double cpuMs = processCpuMs() - cpu0;

    std::vector<double> all;
    std::printf("RTSP H.264 %dx%d at %d pictures/s, %d panel(s) of 640x360, platform %s, %d s, player latency %d ms\n",
                size.width(), size.height(), fps, cameras, qPrintable(QGuiApplication::platformName()), seconds,
                DeviceTiming::CameraRtspLatencyMs.load());
    for (size_t i = 0; i < panels.size(); ++i) {
        std::printf("  panel %zu: %.1f pictures/s painted\n", i + 1, panels[i]->painted * 1000.0 / wallMs);
        all.insert(all.end(), panels[i]->delays.begin(), panels[i]->delays.end());
    }
    std::printf("  delay from the camera's picture to the painted panel, ms: p50 %.0f  p90 %.0f  p99 %.0f  max %.0f  "
                "(%zu pictures)\n",
                percentile(all, 0.5), percentile(all, 0.9), percentile(all, 0.99), percentile(all, 1.0), all.size());
    std::printf("  CPU of the players and panels: %.1f %% of one core\n", cpuMs * 100.0 / wallMs);
    players.clear();
    camera.closeWriteChannel();
    camera.waitForFinished(10000);
    return 0;
}
