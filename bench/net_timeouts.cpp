// How long the HTTP no-traffic time-out of snapshots and plate recognition
// really takes: a loopback server accepts the request and then stays silent
// (after the head and part of the body in the second case). Prints, per
// case, how long each request took beyond its time-out and the longest gap
// between two calls of the idle callback (how often a waiting window may
// repaint).
//
// Prints its figures; asserts nothing.
//
//   bench_net_timeouts [time-out ms, default 5000] [requests per case, default 5]
#include "platform/net/Http.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Takes each connection, reads the request head, sends `reply` and then
// nothing more until the client leaves.
class SilentServer {
public:
    explicit SilentServer(std::string reply) : reply_(std::move(reply))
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
    ~SilentServer()
    {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    int port() const { return port_; }

private:
    void run()
    {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                continue;
            std::string in;
            char buf[4096];
            while (in.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                in.append(buf, size_t(n));
            }
            if (!reply_.empty())
                ::send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
            // silent until the client gives up
            while (!stop_) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 100) > 0 && ::recv(c, buf, sizeof buf, 0) <= 0)
                    break;
            }
            ::close(c);
        }
    }

    std::string reply_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size())));
    return v[i];
}

void measure(const char* name, const std::string& reply, int timeoutMs, int count)
{
    SilentServer server(reply);
    std::vector<double> over, gaps;
    QString error;
    for (int i = 0; i < count; ++i) {
        net::HttpRequest q;
        q.url = QStringLiteral("http://127.0.0.1:%1/snap.jpg").arg(server.port());
        q.readTimeoutMs = timeoutMs;
        q.connectTimeoutMs = timeoutMs;
        QElapsedTimer sinceIdle;
        sinceIdle.start();
        double longest = 0;
        QElapsedTimer t;
        t.start();
        const net::HttpResponse r = net::HttpFetch(q, [&] {
            longest = std::max(longest, double(sinceIdle.nsecsElapsed()) / 1e6);
            sinceIdle.restart();
        });
        over.push_back(double(t.nsecsElapsed()) / 1e6 - timeoutMs);
        gaps.push_back(longest);
        error = r.error;
    }
    std::printf("%-28s time-out %d ms, %d requests: beyond it median %.1f ms, max %.1f ms; "
                "longest idle gap median %.1f ms, max %.1f ms\n  (%s)\n",
                name, timeoutMs, count, percentile(over, 0.5), percentile(over, 1.0), percentile(gaps, 0.5),
                percentile(gaps, 1.0), error.toUtf8().constData());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    net::NetInit netInit;
    const int timeoutMs = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int count = argc > 2 ? std::atoi(argv[2]) : 5;
    measure("silent after the request", {}, timeoutMs, count);
    measure("silent half-way the body",
            "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\nContent-Length: 1000\r\n\r\n" + std::string(100, 'x'),
            timeoutMs, count);
    return 0;
}
