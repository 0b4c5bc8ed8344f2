// A scale's or a board's port is held exclusively while it is open and
// released when it closes: at the end of the program, however it ends, and
// when a driver reopens its port. The hold is a lock on the device, which
// the kernel drops with its holder; a pseudo-terminal, whose exclusive mode
// would outlive a killed holder for as long as its other end lives, is never
// put into that mode. A port held by another program is refused with who
// holds it and what frees it.
#include "SerialFixture.h"
#include "devices/DeviceFactory.h"
#include "devices/MyComPort.h"
#include "devices/OwnPortDriver.h"
#include "PortPeer.h"
#include "support/Pty.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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
    // COM1 on the terminal, which the other user's programs may open and
    // whose device they read from the settings file, as a workstation's
    // user does with their own.
    void mapForAnotherUser(const QString& terminal)
    {
        mapPort(1, terminal);
        const QByteArray name = QFile::encodeName(terminal);
        if (::geteuid() == 0)
            ASSERT_EQ(::chown(name.constData(), kOtherUser, kOtherUser), 0);
        const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        ASSERT_TRUE(QFile::setPermissions(dir.path(), readable | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
        ASSERT_TRUE(QFile::setPermissions(dir.filePath("Arm.ini"), readable));
    }
    // The words of another user's workstation opening COM1.
    static std::string anotherOpens()
    {
        PortPeer next([](const PortPeer::Say& say) { OpenPortAndSay(1, false, say); });
        return next.said().toStdString();
    }
    static QString program() { return QStringLiteral("test_devices"); }
    static QString user() { return QStringLiteral("nobody"); }
};

// The other user is needed where root would pass the terminal's exclusive
// mode; it is stood for through setuid, which needs root.
#define NEEDS_ROOT_FOR_ANOTHER_USER()                                                                                \
    do {                                                                                                             \
        if (::geteuid() != 0) {                                                                                      \
            GTEST_SKIP() << "stands for another user through setuid, which needs root";                              \
        }                                                                                                            \
    } while (false)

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
        // a second device of this workstation on the same port is refused
        // (so is every other copy of the program: the lock is the device's)
        const auto secondIsRefused = [&] {
            TComPort second(GENERIC_READ | GENERIC_WRITE);
            EXPECT_THROW(second.Open(0), EComPortError);
            EXPECT_EQ(second.FailureCause(), QStringLiteral("Порт COM1 (%1) уже открыт этой же программой: он указан "
                                                            "у двух её устройств. Укажите каждому устройству свой "
                                                            "порт.")
                                                 .arg(pty.slavePath()));
            EXPECT_FALSE(pty.exclusive()); // never on a pseudo-terminal
        };
        if (c.type < 0) {
            TComPort port(GENERIC_READ | GENERIC_WRITE);
            port.Open(0);
            secondIsRefused();
            port.Close();
        } else {
            std::unique_ptr<TDevice> device = create(c.type, 1, c.settings);
            ASSERT_TRUE(device->StartComm());
            secondIsRefused();
            device.reset(); // as the main window frees its devices at the end
        }
        TComPort after(GENERIC_READ | GENERIC_WRITE);
        EXPECT_NO_THROW(after.Open(0));
        EXPECT_TRUE(after.FailureCause().isEmpty());
        after.Close();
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
    TComPort other(GENERIC_READ | GENERIC_WRITE);
    EXPECT_THROW(other.Open(0), EComPortError);
    ASSERT_TRUE(waitFor([&] { return !driver->portIsOpen(); }));
    EXPECT_NO_THROW(other.Open(0));
    other.Close();
    device.reset();
}

// A workstation killed while it holds its port (SIGKILL, a crash) leaves it
// free: the next user's workstation opens it, also on a pseudo-terminal whose
// other end lives on. While the first one lives, the next is refused and
// told which program holds the port.
TEST_F(ExclusivePort, AWorkstationKilledLeavesItsPortToTheNextUser)
{
    NEEDS_ROOT_FOR_ANOTHER_USER();
    Pty pty;
    ASSERT_TRUE(pty.ok());
    mapForAnotherUser(pty.slavePath());
    PortPeer first([](const PortPeer::Say& say) { OpenPortAndSay(1, true, say); });
    ASSERT_EQ(first.said(), "opened");
    EXPECT_EQ(anotherOpens(), QStringLiteral("Порт COM1 (%1) занят: им уже пользуется другая программа: %2 (процесс "
                                             "%3, пользователь %4). Закройте её (если она не отвечает: kill %3 от "
                                             "имени её пользователя или root).")
                                  .arg(pty.slavePath(), program(), QString::number(first.pid()), user())
                                  .toStdString());
    first.kill();
    EXPECT_FALSE(pty.exclusive());
    EXPECT_EQ(anotherOpens(), "opened");
}

// A terminal in exclusive mode refuses every user but root: the port is
// named with the program that holds it, or, on a pseudo-terminal left so by
// a program that was killed, with the program whose end of it frees it.
TEST_F(ExclusivePort, AnExclusiveModeIsToldWithWhatFreesIt)
{
    NEEDS_ROOT_FOR_ANOTHER_USER();
    {
        SCOPED_TRACE("a program that holds it");
        Pty pty;
        ASSERT_TRUE(pty.ok());
        mapForAnotherUser(pty.slavePath());
        const QByteArray path = QFile::encodeName(pty.slavePath());
        PortPeer holder([&](const PortPeer::Say& say) { HoldExclusive(path, say); });
        ASSERT_EQ(holder.said(), "held");
        EXPECT_EQ(anotherOpens(),
                  QStringLiteral("Порт COM1 (%1) занят: другая программа держит его в исключительном режиме: %2 "
                                 "(процесс %3, пользователь %4). Закройте её (если она не отвечает: kill %3 от имени "
                                 "её пользователя или root). Порт — псевдотерминал: если и после этого он занят, "
                                 "перезапустите программу, которая его создала (например, связь с весами по сети).")
                      .arg(pty.slavePath(), program(), QString::number(holder.pid()), user())
                      .toStdString());
    }
    {
        SCOPED_TRACE("left by a program that was killed, the link that made the terminal alive");
        PortPeer link([](const PortPeer::Say& say) { MakePseudoTerminal(say); });
        const QString terminal = QString::fromLocal8Bit(link.said());
        ASSERT_FALSE(terminal.isEmpty());
        mapForAnotherUser(terminal);
        const QByteArray path = QFile::encodeName(terminal);
        PortPeer killed([&](const PortPeer::Say& say) { HoldExclusive(path, say); });
        ASSERT_EQ(killed.said(), "held");
        killed.kill();
        EXPECT_EQ(anotherOpens(),
                  QStringLiteral("Порт COM1 (%1) занят: он в исключительном режиме, в котором его держит другая "
                                 "программа (возможно, другого пользователя) или оставила программа, завершившаяся "
                                 "аварийно. Порт — псевдотерминал, и этот режим снимется, только когда закроется "
                                 "другой его конец: перезапустите программу, которая его создала: %2 (процесс %3, "
                                 "пользователь %4).")
                      .arg(terminal, program(), QString::number(link.pid()), user())
                      .toStdString());
    }
}

} // namespace
