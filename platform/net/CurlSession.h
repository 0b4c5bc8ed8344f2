#pragma once
// Inside platform/net: one easy handle with the common settings, the
// no-traffic time-out, the idle callback and the failure texts the user reads.
#include "platform/net/Net.h"

#include <QElapsedTimer>
#include <QSet>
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

    // The address; its host and port also name the server in failure texts.
    void setUrl(const QByteArray& url);
    // The only schemes followed, as CURLOPT_PROTOCOLS_STR takes them ("http,https").
    void setProtocols(const QByteArray& schemes);
    void setConnectTimeout(int ms);
    // Ends the session when no byte moves either way for ms.
    void setIdleTimeout(int ms) { idleTimeoutMs_ = ms; }
    void setIdle(IdleCallback idle) { idle_ = std::move(idle); }
    // Sees every debug event: type and text (CURLINFO_TEXT, HEADER_IN, HEADER_OUT...).
    void setTrace(std::function<void(curl_infotype, const QByteArray&)> trace) { trace_ = std::move(trace); }

    // Runs the transfer, calling the idle callback at least every 50 ms.
    CURLcode perform();

    // The last perform made its connection: TCP, and TLS where the scheme
    // asks for it (whatever came of the session after that).
    bool connectionMade() const;

    // " 192.168.1.64" to follow "сервер" in any case ending; empty when the
    // host is unknown.
    QString serverWords() const;
    // What went wrong with the last perform, in the user's words: what
    // happened and what to check, then ownWords in parentheses.
    QString failureText(CURLcode res, const QString& serverSaid = {}) const;
    // libcurl's own text of the last failure, followed by the server's last
    // words when it does not hold them already.
    QString ownWords(CURLcode res, const QString& serverSaid = {}) const;

private:
    CURLcode run(CURLM* multi);
    bool trafficSeen();
    static int debug(CURL*, curl_infotype type, char* data, size_t size, void* self);
    static curl_socket_t openSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
    static int closeSocket(void* self, curl_socket_t fd);

    CURL* curl_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    QString host_, scheme_;
    int port_ = 0;
    QByteArray protocols_;
    int connectTimeoutMs_ = 0;
    int idleTimeoutMs_ = 0;
    bool timedOut_ = false;
    QElapsedTimer lastTraffic_;
    QSet<curl_socket_t> sockets_; // open connections of this session
    quint64 bytesMoved_ = 0;      // received plus taken by the peer, over sockets_
    IdleCallback idle_;
    std::function<void(curl_infotype, const QByteArray&)> trace_;
};

// "5 с" for whole seconds, "300 мс" otherwise.
QString Duration(int ms);
// A Russian sentence followed by the library's or the server's own words.
QString WithOwnWords(const QString& sentence, const QString& own);

} // namespace net::detail
