#pragma once
// Inside platform/net: one easy handle with the common settings, the
// no-traffic time-out and the idle callback.
#include "platform/net/Net.h"

#include <QElapsedTimer>
#include <QString>

#include <curl/curl.h>

#include <functional>

namespace net::detail {

class CurlSession {
public:
    CurlSession();
    ~CurlSession();
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    CURL* handle() const { return curl_; }
    bool valid() const { return curl_ != nullptr; }

    // Ends the session when nothing moves for ms (after connecting).
    void setIdleTimeout(int ms) { idleTimeoutMs_ = ms; }
    void setIdle(IdleCallback idle) { idle_ = std::move(idle); }
    // Sees every debug event: type and text (CURLINFO_TEXT, HEADER_IN, HEADER_OUT...).
    void setTrace(std::function<void(curl_infotype, const QByteArray&)> trace) { trace_ = std::move(trace); }

    // Runs the transfer, calling the idle callback at least every 50 ms; the
    // error text is empty on success.
    CURLcode perform(QString* error);

private:
    CURLcode run(CURLM* multi);
    static int debug(CURL*, curl_infotype type, char* data, size_t size, void* self);

    CURL* curl_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    int idleTimeoutMs_ = 0;
    bool timedOut_ = false;
    QElapsedTimer lastTraffic_;
    IdleCallback idle_;
    std::function<void(curl_infotype, const QByteArray&)> trace_;
};

} // namespace net::detail
