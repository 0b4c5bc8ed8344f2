#include "devices/ScaleDriver.h"

#include "common/SharedRecords.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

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

void TScaleDriver::RequestStop()
{
    Stop.store(true);
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

void TScaleDriver::stopThread()
{
    RequestStop();
    if (thread_.joinable())
        thread_.join();
}

void TScaleDriver::pause(int ms)
{
    if (ms <= 0 || Stop.load())
        return;
    pollfd p{wakeFd_, POLLIN, 0};
    ::poll(&p, 1, ms);
}

int BaudRateByIndex(int index)
{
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
