/*
 * Each Call is shared between the thread doing the work and whoever waits for it. finish marks it
 * done under the mutex, queues a quit to a waiting event loop, queues any whenDone function on the
 * application thread, and wakes waiters on the condition variable. Wait and WaitQuietly mark a
 * call given up when they return without it and count it in leftRunning until its finish.
 * ExitLeavingCalls uses that count to end the process without the normal shutdown.
 */
#include "archiver/ServerWait.h"

#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>

#include <unistd.h>

// 20000 ms, which HangText reports as 20 s.
int ServerAnswerMs = 20000;

namespace serverwait {
namespace {

// Rises only when givenUp_ is first set and falls in finish, so it counts given-up calls not yet
// ended.
std::atomic<int> leftRunning{0};

} // namespace

namespace {

// f on the application's thread, which outlives every window
void onAppThread(std::function<void()> f)
{
    // Without an application instance f is never run.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(f), Qt::QueuedConnection);
}

} // namespace

void Call::finish()
{
    std::lock_guard lock(mutex_);
    done_ = true;
    if (givenUp_)
        --leftRunning;
    // The quit is queued because finish runs on the worker's thread while the loop runs on the
    // application's.
    if (loop_)
        QMetaObject::invokeMethod(loop_, &QEventLoop::quit, Qt::QueuedConnection);
    if (then_)
        onAppThread(std::move(then_));
    ended_.notify_all();
}

void Call::whenDone(std::function<void()> f)
{
    std::lock_guard lock(mutex_);
    if (done_)
        onAppThread(std::move(f));
    else
        then_ = std::move(f);
}

bool Call::done() const
{
    std::lock_guard lock(mutex_);
    return done_;
}

bool Call::stuck() const
{
    std::lock_guard lock(mutex_);
    return givenUp_ && !done_;
}

End Wait(const std::shared_ptr<Call>& call, const char* what, int boundMs, const std::function<void()>& every,
         int everyMs)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Off the application thread the wait blocks on the condition variable with no bound; boundMs
    // and every are ignored.
    if (!app || QThread::currentThread() != app->thread()) {
        std::unique_lock lock(call->mutex_);
        call->ended_.wait(lock, [&] { return call->done_; });
        return End::Done;
    }
    QEventLoop loop;
    {
        std::lock_guard lock(call->mutex_);
        // done_ is checked and loop_ set under one lock. Otherwise a finish between the two would
        // quit no loop, and the wait would last until the bound.
        if (call->done_)
            return End::Done;
        call->loop_ = &loop;
    }
    bool silent = false;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, [&] {
        silent = true;
        loop.quit();
    });
    if (boundMs > 0)
        bound.start(boundMs);
    QTimer look;
    if (every && everyMs > 0) {
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            look.stop();
            every();
            // the next look a whole interval after this one ended
            if (!silent && !call->done())
                look.start(everyMs);
        });
        look.start(everyMs);
    }
    const bool going = ui::runWait(loop, what);
    std::lock_guard lock(call->mutex_);
    call->loop_ = nullptr;
    if (call->done_)
        return End::Done;
    call->givenUp_ = true;
    ++leftRunning;
    // Silent needs both a true runWait and the bound's timeout. A call still running for any other
    // reason is Ending.
    return going && silent ? End::Silent : End::Ending;
}

bool WaitQuietly(const std::shared_ptr<Call>& call, int ms)
{
    std::unique_lock lock(call->mutex_);
    if (call->ended_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return call->done_; }))
        return true;
    // The flag keeps a call counted once, even if it is given up twice.
    if (!call->givenUp_) {
        call->givenUp_ = true;
        ++leftRunning;
    }
    return false;
}

End Run(const char* what, int boundMs, std::function<void()> work, const std::function<void()>& every, int everyMs)
{
    if (ui::programEnding())
        return End::Ending;
    auto call = std::make_shared<Call>();
    std::thread([call, work = std::move(work)] {
        work();
        call->finish();
    }).detach();
    return Wait(call, what, boundMs, every, everyMs);
}

int LeftRunning() { return leftRunning.load(); }

void ExitLeavingCalls(int status)
{
    if (LeftRunning() == 0)
        return;
    // Output is flushed first, since _exit skips stdio's flushing.
    std::fflush(nullptr);
    ::_exit(status);
}

} // namespace serverwait
