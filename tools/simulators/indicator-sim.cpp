// A serial weight indicator on a pseudo-terminal (or a given port): sends or
// answers frames of the indicator types 0, 4 and 8 with a weight profile, and
// can misbehave on purpose.
//
//   indicator-sim --type 0|4|8 [--link PATH] [--port DEVICE]
//                 [--profile truck|steady:<t>|file:<path>]
//                 [--fault split|junk|silence:<s>|hangup:<s>]
//                 [--divisor 100] [--terminal 1] [--interval <ms>]
//
// It prints the device path that the workstation should open (the slave of
// its pseudo-terminal) on the first line of its output. Types 0 and 4 send on
// their own every --interval ms (default 100; 0: type 0 only answers polls).
#include "IndicatorFrames.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t quit = 0;
void onSignal(int) { quit = 1; }

enum class Fault { None, Split, Junk, Silence, HangUp };

struct Options {
    int type = -1;
    std::string link;
    std::string port;
    std::string profile = "truck";
    Fault fault = Fault::None;
    double faultAfter = 0.0;
    int divisor = 100;
    int terminal = 1;
    int intervalMs = 100;
};

[[noreturn]] void usage(const char* why)
{
    std::fprintf(stderr,
                 "indicator-sim: %s\n"
                 "usage: indicator-sim --type 0|4|8 [--link PATH] [--port DEVICE]\n"
                 "         [--profile truck|steady:<t>|file:<path>]\n"
                 "         [--fault split|junk|silence:<s>|hangup:<s>]\n"
                 "         [--divisor 100] [--terminal 1] [--interval <ms>]\n",
                 why);
    std::exit(2);
}

int toInt(const std::string& s, const char* what)
{
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end)
        usage(what);
    return static_cast<int>(v);
}

double toSeconds(const std::string& s)
{
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end || v < 0)
        usage("bad fault time");
    return v;
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(("missing value of " + a).c_str());
            return argv[++i];
        };
        if (a == "--type")
            o.type = toInt(value(), "bad type");
        else if (a == "--link")
            o.link = value();
        else if (a == "--port")
            o.port = value();
        else if (a == "--profile")
            o.profile = value();
        else if (a == "--divisor")
            o.divisor = toInt(value(), "bad divisor");
        else if (a == "--terminal")
            o.terminal = toInt(value(), "bad terminal");
        else if (a == "--interval")
            o.intervalMs = toInt(value(), "bad interval");
        else if (a == "--fault") {
            const std::string f = value();
            if (f == "split")
                o.fault = Fault::Split;
            else if (f == "junk")
                o.fault = Fault::Junk;
            else if (f.rfind("silence:", 0) == 0) {
                o.fault = Fault::Silence;
                o.faultAfter = toSeconds(f.substr(8));
            } else if (f.rfind("hangup:", 0) == 0) {
                o.fault = Fault::HangUp;
                o.faultAfter = toSeconds(f.substr(7));
            } else
                usage("unknown fault");
        } else
            usage(("unknown option " + a).c_str());
    }
    if (o.type != 0 && o.type != 4 && o.type != 8)
        usage("--type must be 0, 4 or 8");
    if (o.divisor != 10 && o.divisor != 100 && o.divisor != 1000)
        usage("--divisor must be 10, 100 or 1000");
    if (o.intervalMs < 0)
        usage("bad interval");
    return o;
}

void makeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

// Nobody reading the line (the workstation not started yet) loses whole
// frames, as on a real line; a frame once begun is finished.
bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            if (done == 0)
                return true;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            if (quit)
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    std::string error;
    const auto profile = sim::makeProfile(o.profile, &error);
    if (!profile)
        usage(error.c_str());

    int fd = -1, slave = -1;
    std::string path;
    if (!o.port.empty()) {
        fd = ::open(o.port.c_str(), O_RDWR | O_NOCTTY);
        if (fd < 0) {
            std::fprintf(stderr, "indicator-sim: cannot open %s: %s\n", o.port.c_str(), std::strerror(errno));
            return 1;
        }
        makeRaw(fd);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        path = o.port;
    } else {
        char name[256] = {};
        if (openpty(&fd, &slave, name, nullptr, nullptr) != 0) {
            std::fprintf(stderr, "indicator-sim: openpty: %s\n", std::strerror(errno));
            return 1;
        }
        // raw at once, and kept open: no echo before the workstation opens it,
        // and the master never sees the far end vanish between its opens
        makeRaw(slave);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        path = name;
    }
    if (!o.link.empty()) {
        struct stat st{};
        if (::lstat(o.link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                std::fprintf(stderr, "indicator-sim: %s exists and is not a link\n", o.link.c_str());
                return 1;
            }
            ::unlink(o.link.c_str());
        }
        if (::symlink(path.c_str(), o.link.c_str()) != 0) {
            std::fprintf(stderr, "indicator-sim: cannot link %s: %s\n", o.link.c_str(), std::strerror(errno));
            return 1;
        }
    }
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGPIPE, SIG_IGN);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    std::mt19937 random(12345);
    std::string input;

    auto frameNow = [&]() -> std::string {
        const double w = profile->at(seconds());
        switch (o.type) {
        case 0:
            return sim::bu7150Frame(std::clamp(sim::toRaw(w, o.divisor), -65536L, 65535L));
        case 4:
            return sim::draloFrame(std::clamp(sim::toRaw(w, o.divisor), -99999L, 99999L));
        default:
            return sim::p4acReply(std::clamp(sim::toRaw(w, 100), 0L, 65535L));
        }
    };
    auto send = [&](std::string frame) -> bool {
        if (o.fault == Fault::Silence && seconds() >= o.faultAfter)
            return true;
        if (o.fault == Fault::Junk)
            frame = sim::junkFor(o.type, 1 + random() % 5, random) + frame;
        if (o.fault == Fault::Split) {
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLOUT))
                return true; // nobody reads: the frame is lost
            for (char c : frame) {
                if (!writeAll(fd, std::string(1, c)))
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return true;
        }
        return writeAll(fd, frame);
    };

    const bool pushes = o.type != 8 && o.intervalMs > 0;
    auto nextPush = Clock::now();
    int rc = 0;
    while (!quit) {
        if (o.fault == Fault::HangUp && seconds() >= o.faultAfter)
            break;
        int timeout = 50;
        if (pushes) {
            const auto now = Clock::now();
            if (now >= nextPush) {
                if (!send(frameNow())) {
                    rc = 1;
                    break;
                }
                nextPush = now + std::chrono::milliseconds(o.intervalMs);
            }
            timeout = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(nextPush - Clock::now()).count());
            timeout = std::clamp(timeout, 0, 50);
        }
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, timeout);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || !(p.revents & POLLIN))
            continue;
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            continue;
        input.append(buf, static_cast<std::size_t>(n));
        const std::string request = o.type == 0 ? sim::bu7150Poll() : o.type == 8 ? sim::p4acRequest(o.terminal) : "";
        if (request.empty()) {
            input.clear();
            continue;
        }
        for (std::size_t at; (at = input.find(request)) != std::string::npos;) {
            input.erase(0, at + request.size());
            if (!send(frameNow())) {
                rc = 1;
                quit = 1;
                break;
            }
        }
        if (input.size() > request.size())
            input.erase(0, input.size() - request.size());
    }
    ::close(fd);
    if (slave >= 0)
        ::close(slave);
    if (!o.link.empty())
        ::unlink(o.link.c_str());
    return rc;
}
