// A scale's or a board's terminal is held exclusively while its port is open
// and released when the port closes, at the end of the program and when a
// driver reopens its port. Pseudo-terminals keep the mode for as long as
// their master stays open, as those of serial-over-network links do: the
// next program of another user is refused there unless it was cleared.
#include "SerialFixture.h"
#include "devices/DeviceFactory.h"
#include "devices/MyComPort.h"
#include "devices/OwnPortDriver.h"
#include "support/Pty.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The account a second workstation user stands for when the tests run as
// root (root itself passes the terminal's exclusive mode).
constexpr uid_t kOtherUser = 65534;

// What an open of the terminal by a program of another user gets: 0 when it
// opened, else the error number (EBUSY: still exclusive).
int openAsAnotherUser(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const bool root = ::geteuid() == 0;
    if (root && ::chown(name.constData(), kOtherUser, kOtherUser) != 0)
        return errno;
    const pid_t child = ::fork();
    if (child < 0)
        return errno;
    if (child == 0) {
        // only async-signal-safe calls in the child of a threaded process
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0))
            ::_exit(254);
        const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ::_exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

class ExclusivePort : public SerialFixture {
protected:
    std::unique_ptr<TDevice> create(int type, int comm, const QStringList& settings)
    {
        const TDeviceKind& kind = DeviceRegistry().at(type);
        return kind.create(kind.isScale ? 0 : -1, static_cast<quint8>(comm), settings);
    }
};

TEST_F(ExclusivePort, TheTerminalIsReleasedWhenThePortCloses)
{
    struct Case {
        const char* name;
        int type; // -1: the port class alone
        QStringList settings;
    };
    const std::vector<Case> cases = {
        {"the own port", -1, {}},
        {"an indicator of the port pack's families (WE-2110)", 1, {}},
        {"a polled one of them (Риневес Р4 АС)", 8, {}},
        {"an indicator on the own port (CAS CI)", 2, {}},
        {"a display board (LedSi)", 11, {"LED_SI_INTERVAL=20"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        ASSERT_TRUE(pty.ok());
        mapPort(1, pty.slavePath());
        if (c.type < 0) {
            TComPort port(GENERIC_READ | GENERIC_WRITE);
            port.Open(0);
            EXPECT_TRUE(pty.exclusive());
            EXPECT_EQ(openAsAnotherUser(pty.slavePath()), EBUSY);
            port.Close();
        } else {
            std::unique_ptr<TDevice> device = create(c.type, 1, c.settings);
            ASSERT_TRUE(device->StartComm());
            EXPECT_TRUE(pty.exclusive());
            EXPECT_EQ(openAsAnotherUser(pty.slavePath()), EBUSY);
            device.reset(); // as the main window frees its devices at the end
        }
        EXPECT_FALSE(pty.exclusive());
        EXPECT_EQ(openAsAnotherUser(pty.slavePath()), 0);
    }

    // a port whose settings the line refuses is closed by the driver at once
    Pty pty;
    mapPort(2, pty.slavePath());
    TComPort refused(GENERIC_READ | GENERIC_WRITE);
    refused.SetNumber(2);
    refused.SetByteSize(9);
    EXPECT_THROW(refused.Open(0), EComPortError);
    refused.Close();
    EXPECT_FALSE(pty.exclusive());
}

TEST_F(ExclusivePort, AReconnectReleasesTheTerminalWhileItsPortIsClosed)
{
    // silence for the time-out closes the port; it stays closed for the
    // reopening pause, long enough to look
    shorten(DeviceTiming::OwnPortReopenMs, 600000);
    Pty pty;
    mapPort(1, pty.slavePath());
    std::unique_ptr<TDevice> device = create(2, 1, {"CAS_TIME_OUT=1"});
    auto* driver = dynamic_cast<TOwnPortDriver*>(device.get());
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(device->StartComm());
    EXPECT_TRUE(pty.exclusive());
    ASSERT_TRUE(waitFor([&] { return !driver->portIsOpen(); }));
    EXPECT_FALSE(pty.exclusive());
    EXPECT_EQ(openAsAnotherUser(pty.slavePath()), 0);
    device.reset();
    EXPECT_FALSE(pty.exclusive());
}

} // namespace
