#include "platform/net/CurlSession.h"

#include <QDateTime>
#include <QStringList>

#include <openssl/x509_vfy.h>

#include <atomic>
#include <cerrno>
#include <utility>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

NetInit::NetInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
NetInit::~NetInit() { curl_global_cleanup(); }

namespace {
std::atomic<bool> allStopped{false};
}

void StopAllRequests(bool stop) { allStopped = stop; }

namespace detail {

QString Duration(int ms)
{
    return ms % 1000 == 0 ? QStringLiteral("%1 с").arg(ms / 1000) : QStringLiteral("%1 мс").arg(ms);
}

QString WithOwnWords(const QString& sentence, const QString& own)
{
    return own.isEmpty() ? sentence : sentence + QStringLiteral(" (") + own + u')';
}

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
    // our own sockets, so that the kernel's byte counters of each can be read
    curl_easy_setopt(curl_, CURLOPT_OPENSOCKETFUNCTION, &CurlSession::openSocket);
    curl_easy_setopt(curl_, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(curl_, CURLOPT_CLOSESOCKETFUNCTION, &CurlSession::closeSocket);
    curl_easy_setopt(curl_, CURLOPT_CLOSESOCKETDATA, this);
}

CurlSession::~CurlSession()
{
    if (curl_)
        curl_easy_cleanup(curl_);
}

void CurlSession::setUrl(const QByteArray& url)
{
    curl_easy_setopt(curl_, CURLOPT_URL, url.constData());
    host_.clear();
    scheme_.clear();
    port_ = 0;
    // read as libcurl reads it (a missing scheme is guessed the same way)
    CURLU* u = curl_url();
    if (!u)
        return;
    if (curl_url_set(u, CURLUPART_URL, url.constData(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        const auto part = [u](CURLUPart what, unsigned flags) {
            char* p = nullptr;
            QString s;
            if (curl_url_get(u, what, &p, flags) == CURLUE_OK && p)
                s = QString::fromUtf8(p);
            curl_free(p);
            return s;
        };
        host_ = part(CURLUPART_HOST, 0);
        scheme_ = part(CURLUPART_SCHEME, 0);
        port_ = part(CURLUPART_PORT, CURLU_DEFAULT_PORT).toInt();
    }
    curl_url_cleanup(u);
}

void CurlSession::setProtocols(const QByteArray& schemes)
{
    protocols_ = schemes;
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, protocols_.constData());
}

void CurlSession::setConnectTimeout(int ms)
{
    connectTimeoutMs_ = ms;
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, long(ms));
}

int CurlSession::debug(CURL*, curl_infotype type, char* data, size_t size, void* p)
{
    auto* self = static_cast<CurlSession*>(p);
    // libcurl's own progress (connecting, a whole line, a piece of the body)
    // restarts the clock; single bytes are seen by trafficSeen()
    self->lastTraffic_.start();
    if (self->trace_)
        self->trace_(type, QByteArray(data, qsizetype(size)));
    return 0;
}

curl_socket_t CurlSession::openSocket(void* p, curlsocktype, curl_sockaddr* a)
{
    const int fd = ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
    if (fd < 0)
        return CURL_SOCKET_BAD;
    static_cast<CurlSession*>(p)->sockets_.insert(fd);
    return fd;
}

int CurlSession::closeSocket(void* p, curl_socket_t fd)
{
    static_cast<CurlSession*>(p)->sockets_.remove(fd);
    return ::close(fd);
}

// The kernel counts every byte that arrives and every byte the peer takes,
// also those of a header line or a TLS record that libcurl has not finished
// yet and so does not report.
bool CurlSession::trafficSeen()
{
    quint64 moved = 0;
    for (const curl_socket_t fd : std::as_const(sockets_)) {
        tcp_info info{};
        socklen_t len = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0)
            moved += info.tcpi_bytes_received + info.tcpi_bytes_acked;
    }
    if (moved == bytesMoved_)
        return false;
    bytesMoved_ = moved;
    return true;
}

namespace {

// Longest wait between two looks at the clock and two idle calls: the window
// repaints this often, and the no-traffic time-out ends on time.
constexpr int StepMs = 50;

} // namespace

// A multi handle of our own instead of curl_easy_perform: libcurl's progress
// callback comes only about once a second while nothing moves, so a
// time-out counted there ended up to a second late.
CURLcode CurlSession::perform()
{
    timedOut_ = false;
    errorBuffer_[0] = 0;
    lastTraffic_.invalidate();
    bytesMoved_ = 0;
    CURLcode res = CURLE_OUT_OF_MEMORY;
    CURLM* multi = curl_multi_init();
    if (multi && curl_multi_add_handle(multi, curl_) == CURLM_OK) {
        res = run(multi);
        curl_multi_remove_handle(multi, curl_);
    }
    if (multi)
        curl_multi_cleanup(multi);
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
        if (trafficSeen())
            lastTraffic_.start();
        if (idle_)
            idle_();
        if (allStopped)
            return CURLE_ABORTED_BY_CALLBACK;
        int wait = StepMs;
        if (idleTimeoutMs_ > 0 && lastTraffic_.isValid()) {
            const qint64 left = idleTimeoutMs_ - lastTraffic_.elapsed();
            if (left <= 0) {
                timedOut_ = true;
                return CURLE_OPERATION_TIMEDOUT;
            }
            wait = int(qMin<qint64>(wait, left));
        }
        // libcurl shortens the wait to its own timers (connect time-out) and
        // ends it when a socket has something
        if (curl_multi_poll(multi, nullptr, 0, wait, nullptr) != CURLM_OK)
            return CURLE_FAILED_INIT;
    }
    int queued = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &queued))
        if (m->msg == CURLMSG_DONE && m->easy_handle == curl_)
            return m->data.result;
    return CURLE_FAILED_INIT;
}

QString CurlSession::ownWords(CURLcode res, const QString& serverSaid) const
{
    QString own;
    if (res != CURLE_OK && !timedOut_)
        own = errorBuffer_[0] ? QString::fromLocal8Bit(errorBuffer_).trimmed() : QString::fromLatin1(curl_easy_strerror(res));
    if (serverSaid.isEmpty() || own.contains(serverSaid))
        return own;
    // "MAIL failed: 553" and "553 5.7.1 ...": the code once
    if (own.endsWith(QStringLiteral(": ") + serverSaid.left(3)))
        own.chop(3);
    else if (!own.isEmpty())
        own += QStringLiteral(": ");
    return own + serverSaid;
}

bool CurlSession::connectionMade() const
{
    curl_off_t tcp = 0, tls = 0;
    curl_easy_getinfo(curl_, CURLINFO_CONNECT_TIME_T, &tcp);
    curl_easy_getinfo(curl_, CURLINFO_APPCONNECT_TIME_T, &tls);
    // https, smtps, rtsps: the connection is there once the handshake is done
    const bool secure = scheme_.endsWith(u's');
    return secure ? tls > 0 : tcp > 0;
}

QString CurlSession::serverWords() const
{
    return host_.isEmpty() ? QString() : QStringLiteral(" ") + host_;
}

QString CurlSession::failureText(CURLcode res, const QString& serverSaid) const
{
    const QString server = serverWords();
    const QString own = ownWords(res, serverSaid);
    const auto said = [&own](const QString& sentence) { return WithOwnWords(sentence, own); };
    QStringList schemes;
    for (const QByteArray& s : protocols_.split(','))
        if (!s.isEmpty())
            schemes << QString::fromLatin1(s) + QStringLiteral("://");
    if (schemes.isEmpty())
        schemes << QStringLiteral("http://");

    switch (res) {
    case CURLE_OK:
        return {};
    case CURLE_OPERATION_TIMEDOUT:
        if (timedOut_)
            return said(QStringLiteral("Тайм-аут: сервер%1 не отвечает, за %2 ничего не принято и не отправлено. "
                                       "Проверьте, включён ли он и доступен ли по сети.")
                            .arg(server, Duration(idleTimeoutMs_)));
        // libcurl's clock: only the connect time-out is set. It also runs
        // while a protocol waits for the server's first words (the SMTP
        // greeting), after the connection was made.
        if (connectionMade())
            return said(QStringLiteral("Тайм-аут: соединение с сервером%1 (порт %2) установлено, но сервер перестал "
                                       "отвечать: за %3 ответа от него нет. Повторите попытку позже или проверьте, "
                                       "работает ли сервер.")
                            .arg(server, QString::number(port_), Duration(connectTimeoutMs_)));
        return said(QStringLiteral("Тайм-аут: соединение с сервером%1 (порт %2) не установлено за %3. "
                                   "Проверьте адрес и порт и доступен ли сервер по сети.")
                        .arg(server, QString::number(port_), Duration(connectTimeoutMs_)));
    case CURLE_COULDNT_RESOLVE_HOST:
        return said(QStringLiteral("Сервер \"%1\" не найден: такое имя в сети неизвестно. "
                                   "Проверьте, правильно ли написано имя сервера.")
                        .arg(host_));
    case CURLE_COULDNT_CONNECT: {
        long osError = 0;
        curl_easy_getinfo(curl_, CURLINFO_OS_ERRNO, &osError);
        if (osError == ECONNREFUSED)
            return said(QStringLiteral("Сервер%1 не принимает соединения на порту %2. "
                                       "Проверьте адрес и порт и включён ли сервер.")
                            .arg(server, QString::number(port_)));
        return said(QStringLiteral("Не удалось соединиться с сервером%1 (порт %2). "
                                   "Проверьте адрес и порт и доступен ли сервер по сети.")
                        .arg(server, QString::number(port_)));
    }
    case CURLE_URL_MALFORMAT:
        return said(QStringLiteral("Адрес записан с ошибкой. Проверьте его: нужен вид %1сервер/путь.").arg(schemes[0]));
    case CURLE_UNSUPPORTED_PROTOCOL:
        return said(QStringLiteral("Протокол%1 в адресе не поддерживается. Адрес должен начинаться с %2.")
                        .arg(scheme_.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(scheme_),
                             schemes.join(QStringLiteral(" или "))));
    case CURLE_PEER_FAILED_VERIFICATION: {
        long verify = X509_V_OK;
        curl_easy_getinfo(curl_, CURLINFO_SSL_VERIFYRESULT, &verify);
        // a certificate that starts later than this computer's clock says
        // is as a rule a clock behind, not a server at fault
        if (verify == X509_V_ERR_CERT_NOT_YET_VALID)
            return said(QStringLiteral("Сертификат сервера%1 ещё не действует по часам этого компьютера: на них сейчас "
                                       "%2. Часы компьютера, видимо, отстают: проверьте на нём дату и время.")
                            .arg(server, QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm"))));
        if (own.contains(QLatin1String("subject name"), Qt::CaseInsensitive) ||
            own.contains(QLatin1String("does not match"), Qt::CaseInsensitive))
            return said(QStringLiteral("Сертификат сервера выдан не на имя \"%1\". "
                                       "Укажите имя сервера так, как оно записано в его сертификате.")
                            .arg(host_));
        return said(QStringLiteral("Сертификат сервера%1 не признан: он выдан неизвестным центром сертификации, "
                                   "самоподписан или просрочен. Проверьте имя сервера и доверенные сертификаты.")
                        .arg(server));
    }
    case CURLE_SSL_CACERT_BADFILE:
        return said(QStringLiteral("Не удаётся прочитать файл доверенных сертификатов. "
                                   "Проверьте путь к нему в настройках."));
    case CURLE_SSL_CONNECT_ERROR:
        return said(QStringLiteral("Не удалось установить защищённое соединение (TLS) с сервером%1 на порту %2. "
                                   "Проверьте, что на этом порту сервер принимает TLS.")
                        .arg(server, QString::number(port_)));
    case CURLE_PARTIAL_FILE:
        return said(QStringLiteral("Ответ сервера%1 оборван: соединение закрыто раньше, чем пришёл весь ответ. "
                                   "Повторите попытку и проверьте сеть.")
                        .arg(server));
    case CURLE_GOT_NOTHING:
        return said(QStringLiteral("Сервер%1 закрыл соединение, ничего не ответив. Проверьте адрес и порт.").arg(server));
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return said(QStringLiteral("Соединение с сервером%1 прервано. Повторите попытку и проверьте сеть.").arg(server));
    default:
        return said(QStringLiteral("Сбой связи с сервером%1. Проверьте адрес и настройки сервера.").arg(server));
    }
}

} // namespace detail
} // namespace net
