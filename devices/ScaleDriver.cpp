/*
 * Base scale-driver machinery: each driver writes its BlockControl slot through acceptReading,
 * rejectReading and resetSlot and counts frames. Its work runs either as a thread looping on the
 * cycle until Stop or as a task on the live-weight beat. RequestStop sets Stop and signals an
 * eventfd that pause polls, so waits end early; stopThread then joins the thread or removes the
 * beat task. The free functions feed drivers: TakeInWaiting fills a bounded buffer from a port,
 * and DrainFrames turns that buffer into readings.
 */
#include "devices/ScaleDriver.h"

#include "common/SharedRecords.h"
#include "devices/MyComPort.h"
#include "devices/ReceiveBeat.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <string>

TScaleDriver::TScaleDriver(int AIndex) : Index(AIndex)
{
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    resetSlot();
}

TScaleDriver::~TScaleDriver()
{
    stopThread();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

void TScaleDriver::acceptReading(double massa, bool motion)
{
    BlockControl.publish(Index, massa, motion);
    framesAccepted_.fetch_add(1);
}

void TScaleDriver::rejectReading()
{
    BlockControl.resetSlot(Index);
    framesRejected_.fetch_add(1);
}

void TScaleDriver::resetSlot() { BlockControl.resetSlot(Index); }

void TScaleDriver::startThread(std::function<void()> cycle)
{
    thread_ = std::thread([this, cycle = std::move(cycle)] {
        const std::string name = "scale " + std::to_string(Index);
        pthread_setname_np(pthread_self(), name.c_str());
        while (!Stop.load()) {
            try {
                cycle();
            } catch (...) {
                // a driver's failure shows only as a disconnected scale
            }
        }
    });
}

void TScaleDriver::startBeat(std::function<void()> tick)
{
    beatId_ = TReceiveBeat::add(
        [this, tick = std::move(tick)] {
            // Stop is checked on each tick because the task stays registered until stopThread
            // removes it.
            if (!Stop.load())
                tick();
        },
        TReceiveBeat::DriverOrder);
}

void TScaleDriver::RequestStop()
{
    Stop.store(true);
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        // Writing 1 makes the eventfd readable; pause never reads it, so it stays readable and
        // every later pause returns at once.
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

void TScaleDriver::stopThread()
{
    RequestStop();
    if (thread_.joinable())
        thread_.join();
    if (beatId_ != 0) {
        // Removing the beat task waits for a tick in progress, so the tick no longer touches the
        // driver afterwards.
        TReceiveBeat::remove(beatId_);
        beatId_ = 0;
    }
}

void TScaleDriver::pause(int ms)
{
    if (ms <= 0 || Stop.load())
        return;
    pollfd p{wakeFd_, POLLIN, 0};
    ::poll(&p, 1, ms);
}

void TScaleDriver::pauseUntil(std::chrono::steady_clock::time_point then)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(then - std::chrono::steady_clock::now());
    // whole milliseconds, rounded up: never wake just before the time
    pause(static_cast<int>(left.count()) + 1);
}

void DrainFrames(QByteArray& buffer, std::mutex* cs,
                 const std::function<indicator::Extract(QByteArray&, QByteArray&)>& extract,
                 const std::function<indicator::Reading(const QByteArray&)>& decode,
                 const std::function<void(const indicator::Reading&)>& take)
{
    using indicator::Extract;
    for (;;) {
        QByteArray frame;
        Extract r = Extract::NeedMore;
        {
            std::unique_lock<std::mutex> lock;
            if (cs)
                lock = std::unique_lock(*cs);
            const qsizetype before = buffer.size();
            try {
                r = extract(buffer, frame);
            } catch (...) {
                r = Extract::NeedMore;
            }
            // An extractor that reports a result without shrinking the buffer would repeat
            // forever; treating that as NeedMore ends the drain.
            if (r != Extract::NeedMore && buffer.size() >= before)
                r = Extract::NeedMore; // no progress: wait for more bytes
        }
        if (r == Extract::NeedMore)
            return;
        // Any other result that consumed bytes starts the next extraction without a reading.
        if (r != Extract::Frame)
            continue;
        indicator::Reading reading;
        try {
            reading = decode(frame);
        } catch (...) {
            reading.kind = indicator::Kind::Bad;
        }
        take(reading);
    }
}

void TakeInWaiting(TComPort& port, QByteArray& buffer, std::mutex* cs, int maxBuffer)
{
    // 1024 reads bound one call; after each append, under cs, the buffer keeps only its newest
    // maxBuffer bytes.
    for (int i = 0; i < 1024; ++i) {
        const QByteArray bytes = port.ReadBuffer();
        if (bytes.isEmpty())
            return; // the line is empty for now
        {
            std::unique_lock<std::mutex> lock;
            if (cs)
                lock = std::unique_lock(*cs);
            buffer.append(bytes);
            if (buffer.size() > maxBuffer)
                buffer.remove(0, buffer.size() - maxBuffer);
        }
    }
}

indicator::Reading WithDetectedMotion(indicator::Reading r, TMotionDetector& detector)
{
    if (r.kind == indicator::Kind::Weight)
        r.motion = detector.GetMotion(r.massa);
    return r;
}

int BaudRateByIndex(int index)
{
    // Only the low byte selects: index 259 becomes 3 and gives 9600, while 5 gives 38400.
    switch (index & 0xFF) {
    case 0: return 1200;
    case 1: return 2400;
    case 2: return 4800;
    case 3: return 9600;
    case 4: return 14400;
    case 5: return 38400;
    default: return 9600;
    }
}
