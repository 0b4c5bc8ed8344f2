#include "platform/net/CurlSession.h"

namespace net {

NetInit::NetInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
NetInit::~NetInit() { curl_global_cleanup(); }

namespace detail {

CurlSession::CurlSession() : curl_(curl_easy_init())
{
    if (!curl_)
        return;
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &CurlSession::xferInfo);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
    // the debug stream is how traffic is seen; nothing goes to stderr
    curl_easy_setopt(curl_, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl_, CURLOPT_DEBUGFUNCTION, &CurlSession::debug);
    curl_easy_setopt(curl_, CURLOPT_DEBUGDATA, this);
}

CurlSession::~CurlSession()
{
    if (curl_)
        curl_easy_cleanup(curl_);
}

int CurlSession::xferInfo(void* p, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* self = static_cast<CurlSession*>(p);
    if (self->idle_)
        self->idle_();
    if (self->idleTimeoutMs_ > 0 && self->lastTraffic_.isValid() &&
        self->lastTraffic_.elapsed() > self->idleTimeoutMs_) {
        self->timedOut_ = true;
        return 1;
    }
    return 0;
}

int CurlSession::debug(CURL*, curl_infotype type, char* data, size_t size, void* p)
{
    auto* self = static_cast<CurlSession*>(p);
    // any byte either way, or the connection's own progress, restarts the clock
    self->lastTraffic_.start();
    if (self->trace_)
        self->trace_(type, QByteArray(data, qsizetype(size)));
    return 0;
}

CURLcode CurlSession::perform(QString* error)
{
    timedOut_ = false;
    errorBuffer_[0] = 0;
    lastTraffic_.invalidate();
    const CURLcode res = curl_easy_perform(curl_);
    if (res == CURLE_OK) {
        error->clear();
    } else if (timedOut_) {
        *error = QStringLiteral("Timeout: nothing received or sent for %1 ms").arg(idleTimeoutMs_);
    } else {
        *error = errorBuffer_[0] ? QString::fromLocal8Bit(errorBuffer_) : QString::fromLatin1(curl_easy_strerror(res));
    }
    return res;
}

} // namespace detail
} // namespace net
