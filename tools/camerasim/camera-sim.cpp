// An IP camera at the scale and the plate-recognition service, for the tests
// and the demo site.
//
//   camera-sim [--port N] [--rtsp-port N] [--plate TEXT]
//              [--user NAME --password PW [--auth digest|basic]]
//              [--viinex P2,P3] [--interval MS] [--size WxH] [--fps N]
//
// The camera answers HTTP on the loopback address at port N (0: any):
//   GET /snapshot.jpg  a JPEG picture of a truck's plate with the time
//                      (the plate also in the JPEG's "plate" text);
//                      "?clock=MS" sets the camera's clock MS milliseconds
//                      off the computer's for that picture (the demo site
//                      photographs its past weighings so)
//   GET /video.mjpg    the same pictures as an MJPEG stream (multipart/
//                      x-mixed-replace), one every MS milliseconds (200)
// and RTSP at the --rtsp-port (0: any):
//   rtsp://127.0.0.1:PORT/video  the same pictures as H.264, WxH (640x360)
//                      at N pictures a second (1000 / MS), TCP or UDP
// With --user and --password every address demands that login: HTTP with
// Digest authentication as most cameras do (or Basic with --auth basic),
// RTSP with Digest.
// With --viinex the two recognition services listen on P2 and P3 (0: any)
// and answer POST /v1/svc/alpr0 with [{"plate_text": ..., "confidence": ...}]
// read from the posted picture's "plate" text: service 2 misreads the first
// character, service 3 the fifth, as the real ones do where they are not
// trusted; a picture without a plate gets an empty list.
//
// Output: the HTTP port on the first line, "rtsp PORT" on the second; with
// --viinex a third line "viinex P2 P3".
#include <QBuffer>
#include <QDateTime>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include "HttpDigest.h"
#include "RtspServer.h"

#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <memory>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> quit{false};
void onSignal(int) { quit = true; }

struct Options {
    int port = 0;
    int rtspPort = 0;
    QString plate = QStringLiteral("A123BC77");
    QByteArray basic;                    // "Basic base64" or empty
    std::unique_ptr<DigestGuard> digest; // or the Digest login
    bool viinex = false;
    int viinexPorts[2] = {0, 0};
    int intervalMs = 200;
    QSize size{640, 360};
    int fps = 0;
};
Options o;

int listenOn(int port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(port));
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 16) != 0) {
        std::fprintf(stderr, "camera-sim: cannot listen on port %d: %s\n", port, std::strerror(errno));
        std::exit(1);
    }
    return s;
}

int portOf(int s)
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

bool sendAll(int fd, const QByteArray& b)
{
    qsizetype done = 0;
    while (done < b.size()) {
        const ssize_t n = ::send(fd, b.constData() + done, size_t(b.size() - done), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

struct Request {
    QByteArray method, path;
    QList<QByteArray> headers;
    QByteArray body;
};

bool readRequest(int fd, Request& r)
{
    QByteArray in;
    char buf[8192];
    qsizetype end = -1;
    while ((end = in.indexOf("\r\n\r\n")) < 0) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        in.append(buf, n);
    }
    const QList<QByteArray> lines = in.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    r.method = first.value(0);
    r.path = first.value(1);
    qsizetype length = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray l = lines[i].trimmed();
        r.headers << l;
        if (l.toLower().startsWith("content-length:"))
            length = l.mid(15).trimmed().toLongLong();
    }
    r.body = in.mid(end + 4);
    while (r.body.size() < length) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0)
            return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return false;
        r.body.append(buf, n);
    }
    return true;
}

QByteArray answer(int status, const char* reason, const QByteArray& type, const QByteArray& body,
                  const QByteArray& extra = {})
{
    return "HTTP/1.0 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" +
           body;
}

// A truck's plate at the scale and the time of the shot (by a clock
// clockMs off the computer's), drawn at any size.
void paintScene(QImage& image, qint64 clockMs = 0)
{
    image.fill(QColor(58, 66, 74));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(image.width() / 640.0, image.height() / 360.0);
    p.fillRect(QRect(0, 250, 640, 110), QColor(90, 90, 86)); // the road
    p.setBrush(QColor(30, 90, 160));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRect(150, 60, 340, 200), 14, 14); // the cab
    p.setBrush(QColor(180, 215, 240));
    p.drawRoundedRect(QRect(185, 80, 270, 80), 8, 8); // windscreen
    p.setBrush(Qt::white);
    p.setPen(QPen(Qt::black, 3));
    p.drawRoundedRect(QRect(210, 185, 220, 52), 6, 6);
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(34);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(210, 185, 220, 52), Qt::AlignCenter, o.plate);
    f.setPixelSize(18);
    f.setBold(false);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(10, 8, 620, 26), Qt::AlignLeft | Qt::AlignVCenter,
               QDateTime::currentDateTime().addMSecs(clockMs).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz")));
    p.drawText(QRect(10, 8, 620, 26), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("CAM 1"));
}

QByteArray picture(qint64 clockMs = 0)
{
    QImage image(640, 360, QImage::Format_RGB32);
    paintScene(image, clockMs);
    image.setText(QStringLiteral("plate"), o.plate);
    QByteArray jpeg;
    QBuffer b(&jpeg);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "JPEG", 85);
    return jpeg;
}

bool authorised(const Request& r)
{
    if (o.basic.isEmpty() && !o.digest)
        return true;
    for (const QByteArray& h : r.headers) {
        if (!h.toLower().startsWith("authorization:"))
            continue;
        const QByteArray value = h.mid(14).trimmed();
        if (o.digest ? o.digest->check(value, r.method, r.path) : value == o.basic)
            return true;
    }
    return false;
}

void serveCamera(int fd)
{
    Request r;
    if (!readRequest(fd, r))
        return;
    if (!authorised(r)) {
        const QByteArray challenge = o.digest ? o.digest->challenge() : QByteArray("Basic realm=\"camera\"");
        sendAll(fd, answer(401, "Unauthorized", "text/plain", "login", "WWW-Authenticate: " + challenge + "\r\n"));
        return;
    }
    const QByteArray path = r.path.split('?').value(0);
    if (path == "/snapshot.jpg") {
        qint64 clockMs = 0;
        const qsizetype query = r.path.indexOf('?');
        for (const QByteArray& item : query < 0 ? QList<QByteArray>() : r.path.mid(query + 1).split('&'))
            if (item.startsWith("clock="))
                clockMs = item.mid(6).toLongLong();
        sendAll(fd, answer(200, "OK", "image/jpeg", picture(clockMs)));
    } else if (path == "/video.mjpg") {
        if (!sendAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"
                         "Connection: close\r\n\r\n"))
            return;
        while (!quit) {
            const QByteArray jpeg = picture();
            if (!sendAll(fd, "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                 QByteArray::number(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n"))
                return;
            for (int waited = 0; waited < o.intervalMs && !quit; waited += 20)
                ::usleep(20 * 1000);
        }
    } else {
        sendAll(fd, answer(404, "Not Found", "text/plain", "no such picture"));
    }
}

void serveViinex(int fd, int service)
{
    Request r;
    if (!readRequest(fd, r))
        return;
    if (r.method != "POST" || r.path != "/v1/svc/alpr0") {
        sendAll(fd, answer(404, "Not Found", "text/plain", "unknown"));
        return;
    }
    QBuffer b(&r.body);
    b.open(QIODevice::ReadOnly);
    QImageReader reader(&b, "JPEG");
    const QString plate = reader.text(QStringLiteral("plate"));
    QByteArray json = "[]";
    if (plate.size() >= 8) {
        QString read = plate;
        read[service == 2 ? 0 : 4] = QLatin1Char(service == 2 ? 'X' : 'M');
        json = "[{\"plate_text\": \"" + read.toLatin1() + "\", \"confidence\": " + (service == 2 ? "90.5" : "87.5") +
               ", \"rect\": [1, 2, 3, 4]}]";
    }
    sendAll(fd, answer(200, "OK", "application/json", json));
}

void acceptLoop(int server, const std::function<void(int)>& serve)
{
    while (!quit) {
        pollfd p{server, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int c = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            continue;
        std::thread([c, serve] {
            serve(c);
            ::shutdown(c, SHUT_WR);
            ::close(c);
        }).detach();
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QByteArray user, password, auth = "digest";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> QByteArray {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "camera-sim: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--port")
            o.port = value().toInt();
        else if (a == "--rtsp-port")
            o.rtspPort = value().toInt();
        else if (a == "--auth")
            auth = value();
        else if (a == "--size") {
            const QList<QByteArray> wh = value().split('x');
            o.size = QSize(std::max(16, wh.value(0).toInt()), std::max(16, wh.value(1).toInt()));
        } else if (a == "--fps")
            o.fps = std::max(1, value().toInt());
        else if (a == "--plate")
            o.plate = QString::fromUtf8(value());
        else if (a == "--user")
            user = value();
        else if (a == "--password")
            password = value();
        else if (a == "--interval")
            o.intervalMs = std::max(10, value().toInt());
        else if (a == "--viinex") {
            const QList<QByteArray> p = value().split(',');
            o.viinex = true;
            o.viinexPorts[0] = p.value(0).toInt();
            o.viinexPorts[1] = p.value(1).toInt();
        } else {
            std::fprintf(stderr, "camera-sim: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (!user.isEmpty() && auth == "basic")
        o.basic = "Basic " + (user + ':' + password).toBase64();
    else if (!user.isEmpty())
        o.digest = std::make_unique<DigestGuard>(user, password);
    if (o.fps == 0)
        o.fps = std::max(1, 1000 / o.intervalMs);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    const int camera = listenOn(o.port);
    std::printf("%d\n", portOf(camera));
    RtspServer::Options rtspOptions;
    rtspOptions.port = o.rtspPort;
    rtspOptions.user = user;
    rtspOptions.password = password;
    RtspServer rtsp(rtspOptions);
    if (!rtsp.listening()) {
        std::fprintf(stderr, "camera-sim: cannot serve RTSP on port %d\n", o.rtspPort);
        return 1;
    }
    rtsp.mountPainted("/video", o.size, o.fps, [](QImage& image) { paintScene(image); });
    std::printf("rtsp %d\n", rtsp.port());
    std::vector<std::thread> loops;
    if (o.viinex) {
        const int v2 = listenOn(o.viinexPorts[0]);
        const int v3 = listenOn(o.viinexPorts[1]);
        std::printf("viinex %d %d\n", portOf(v2), portOf(v3));
        loops.emplace_back([v2] { acceptLoop(v2, [](int fd) { serveViinex(fd, 2); }); });
        loops.emplace_back([v3] { acceptLoop(v3, [](int fd) { serveViinex(fd, 3); }); });
    }
    std::fflush(stdout);
    acceptLoop(camera, serveCamera);
    for (auto& t : loops)
        t.join();
    return 0;
}
