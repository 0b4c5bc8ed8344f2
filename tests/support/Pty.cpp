/*
 * Opens a pseudo-terminal pair, sets the slave raw and makes the master non-blocking, so that
 * reads and writes through the master return at once. Both descriptors stay open until hangUp,
 * which the destructor also calls; -1 in them marks a pair that failed or is gone.
 */
#include "support/Pty.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

Pty::Pty()
{
    char name[256] = {};
    // When openpty fails, both descriptors stay -1, so ok() is false and write, readAvailable and
    // exclusive do nothing.
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        master_ = slave_ = -1;
        return;
    }
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    // Non-blocking master: readAvailable stops at the first read that returns nothing instead of
    // waiting for the program.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    slavePath_ = QString::fromLocal8Bit(name);
}

Pty::~Pty() { hangUp(); }

bool Pty::write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (master_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        // A full buffer (EAGAIN) or an interrupted call waits up to 100 ms for room, then retries
        // the same remainder.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n <= 0)
            return false;
        done += n;
    }
    return master_ >= 0;
}

QByteArray Pty::readAvailable()
{
    QByteArray out;
    char buf[512];
    while (master_ >= 0) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, n);
    }
    return out;
}

bool Pty::exclusive() const
{
    int on = 0;
    return slave_ >= 0 && ::ioctl(slave_, TIOCGEXCL, &on) == 0 && on != 0;
}

void Pty::hangUp()
{
    if (master_ >= 0)
        ::close(master_);
    if (slave_ >= 0)
        ::close(slave_);
    master_ = slave_ = -1;
}
