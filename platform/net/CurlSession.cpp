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

int CurlSession::debug(CURL*, curl_infotype type, char* data, size_t size, void* p)
{
    auto* self = static_cast<CurlSession*>(p);
    // any byte either way, or the connection's own progress, restarts the clock
    self->lastTraffic_.start();
    if (self->trace_)
        self->trace_(type, QByteArray(data, qsizetype(size)));
    return 0;
}

namespace {

// Longest wait between two looks at the clock and two idle calls: the window
// repaints this often, and the no-traffic time-out ends on time.
constexpr int StepMs = 50;

} // namespace

// A multi handle of our own instead of curl_easy_perform: libcurl's progress
// callback comes only about once a second while nothing moves, so a
// time-out counted there ended up to a second late.
CURLcode CurlSession::perform(QString* error)
{
    timedOut_ = false;
    errorBuffer_[0] = 0;
    lastTraffic_.invalidate();
    CURLcode res = CURLE_OUT_OF_MEMORY;
    CURLM* multi = curl_multi_init();
    if (multi && curl_multi_add_handle(multi, curl_) == CURLM_OK) {
        res = run(multi);
        curl_multi_remove_handle(multi, curl_);
    }
    if (multi)
        curl_multi_cleanup(multi);
    if (res == CURLE_OK) {
        error->clear();
    } else if (timedOut_) {
        *error = QStringLiteral("Тайм-аут: за %1 мс ничего не принято и не отправлено").arg(idleTimeoutMs_);
    } else {
        *error = errorBuffer_[0] ? QString::fromLocal8Bit(errorBuffer_) : QString::fromLatin1(curl_easy_strerror(res));
    }
    return res;
}

CURLcode CurlSession::run(CURLM* multi)
{
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            return CURLE_FAILED_INIT;
        if (running == 0)
            break;
        if (idle_)
            idle_();
        int wait = StepMs;
        if (idleTimeoutMs_ > 0 && lastTraffic_.isValid()) {
            const qint64 left = idleTimeoutMs_ - lastTraffic_.elapsed();
            if (left <= 0) {
                timedOut_ = true;
                return CURLE_OPERATION_TIMEDOUT;
            }
            wait = int(qMin<qint64>(wait, left));
        }
        // libcurl shortens the wait to its own timers (connect time-out)
        if (curl_multi_poll(multi, nullptr, 0, wait, nullptr) != CURLM_OK)
            return CURLE_FAILED_INIT;
    }
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &queued))
        if (m->msg == CURLMSG_DONE && m->easy_handle == curl_)
            return m->data.result;
    return CURLE_FAILED_INIT;
}

} // namespace detail
} // namespace net
