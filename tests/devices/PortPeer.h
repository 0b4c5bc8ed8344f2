#pragma once
// Another program on a port, in a child process of its own: a second
// workstation, a program that holds the terminal in exclusive mode, the
// link that made a pseudo-terminal. When the tests run as root it runs as
// kOtherUser, as a workstation user's program does, and stays dumpable as a
// program its user started is (its descriptors show in /proc to that user).
#include "devices/MyComPort.h"

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

inline constexpr uid_t kOtherUser = 65534;

class PortPeer {
public:
    // `body` runs in the child and tells what it has to say through `say`;
    // the child ends when it returns (exit 0).
    using Say = std::function<void(const QByteArray&)>;
    explicit PortPeer(const std::function<void(const Say& say)>& body)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        if (pid_ < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        if (pid_ == 0) {
            // another program has none of the test's descriptors (its end of
            // a pseudo-terminal above all), only the pipe it answers through
            const int out = 3;
            if (::dup2(fds[1], out) != out)
                ::_exit(253);
            ::close_range(out + 1, ~0U, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL); // the test's end takes it along
            if (::geteuid() == 0
                && (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0))
                ::_exit(254);
            ::prctl(PR_SET_DUMPABLE, 1);
            body([out](const QByteArray& words) {
                const QByteArray all = words + '\0';
                (void)!::write(out, all.constData(), size_t(all.size()));
            });
            ::_exit(0);
        }
        ::close(fds[1]);
        fd_ = fds[0];
    }
    ~PortPeer() { kill(); }
    PortPeer(const PortPeer&) = delete;
    PortPeer& operator=(const PortPeer&) = delete;

    pid_t pid() const { return pid_; }

    // What the child said next (empty when it ended or said nothing for 60 s).
    QByteArray said()
    {
        for (;;) {
            const qsizetype end = buffer_.indexOf('\0');
            if (end >= 0) {
                const QByteArray words = buffer_.left(end);
                buffer_.remove(0, end + 1);
                return words;
            }
            pollfd p{fd_, POLLIN, 0};
            if (fd_ < 0 || ::poll(&p, 1, 60000) <= 0)
                return {};
            char chunk[1024];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0)
                return {};
            buffer_.append(chunk, n);
        }
    }

    // SIGKILL, as a crash or the session's end does, to this child only;
    // returns once it is gone.
    void kill()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    QByteArray buffer_;
};

// What a workstation's port says in the child: "opened", or why not.
inline void OpenPortAndSay(int comm, bool hold, const PortPeer::Say& say)
{
    TComPort port(GENERIC_READ | GENERIC_WRITE);
    port.SetNumber(static_cast<std::uint8_t>(comm));
    try {
        port.Open(0);
    } catch (const EComPortError&) {
        say(port.FailureCause().toUtf8());
        return;
    }
    say("opened");
    while (hold)
        ::pause();
}

// A program that opens the terminal and sets its exclusive mode, as serial
// programs do, without any lock.
inline void HoldExclusive(const QByteArray& path, const PortPeer::Say& say)
{
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    say(fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0 ? "held" : "failed");
    for (;;)
        ::pause();
}

// The link that makes a pseudo-terminal and keeps its other end, as a
// serial-over-network link does: says the terminal's path.
inline void MakePseudoTerminal(const PortPeer::Say& say)
{
    int master = -1, slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        say("");
        return;
    }
    ::close(slave);
    say(name);
    for (;;)
        ::pause();
}
