// Live weight with 1, 4 and 8 simulated serial indicators (BU-7150M and
// Dralo, sending on their own ten times a second) on pseudo-terminals:
//  - the delay from a changed frame leaving the indicator to the scale's slot
//    and to the fold that shows it (median and 99th percentile);
//  - the CPU that the workstation's side (serial reception in the UI thread,
//    driver threads, the fold and paint) takes per second of steady weight.
// Prints its figures; asserts nothing.
//
//   bench_live_weight [samples per run, default 40] [steady seconds, default 5]
#include "common/ProgramSettings.h"
#include "common/SharedRecords.h"
#include "devices/CommHardBU7150MxT.h"
#include "devices/CommHardDraloT.h"
#include "devices/DeviceTiming.h"
#include "devices/ShowDataT.h"
#include "platform/ini/IniFile.h"
#include "tools/simulators/IndicatorFrames.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <pty.h>
#include <random>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double cpuMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(p * v.size())) - 1);
    return v[i];
}

struct Line {
    int master = -1;
    int slave = -1;
    std::string path;
    int type = 0;
    long raw = 0;
};

std::string frameOf(const Line& l)
{
    return l.type == 0 ? sim::bu7150Frame(l.raw) : sim::draloFrame(l.raw);
}

void writeFrame(const Line& l)
{
    const std::string f = frameOf(l);
    if (::write(l.master, f.data(), f.size()) < 0) {
        // the workstation side went away; the run ends anyway
    }
}

struct Result {
    std::vector<double> toSlot, toFold;
    double cpuPerSecond = 0;
    double framesPerSecond = 0;
};

class Run {
public:
    Run(int count, const QString& ini, int samples, int steadySeconds)
        : samples_(samples), steadySeconds_(steadySeconds)
    {
        BlockControl.resizeSlots(count);
        for (int i = 0; i < count; ++i) {
            Line l;
            char name[256] = {};
            openpty(&l.master, &l.slave, name, nullptr, nullptr);
            termios t{};
            tcgetattr(l.slave, &t);
            cfmakeraw(&t);
            tcsetattr(l.slave, TCSANOW, &t);
            l.path = name;
            l.type = i % 2 == 0 ? 0 : 4;
            l.raw = 1000 + 100 * i;
            IniFile(ini).writeString("Ports", QString("COM%1").arg(i + 1), QString::fromStdString(l.path));
            lines_.push_back(l);
        }
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<TComPortDriver> d;
            if (lines_[i].type == 0)
                d = std::make_unique<TCommHardBU7150MxThread>(i, i + 1, QStringList{});
            else
                d = std::make_unique<TCommHardDraloThread>(i, i + 1, QStringList{});
            if (!d->StartComm())
                std::fprintf(stderr, "cannot open %s\n", lines_[i].path.c_str());
            drivers_.push_back(std::move(d));
        }
        expected_ = total();
        TShowDataThread::setFoldObserver([this](const TFoldResult& f) { folded(f); });
    }

    ~Run()
    {
        TShowDataThread::setFoldObserver({});
        drivers_.clear();
        for (Line& l : lines_) {
            ::close(l.master);
            ::close(l.slave);
        }
        BlockControl.resizeSlots(0);
    }

    // Runs the sender until it is done, with the UI thread serving events.
    Result measure()
    {
        std::thread sender([this] { send(); });
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done_)
                loop.quit();
        });
        check.start(50);
        loop.exec();
        sender.join();
        return result_;
    }

private:
    double total() const
    {
        double sum = 0;
        for (const Line& l : lines_)
            sum += static_cast<double>(l.raw) / 100.0;
        return sum;
    }

    // UI thread, after every fold.
    void folded(const TFoldResult& f)
    {
        std::lock_guard lock(mutex_);
        if (pending_ && f.ConnectStatus && std::abs(f.MassaReal - expected_) < 1e-6) {
            result_.toFold.push_back(ms(Clock::now() - sentAt_));
            pending_ = false;
        }
    }

    void send()
    {
        std::mt19937 random(42);
        auto nextTick = Clock::now();
        auto tick = [&] {
            // every indicator sends its frame every 100 ms
            if (Clock::now() >= nextTick) {
                for (const Line& l : lines_)
                    writeFrame(l);
                ++frames_;
                nextTick += std::chrono::milliseconds(100);
            }
        };

        // settle: every scale connected and folded
        const auto settleUntil = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < settleUntil) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        // latency: one indicator at a time changes its weight
        std::uniform_int_distribution<int> which(0, static_cast<int>(lines_.size()) - 1);
        std::uniform_int_distribution<long> raw(1000, 9000);
        std::uniform_int_distribution<int> gap(50, 250);
        for (int s = 0; s < samples_; ++s) {
            Line& l = lines_[which(random)];
            long next = raw(random);
            while (next == l.raw)
                next = raw(random);
            const auto sentAt = Clock::now();
            {
                std::lock_guard lock(mutex_);
                l.raw = next;
                expected_ = total();
                sentAt_ = sentAt;
                pending_ = true;
            }
            writeFrame(l);
            const int slot = static_cast<int>(&l - lines_.data());
            const double want = static_cast<double>(next) / 100.0;
            const auto giveUp = sentAt + std::chrono::seconds(3);
            bool atSlot = false;
            for (;;) {
                if (!atSlot && std::abs(BlockControl.Massa[slot].load() - want) < 1e-9) {
                    result_.toSlot.push_back(ms(Clock::now() - sentAt));
                    atSlot = true;
                }
                {
                    std::lock_guard lock(mutex_);
                    if (!pending_)
                        break;
                }
                if (Clock::now() > giveUp) {
                    std::lock_guard lock(mutex_);
                    pending_ = false;
                    break;
                }
                tick();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            const auto pauseUntil = Clock::now() + std::chrono::milliseconds(gap(random));
            while (Clock::now() < pauseUntil) {
                tick();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }

        // CPU while the weight is steady; the sender's own share is taken off
        frames_ = 0;
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        const double senderBefore = cpuMs(CLOCK_THREAD_CPUTIME_ID);
        const auto start = Clock::now();
        const auto until = start + std::chrono::seconds(steadySeconds_);
        while (Clock::now() < until) {
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double wall = ms(Clock::now() - start) / 1000.0;
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        auto total = [](const rusage& r) {
            return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
        };
        const double sender = cpuMs(CLOCK_THREAD_CPUTIME_ID) - senderBefore;
        result_.cpuPerSecond = (total(after) - total(before) - sender) / wall;
        result_.framesPerSecond = frames_ * static_cast<double>(lines_.size()) / wall;
        done_ = true;
    }

    int samples_;
    int steadySeconds_;
    std::vector<Line> lines_;
    std::vector<std::unique_ptr<TComPortDriver>> drivers_;
    std::mutex mutex_;
    double expected_ = 0;
    bool pending_ = false;
    Clock::time_point sentAt_;
    std::atomic<bool> done_{false};
    int frames_ = 0;
    Result result_;
};

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const int steady = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    QTemporaryDir dir;
    const QString ini = dir.filePath("Arm.ini");
    setProgramIniPath(ini);

    QLabel pnlIndicator;
    TShowDataThread::setIndicatorTargets(&pnlIndicator, nullptr);
    TShowDataThread fold;

    std::printf("live weight: frame leaves the indicator -> slot -> fold (fold every %d ms)\n",
                DeviceTiming::FoldIntervalMs.load());
    std::printf("%10s %10s %8s %12s %12s %12s %12s %14s\n", "indicators", "frames/s", "samples", "slot med ms",
                "slot p99 ms", "fold med ms", "fold p99 ms", "CPU ms per s");
    for (int count : {1, 4, 8}) {
        Result r;
        {
            Run run(count, ini, samples, steady);
            r = run.measure();
        }
        std::printf("%10d %10.0f %8zu %12.2f %12.2f %12.1f %12.1f %14.2f\n", count, r.framesPerSecond,
                    r.toFold.size(), percentile(r.toSlot, 0.5), percentile(r.toSlot, 0.99),
                    percentile(r.toFold, 0.5), percentile(r.toFold, 0.99), r.cpuPerSecond);
        std::fflush(stdout);
    }
    TShowDataThread::setIndicatorTargets(nullptr, nullptr);
    return 0;
}
