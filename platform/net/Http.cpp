/*
 * Sends one HTTP request through a CurlSession and turns what came back into an HttpResponse.
 * HttpFetch sets up the handle and installs writeBody and readHeader. Both callbacks share one
 * Received record that points at the response being filled. After perform, a 401 that offers
 * Digest is answered once more with Digest, and the result is then judged in a fixed order: too
 * large, then HTTP status, then libcurl's own result. HttpGetSnapshot only fills in a camera
 * request and hands it to HttpFetch.
 */
#include "platform/net/Http.h"

#include "platform/net/CurlSession.h"

#include <QUrl>

namespace net {
namespace {

// State shared by both callbacks during perform; response must stay alive until the last perform
// has returned.
struct Received {
    HttpResponse* response;
    qint64 maxBytes;
    bool tooLarge = false;
    bool digestOffered = false; // the answer's WWW-Authenticate names Digest
};

// Returning fewer bytes than offered (0 here) makes libcurl abort the transfer; tooLarge lets
// HttpFetch name the size limit instead of a bare write error. Example: maxBytes 100, body already
// 90, a chunk of 16 bytes is refused.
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

// Called once per header line, CRLF included. The name is matched on a lowercased copy so that its
// case does not matter, while the value is taken from the original line. 13 and 17 are the lengths
// of "content-type:" and "www-authenticate:".
size_t readHeader(char* data, size_t size, size_t count, void* p)
{
    auto* received = static_cast<Received*>(p);
    auto* r = received->response;
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    const QByteArray lower = line.toLower();
    if (line.startsWith("HTTP/")) {
        r->statusLine = line; // the last one counts (after "100 Continue")
        // A new status line starts a new response, so the type and the Digest flag of an earlier
        // answer (100 Continue, the first 401) are dropped.
        r->contentType.clear();
        received->digestOffered = false;
    } else if (lower.startsWith("content-type:")) {
        r->contentType = line.mid(13).trimmed();
    } else if (lower.startsWith("www-authenticate:") && lower.mid(17).trimmed().startsWith("digest")) {
        received->digestOffered = true;
    }
    // Anything but the full size would make libcurl abort the transfer.
    return size * count;
}

// Example: 32 * 1024 * 1024 gives "32 МБ", 1000 gives "1000 байт".
QString Size(qint64 bytes)
{
    return bytes % (1024 * 1024) == 0 ? QStringLiteral("%1 МБ").arg(bytes / (1024 * 1024))
                                      : QStringLiteral("%1 байт").arg(bytes);
}

// An answer that came whole but with an error status.
QString StatusText(const QString& server, int status, const QByteArray& statusLine)
{
    QString sentence;
    // Only called for status 400 and above, so the last branch covers 4xx other than 401 and 403.
    if (status == 401 || status == 403)
        sentence = QStringLiteral("Сервер%1 отказал в доступе: неверное имя пользователя или пароль. "
                                  "Проверьте их в адресе.")
                       .arg(server);
    else if (status >= 500)
        sentence = QStringLiteral("Сервер%1 ответил ошибкой HTTP %2: сбой на его стороне. "
                                  "Повторите попытку позже и проверьте сервер.")
                       .arg(server, QString::number(status));
    else
        sentence = QStringLiteral("Сервер%1 ответил ошибкой HTTP %2. Проверьте путь и параметры в адресе.")
                       .arg(server, QString::number(status));
    return detail::WithOwnWords(sentence, QString::fromLatin1(statusLine));
}

} // namespace

HttpResponse HttpFetch(const HttpRequest& request, const IdleCallback& idle)
{
    HttpResponse response;
    detail::CurlSession s;
    if (!s.valid()) {
        response.error = QStringLiteral("Не удаётся начать сеанс связи (libcurl)");
        return response;
    }
    CURL* c = s.handle();
    // setUrl also keeps the host and port that the failure texts name.
    s.setUrl(request.url.trimmed().toUtf8());
    s.setProtocols("http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // With a user in the address, Basic credentials go with the very first request.
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
    s.setConnectTimeout(request.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.constData());
    if (request.httpVersion10)
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    // The explicit size lets the body hold any bytes, NUL included, and still sets a body for a
    // POST that has none.
    if (!request.body.isEmpty() || request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    }
    curl_slist* headers = nullptr;
    QList<QByteArray> lines;
    if (!request.contentType.isEmpty())
        lines << "Content-Type: " + request.contentType;
    // A header with nothing after the colon removes libcurl's own Expect header.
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
    // The read time-out is the session's no-traffic time-out, not a limit on the whole request.
    s.setIdleTimeout(request.readTimeoutMs);
    s.setIdle(idle);

    CURLcode res = s.perform();
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Basic went with the first request; a server that asks for Digest
    // instead is answered once with it (libcurl offered both would probe
    // without any login first)
    if (res == CURLE_OK && status == 401 && received.digestOffered && !QUrl(request.url.trimmed()).userName().isEmpty()) {
        // received still points at this object, so the second answer fills a clean response
        // instead of being appended to the 401 body.
        response = HttpResponse();
        curl_easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_DIGEST));
        res = s.perform();
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    }
    response.status = int(status);
    // Freed only after the last perform, which still uses the list.
    curl_slist_free_all(headers);

    const QString server = s.serverWords();
    // Checked first: a refused chunk makes res a write error, and failureText would only report
    // that as a generic failure.
    if (received.tooLarge) {
        response.error = QStringLiteral("Ответ сервера%1 длиннее %2 и не принят. "
                                        "Проверьте адрес: он должен вести к одному ответу, а не к потоку.")
                             .arg(server, Size(request.maxBytes));
    } else if (res == CURLE_OK && response.status >= 400) {
        response.error = StatusText(server, response.status, response.statusLine);
    } else if (res == CURLE_OK) {
        response.ok = true;
    } else {
        response.error = s.failureText(res);
    }
    return response;
}

HttpResponse HttpGetSnapshot(const QString& url, const IdleCallback& idle)
{
    HttpRequest r;
    r.url = url;
    // Empty values make both headers go out empty rather than with libcurl's defaults.
    r.headers = {{"Accept", {}}, {"User-Agent", {}}};
    return HttpFetch(r, idle);
}

} // namespace net
