#pragma once
// A TCP server on the loopback address (port chosen by the system) that plays
// a network indicator from its own thread: it records what each connection
// sent and answers every request it recognises with the reply its script
// gives (an empty reply: no answer). One connection at a time.
#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class LoopbackServer {
public:
    // Called with each recognised request and the number of requests so far;
    // returns the bytes to send back.
    using Script = std::function<QByteArray(const QByteArray& request, int count)>;

    LoopbackServer(std::vector<QByteArray> requests, Script script)
        : requests_(std::move(requests)), script_(std::move(script))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~LoopbackServer()
    {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    int port() const { return port_; }
    int connections() const { return connections_.load(); }
    int requests() const { return count_.load(); }
    // Everything the current (or last) connection sent.
    QByteArray received()
    {
        std::lock_guard lock(mutex_);
        return received_;
    }
    // Sends bytes on the current connection (a self-sending indicator).
    void push(const QByteArray& bytes)
    {
        std::lock_guard lock(mutex_);
        pending_ += bytes;
    }

private:
    void run()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                continue;
            {
                std::lock_guard lock(mutex_);
                received_.clear();
            }
            ++connections_;
            serve(c);
            ::close(c);
        }
    }

    void serve(int c)
    {
        QByteArray input;
        while (!stop_) {
            QByteArray out;
            {
                std::lock_guard lock(mutex_);
                out.swap(pending_);
            }
            if (!out.isEmpty() && ::send(c, out.constData(), size_t(out.size()), MSG_NOSIGNAL) < 0)
                return;
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            char buf[256];
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0)
                return; // the workstation closed the connection
            {
                std::lock_guard lock(mutex_);
                received_.append(buf, n);
            }
            input.append(buf, n);
            for (bool found = true; found;) {
                found = false;
                for (const QByteArray& r : requests_) {
                    if (!input.startsWith(r))
                        continue;
                    input.remove(0, r.size());
                    const QByteArray reply = script_(r, ++count_);
                    if (!reply.isEmpty() && ::send(c, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL) < 0)
                        return;
                    found = true;
                }
            }
        }
    }

    std::vector<QByteArray> requests_;
    Script script_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> count_{0};
    std::mutex mutex_;
    QByteArray received_;
    QByteArray pending_;
};
