// How long the HTTP no-traffic time-out of snapshots and plate recognition
// really takes: a loopback server accepts the request and then stays silent
// (after the head and part of the body in the second case). Prints, per
// case, how long each request took beyond its time-out and the longest gap
// between two calls of the idle callback (how often a waiting window may
// repaint). A third server sends its status line a byte every 1.5 s, which
// is traffic: how many of those requests were read whole is printed too.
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
#include <chrono>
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

// Takes each connection, reads the request head, sends `reply` (its first
// `dribble` bytes one at a time, `intervalMs` apart) and then nothing more
// until the client leaves.
class SilentServer {
public:
    explicit SilentServer(std::string reply, size_t dribble = 0, int intervalMs = 0)
        : reply_(std::move(reply)), dribble_(std::min(dribble, reply_.size())), intervalMs_(intervalMs)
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
            bool gone = false;
            for (size_t i = 0; i < dribble_ && !gone && !stop_; ++i) {
                gone = ::send(c, reply_.data() + i, 1, MSG_NOSIGNAL) != 1;
                for (int waited = 0; waited < intervalMs_ && !stop_; waited += 50)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            if (!gone && reply_.size() > dribble_)
                ::send(c, reply_.data() + dribble_, reply_.size() - dribble_, MSG_NOSIGNAL);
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
    size_t dribble_ = 0;
    int intervalMs_ = 0;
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

net::HttpRequest snapshotRequest(int port, int timeoutMs)
{
    net::HttpRequest q;
    q.url = QStringLiteral("http://127.0.0.1:%1/snap.jpg").arg(port);
    q.readTimeoutMs = timeoutMs;
    q.connectTimeoutMs = timeoutMs;
    return q;
}

void measure(const char* name, const std::string& reply, int timeoutMs, int count)
{
    SilentServer server(reply);
    std::vector<double> over, gaps;
    QString error;
    for (int i = 0; i < count; ++i) {
        const net::HttpRequest q = snapshotRequest(server.port(), timeoutMs);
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

// A status line of 17 bytes, one every 1.5 s: each byte restarts the
// time-out, so the answer is read whole after about 25 s.
void measureDribble(int timeoutMs, int count)
{
    const std::string status = "HTTP/1.1 200 OK\r\n";
    SilentServer server(status + "Content-Type: image/jpeg\r\nContent-Length: 4\r\n\r\nJPEG", status.size(), 1500);
    int whole = 0;
    std::vector<double> took;
    QString error;
    for (int i = 0; i < count; ++i) {
        const net::HttpRequest q = snapshotRequest(server.port(), timeoutMs);
        QElapsedTimer t;
        t.start();
        const net::HttpResponse r = net::HttpFetch(q);
        took.push_back(double(t.nsecsElapsed()) / 1e6);
        if (r.ok && r.body == "JPEG")
            ++whole;
        else
            error = r.error;
    }
    std::printf("%-28s time-out %d ms, %d requests: %d read whole; took median %.1f ms, max %.1f ms\n",
                "status line byte by byte", timeoutMs, count, whole, percentile(took, 0.5), percentile(took, 1.0));
    if (!error.isEmpty())
        std::printf("  (%s)\n", error.toUtf8().constData());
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
    measureDribble(timeoutMs, count);
    return 0;
}
