// The own serial port against pseudo-terminals: the test holds the master
// end; a pseudo-terminal keeps one set of line settings for both ends, so
// the master shows what the port configured (speed and stop bits: it always
// keeps 8 data bits without parity itself).
#include "SerialFixture.h"
#include "devices/MyComPort.h"
#include "support/Pty.h"

#include <QFile>

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <functional>
#include <string>

namespace {

// The line settings as the master sees them.
struct termios2 lineOf(const Pty& pty)
{
    // TCGETS2 is used rather than tcgetattr because termios2 holds the numeric speed in c_ospeed,
    // so the cases can compare plain numbers, including 14400, which has no Bnnn constant. The
    // struct is value-initialised, so a failed ioctl leaves every field zero.
    struct termios2 t {};
    ioctl(pty.masterFd(), TCGETS2, &t);
    return t;
}

// Returns the message of an EComPortError thrown by f, or "no error" when f returns normally;
// exceptions of any other type pass through to the test.
std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const EComPortError& e) {
        return e.what();
    }
    return "no error";
}

// Subclass with no members, so these tests get their own suite name while using SerialFixture's
// mapPort, waitFor and dir.
class OwnComPort : public SerialFixture {};

TEST_F(OwnComPort, OpensTheMappedPortAndTalks)
{
    Pty pty;
    // Port number 12 now resolves to the pty slave, so SetNumber(12) and Open reach it, as the
    // devicePath check confirms.
    mapPort(12, pty.slavePath());
    TComPort port(GENERIC_READ | GENERIC_WRITE);
    port.SetNumber(12);
    port.Open(0);
    ASSERT_TRUE(port.Opened());
    EXPECT_EQ(port.devicePath(), pty.slavePath());

    // nothing waiting: an empty read, at once
    EXPECT_TRUE(port.ReadBuffer().isEmpty());
    EXPECT_EQ(port.InputCount(), 0u);

    // at most 256 bytes a read
    QByteArray sent(300, '\0');
    // char(i) wraps after 255, so i = 256..299 gives bytes 0..43 again; the payload carries every
    // byte value, zero included.
    for (int i = 0; i < sent.size(); ++i)
        sent[i] = char(i);
    ASSERT_TRUE(pty.write(sent));
    // Waiting until all 300 bytes are queued means the first read is limited only by the 256-byte
    // cap, not by how the bytes arrived.
    ASSERT_TRUE(waitFor([&] { return port.InputCount() == 300u; }));
    const QByteArray first = port.ReadBuffer();
    EXPECT_EQ(first.size(), 256);
    // The second read returns the other 44 bytes (300 - 256); the joined result equal to sent
    // shows nothing was lost or reordered.
    EXPECT_EQ(first + port.ReadBuffer(), sent);

    // WriteBuffer returns the number of bytes written, 7 for these seven hex pairs.
    EXPECT_EQ(port.WriteBuffer(QByteArray::fromHex("5A0201080900FF")), 7u);
    QByteArray got;
    // The master may get the bytes in several pieces, so they are gathered until all 7 have come.
    ASSERT_TRUE(waitFor([&] { return (got += pty.readAvailable()).size() == 7; }));
    EXPECT_EQ(got.toHex(), "5a0201080900ff");

    port.Close();
    EXPECT_FALSE(port.Opened());
    port.Close(); // a closed port: nothing happens
    EXPECT_FALSE(port.Opened());
}

TEST_F(OwnComPort, ConfiguresTheLine)
{
    // set applies settings before Open; speed is the expected c_ospeed, and stop is the expected
    // CSTOPB bit, where 0 means one stop bit.
    struct Case {
        const char* name;
        std::function<void(TComPort&)> set;
        speed_t speed;
        tcflag_t stop;
    };
    const std::vector<Case> cases = {
        {"defaults: 9600, one stop bit", [](TComPort&) {}, 9600, 0},
        {"1200, two stop bits",
         [](TComPort& p) {
             p.SetBaudRate(1200);
             p.SetStopBits(2);
         },
         1200, CSTOPB},
        {"38400", [](TComPort& p) { p.SetBaudRate(38400); }, 38400, 0},
        {"14400, a speed without a constant", [](TComPort& p) { p.SetBaudRate(14400); }, 14400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pty each case, so line settings from an earlier case cannot carry over.
        Pty pty;
        mapPort(3, pty.slavePath());
        TComPort port(GENERIC_READ | GENERIC_WRITE);
        port.SetNumber(3);
        // Settings are applied before Open because setters called while open are ignored, as
        // SettingsChangeOnlyWhileClosed shows.
        c.set(port);
        port.Open(0);
        const struct termios2 t = lineOf(pty);
        EXPECT_EQ(t.c_ospeed, c.speed);
        EXPECT_EQ(t.c_cflag & CSTOPB, c.stop);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u); // raw
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);  // no flow control
    }
}

TEST_F(OwnComPort, SettingsChangeOnlyWhileClosed)
{
    Pty pty;
    mapPort(1, pty.slavePath());
    TComPort port(GENERIC_READ | GENERIC_WRITE);
    // No SetNumber here: the default number is 1, as the Number() check below confirms, and
    // mapPort(1) points it at this pty.
    port.Open(0);
    // Both setters are called while the port is open and are ignored: BaudRate stays 9600 and
    // Number stays 1.
    port.SetBaudRate(1200);
    port.SetNumber(2);
    EXPECT_EQ(port.BaudRate(), 9600u);
    EXPECT_EQ(port.Number(), 1);
    port.Close();
    // Reopening still gives 9600, so the ignored 1200 was not stored for later either.
    port.Open(0);
    EXPECT_EQ(lineOf(pty).c_ospeed, 9600u);
    port.Close();
    // While closed the setter sticks and reaches the line at the next Open.
    port.SetBaudRate(4800);
    port.Open(0);
    EXPECT_EQ(lineOf(pty).c_ospeed, 4800u);
}

TEST_F(OwnComPort, Failures)
{
    // held is a second pty whose slave the holder port opens first, so a later Open of port 3
    // meets a device already in use.
    Pty pty, held;
    mapPort(1, dir.filePath("no-such-tty"));
    // A regular file can be opened, so the failure comes later, when reading the line settings;
    // that case leaves the port open.
    QFile plain(dir.filePath("plain-file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    mapPort(2, plain.fileName());
    mapPort(3, held.slavePath());
    mapPort(4, pty.slavePath());
    TComPort holder(GENERIC_READ | GENERIC_WRITE);
    holder.SetNumber(3);
    // holder keeps port 3 open for the whole loop; each case's port is a separate TComPort.
    holder.Open(0);

    struct Case {
        const char* name;
        int number;
        const char* error;
        // Whether Opened() is still true after the failed Open: failures after the device was
        // opened leave it open until Close.
        bool leftOpen;
    };
    const std::vector<Case> cases = {
        {"missing device", 1, "Error open ComPort", false},
        {"not a serial device", 2, "Error get DCB ComPort", true},
        {"held by another program", 3, "Error open ComPort", false},
        {"a byte size the line has not", 4, "Error set DCB ComPort", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TComPort port(GENERIC_READ | GENERIC_WRITE);
        port.SetNumber(static_cast<std::uint8_t>(c.number));
        // Only case 4 gets byte size 9; the pty opens and reads fine, so the failure is in writing
        // the settings.
        if (c.number == 4)
            port.SetByteSize(9);
        EXPECT_EQ(errorOf([&] { port.Open(0); }), c.error);
        EXPECT_EQ(port.Opened(), c.leftOpen);
        // Close after every case, including those left open, so later cases and the holder are not
        // affected.
        port.Close();
        EXPECT_FALSE(port.Opened());
    }
    // The failed open of port 3 did not disturb the port that holds it.
    EXPECT_TRUE(holder.Opened());

    TComPort closed(GENERIC_READ | GENERIC_WRITE);
    // A port never opened: read, write and InputCount each throw the same "not open" error.
    EXPECT_EQ(errorOf([&] { closed.ReadBuffer(); }), "ComPort not open");
    EXPECT_EQ(errorOf([&] { closed.WriteBuffer("x"); }), "ComPort not open");
    EXPECT_EQ(errorOf([&] { closed.InputCount(); }), "ComPort not open");

    // a board's port is write-only
    TComPort board(GENERIC_WRITE);
    // Opened with GENERIC_WRITE only: writing works, while reading throws the read error instead
    // of "not open".
    board.SetNumber(4);
    board.Open(0);
    EXPECT_EQ(board.WriteBuffer("ok"), 2u);
    EXPECT_EQ(errorOf([&] { board.ReadBuffer(); }), "Error read data from ComPort");

    // the far end hangs up
    board.Close();
    // Port 4 reopened for reading and writing once the write-only board port is closed.
    TComPort reader(GENERIC_READ | GENERIC_WRITE);
    reader.SetNumber(4);
    reader.Open(0);
    pty.hangUp();
    // WaitForInput returns true on the hang-up although no data came; the read that follows
    // throws.
    EXPECT_TRUE(reader.WaitForInput(5000));
    EXPECT_EQ(errorOf([&] { reader.ReadBuffer(); }), "Error read data from ComPort");
}

} // namespace
