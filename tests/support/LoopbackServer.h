#pragma once
// A TCP server on 127.0.0.1 at a port the system chooses, serving each
// connection on a thread of its own, so that a client may block the test's
// thread while it talks. Stopping closes every connection and joins.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class LoopbackServer {
public:
    LoopbackServer();
    virtual ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    bool listening() const { return listenFd_ >= 0; }
    // Connections accepted so far.
    int connections() const { return accepted_; }

protected:
    // Starts listening; the subclass calls it at the end of its constructor.
    bool start();
    // Ends the accept loop and every connection; the subclass's destructor
    // calls it before its members go.
    void stop();
    bool stopping() const { return stop_; }
    // Waits up to ms or until stop; true when stopping.
    bool pause(int ms);
    // Serves one accepted socket; the socket is closed afterwards.
    virtual void serve(int fd) = 0;

private:
    void acceptLoop();

    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptThread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::thread> workers_;
    std::vector<int> openFds_;
};

// Takes each connection and never says a word: a client waits for its own
// time-out.
class SilentServer : public LoopbackServer {
public:
    SilentServer() { start(); }
    ~SilentServer() override { stop(); }

protected:
    void serve(int) override
    {
        while (!pause(100)) {
        }
    }
};

// Blocking helpers on a plain socket (MSG_NOSIGNAL: a gone client never raises SIGPIPE).
bool SendAll(int fd, const char* data, long size);

// A port of 127.0.0.1 that nobody listens on: bound for a moment, then let
// go, so that a connection to it is refused.
int ClosedLoopbackPort();
