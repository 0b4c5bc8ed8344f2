#include "devices/NetScaleDriver.h"

#include "common/SharedRecords.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

TNetScaleDriver::TNetScaleDriver(int AIndex) : TScaleDriver(AIndex)
{
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    resetSlot();
}

TNetScaleDriver::~TNetScaleDriver()
{
    stopThread();
    TCPClient.Close();
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
}

bool TNetScaleDriver::start()
{
    if (!portUsable_)
        return false;
    TCPClient.Open();
    thread_ = std::thread([this] {
        while (!Stop.load()) {
            try {
                loop();
            } catch (...) {
                // a driver's failure shows only as a disconnected scale
            }
        }
    });
    return true;
}

void TNetScaleDriver::RequestStop()
{
    Stop.store(true);
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
}

void TNetScaleDriver::stopThread()
{
    RequestStop();
    if (thread_.joinable())
        thread_.join();
}

void TNetScaleDriver::pause(int ms)
{
    if (ms <= 0 || Stop.load())
        return;
    pollfd p{wakeFd_, POLLIN, 0};
    ::poll(&p, 1, ms);
}

void TNetScaleDriver::readInto(QByteArray& buffer)
{
    // at most a megabyte a call: a peer that floods cannot hold the thread
    for (int i = 0; i < 256; ++i) {
        const QByteArray bytes = TCPClient.Read(4096);
        if (bytes.isEmpty())
            return;
        buffer.append(bytes);
        if (buffer.size() > MaxOutBuffer)
            buffer.remove(0, buffer.size() - MaxOutBuffer);
    }
}

void TNetScaleDriver::reconnect()
{
    TCPClient.Close();
    TCPClient.Open();
    reconnects_.fetch_add(1);
}

void TNetScaleDriver::publishReading(double massa, bool motion, bool connected)
{
    if (connected) {
        acceptReading(massa, motion);
        return;
    }
    const int i = Index;
    if (i < 0 || i >= BlockControl.slotCount())
        return;
    BlockControl.Massa[i].store(massa);
    BlockControl.Motion[i].store(motion);
    BlockControl.Connect[i].store(false);
}
