/*
 * Wraps one non-blocking POSIX TCP socket in fd_, where -1 means there is none. Open resolves Host
 * and Port with getaddrinfo and starts a connect to the first address only. Connected, Read, Send
 * and WaitReadable then work on that descriptor, and Read closes it once the peer has gone.
 * ResolvePort turns a settings text into a port number.
 */
#include "devices/TcpClient.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TTcpClient::~TTcpClient() { Close(); }

void TTcpClient::Open()
{
    Close();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray host = Host.trimmed().toLocal8Bit();
    const QByteArray port = QByteArray::number(Port);
    // An empty host passes a null node, which getaddrinfo resolves to the loopback address because
    // AI_PASSIVE is not set.
    if (::getaddrinfo(host.isEmpty() ? nullptr : host.constData(), port.constData(), &hints, &found) != 0 || !found)
        return; // nothing to connect to: the client stays silent
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A non-blocking connect normally reports EINPROGRESS. The socket is kept, and Connected
        // tells when the connect has completed.
        if (::connect(fd, found->ai_addr, found->ai_addrlen) == 0 || errno == EINPROGRESS)
            fd_ = fd;
        else
            ::close(fd);
    }
    ::freeaddrinfo(found);
}

void TTcpClient::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool TTcpClient::Connected()
{
    if (fd_ < 0)
        return false;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    // getpeername succeeds only once the handshake is done.
    return ::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
}

QByteArray TTcpClient::Read(int max)
{
    QByteArray out;
    if (fd_ < 0 || max <= 0)
        return out;
    out.resize(max);
    for (;;) {
        const ssize_t n = ::recv(fd_, out.data(), static_cast<size_t>(max), 0);
        if (n > 0) {
            // Example: max 64 with 10 bytes waiting returns those 10 bytes.
            out.resize(n);
            return out;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // ENOTCONN comes while the connect is still in progress. None of these errors closes the
        // socket.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOTCONN))
            return {};
        // the peer closed the connection, or it failed: nothing more comes
        Close();
        return {};
    }
}

int TTcpClient::Send(const QByteArray& bytes)
{
    if (fd_ < 0 || bytes.isEmpty())
        return 0;
    const ssize_t n = ::send(fd_, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A partial send returns the smaller count; an error or a full buffer returns 0.
    return n > 0 ? static_cast<int>(n) : 0;
}

bool TTcpClient::WaitReadable(int ms, int wakeFd)
{
    pollfd p[2] = {{wakeFd, POLLIN, 0}, {fd_, POLLIN, 0}};
    const nfds_t n = fd_ >= 0 ? 2 : 1;
    if (wakeFd < 0 && fd_ < 0) {
        ::poll(nullptr, 0, ms);
        return false;
    }
    if (wakeFd < 0)
        return ::poll(&p[1], 1, ms) > 0;
    // Only the socket's readiness counts: the wake descriptor alone gives false, as does an
    // inactive client that has one. Hang-up and error events count as readable, so the next Read
    // sees the close.
    return ::poll(p, n, ms) > 0 && n == 2 && p[1].revents != 0;
}

std::optional<std::uint16_t> TTcpClient::ResolvePort(const QString& text)
{
    if (text.isEmpty())
        return std::uint16_t(0);
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    if (ok && number >= 0)
        return static_cast<std::uint16_t>(number % 65536);
    servent entry{};
    servent* found = nullptr;
    char buffer[1024];
    const QByteArray name = text.toLocal8Bit();
    if (::getservbyname_r(name.constData(), "tcp", &entry, buffer, sizeof buffer, &found) == 0 && found)
        return ntohs(static_cast<std::uint16_t>(found->s_port));
    return std::nullopt;
}
