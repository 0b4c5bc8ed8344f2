// Live weight as the weigher sees it, with eight scales of a mix of families
// on pseudo-terminals and loopback TCP: БУ-7150М sending on its own and
// polled, Риневес Р4 АС (polled), WE-2110, CAS CI and А9 on the own serial
// port, the Vortag weight server and CAS CI over TCP in command mode. The
// drivers are the workstation's own, made by the device factory's creators,
// with the workstation's real timings.
//
//  1. Latency: one scale at a time changes its weight; measured from the
//     moment the first frame that carries the new weight leaves the
//     simulated indicator until the main window's indicator in a shown
//     window has painted the new sum (percentiles, overall and per family).
//  2. CPU of the workstation's side per second of steady weight (the
//     simulated indicators' own thread is taken off).
//  3. A 10 MB junk flood on each family's driver: how much the program's
//     memory grows and how long after the flood the scale shows its weight
//     again.
//
// Prints its figures; asserts nothing.
//
//   bench_live_weight [changes, default 1000] [steady seconds, default 10] [flood MB, default 10; 0: none]
#include "common/ProgramSettings.h"
#include "common/SharedRecords.h"
#include "devices/DeviceFactory.h"
#include "devices/DeviceTiming.h"
#include "devices/ShowDataT.h"
#include "platform/ini/IniFile.h"
#include "tools/simulators/IndicatorFrames.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <random>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double processCpuMs()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

long residentKb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * v.size())) - 1);
    return v[i];
}

// One simulated indicator: its line (a pseudo-terminal's master, or a
// listening socket and the connection the driver made), its weight, and
// when the first frame carrying that weight left.
struct Peer {
    std::string name;
    int type = 0;
    bool polled = false;
    bool tcp = false;
    QStringList config;
    int line = -1;   // master end, or the accepted connection
    int slave = -1;  // kept open: the pseudo-terminal never hangs up
    int listen = -1; // TCP
    int port = 0;    // TCP
    std::atomic<long> kg{0};
    std::string input;
    Clock::time_point nextPush;
    // A real indicator's clock is its own: each sends about ten times a
    // second, at a slightly different pace, so its frames fall at every
    // phase of the workstation's beat.
    int periodMs = 100;
    // the change being measured
    long sentKg = LONG_MIN;
    Clock::time_point sentAt;

    std::string frame(long weightKg) const
    {
        switch (type) {
        case 0: return sim::bu7150Frame(weightKg / 10);
        case 8: return sim::p4acReply(weightKg / 10);
        default: return sim::frameFor(type, weightKg / 1000.0, false);
        }
    }
    std::string request() const
    {
        switch (type) {
        case 0: return sim::bu7150Poll();
        case 8: return sim::p4acRequest(1);
        case 13: return sim::casTcpRequest();
        default: return {};
        }
    }
};

void makePty(Peer& p)
{
    char name[256] = {};
    openpty(&p.line, &p.slave, name, nullptr, nullptr);
    termios t{};
    tcgetattr(p.slave, &t);
    cfmakeraw(&t);
    tcsetattr(p.slave, TCSANOW, &t);
    fcntl(p.line, F_SETFL, fcntl(p.line, F_GETFL) | O_NONBLOCK);
    p.config << QString("PTY=%1").arg(name); // read back by mapPorts
}

void makeServer(Peer& p)
{
    p.listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(p.listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(p.listen, 2);
    socklen_t len = sizeof a;
    ::getsockname(p.listen, reinterpret_cast<sockaddr*>(&a), &len);
    p.port = ntohs(a.sin_port);
}

bool writeAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        const ssize_t w = n < 0 && errno == ENOTSOCK ? ::write(fd, bytes.data() + done, bytes.size() - done) : n;
        if (w > 0) {
            done += size_t(w);
            continue;
        }
        if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        return false;
    }
    return true;
}

// Serves every peer from one thread: answers polls, sends the self-sending
// families' frames ten times a second, notes when a new weight first leaves.
class Indicators {
public:
    explicit Indicators(std::vector<std::unique_ptr<Peer>>& peers) : peers_(peers)
    {
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "indicators");
            run();
        });
    }
    ~Indicators()
    {
        stop_ = true;
        thread_.join();
    }
    double cpuMs() const { return cpuMs_.load(); }
    std::mutex mutex; // guards sentKg and sentAt

private:
    void send(Peer& p)
    {
        const long kg = p.kg.load();
        const std::string f = p.frame(kg);
        const auto now = Clock::now();
        if (p.line >= 0 && writeAll(p.line, f)) {
            std::lock_guard lock(mutex);
            if (p.sentKg != kg) {
                p.sentKg = kg;
                p.sentAt = now;
            }
        }
    }

    void run()
    {
        while (!stop_) {
            std::vector<pollfd> fds;
            std::vector<Peer*> owners;
            auto wake = Clock::now() + std::chrono::milliseconds(50);
            for (auto& p : peers_) {
                if (p->listen >= 0) {
                    fds.push_back({p->listen, POLLIN, 0});
                    owners.push_back(p.get());
                }
                if (p->line >= 0) {
                    fds.push_back({p->line, POLLIN, 0});
                    owners.push_back(p.get());
                }
                if (!p->polled && p->line >= 0)
                    wake = std::min(wake, p->nextPush);
            }
            const int timeout = std::max(0, static_cast<int>(ms(wake - Clock::now())));
            ::poll(fds.data(), fds.size(), timeout);
            const auto now = Clock::now();
            for (size_t i = 0; i < fds.size(); ++i) {
                Peer& p = *owners[i];
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                if (fds[i].fd == p.listen) {
                    const int c = ::accept4(p.listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (c >= 0) {
                        if (p.line >= 0)
                            ::close(p.line);
                        p.line = c;
                        p.nextPush = now;
                    }
                    continue;
                }
                char buf[512];
                const ssize_t n = ::read(p.line, buf, sizeof buf);
                if (n <= 0) {
                    if (p.tcp && n == 0) {
                        ::close(p.line);
                        p.line = -1;
                    }
                    continue;
                }
                if (!p.polled)
                    continue;
                p.input.append(buf, size_t(n));
                const std::string r = p.request();
                for (size_t at; (at = p.input.find(r)) != std::string::npos;) {
                    p.input.erase(0, at + r.size());
                    send(p);
                }
                if (p.input.size() > 64)
                    p.input.erase(0, p.input.size() - 64);
            }
            for (auto& p : peers_)
                if (!p->polled && p->line >= 0 && Clock::now() >= p->nextPush) {
                    send(*p);
                    p->nextPush += std::chrono::milliseconds(p->periodMs);
                    if (p->nextPush < Clock::now())
                        p->nextPush = Clock::now() + std::chrono::milliseconds(p->periodMs);
                }
            cpuMs_.store(threadCpuMs());
        }
    }

    std::vector<std::unique_ptr<Peer>>& peers_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<double> cpuMs_{0};
};

// The main window's indicator: notes when it has painted the awaited text.
class Indicator : public QLabel {
public:
    Indicator()
    {
        setFixedSize(103, 38);
        setAlignment(Qt::AlignCenter);
        setFrameShape(QFrame::Panel);
        setFrameShadow(QFrame::Sunken);
        QFont f = font();
        f.setBold(true);
        f.setPixelSize(19);
        setFont(f);
    }
    void await(const QString& text)
    {
        std::lock_guard lock(mutex_);
        awaited_ = text;
        painted_ = false;
    }
    // Waits for the paint; its time, or nothing after the time-out.
    bool waitPainted(Clock::time_point& at, int timeoutMs)
    {
        std::unique_lock lock(mutex_);
        if (!done_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return painted_; }))
            return false;
        at = paintedAt_;
        return true;
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QLabel::paintEvent(e);
        std::lock_guard lock(mutex_);
        if (!painted_ && text() == awaited_) {
            painted_ = true;
            paintedAt_ = Clock::now();
            done_.notify_all();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    QString awaited_;
    bool painted_ = true;
    Clock::time_point paintedAt_;
};

QString massaText(double t) { return QString::number(t, 'f', 3); }

// Serves the UI thread's events until done() holds.
void serveUntil(const std::function<bool()>& done)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(20);
    loop.exec();
}

std::unique_ptr<Peer> peer(std::string name, int type, bool polled, QStringList config = {})
{
    auto p = std::make_unique<Peer>();
    p->name = std::move(name);
    p->type = type;
    p->polled = polled;
    p->tcp = type == 10 || type == 13 || type == 14;
    p->config = std::move(config);
    if (p->tcp)
        makeServer(*p);
    else
        makePty(*p);
    return p;
}

// The driver of a peer, made and started as the device factory does.
std::unique_ptr<TDevice> driverFor(Peer& p, int slot, const QString& ini)
{
    QStringList config;
    for (const QString& c : p.config) {
        if (c.startsWith("PTY="))
            IniFile(ini).writeString("Ports", QString("COM%1").arg(slot + 1), c.mid(4));
        else
            config << c;
    }
    if (p.type == 10)
        config << "VORTAG_IP=127.0.0.1" << QString("VORTAG_PORT=%1").arg(p.port);
    if (p.type == 13)
        config << "CAS_CI_TCP_IP=127.0.0.1" << QString("CAS_CI_TCP_PORT=%1").arg(p.port);
    if (p.type == 14)
        config << "A12E_TCP_IP=127.0.0.1" << QString("A12E_TCP_PORT=%1").arg(p.port);
    const TDeviceKind& kind = DeviceRegistry().at(p.type);
    auto d = kind.create(slot, static_cast<quint8>(slot + 1), config);
    const bool ok = kind.start == TStartMethod::StartTCP ? d->StartTCP() : d->StartComm();
    if (!ok)
        std::fprintf(stderr, "cannot start the driver of %s\n", p.name.c_str());
    return d;
}

void closePeer(Peer& p)
{
    for (int fd : {p.line, p.slave, p.listen})
        if (fd >= 0)
            ::close(fd);
    p.line = p.slave = p.listen = -1;
}

void latencyAndCpu(const QString& ini, int changes, int steadySeconds)
{
    std::vector<std::unique_ptr<Peer>> peers;
    peers.push_back(peer("BU-7150M", 0, false));
    peers.push_back(peer("BU-7150M polled", 0, true, {"BU7140MX_INTERVAL_WEIGHT=500"}));
    peers.push_back(peer("P4 AC", 8, true));
    peers.push_back(peer("WE-2110", 1, false));
    peers.push_back(peer("CAS CI", 2, false));
    peers.push_back(peer("A9", 9, false));
    peers.push_back(peer("Vortag TCP", 10, false));
    peers.push_back(peer("CAS CI TCP", 13, true));
    const int n = static_cast<int>(peers.size());
    for (int i = 0; i < n; ++i) {
        peers[i]->kg = 1000 + 1000 * i;
        peers[i]->periodMs = 95 + (7 * i) % 11;
    }

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* indicator = new Indicator;
    layout->addWidget(indicator);
    window.show();
    TShowDataThread::setIndicatorTargets(indicator, nullptr);
    TShowDataThread::setMassaFormatter(massaText);

    BlockControl.resizeSlots(n);
    Indicators served(peers);
    std::vector<std::unique_ptr<TDevice>> drivers;
    for (int i = 0; i < n; ++i)
        drivers.push_back(driverFor(*peers[i], i, ini));
    TShowDataThread fold;

    auto total = [&] {
        double sum = 0;
        for (auto& p : peers)
            sum += p->kg.load() / 1000.0;
        return sum;
    };
    struct Sample {
        int scale;
        double ms;
    };
    std::vector<Sample> samples;
    int lost = 0;
    std::atomic<bool> done{false};
    double steadyCpuPerSecond = 0;

    QEventLoop loop;
    std::thread sender([&] {
        // settle: every scale connected and shown
        indicator->await(massaText(total()));
        Clock::time_point at;
        if (!indicator->waitPainted(at, 15000))
            std::fprintf(stderr, "the scales did not all come up\n");
        std::mt19937 random(42);
        std::uniform_int_distribution<int> which(0, n - 1);
        std::uniform_int_distribution<long> weight(100, 6000);
        // a pause of up to one fold period: changes fall at every phase of the fold
    std::uniform_int_distribution<int> gap(0, DeviceTiming::FoldIntervalMs.load());
        for (int s = 0; s < changes; ++s) {
            const int i = which(random);
            Peer& p = *peers[i];
            long next = weight(random) * 10;
            while (next == p.kg.load())
                next = weight(random) * 10;
            p.kg = next;
            indicator->await(massaText(total()));
            if (!indicator->waitPainted(at, 5000)) {
                ++lost;
                continue;
            }
            Clock::time_point sentAt;
            {
                std::lock_guard lock(served.mutex);
                sentAt = p.sentAt;
                if (p.sentKg != next)
                    continue; // cannot be: painted before it left
            }
            samples.push_back({i, ms(at - sentAt)});
            std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
        }
        // steady weight: the workstation's side alone
        const double servedBefore = served.cpuMs();
        const double before = processCpuMs();
        const double senderBefore = threadCpuMs();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(steadySeconds));
        const double wall = ms(Clock::now() - start) / 1000.0;
        const double own = (processCpuMs() - before) - (threadCpuMs() - senderBefore) -
                           (served.cpuMs() - servedBefore);
        steadyCpuPerSecond = own / wall;
        done = true;
        // no polling timer in the UI thread: it would be measured as well
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    sender.join();

    std::vector<double> all;
    std::map<int, std::vector<double>> byScale;
    for (const Sample& s : samples) {
        all.push_back(s.ms);
        byScale[s.scale].push_back(s.ms);
    }
    std::printf("1. frame leaves the indicator -> the sum painted in the window (fold every %d ms)\n",
                DeviceTiming::FoldIntervalMs.load());
    std::printf("   %-20s %8s %10s %10s %10s %10s\n", "scale", "changes", "median ms", "p90 ms", "p99 ms", "max ms");
    for (auto& [i, v] : byScale)
        std::printf("   %-20s %8zu %10.1f %10.1f %10.1f %10.1f\n", peers[i]->name.c_str(), v.size(),
                    percentile(v, 0.5), percentile(v, 0.9), percentile(v, 0.99), percentile(v, 1.0));
    std::printf("   %-20s %8zu %10.1f %10.1f %10.1f %10.1f\n", "all", all.size(), percentile(all, 0.5),
                percentile(all, 0.9), percentile(all, 0.99), percentile(all, 1.0));
    if (lost)
        std::printf("   %d changes never painted within 5 s\n", lost);
    std::printf("\n2. CPU of the workstation's side with %d scales and a steady weight: %.2f ms per second (%.2f%% "
                "of a core)\n\n",
                n, steadyCpuPerSecond, steadyCpuPerSecond / 10.0);
    std::fflush(stdout);

    drivers.clear();
    TShowDataThread::setIndicatorTargets(nullptr, nullptr);
    for (auto& p : peers)
        closePeer(*p);
    BlockControl.resizeSlots(0);
}

void flood(const QString& ini, int megabytes)
{
    std::printf("3. a %d MB junk flood on each driver, then frames again\n", megabytes);
    std::printf("   %-6s %-22s %12s %14s %14s\n", "type", "family", "flood s", "memory +KB", "recovery ms");
    struct Family {
        int type;
        const char* name;
        bool polled;
        QStringList config;
    };
    const std::vector<Family> families = {
        {0, "BU-7150M", false, {}},     {0, "BU-7150M polled", true, {"BU7140MX_INTERVAL_WEIGHT=500"}},
        {1, "WE-2110", false, {}},      {2, "CAS CI", false, {}},
        {3, "Microsim 0601", false, {}}, {4, "Dralo", false, {}},
        {5, "Flintec FT-XX", false, {}}, {6, "RiceLake 520-XX", false, {}},
        {7, "A12E", false, {}},         {8, "P4 AC", true, {}},
        {9, "A9", false, {}},           {10, "Vortag TCP", false, {}},
        {13, "CAS CI TCP", true, {}},   {13, "CAS CI TCP continuous", false, {"CAS_CI_TCP_CMD=1"}},
        {14, "A12E TCP", true, {}},     {14, "A12E TCP continuous", false, {"A12E_TCP_CMD=1"}},
    };
    for (const Family& f : families) {
        BlockControl.resizeSlots(1);
        std::vector<std::unique_ptr<Peer>> peers;
        peers.push_back(peer(f.name, f.type, f.polled, f.config));
        Peer& p = *peers[0];
        p.kg = 12340;
        auto served = std::make_unique<Indicators>(peers);
        auto driver = driverFor(p, 0, ini);
        auto shows = [&](double t) {
            return BlockControl.Connect[0].load() && std::abs(BlockControl.Massa[0].load() - t) < 1e-9;
        };
        serveUntil([&] { return shows(12.34); });

        // the flood comes from its own thread while the indicator keeps
        // quiet; memory is sampled all along
        served.reset();
        const long base = residentKb();
        std::atomic<long> peak{base};
        std::atomic<bool> flooding{true};
        std::thread sampler([&] {
            while (flooding) {
                peak = std::max(peak.load(), residentKb());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        int line = p.line;
        if (p.tcp && line < 0) {
            line = ::accept4(p.listen, nullptr, nullptr, SOCK_CLOEXEC);
            p.line = line;
        }
        std::atomic<bool> floodDone{false};
        double floodSeconds = 0;
        std::thread floodThread([&] {
            std::mt19937 random(7);
            const std::string junk = sim::junkFor(f.type, 64 * 1024, random);
            const auto start = Clock::now();
            for (long sent = 0; sent < megabytes * 1024L * 1024L; sent += long(junk.size()))
                if (!writeAll(line, junk))
                    break;
            floodSeconds = ms(Clock::now() - start) / 1000.0;
            floodDone = true;
        });
        serveUntil([&] { return floodDone.load(); });
        floodThread.join();

        // frames again, with a new weight
        p.kg = 23450;
        p.sentKg = LONG_MIN;
        const auto resumed = Clock::now();
        served = std::make_unique<Indicators>(peers);
        serveUntil([&] { return shows(23.45) || ms(Clock::now() - resumed) > 20000; });
        const double recovery = shows(23.45) ? ms(Clock::now() - resumed) : NAN;
        flooding = false;
        sampler.join();
        std::printf("   %-6d %-22s %12.2f %14ld %14.0f\n", f.type, f.name, floodSeconds, peak.load() - base, recovery);
        std::fflush(stdout);
        driver.reset();
        served.reset();
        closePeer(p);
    }
    BlockControl.resizeSlots(0);
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int changes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int steady = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const int megabytes = argc > 3 ? std::max(0, std::atoi(argv[3])) : 10;

    QTemporaryDir dir;
    const QString ini = dir.filePath("Arm.ini");
    setProgramIniPath(ini);
    DeviceTiming::OwnPortOpenMs = 0; // start-up only: no need to wait here

    latencyAndCpu(ini, changes, steady);
    if (megabytes > 0)
        flood(ini, megabytes);
    return 0;
}
