#pragma once
// A network indicator played on the shared loopback server: it records what
// the current connection sent and answers every request it recognises with
// the reply its script gives (an empty reply: no answer); push() sends bytes
// of its own (an indicator that sends unasked).
#include "support/LoopbackServer.h"

#include <QByteArray>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

class IndicatorServer : public LoopbackServer {
public:
    // Called with each recognised request and the number of requests so far;
    // returns the bytes to send back.
    using Script = std::function<QByteArray(const QByteArray& request, int count)>;

    IndicatorServer(std::vector<QByteArray> requests, Script script)
        : requests_(std::move(requests)), script_(std::move(script))
    {
        start();
    }
    ~IndicatorServer() override { stop(); }

    int requests() const { return count_.load(); }
    // Everything the current (or last) connection sent.
    QByteArray received()
    {
        std::lock_guard lock(mutex_);
        return received_;
    }
    void push(const QByteArray& bytes)
    {
        std::lock_guard lock(mutex_);
        pending_ += bytes;
    }

protected:
    void serve(int fd) override
    {
        {
            std::lock_guard lock(mutex_);
            received_.clear();
        }
        QByteArray input;
        while (!stopping()) {
            QByteArray out;
            {
                std::lock_guard lock(mutex_);
                out.swap(pending_);
            }
            if (!out.isEmpty() && !SendAll(fd, out.constData(), out.size()))
                return;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            char buf[256];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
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
                    if (!reply.isEmpty() && !SendAll(fd, reply.constData(), reply.size()))
                        return;
                    found = true;
                }
            }
        }
    }

private:
    std::vector<QByteArray> requests_;
    Script script_;
    std::atomic<int> count_{0};
    std::mutex mutex_;
    QByteArray received_;
    QByteArray pending_;
};
