#pragma once
// A non-blocking TCP client for the network indicators (and the network
// display boards): opening starts a connection and returns at once; reads
// return what has arrived; sends to a peer that is not (or no longer)
// connected fail silently and never raise SIGPIPE. Nothing here throws on a
// network error: a lost or unreachable peer simply delivers nothing, and the
// owner's counters decide when to reconnect.
//
// One thread at a time uses an instance.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

class TTcpClient {
public:
    TTcpClient() = default;
    ~TTcpClient();
    TTcpClient(const TTcpClient&) = delete;
    TTcpClient& operator=(const TTcpClient&) = delete;

    // A dotted address or a host name (resolved when opening).
    QString Host;
    std::uint16_t Port = 0;

    // Starts connecting to Host:Port (after closing what was open).
    void Open();
    void Close();
    // A socket exists (connecting, connected, or waiting to be closed).
    bool Active() const { return fd_ >= 0; }
    // The connection is established.
    bool Connected();

    // What has arrived, up to max bytes, without waiting. A peer that closed
    // the connection leaves the client inactive.
    QByteArray Read(int max);
    // Sends what the socket takes at once; the count taken.
    int Send(const QByteArray& bytes);
    // Waits up to ms for something to read (or until wakeFd, when given,
    // becomes readable); an inactive client just waits.
    bool WaitReadable(int ms, int wakeFd = -1);

    // A port text as the settings give it: a decimal number (taken modulo
    // 65536) or a service name of the system; nothing for other texts. An
    // empty text is port 0.
    static std::optional<std::uint16_t> ResolvePort(const QString& text);

private:
    int fd_ = -1;
};
