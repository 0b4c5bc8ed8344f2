// The scale drivers on the own serial port (CAS CI, A12E, А9) against
// pseudo-terminals: the test plays the indicator on the master end. Frames
// are worked out by hand.
#include "SerialFixture.h"
#include "devices/CommHardA12ET.h"
#include "devices/CommHardA9T.h"
#include "devices/CommHardCasCIT.h"
#include "support/Pty.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <functional>

namespace {

// Expected to show as 12.34 on slot 0.
const QByteArray CasLine = "ST,GS,+0012340kg\r\n";
// Framed by STX and ETX; expected to show as 12.34. The wrong-check frame below differs only in
// its last digit before ETX.
const QByteArray A9Frame = "\x02 012340014\x03";

class OwnPortDrivers : public SerialFixture {
public:
    // Maps port comm to the pty slave, builds the driver for slot and comm, and expects StartComm
    // to succeed; the driver is returned either way so the test can carry on.
    template <class T>
    std::unique_ptr<T> start(Pty& pty, int comm, const QStringList& config, int slot = 0)
    {
        mapPort(comm, pty.slavePath());
        auto d = std::make_unique<T>(slot, static_cast<quint8>(comm), config);
        EXPECT_TRUE(d->StartComm());
        return d;
    }
};

TEST_F(OwnPortDrivers, ABadFrameShowsTheScaleDisconnectedUntilTheNextGoodOne)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<TOwnPortDriver>(OwnPortDrivers&, Pty&)> make;
        // good, bad and next are written in turn; first is the weight expected after good, second
        // after next.
        QByteArray good, bad, next;
        double first, second;
    };
    const std::vector<Case> cases = {
        {"CAS CI", [](OwnPortDrivers& t, Pty& p) { return t.start<TCommHardCasCIThread>(p, 1, {}); },
         CasLine + CasLine, "ST,GS,+00-2340kg\r\n" + CasLine, "ST,GS,+0012350kg\r\n" + CasLine, 12.34, 12.35},
        {"A12E", [](OwnPortDrivers& t, Pty& p) { return t.start<TCommHardA12EThread>(p, 2, {}); },
         "ST,GS, 12340kg\r\n", "ST,GS, 12-40kg\r\n", "ST,GS, 12350kg\r\n", 12.34, 12.35},
        {"А9, wrong check", [](OwnPortDrivers& t, Pty& p) { return t.start<TCommHardA9Thread>(p, 3, {}); },
         A9Frame, "\x02 012340015\x03", "\x02-01234021B\x03", 12.34, -0.1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        auto d = c.make(*this, pty);
        ASSERT_TRUE(pty.write(c.good));
        ASSERT_TRUE(waitFor([&] { return shows(0, c.first); }));
        ASSERT_TRUE(pty.write(c.bad));
        // Exactly one rejected frame: the bad one, not the frames around it.
        ASSERT_TRUE(waitFor([&] { return d->framesRejected() == 1; }));
        EXPECT_FALSE(connected(0));
        EXPECT_EQ(massa(0), 0.0);
        ASSERT_TRUE(pty.write(c.next));
        ASSERT_TRUE(waitFor([&] { return shows(0, c.second); }));
        // Clear slot 0 so the next case starts without a weight.
        BlockControl.resetSlot(0);
    }
}

TEST_F(OwnPortDrivers, SilenceResetsTheSlotAndReopensThePort)
{
    // CAS_TIME_OUT 1: 100 cycles; 0 is off: the other scale keeps its weight
    Pty withTimeOut, withoutTimeOut;
    // Slot 0 time-out 1 s, which is 100 cycles; slot 1 time-out off.
    auto a = start<TCommHardCasCIThread>(withTimeOut, 1, {"CAS_TIME_OUT=1"}, 0);
    auto b = start<TCommHardCasCIThread>(withoutTimeOut, 2, {"CAS_TIME_OUT=0"}, 1);
    EXPECT_EQ(a->timeOut(), 100);
    EXPECT_EQ(b->timeOut(), 0);
    ASSERT_TRUE(withTimeOut.write(CasLine + CasLine));
    ASSERT_TRUE(withoutTimeOut.write(CasLine + CasLine));
    ASSERT_TRUE(waitFor([&] { return shows(0, 12.34) && shows(1, 12.34); }));

    // Silence on slot 0 makes the driver reopen its port repeatedly.
    ASSERT_TRUE(waitFor([&] { return a->reopenCount() >= 2; }));
    EXPECT_FALSE(connected(0));
    EXPECT_TRUE(shows(1, 12.34));
    // The driver without time-out never reopened.
    EXPECT_EQ(b->reopenCount(), 0);

    // the reopened port reads again
    ASSERT_TRUE(withTimeOut.write("ST,GS,+0020000kg\r\n" + CasLine));
    EXPECT_TRUE(waitFor([&] { return shows(0, 20.0); }));
}

TEST_F(OwnPortDrivers, AHangUpResetsTheSlotAtOnce)
{
    // a long time-out: the reset comes from the failed read, not from silence
    Pty pty;
    // 600 s for A12E is 60000 cycles (2 s gives 200 below), far longer than the test waits.
    auto d = start<TCommHardA12EThread>(pty, 1, {"A12E_TIME_OUT=600"});
    ASSERT_TRUE(pty.write("ST,GS, 12340kg\r\n"));
    ASSERT_TRUE(waitFor([&] { return shows(0, 12.34); }));
    pty.hangUp();
    ASSERT_TRUE(waitFor([&] { return !d->portIsOpen(); }));
    EXPECT_FALSE(connected(0));
    EXPECT_EQ(massa(0), 0.0);
}

TEST_F(OwnPortDrivers, AResetStartsTheMotionHistoryAfresh)
{
    // three readings make a full history and a steady scale is still; after
    // a time-out the history is empty, so the next reading counts as motion
    Pty pty;
    // 1 s for A9 is 1000 cycles; a history of 3 readings.
    auto d = start<TCommHardA9Thread>(pty, 1, {"A9_TIME_OUT=1", "A9_MOTION=1", "A9_ARRAY_COUNT=3"});
    ASSERT_TRUE(pty.write(A9Frame + A9Frame + A9Frame));
    ASSERT_TRUE(waitFor([&] { return d->framesAccepted() == 3; }));
    EXPECT_FALSE(BlockControl.Motion[0].load());
    // The reopen after the time-out empties the motion history.
    ASSERT_TRUE(waitFor([&] { return d->reopenCount() >= 1; }));
    ASSERT_TRUE(pty.write(A9Frame));
    ASSERT_TRUE(waitFor([&] { return d->framesAccepted() == 4; }));
    EXPECT_TRUE(BlockControl.Motion[0].load());
}

TEST_F(OwnPortDrivers, MotionHistoryAcrossReadings)
{
    Pty pty;
    // A history of two readings compared against a difference of 100 in the frame's units.
    auto d = start<TCommHardA12EThread>(pty, 1,
                                        {"A12E_MOTION=1", "A12E_ARRAY_COUNT=2", "A12E_DIFFERENCE=100"});
    ASSERT_TRUE(pty.write("ST,GS, 12340kg\r\n"));
    ASSERT_TRUE(waitFor([&] { return d->framesAccepted() == 1; }));
    EXPECT_TRUE(BlockControl.Motion[0].load()); // history not yet full
    ASSERT_TRUE(pty.write("ST,GS, 12400kg\r\n"));
    ASSERT_TRUE(waitFor([&] { return d->framesAccepted() == 2; }));
    EXPECT_FALSE(BlockControl.Motion[0].load()); // 60 kg apart
    ASSERT_TRUE(pty.write("ST,GS, 12600kg\r\n"));
    ASSERT_TRUE(waitFor([&] { return d->framesAccepted() == 3; }));
    EXPECT_TRUE(BlockControl.Motion[0].load()); // 200 kg apart
}

TEST_F(OwnPortDrivers, ReadTheirSettings)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<TOwnPortDriver>()> make;
        int timeOut;
        std::uint32_t baud;
    };
    // Time-out in cycles: CAS and A12E take seconds × 100, A9 seconds × 1000; the CAS default is
    // 300 whatever is given here, and a non-integer like 2.5 falls back to it. Baud index: 0→1200,
    // 1→2400, 2→4800, 4→14400, 5→38400, 6→9600; 258 wraps to 2 (258 - 256).
    const std::vector<Case> cases = {
        {"CAS CI defaults", [] { return std::make_unique<TCommHardCasCIThread>(0, 1, QStringList{}); }, 300, 9600},
        {"CAS CI 3 s", [] { return std::make_unique<TCommHardCasCIThread>(0, 1, QStringList{"CAS_TIME_OUT=3"}); },
         300, 9600},
        {"CAS CI time-out not a number",
         [] { return std::make_unique<TCommHardCasCIThread>(0, 1, QStringList{"CAS_TIME_OUT=2.5"}); }, 300, 9600},
        {"A12E defaults", [] { return std::make_unique<TCommHardA12EThread>(0, 1, QStringList{}); }, 300, 9600},
        {"A12E 2 s at index 4",
         [] { return std::make_unique<TCommHardA12EThread>(0, 1, QStringList{"A12E_TIME_OUT=2", "A12E_BAUD_RATE=4"}); },
         200, 14400},
        {"A12E index 5 is 38400",
         [] { return std::make_unique<TCommHardA12EThread>(0, 1, QStringList{"A12E_BAUD_RATE=5"}); }, 300, 38400},
        {"A12E index 6 is 9600",
         [] { return std::make_unique<TCommHardA12EThread>(0, 1, QStringList{"A12E_BAUD_RATE=6"}); }, 300, 9600},
        {"А9 defaults: ten times the cycles",
         [] { return std::make_unique<TCommHardA9Thread>(0, 1, QStringList{}); }, 2000, 9600},
        {"А9 1 s at index 0",
         [] { return std::make_unique<TCommHardA9Thread>(0, 1, QStringList{"A9_TIME_OUT=1", "A9_BAUD_RATE=0"}); },
         1000, 1200},
        {"А9 index 258 is index 2",
         [] { return std::make_unique<TCommHardA9Thread>(0, 1, QStringList{"A9_BAUD_RATE=258"}); }, 2000, 4800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = c.make();
        EXPECT_EQ(d->timeOut(), c.timeOut);
        EXPECT_EQ(d->comPort().BaudRate(), c.baud);
    }

    // the speed reaches the line
    Pty pty;
    // Index 1 gives 2400, and the master sees it on the line.
    auto d = start<TCommHardA9Thread>(pty, 5, {"A9_BAUD_RATE=1"});
    struct termios2 t {};
    ioctl(pty.masterFd(), TCGETS2, &t);
    EXPECT_EQ(t.c_ospeed, 2400u);

    TCommHardA12EThread a12e(0, 1, {"A12E_MOTION=1"});
    EXPECT_TRUE(a12e.motion().CheckMotion);
    // A12E defaults: a history of 6 and a difference of 150; A9 below has 20 and 100, with motion
    // checking off.
    EXPECT_EQ(a12e.motion().ArrayCount, 6);
    EXPECT_EQ(a12e.motion().Difference, 150);
    TCommHardA9Thread a9(0, 1, {});
    EXPECT_FALSE(a9.motion().CheckMotion);
    EXPECT_EQ(a9.motion().ArrayCount, 20);
    EXPECT_EQ(a9.motion().Difference, 100);
    TCommHardCasCIThread cas(0, 1, {"CAS_MOTION=1", "CAS_ED=1"});
    EXPECT_TRUE(cas.CheckMotion);
    EXPECT_EQ(cas.ED, 1);
}

TEST_F(OwnPortDrivers, StartFailsOnAPortThatCannotOpen)
{
    // Port 7 maps to a path that does not exist, so all three drivers fail to start.
    mapPort(7, dir.filePath("no-such-tty"));
    TCommHardCasCIThread cas(0, 7, {});
    TCommHardA12EThread a12e(1, 7, {});
    TCommHardA9Thread a9(2, 7, {});
    EXPECT_FALSE(cas.StartComm());
    EXPECT_FALSE(a12e.StartComm());
    EXPECT_FALSE(a9.StartComm());
    EXPECT_FALSE(cas.portIsOpen());
}

} // namespace
