#pragma once
// One HTTP request for camera snapshots and the plate-recognition service.
// A user name and password in the address ("http://user:pw@host/...") are
// sent as basic authentication with the first request; a 401 answer that
// offers Digest authentication is answered once with Digest. Only http and https
// addresses are followed; redirects are not; no cookies are kept.
#include "platform/net/Net.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace net {

struct HttpRequest {
    QString url;
    QByteArray method = "GET";
    QByteArray body;        // sent when not empty (POST)
    QByteArray contentType; // of the body
    // Extra headers; an empty value sends the header with an empty value
    // (cameras get empty "Accept" and "User-Agent").
    QList<QPair<QByteArray, QByteArray>> headers;
    int connectTimeoutMs = 5000;
    int readTimeoutMs = 5000;        // no byte received or sent for this long ends the request
    qint64 maxBytes = 32 * 1024 * 1024; // a longer answer fails instead of filling memory
    bool httpVersion10 = false;      // speak HTTP/1.0 (one request per connection)
};

struct HttpResponse {
    bool ok = false;   // an answer with a status below 400 arrived whole
    int status = 0;    // 0 when no answer arrived
    QByteArray statusLine; // "HTTP/1.1 401 Unauthorized"
    QByteArray contentType;
    QByteArray body;
    // When not ok: a Russian sentence on what went wrong and what to check,
    // then libcurl's words or the status line in parentheses.
    QString error;
};

HttpResponse HttpFetch(const HttpRequest& request, const IdleCallback& idle = {});

// The camera snapshot request: GET with empty Accept and User-Agent headers.
HttpResponse HttpGetSnapshot(const QString& url, const IdleCallback& idle = {});

} // namespace net
