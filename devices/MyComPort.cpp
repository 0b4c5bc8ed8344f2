#include "devices/MyComPort.h"

#include "common/ProgramSettings.h"
#include "devices/PortFailure.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

speed_t standardSpeed(std::uint32_t baud)
{
    switch (baud) {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B0;
    }
}

tcflag_t byteSizeFlag(std::uint8_t bits)
{
    switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: return 0;
    }
}

void setModemLine(int fd, int line, bool on)
{
    // a pseudo-terminal has no modem lines: failures here mean nothing
    ::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

[[noreturn]] void fail(const char* text) { throw EComPortError(text); }

} // namespace

TComPort::TComPort(std::uint32_t ADesiredAcces) : FDesiredAcces(ADesiredAcces) {}

TComPort::~TComPort() { Close(); }

void TComPort::Open(std::uint16_t MSec)
{
    if (Opened())
        Close();
    path_ = serialPortPath(FNumber);
    const bool read = FDesiredAcces & GENERIC_READ;
    const bool write = FDesiredAcces & GENERIC_WRITE;
    const int mode = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
    cause_.clear();
    const QByteArray device = path_.toLocal8Bit();
    const int fd = ::open(device.constData(), mode | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        cause_ = PortOpenCause(FNumber, path_, errno);
        fail("Error open ComPort");
    }
    // No sharing: another holder (even one running as root, which the
    // terminal's own exclusive mode lets through) keeps the port; the kernel
    // drops the lock when we end, however we end.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        cause_ = err == EWOULDBLOCK ? PortLockedCause(FNumber, path_) : PortOpenCause(FNumber, path_, err);
        fail("Error open ComPort");
    }
    // Exclusive mode belongs to the terminal, not to this descriptor: Close
    // clears it again (see there). A pseudo-terminal would keep it past a
    // killed holder: it is left to the lock there (see MyComPort.h).
    struct stat st{};
    if (::fstat(fd, &st) == 0 && !IsPseudoTerminal(st.st_rdev))
        exclusiveMode_ = ::ioctl(fd, TIOCEXCL) == 0;
    hComHandle = fd;

    // Queue sizes (FBufferSize) are the system's own here, and reads return
    // at once by the non-blocking open: nothing to set for steps 2 and 3.
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        cause_ = PortNotSerialCause(FNumber, path_);
        fail("Error get DCB ComPort");
    }
    ::cfmakeraw(&t);
    t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    const auto refused = [this] {
        cause_ = PortSettingsCause(FNumber, path_, FBaudRate, FByteSize);
        fail("Error set DCB ComPort");
    };
    const tcflag_t size = byteSizeFlag(FByteSize);
    if (size == 0)
        refused();
    t.c_cflag |= size;
    switch (FParity) {
    case 0: break;
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
    default: refused();
    }
    if (FStopBits > 2)
        refused();
    if (FStopBits != 0)
        t.c_cflag |= CSTOPB;
    if (FControlRTS == rtsHandshake)
        t.c_cflag |= CRTSCTS;
    // With the non-blocking open a read returns at once: EAGAIN when nothing
    // waits (VMIN 1; VMIN 0 would return 0, which looks like a hang-up).
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    const speed_t speed = standardSpeed(FBaudRate);
    if (speed != B0) {
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
    }
    if (::tcsetattr(fd, TCSANOW, &t) != 0)
        refused();
    if (speed == B0 && !SetCustomBaudRate(fd, FBaudRate))
        refused();
    setModemLine(fd, TIOCM_DTR, FControlDTR != dtrDisable);
    setModemLine(fd, TIOCM_RTS, FControlRTS == rtsEnable || FControlRTS == rtsHandshake);

    if (::tcflush(fd, TCIOFLUSH) != 0) {
        cause_ = PortOpenCause(FNumber, path_, errno);
        fail("Error purge ComPort");
    }
    if (MSec > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(MSec));
}

void TComPort::Close()
{
    if (hComHandle >= 0) {
        // the mode belongs to the terminal and would outlast this descriptor
        // while another one stays open
        if (exclusiveMode_)
            ::ioctl(hComHandle, TIOCNXCL);
        exclusiveMode_ = false;
        ::close(hComHandle);
        hComHandle = -1;
    }
}

QByteArray TComPort::ReadBuffer()
{
    if (!Opened())
        fail("ComPort not open");
    for (;;) {
        const ssize_t n = ::read(hComHandle, FBufferRead, sizeof FBufferRead);
        if (n > 0)
            return QByteArray(FBufferRead, static_cast<qsizetype>(n));
        // a non-blocking read only ends the file when the line hung up
        if (n == 0)
            fail("Error read data from ComPort");
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return {};
        fail("Error read data from ComPort");
    }
}

std::uint32_t TComPort::WriteBuffer(const QByteArray& ABuffer)
{
    if (!Opened())
        fail("ComPort not open");
    using Clock = std::chrono::steady_clock;
    // the write time-out: 10 ms per byte and 100 ms more
    const auto deadline = Clock::now() + std::chrono::milliseconds(10 * ABuffer.size() + 100);
    qsizetype done = 0;
    while (done < ABuffer.size()) {
        const ssize_t n = ::write(hComHandle, ABuffer.constData() + done, static_cast<size_t>(ABuffer.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            fail("Error write data to ComPort");
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        pollfd p{hComHandle, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(left));
    }
    return static_cast<std::uint32_t>(done);
}

std::uint32_t TComPort::InputCount()
{
    if (!Opened())
        fail("ComPort not open");
    int count = 0;
    if (::ioctl(hComHandle, FIONREAD, &count) != 0)
        fail("Error read input count ComPort");
    return static_cast<std::uint32_t>(count < 0 ? 0 : count);
}

bool TComPort::WaitForInput(int ms, int wakeFd)
{
    if (!Opened())
        return false;
    pollfd p[2] = {{hComHandle, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int r = ::poll(p, wakeFd >= 0 ? 2 : 1, ms);
    return r > 0 && p[0].revents != 0;
}

void TComPort::SetNumber(std::uint8_t v) { setWhileClosed(FNumber, v); }
void TComPort::SetBaudRate(std::uint32_t v) { setWhileClosed(FBaudRate, v); }
void TComPort::SetByteSize(std::uint8_t v) { setWhileClosed(FByteSize, v); }
void TComPort::SetParity(std::uint8_t v) { setWhileClosed(FParity, v); }
void TComPort::SetStopBits(std::uint8_t v) { setWhileClosed(FStopBits, v); }
void TComPort::SetControlDTR(TDTRControl v) { setWhileClosed(FControlDTR, v); }
void TComPort::SetControlRTS(TRTSControl v) { setWhileClosed(FControlRTS, v); }
