#include "platform/net/Http.h"

#include "platform/net/CurlSession.h"

#include <QUrl>

namespace net {
namespace {

struct Received {
    HttpResponse* response;
    qint64 maxBytes;
    bool tooLarge = false;
    bool digestOffered = false; // the answer's WWW-Authenticate names Digest
};

size_t writeBody(char* data, size_t size, size_t count, void* p)
{
    auto* r = static_cast<Received*>(p);
    const qint64 n = qint64(size * count);
    if (r->response->body.size() + n > r->maxBytes) {
        r->tooLarge = true;
        return 0;
    }
    r->response->body.append(data, qsizetype(n));
    return size_t(n);
}

size_t readHeader(char* data, size_t size, size_t count, void* p)
{
    auto* received = static_cast<Received*>(p);
    auto* r = received->response;
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    const QByteArray lower = line.toLower();
    if (line.startsWith("HTTP/")) {
        r->statusLine = line; // the last one counts (after "100 Continue")
        r->contentType.clear();
        received->digestOffered = false;
    } else if (lower.startsWith("content-type:")) {
        r->contentType = line.mid(13).trimmed();
    } else if (lower.startsWith("www-authenticate:") && lower.mid(17).trimmed().startsWith("digest")) {
        received->digestOffered = true;
    }
    return size * count;
}

} // namespace

HttpResponse HttpFetch(const HttpRequest& request, const IdleCallback& idle)
{
    HttpResponse response;
    detail::CurlSession s;
    if (!s.valid()) {
        response.error = QStringLiteral("libcurl cannot start a session");
        return response;
    }
    CURL* c = s.handle();
    const QByteArray url = request.url.trimmed().toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(request.connectTimeoutMs));
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.constData());
    if (request.httpVersion10)
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    if (!request.body.isEmpty() || request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    }
    curl_slist* headers = nullptr;
    QList<QByteArray> lines;
    if (!request.contentType.isEmpty())
        lines << "Content-Type: " + request.contentType;
    lines << "Expect:"; // no waiting for "100 Continue"
    for (const auto& [name, value] : request.headers)
        lines << (value.isEmpty() ? name + ';' : name + ": " + value);
    for (const QByteArray& l : lines)
        headers = curl_slist_append(headers, l.constData());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);

    Received received{&response, request.maxBytes};
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &readHeader);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &received);
    s.setIdleTimeout(request.readTimeoutMs);
    s.setIdle(idle);

    CURLcode res = s.perform(&response.error);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Basic went with the first request; a server that asks for Digest
    // instead is answered once with it (libcurl offered both would probe
    // without any login first)
    if (res == CURLE_OK && status == 401 && received.digestOffered && !QUrl(request.url.trimmed()).userName().isEmpty()) {
        response = HttpResponse();
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_DIGEST));
        res = s.perform(&response.error);
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    }
    response.status = int(status);
    curl_slist_free_all(headers);

    if (received.tooLarge) {
        response.error = QStringLiteral("The answer is longer than %1 bytes").arg(request.maxBytes);
    } else if (res == CURLE_OK && response.status >= 400) {
        response.error = QString::fromLatin1(response.statusLine);
    } else if (res == CURLE_OK) {
        response.ok = true;
    }
    return response;
}

HttpResponse HttpGetSnapshot(const QString& url, const IdleCallback& idle)
{
    HttpRequest r;
    r.url = url;
    r.headers = {{"Accept", {}}, {"User-Agent", {}}};
    return HttpFetch(r, idle);
}

} // namespace net
