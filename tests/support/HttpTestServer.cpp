#include "support/HttpTestServer.h"

#include "HttpDigest.h"

#include <QBuffer>
#include <QImage>

#include <sys/socket.h>

HttpTestServer::HttpTestServer() { start(); }

HttpTestServer::~HttpTestServer() { stop(); }

void HttpTestServer::route(const QByteArray& path, Route r)
{
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(r);
}

void HttpTestServer::requireBasicAuth(const QByteArray& user, const QByteArray& password)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auth_ = "Basic " + (user + ':' + password).toBase64();
}

void HttpTestServer::requireDigestAuth(const QByteArray& user, const QByteArray& password)
{
    std::lock_guard<std::mutex> lock(mutex_);
    digest_ = std::make_shared<DigestGuard>(user, password);
}

QString HttpTestServer::url(const QByteArray& path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(QString::fromLatin1(path));
}

QString HttpTestServer::urlWithLogin(const QByteArray& path, const QByteArray& user, const QByteArray& password) const
{
    // percent signs of the login must not meet QString::arg
    return QStringLiteral("http://") + QString::fromLatin1(user.toPercentEncoding()) + u':' +
           QString::fromLatin1(password.toPercentEncoding()) + QStringLiteral("@127.0.0.1:") +
           QString::number(port()) + QString::fromLatin1(path);
}

std::vector<HttpTestServer::Request> HttpTestServer::requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void HttpTestServer::serve(int fd)
{
    QByteArray in;
    qsizetype headEnd = -1;
    char chunk[4096];
    while ((headEnd = in.indexOf("\r\n\r\n")) < 0) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        in.append(chunk, n);
    }
    Request req;
    const QList<QByteArray> lines = in.left(headEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    req.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            req.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    const qsizetype length = req.headers.value("content-length").toLongLong();
    req.body = in.mid(headEnd + 4);
    while (req.body.size() < length) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return;
        req.body.append(chunk, n);
    }

    Route r;
    bool known = false;
    bool authorised = true;
    std::shared_ptr<DigestGuard> digest;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(req);
        const QByteArray path = req.target.split('?').value(0);
        known = routes_.contains(path);
        if (known)
            r = routes_.value(path);
        digest = digest_;
        authorised = digest ? digest->check(req.headers.value("authorization"), req.method, req.target)
                            : auth_.isEmpty() || req.headers.value("authorization") == auth_;
    }
    if (!authorised) {
        r = Route{401, "Unauthorized", "text/html", "<html><body>401 Unauthorized</body></html>"};
    } else if (!known) {
        r = Route{404, "Not Found", "text/html", "<html><body>404 Not Found</body></html>"};
    }
    if (authorised && r.hang) {
        while (!pause(60000)) {
        }
        return;
    }
    if (authorised && !r.mjpegFrames.isEmpty()) {
        const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"
                                "Cache-Control: no-cache\r\nConnection: close\r\n\r\n";
        if (!SendAll(fd, head.constData(), head.size()))
            return;
        for (qsizetype i = 0;; ++i) {
            const QByteArray& jpeg = r.mjpegFrames[i % r.mjpegFrames.size()];
            const QByteArray part = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                    QByteArray::number(jpeg.size()) + "\r\n\r\n" + jpeg + "\r\n";
            if (!SendAll(fd, part.constData(), part.size()) || pause(r.frameIntervalMs))
                return;
        }
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + r.reason + "\r\n";
    if (r.status == 401)
        out += "WWW-Authenticate: " + (digest ? digest->challenge() : QByteArray("Basic realm=\"camera\"")) + "\r\n";
    out += "Content-Type: " + r.contentType + "\r\nContent-Length: " + QByteArray::number(r.body.size()) +
           "\r\nConnection: close\r\n\r\n";
    if (authorised && r.statusByteIntervalMs > 0) {
        const qsizetype statusLine = out.indexOf("\r\n") + 2;
        for (qsizetype i = 0; i < statusLine; ++i)
            if (!SendAll(fd, out.constData() + i, 1) || pause(r.statusByteIntervalMs))
                return;
        out.remove(0, statusLine);
    }
    if (authorised && r.closeAfterBytes >= 0) {
        out += r.body.left(r.closeAfterBytes);
        SendAll(fd, out.constData(), out.size());
        return;
    }
    if (authorised && r.stallAfterBytes >= 0) {
        out += r.body.left(r.stallAfterBytes);
        if (SendAll(fd, out.constData(), out.size()))
            while (!pause(60000)) {
            }
        return;
    }
    if (authorised && r.pieceIntervalMs > 0) {
        if (!SendAll(fd, out.constData(), out.size()))
            return;
        for (qsizetype i = 0; i < r.body.size(); i += r.pieceBytes)
            if (pause(r.pieceIntervalMs) || !SendAll(fd, r.body.constData() + i, qMin<qsizetype>(r.pieceBytes, r.body.size() - i)))
                return;
        return;
    }
    out += r.body;
    SendAll(fd, out.constData(), out.size());
}

QByteArray TestJpeg(int w, int h, unsigned rgb)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor::fromRgb(rgb));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 80);
    return bytes;
}
