/*
 * Finds out why a video address gives no picture by asking the host itself. It resolves the name,
 * tries a TCP connection to each resolved address, and for http and https makes one request whose
 * status and content type are judged. ProbeVideoAddress blocks. TVideoProbe runs it once on a
 * thread of its own behind one mutex, so a player can Start it, poll Done from a timer and Reset
 * it, which joins the thread, before a new start or on destruction.
 */
#include "devices/VideoProbe.h"

#include "devices/DeviceTiming.h"
#include "platform/net/Http.h"

#include <QElapsedTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Any scheme other than the three named, an empty one included, gets 80.
int VideoDefaultPort(const QString& scheme)
{
    if (scheme == QLatin1String("rtsp"))
        return 554;
    if (scheme == QLatin1String("rtsps"))
        return 322;
    if (scheme == QLatin1String("https"))
        return 443;
    return 80;
}

namespace {

// One connection attempt to one address; 0 or the errno it failed with.
int tryConnect(const addrinfo* a, int timeoutMs)
{
    // Non-blocking, so the wait is bounded by poll with timeoutMs.
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0)
        return errno;
    int error = 0;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            const int n = ::poll(&p, 1, timeoutMs);
            // A poll timeout is reported as ETIMEDOUT, which probeConnection files under
            // Unreachable.
            if (n == 0) {
                error = ETIMEDOUT;
            } else if (n < 0) {
                error = errno;
            } else {
                // poll also wakes on a failed connect; SO_ERROR holds the connect's result, 0 when
                // the connection was taken.
                socklen_t len = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                    error = errno;
            }
        }
    }
    ::close(fd);
    return error;
}

// The name, then a connection to each of its addresses until one is taken.
TVideoStatus probeConnection(const QString& host, int port, int timeoutMs)
{
    TVideoStatus s;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // toAce gives the ASCII form of an international name; when it gives nothing, the UTF-8 text
    // goes to getaddrinfo as it is.
    const QByteArray name = QUrl::toAce(host).isEmpty() ? host.toUtf8() : QUrl::toAce(host);
    const int rc = ::getaddrinfo(name.constData(), QByteArray::number(port).constData(), &hints, &found);
    if (rc != 0) {
        // EAI_AGAIN, a temporary resolver failure, also counts as an unknown name.
        s.fault = rc == EAI_NONAME || rc == EAI_FAIL || rc == EAI_NODATA || rc == EAI_AGAIN ? TVideoFault::NoHost
                                                                                            : TVideoFault::Other;
        s.detail = QString::fromLocal8Bit(::gai_strerror(rc));
        return s;
    }
    int error = 0;
    QElapsedTimer t;
    t.start();
    for (const addrinfo* a = found; a; a = a->ai_next) {
        // All addresses share one budget: with 3000 ms and 2990 ms spent on the first address, the
        // second gets 10 ms, and once the budget is gone each gets 1 ms.
        const int left = timeoutMs - int(t.elapsed());
        error = tryConnect(a, qMax(left, 1));
        if (error == 0)
            break;
    }
    ::freeaddrinfo(found);
    // Only the last address's error is kept and told.
    if (error == 0)
        return s;
    s.detail = QString::fromLocal8Bit(std::strerror(error));
    s.fault = error == ECONNREFUSED ? TVideoFault::Refused
              : error == ETIMEDOUT || error == EHOSTUNREACH || error == ENETUNREACH ? TVideoFault::Unreachable
                                                                                    : TVideoFault::Other;
    return s;
}

// What a picture stream may be sent as.
bool streamType(const QByteArray& contentType)
{
    const QByteArray t = contentType.trimmed().toLower();
    return t.isEmpty() || t.startsWith("multipart/") || t.startsWith("video/") || t.startsWith("image/") ||
           t.startsWith("application/octet-stream") || t.startsWith("application/x-rtsp-tunnelled");
}

} // namespace

TVideoStatus ProbeVideoAddress(const QString& url, int timeoutMs)
{
    const QUrl u(url.trimmed());
    const QString scheme = u.scheme().toLower();
    TVideoStatus s = probeConnection(u.host(), u.port(VideoDefaultPort(scheme)), timeoutMs);
    // Any other scheme, rtsp for one, ends at the connection test.
    if (s.fault != TVideoFault::None || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return s;

    // the head of the answer tells; the stream itself is not read
    net::HttpRequest r;
    r.url = url.trimmed();
    r.connectTimeoutMs = timeoutMs;
    r.readTimeoutMs = timeoutMs;
    // One body byte is enough: only the status line and Content-Type are judged.
    r.maxBytes = 1;
    const net::HttpResponse a = net::HttpFetch(r);
    const QString statusLine = QString::fromLatin1(a.statusLine);
    if (a.status == 401 || a.status == 403) {
        s.fault = TVideoFault::Login;
        s.detail = statusLine;
    } else if (a.status >= 400) {
        s.fault = TVideoFault::NotAStream;
        s.detail = statusLine;
    } else if (a.status == 0) {
        // connected, but not a word came back
        s.fault = TVideoFault::Silent;
    } else if (!streamType(a.contentType)) {
        // Content-Type text/html, for example, gives NotAStream; an empty Content-Type is let
        // through.
        s.fault = TVideoFault::NotAStream;
        s.detail = statusLine + QStringLiteral(", Content-Type: ") + QString::fromLatin1(a.contentType);
    }
    return s;
}

void TVideoProbe::Start(const QString& url)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A second Start, while the probe runs or after it answered, does nothing until Reset.
    if (started_)
        return;
    started_ = true;
    // The thread captures this, so the object must outlive it; the destructor's Reset joins it.
    thread_ = std::thread([this, url] {
        const TVideoStatus answer = ProbeVideoAddress(url, DeviceTiming::CameraProbeMs.load());
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = answer;
        done_ = true;
    });
}

bool TVideoProbe::Done(TVideoStatus* answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (done_)
        *answer = answer_;
    return done_;
}

void TVideoProbe::Reset()
{
    std::thread running;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The thread is moved out under the lock but joined outside it, because the thread takes
        // mutex_ to store its answer and would block forever on a held lock.
        running.swap(thread_);
    }
    if (running.joinable())
        running.join();
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = done_ = false;
    answer_ = TVideoStatus();
}
