// A weight indicator of any family of the device list, with a weight
// profile, that can misbehave on purpose. Serial families run on a
// pseudo-terminal (or a given port); the network families (10, 13, 14) are
// a TCP server on the loopback address.
//
//   indicator-sim --type 0..10|13|14 [--link PATH] [--port DEVICE] [--tcp PORT]
//                 [--mode command|continuous] [--profile truck|steady:<t>|file:<path>]
//                 [--fault split|junk|silence:<s>|hangup:<s>|deaf:<s>|flood:<MB>]
//                 [--divisor 100] [--terminal 1] [--interval <ms>]
//
// The first line of its output is what the workstation should open: the
// device path of the serial line, or the TCP port it listens on. Families
// that send on their own do so every --interval ms (default 100; 0: type 0
// only answers polls). Types 8, polled type 0 and types 13 and 14 in command
// mode answer requests; the zeroing command of 13 and 14 zeroes the scale.
//
// Faults: split sends frames a byte at a time; junk puts bytes that cannot
// make a frame before each one; silence stops sending after s seconds;
// hangup ends the line (or the connection and the server) after s seconds;
// deaf stops reading (and answering) after s seconds; flood sends that many
// megabytes of junk first.
#include "IndicatorFrames.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Set by the SIGINT and SIGTERM handler; every wait and write loop below checks it, so a signal
// ends the program within about 100 ms at most.
volatile std::sig_atomic_t quit = 0;
void onSignal(int) { quit = 1; }

// The kind of misbehaviour; at most one per run, chosen by --fault.
enum class Fault { None, Split, Junk, Silence, HangUp, Deaf, Flood };

// Defaults of the command line; type starts at -1, outside the range the usage names, so a run
// without --type is refused.
struct Options {
    int type = -1;
    std::string link;
    std::string port;
    // Port 0 lets the system pick a free port; runTcp prints the port actually bound.
    int tcpPort = 0;
    bool continuous = false;
    std::string profile = "truck";
    Fault fault = Fault::None;
    // Seconds after start for Silence, HangUp and Deaf; megabytes for Flood; unused by Split and
    // Junk.
    double faultAt = 0.0;
    int divisor = 100;
    int terminal = 1;
    int intervalMs = 100;
};

const char* Usage = "usage: indicator-sim --type 0..10|13|14 [--link PATH] [--port DEVICE] [--tcp PORT]\n"
                    "         [--mode command|continuous] [--profile truck|steady:<t>|file:<path>]\n"
                    "         [--fault split|junk|silence:<s>|hangup:<s>|deaf:<s>|flood:<MB>]\n"
                    "         [--divisor 100] [--terminal 1] [--interval <ms>]\n";

// Prints the reason and the usage text to stderr and ends the program with status 2.
[[noreturn]] void usage(const std::string& why)
{
    std::fprintf(stderr, "indicator-sim: %s\n%s", why.c_str(), Usage);
    std::exit(2);
}

// The whole string must parse as a base-10 number: an empty string or any trailing character, as
// in "100ms", goes to usage with the given reason.
int toInt(const std::string& s, const char* what)
{
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end)
        usage(what);
    return static_cast<int>(v);
}

// Used only for fault values: besides trailing characters it refuses negatives, so "silence:-1" or
// a bare "silence:" ends in usage.
double toNumber(const std::string& s)
{
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end || v < 0)
        usage("bad fault value");
    return v;
}

// Options are read in any order; a repeated option overwrites the earlier value, and the checks
// after the loop see only the final values.
Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the argument after the option and advances i past it, so the outer loop never
        // treats a value as an option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage("missing value of " + a);
            return argv[++i];
        };
        if (a == "--type")
            o.type = toInt(value(), "bad type");
        else if (a == "--link")
            o.link = value();
        else if (a == "--port")
            o.port = value();
        else if (a == "--tcp")
            o.tcpPort = toInt(value(), "bad TCP port");
        else if (a == "--mode") {
            const std::string m = value();
            if (m != "command" && m != "continuous")
                usage("--mode is command or continuous");
            o.continuous = m == "continuous";
        } else if (a == "--profile")
            o.profile = value();
        else if (a == "--divisor")
            o.divisor = toInt(value(), "bad divisor");
        else if (a == "--terminal")
            o.terminal = toInt(value(), "bad terminal");
        else if (a == "--interval")
            o.intervalMs = toInt(value(), "bad interval");
        else if (a == "--fault") {
            const std::string f = value();
            // Parses what follows the prefix: "flood:1.5" gives 1.5.
            auto after = [&](const char* prefix) { return toNumber(f.substr(std::strlen(prefix))); };
            // rfind with position 0 matches only at the start, so these branches test for a
            // prefix.
            if (f == "split")
                o.fault = Fault::Split;
            else if (f == "junk")
                o.fault = Fault::Junk;
            else if (f.rfind("silence:", 0) == 0)
                o.fault = Fault::Silence, o.faultAt = after("silence:");
            else if (f.rfind("hangup:", 0) == 0)
                o.fault = Fault::HangUp, o.faultAt = after("hangup:");
            else if (f.rfind("deaf:", 0) == 0)
                o.fault = Fault::Deaf, o.faultAt = after("deaf:");
            else if (f.rfind("flood:", 0) == 0)
                o.fault = Fault::Flood, o.faultAt = after("flood:");
            else
                usage("unknown fault");
        } else
            usage("unknown option " + a);
    }
    if (!sim::isScaleType(o.type))
        usage("--type must be 0 to 10, 13 or 14");
    // Only these divisors are accepted; the divisor matters only to types 0 and 4, whose frames
    // carry a raw whole number.
    if (o.divisor != 10 && o.divisor != 100 && o.divisor != 1000)
        usage("--divisor must be 10, 100 or 1000");
    if (o.intervalMs < 0)
        usage("bad interval");
    if (o.tcpPort < 0 || o.tcpPort > 65535)
        usage("bad TCP port");
    return o;
}

// Raw mode: no echo, no line editing and no byte translation, so frames pass unchanged; a
// descriptor that is not a terminal is left as it is.
void makeRaw(int fd)
{
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

using Clock = std::chrono::steady_clock;

// Writes every byte unless nobody reads: a frame nobody has begun to take is
// lost, as on a real line; one once begun is finished.
bool writeAll(int fd, const std::string& bytes, bool mayDrop)
{
    // Counts bytes taken so far; a partial write resumes from here.
    std::size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL keeps a closed socket from raising SIGPIPE; on a terminal send fails with
        // ENOTSOCK and plain write is used instead.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        const ssize_t w = n < 0 && errno == ENOTSOCK ? ::write(fd, bytes.data() + done, bytes.size() - done) : n;
        if (w < 0 && errno == EINTR)
            continue;
        // The descriptors are non-blocking: with nothing written yet and mayDrop set the frame is
        // silently dropped, otherwise it waits up to 100 ms for room and tries again until done or
        // quit.
        if (w < 0 && errno == EAGAIN) {
            if (done == 0 && mayDrop)
                return true;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            if (quit)
                return false;
            continue;
        }
        // Zero or any other error means the line is gone; callers end the line on false.
        if (w <= 0)
            return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

// One simulated indicator: it owns the profile, the clock, the input buffer and the zero offset,
// and serve drives send and answer for each line in turn. The fixed seed makes the junk bytes
// repeat from run to run.
class Indicator {
public:
    Indicator(const Options& o, std::unique_ptr<sim::Profile> profile)
        : o_(o), profile_(std::move(profile)), start_(Clock::now()), random_(12345)
    {
    }

    // Counted from construction, not from serve, so fault times run from program start and carry
    // across TCP reconnections.
    double seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }
    bool hungUp() const { return o_.fault == Fault::HangUp && seconds() >= o_.faultAt; }
    bool deaf() const { return o_.fault == Fault::Deaf && seconds() >= o_.faultAt; }
    bool silent() const { return o_.fault == Fault::Silence && seconds() >= o_.faultAt; }

    // Sends on its own (false: only answers).
    bool pushes() const
    {
        // Type 8 only answers; 13 and 14 push only in continuous mode; the rest push unless the
        // interval is 0, and then only type 0 has a poll to answer.
        if (o_.type == 8)
            return false;
        if (o_.type == 13 || o_.type == 14)
            return o_.continuous;
        return o_.intervalMs > 0;
    }

    // Serves one line (a pseudo-terminal, or one TCP connection) until it
    // ends; false when the program should end.
    bool serve(int fd)
    {
        // A partial request left by an earlier connection must not join bytes of the new one.
        input_.clear();
        // Flooding happens once per program, in chunks of at most 64 KiB written without dropping:
        // flood:1.5 is 1572864 bytes, 24 chunks. A failed write ends only this line.
        if (o_.fault == Fault::Flood && !flooded_) {
            flooded_ = true;
            const auto total = static_cast<std::size_t>(o_.faultAt * 1024 * 1024);
            for (std::size_t sent = 0; sent < total && !quit;) {
                const std::string junk = sim::junkFor(o_.type, std::min<std::size_t>(65536, total - sent), random_);
                if (!writeAll(fd, junk, false))
                    return true;
                sent += junk.size();
            }
        }
        // The first frame goes out at once.
        auto nextPush = Clock::now();
        while (!quit) {
            // Returning false ends the program on a serial line and the server loop on TCP.
            if (hungUp())
                return false;
            // Without pushing, the 50 ms poll bound keeps quit and the fault times checked often.
            int timeout = 50;
            if (pushes()) {
                const auto now = Clock::now();
                if (now >= nextPush) {
                    if (!send(fd, frameNow()))
                        return true;
                    // The next push is timed from now, so a slow write delays later frames rather
                    // than bunching them; type 13 or 14 in continuous mode with interval 0 pushes
                    // every 1 ms.
                    nextPush = now + std::chrono::milliseconds(std::max(o_.intervalMs, 1));
                }
                // Time left to the next push, possibly negative once it is due; clamped to 0..50
                // ms for the poll below.
                timeout = static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(nextPush - Clock::now()).count());
                timeout = std::clamp(timeout, 0, 50);
            }
            // A deaf indicator keeps pushing but never reads, so requests pile up unread in the
            // kernel.
            if (deaf()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
                continue;
            }
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, timeout);
            if (r < 0 && errno == EINTR)
                continue;
            // A timeout, or an event other than input, hang-up or error, just loops on.
            if (r <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[256];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            // Only on TCP does a zero-byte read end the line; on a serial line it is ignored like
            // any failed read.
            if (n == 0 && tcp_)
                return true; // the workstation closed the connection
            if (n <= 0)
                continue;
            input_.append(buf, static_cast<std::size_t>(n));
            // A failed reply write ends this line.
            if (!answer(fd))
                return true;
        }
        return false;
    }

    // Set by runTcp before it serves; decides whether a zero-byte read ends serve.
    bool tcp_ = false;

private:
    // The offset set by a zeroing command shifts every later weight.
    double weight() const { return profile_->at(seconds()) - offset_; }
    // Moving when the profile changed by more than 0.005 t over the last 0.3 s; the offset cancels
    // in the difference, and in the first 0.3 s the comparison is with time 0.
    bool moving() const { return std::abs(profile_->at(seconds()) - profile_->at(std::max(0.0, seconds() - 0.3))) > 0.005; }

    // The families whose frames are handled as lines of text here; junk in front of them is ended
    // with its own CR LF.
    bool lineProtocol() const
    {
        return o_.type == 2 || o_.type == 3 || o_.type == 7 || o_.type == 13 || o_.type == 14;
    }

    std::string frameNow() const
    {
        const double w = weight();
        switch (o_.type) {
        // Types 0 and 4 clamp the raw number to what their frame can carry, as the header states;
        // the others go through frameFor with the motion flag.
        case 0: return sim::bu7150Frame(std::clamp(sim::toRaw(w, o_.divisor), -65536L, 65535L));
        case 4: return sim::draloFrame(std::clamp(sim::toRaw(w, o_.divisor), -99999L, 99999L));
        default: return sim::frameFor(o_.type, w, moving());
        }
    }

    // Silence drops the frame but reports success, so the line stays open and requests are still
    // read.
    bool send(int fd, std::string frame)
    {
        if (silent())
            return true;
        if (o_.fault == Fault::Junk) {
            // Between 1 and 5 bytes that cannot begin or end a frame of this type, put in front of
            // it.
            std::string junk = sim::junkFor(o_.type, 1 + random_() % 5, random_);
            // line noise on a line protocol is a line of its own
            if (lineProtocol())
                junk += "\r\n";
            frame = junk + frame;
        }
        if (o_.fault == Fault::Split) {
            // If the line cannot take a byte right now the whole frame is dropped; once begun,
            // each byte is written without dropping, 2 ms apart, so a 22-byte frame takes at least
            // 44 ms.
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLOUT))
                return true; // nobody reads: the frame is lost
            for (char c : frame) {
                if (!writeAll(fd, std::string(1, c), false))
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return true;
        }
        return writeAll(fd, frame, true);
    }

    // Answers every complete request in the input.
    bool answer(int fd)
    {
        // The bytes of one request, and whether it is the zeroing command.
        struct Request {
            std::string bytes;
            bool zero;
        };
        std::vector<Request> requests;
        switch (o_.type) {
        case 0: requests = {{sim::bu7150Poll(), false}}; break;
        case 8: requests = {{sim::p4acRequest(o_.terminal), false}}; break;
        case 13:
            if (!o_.continuous)
                requests = {{sim::casTcpRequest(), false}, {sim::casTcpZero(), true}};
            break;
        case 14:
            if (!o_.continuous)
                requests = {{sim::a12eTcpRequest(), false}, {sim::a12eTcpZero(), true}};
            break;
        default: break;
        }
        // Families without requests throw away what they read, so input never grows.
        if (requests.empty()) {
            input_.clear();
            return true;
        }
        // Takes requests earliest first, so several in one read are answered in order; bytes
        // before a request are discarded with it, and each request gets one reply frame.
        for (;;) {
            std::size_t best = std::string::npos;
            const Request* found = nullptr;
            for (const Request& r : requests) {
                const std::size_t at = input_.find(r.bytes);
                // npos is larger than any position, so a request not found never wins.
                if (at < best)
                    best = at, found = &r;
            }
            if (!found)
                break;
            input_.erase(0, best + found->bytes.size());
            // Zeroing takes the present profile weight as the offset, so the reply that follows
            // shows about 0.
            if (found->zero)
                offset_ = profile_->at(seconds());
            if (!send(fd, frameNow()))
                return false;
        }
        // Keeps only the last 64 bytes: a request split across reads can still be matched while
        // stray bytes cannot pile up.
        if (input_.size() > 64)
            input_.erase(0, input_.size() - 64);
        return true;
    }

    // A reference: the Options passed in must outlive the indicator, as main's do.
    const Options& o_;
    std::unique_ptr<sim::Profile> profile_;
    Clock::time_point start_;
    std::mt19937 random_;
    std::string input_;
    double offset_ = 0.0; // set by a zeroing command
    bool flooded_ = false;
};

// Serves a single serial line, the given port or a new pseudo-terminal, then closes it and removes
// the link; exits 1 only when the line broke by itself.
int runSerial(const Options& o, Indicator& indicator)
{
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
        // Receives the path of the terminal side of the pseudo-terminal.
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
    // An existing symbolic link is replaced, but any other file at that path is left alone and the
    // run fails.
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
    // This first line of output is the path the workstation should open.
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    // Failed when serve stopped because the line broke, not through quit or the hang-up fault.
    const bool failed = indicator.serve(fd) && !quit;
    ::close(fd);
    if (slave >= 0)
        ::close(slave);
    if (!o.link.empty())
        ::unlink(o.link.c_str());
    return failed && !indicator.hungUp() ? 1 : 0;
}

// A loopback listener serving one connection at a time; accepted sockets are non-blocking, so
// writeAll's drop-or-wait path applies to them.
int runTcp(const Options& o, Indicator& indicator)
{
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(o.tcpPort));
    if (server < 0 || ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(server, 4) != 0) {
        std::fprintf(stderr, "indicator-sim: cannot listen on port %d: %s\n", o.tcpPort, std::strerror(errno));
        return 1;
    }
    // Reads back the port actually bound, which matters when --tcp was 0.
    socklen_t length = sizeof address;
    ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    indicator.tcp_ = true;
    // Each closed connection is followed by waiting for the next, until quit or the hang-up time;
    // the server socket is closed either way.
    while (!quit && !indicator.hungUp()) {
        pollfd p{server, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0)
            continue;
        // False from serve means hang-up or quit, and then the server stops too.
        const bool goOn = indicator.serve(client);
        ::close(client);
        if (!goOn)
            break;
    }
    ::close(server);
    return 0;
}

} // namespace

// Parses the options, builds the profile (a bad spec exits with status 2), installs the handlers
// and runs the serial or TCP side by type.
int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    std::string error;
    auto profile = sim::makeProfile(o.profile, &error);
    if (!profile)
        usage(error);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // Ignored so that a write to a vanished reader fails with an error instead of killing the
    // program.
    std::signal(SIGPIPE, SIG_IGN);

    Indicator indicator(o, std::move(profile));
    return sim::isNetworkType(o.type) ? runTcp(o, indicator) : runSerial(o, indicator);
}
