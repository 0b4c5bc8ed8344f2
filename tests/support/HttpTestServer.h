#pragma once
// A plain HTTP server on loopback for camera snapshots, camera video (MJPEG)
// and the recognition service. Each path answers as set; requests are
// recorded; Basic or Digest authentication is demanded when a user is set.
#include "support/LoopbackServer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

class DigestGuard;

class HttpTestServer : public LoopbackServer {
public:
    struct Route {
        Route() = default;
        Route(int status, QByteArray reason, QByteArray contentType, QByteArray body)
            : status(status), reason(std::move(reason)), contentType(std::move(contentType)), body(std::move(body))
        {
        }
        int status = 200;
        QByteArray reason = "OK";
        QByteArray contentType = "image/jpeg";
        QByteArray body;
        bool hang = false;            // reads the request, then never answers
        int stallAfterBytes = -1;     // >= 0: the head and this many bytes of the body, then silence
        int closeAfterBytes = -1;     // >= 0: the head and this many bytes of the body, then the connection closes
        int statusByteIntervalMs = 0; // > 0: the status line a byte at a time, this far apart
        int pieceIntervalMs = 0;      // > 0: the body a piece of pieceBytes at a time, this far apart
        int pieceBytes = 1;
        QList<QByteArray> mjpegFrames; // not empty: an endless multipart/x-mixed-replace stream of these
        int frameIntervalMs = 40;
    };
    struct Request {
        QByteArray method;
        QByteArray target;                 // path and query as sent
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
        bool hasHeader(const QByteArray& name) const { return headers.contains(name.toLower()); }
    };

    HttpTestServer();
    ~HttpTestServer() override;

    // Routes by path (without the query); unknown paths answer 404.
    void route(const QByteArray& path, Route r);
    // Demands "Authorization: Basic" with these; 401 otherwise.
    void requireBasicAuth(const QByteArray& user, const QByteArray& password);
    // Demands a Digest answer with these instead, as most cameras do: a 401
    // with a Digest challenge to anything else.
    void requireDigestAuth(const QByteArray& user, const QByteArray& password);

    QString url(const QByteArray& path) const;
    // The address with the login in it: http://user:password@127.0.0.1:port/path
    QString urlWithLogin(const QByteArray& path, const QByteArray& user, const QByteArray& password) const;
    std::vector<Request> requests() const;

protected:
    void serve(int fd) override;

private:
    mutable std::mutex mutex_;
    QMap<QByteArray, Route> routes_;
    QByteArray auth_;
    std::shared_ptr<DigestGuard> digest_;
    std::vector<Request> requests_;
};

// A small JPEG of w × h in one colour (made with Qt's encoder).
QByteArray TestJpeg(int w = 64, int h = 48, unsigned rgb = 0x3366cc);
