/*
 * A single process-wide beat thread runs the registered tasks in order on a fixed steady-clock
 * grid. add inserts a task by its order and starts the thread if none runs. remove deletes a task;
 * when the list empties, it retires the thread by bumping the generation, signalling the eventfd
 * and joining it. The mutex is held across a whole tick, which is how remove waits for a tick in
 * progress.
 */
#include "devices/ReceiveBeat.h"

#include "devices/DeviceTiming.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace TReceiveBeat {

namespace {

struct Entry {
    int id;
    int order;
    std::function<void()> task;
};

struct Beat {
    std::mutex mutex; // held while a tick runs and while the list changes
    std::vector<Entry> tasks;
    int nextId = 1;
    std::thread thread;
    int generation = 0; // a thread of an older generation ends
    int wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

Beat& beat()
{
    // never destroyed: a beat still running at exit must not end the program
    static Beat* b = new Beat;
    return *b;
}

void sleepUntilTick(int wakeFd)
{
    using namespace std::chrono;
    const auto period = milliseconds(std::max(1, DeviceTiming::FoldIntervalMs.load()));
    const auto now = duration_cast<microseconds>(steady_clock::now().time_since_epoch());
    // Ticks fall on multiples of the period: with a 250 ms period and now at 1030 ms on the clock,
    // next is 1250 ms and poll waits 221 ms.
    const auto next = (now / period + 1) * period;
    pollfd p{wakeFd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(duration_cast<milliseconds>(next - now).count()) + 1) > 0) {
        std::uint64_t signalled = 0;
        // Reading the eventfd clears it, so one signal from remove ends only this one wait.
        [[maybe_unused]] const ssize_t n = ::read(wakeFd, &signalled, sizeof signalled);
    }
}

void run(int generation)
{
    pthread_setname_np(pthread_self(), "live weight");
    Beat& b = beat();
    for (;;) {
        sleepUntilTick(b.wakeFd);
        std::lock_guard lock(b.mutex);
        // A thread of an older generation sees the bump made under this mutex and ends without
        // running tasks, even if add has since started a newer thread.
        if (b.generation != generation)
            return;
        for (const Entry& e : b.tasks) {
            try {
                e.task();
            } catch (...) {
                // a task's failure shows only in what it serves
            }
        }
    }
}

} // namespace

int add(std::function<void()> task, int order)
{
    Beat& b = beat();
    std::lock_guard lock(b.mutex);
    const int id = b.nextId++;
    const auto at = std::find_if(b.tasks.begin(), b.tasks.end(), [&](const Entry& e) { return e.order > order; });
    b.tasks.insert(at, Entry{id, order, std::move(task)});
    if (!b.thread.joinable())
        b.thread = std::thread(run, b.generation);
    return id;
}

void remove(int id)
{
    Beat& b = beat();
    std::thread ended;
    {
        std::lock_guard lock(b.mutex);
        b.tasks.erase(std::remove_if(b.tasks.begin(), b.tasks.end(), [&](const Entry& e) { return e.id == id; }),
                      b.tasks.end());
        if (!b.tasks.empty() || !b.thread.joinable())
            return;
        ++b.generation;
        ended.swap(b.thread);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(b.wakeFd, &one, sizeof one);
    ended.join();
}

} // namespace TReceiveBeat
