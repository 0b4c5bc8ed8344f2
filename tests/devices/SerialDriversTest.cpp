// The serial indicator drivers against a pseudo-terminal: the test plays the
// indicator on the master end. Frame bytes here are worked out by hand.
#include "SerialFixture.h"
#include "devices/CommHardBU7150MxT.h"
#include "devices/CommHardDraloT.h"
#include "devices/CommHardFlintecT.h"
#include "devices/CommHardMicrosimT.h"
#include "devices/CommHardP4ACT.h"
#include "devices/CommHardRiceLakeT.h"
#include "devices/CommHardWE2110T.h"
#include "support/Pty.h"

#include <QElapsedTimer>

#include <atomic>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Turns a string of hex digits into raw bytes, so each frame below is written as the exact bytes
// the pty's master end sends.
QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// The slot helpers used below (mapPort, waitFor, shows, massa, connected, shorten, BlockControl,
// dir) are inherited from SerialFixture.
class SerialDrivers : public SerialFixture {
protected:
    // A driver of type T on a fresh pty as COM<comm>, started.
    template <class T>
    std::unique_ptr<T> start(Pty& pty, int slot, int comm, const QStringList& config)
    {
        // The port mapping must exist before the driver is built, so that starting it opens the
        // pty's slave end as COM<comm>.
        mapPort(comm, pty.slavePath());
        auto d = std::make_unique<T>(slot, static_cast<quint8>(comm), config);
        // The check is EXPECT rather than ASSERT because gtest's fatal assertions can only be used
        // in functions returning void; a failed start is still reported, and the driver is
        // returned either way.
        EXPECT_TRUE(d->StartComm());
        return d;
    }
};

// One decode case: config lines, the bytes to write, the weight the slot must then show, and how
// many frames the driver must count as accepted.
struct DecodeCase {
    const char* name;
    QStringList config;
    const char* bytes;
    double tonnes;
    int accepted;
};

TEST_F(SerialDrivers, Bu7150DecodesFrames)
{
    const std::vector<DecodeCase> cases = {
        {"leading junk byte dropped, divisor 100", {"BU7140MX_FLOAT=2"}, "41234A39300024", 123.45, 1},
        {"sign byte FF", {}, "234AFFFFFF24", -0.01, 1},
        {"negative with a high byte", {}, "234A00FFFF24", -2.56, 1},
        {"divisor 10", {"BU7140MX_FLOAT=1"}, "234D39300024", 1234.5, 1},
        {"divisor 1000", {"bu7140mx_float=3"}, "234E39300024", 12.345, 1},
        {"any other divisor setting is 100", {"BU7140MX_FLOAT=4"}, "235139300024", 123.45, 1},
        {"type byte not allowed: only the # goes", {}, "23580102002423511000002424", 0.16, 1},
        {"bad sign byte", {}, "234A010207242351100000240A", 0.16, 1},
        {"no $ at the end", {}, "234A01020025234A1000002400", 0.16, 1},
        {"a # inside the junk", {}, "0023002300234A6400002400", 1.0, 1},
        {"two frames in one burst", {}, "234A01000024234A02000024", 0.02, 2},
    };
    // Each case takes the next COM number, so no two cases in this test map the same port.
    int comm = 1;
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The driver is declared after the pty, so it is destroyed first at the end of each
        // iteration, while its port still exists.
        Pty pty;
        auto d = start<TCommHardBU7150MxThread>(pty, 0, comm++, c.config);
        ASSERT_TRUE(pty.write(hex(c.bytes)));
        EXPECT_TRUE(waitFor([&] { return shows(0, c.tonnes); })) << massa(0);
        // An exact count, so a frame wrongly found inside junk or a dropped frame of a burst fails
        // the case.
        EXPECT_TRUE(waitFor([&] { return d->framesAccepted() == c.accepted; })) << d->framesAccepted();
        // Clears the slot so the next case cannot be satisfied by a weight left from this one.
        BlockControl.resetSlot(0);
    }
}

TEST_F(SerialDrivers, DraloDecodesFrames)
{
    const std::vector<DecodeCase> cases = {
        {"positive", {}, "0E4502", 24.5, 1},
        {"negative", {}, "0F4502", -24.5, 1},
        {"last digit in the marker", {}, "9E4502", 24.59, 1},
        {"divisor 10", {"DRALO_BU7150_FLOAT=1"}, "0E4502", 245.0, 1},
        {"divisor 1000", {"DRALO_BU7150_FLOAT=3"}, "0E4502", 2.45, 1},
        {"junk before the marker", {}, "0012390E4502", 24.5, 1},
        {"a digit that is not decimal drops the frame", {}, "0E4A020E4502", 24.5, 1},
        {"largest value", {}, "9E9999", 999.99, 1},
    };
    int comm = 1;
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        // The Dralo cases use slot 1, and reset it at the end of each iteration the same way.
        auto d = start<TCommHardDraloThread>(pty, 1, comm++, c.config);
        ASSERT_TRUE(pty.write(hex(c.bytes)));
        EXPECT_TRUE(waitFor([&] { return shows(1, c.tonnes); })) << massa(1);
        EXPECT_TRUE(waitFor([&] { return d->framesAccepted() == c.accepted; })) << d->framesAccepted();
        BlockControl.resetSlot(1);
    }
}

TEST_F(SerialDrivers, BadFramesShowTheScaleDisconnected)
{
    // A frame that fails its own check must neither become a connected 0 t
    // (it would enter the sum of several scales) nor leave the last good
    // weight standing as live.
    Pty pty;
    auto d = start<TCommHardDraloThread>(pty, 0, 2, {});
    ASSERT_TRUE(pty.write(hex("0E4502")));
    ASSERT_TRUE(waitFor([&] { return shows(0, 24.5); }));
    ASSERT_TRUE(pty.write(hex("0EA502"))); // a digit that is not decimal
    // The rejected frame must take the scale to disconnected, and the next line checks it carries
    // no weight.
    ASSERT_TRUE(waitFor([&] { return !connected(0); }));
    EXPECT_EQ(massa(0), 0.0);
    ASSERT_TRUE(pty.write(hex("1E4502")));
    ASSERT_TRUE(waitFor([&] { return shows(0, 24.51); }));
    // One good frame on each side of the rejected one: two accepted, one rejected.
    EXPECT_EQ(d->framesAccepted(), 2);
    EXPECT_EQ(d->framesRejected(), 1);
}

TEST_F(SerialDrivers, FramesSplitAcrossReadsAreJoined)
{
    // Two drivers on separate ptys, slots and ports run at once, so each must keep its own partial
    // frame.
    Pty p0, p4;
    auto bu = start<TCommHardBU7150MxThread>(p0, 0, 1, {});
    auto dralo = start<TCommHardDraloThread>(p4, 1, 2, {});

    ASSERT_TRUE(p0.write(hex("234A39")));
    ASSERT_TRUE(p4.write(hex("0E")));
    // Only part of each frame has been written; the drivers must hold those bytes (3 and 1) rather
    // than drop them, and the slots stay disconnected until the rest arrives.
    ASSERT_TRUE(waitFor([&] { return bu->pendingBytes() == 3 && dralo->pendingBytes() == 1; }));
    EXPECT_FALSE(connected(0));
    EXPECT_FALSE(connected(1));
    ASSERT_TRUE(p0.write(hex("300024")));
    ASSERT_TRUE(p4.write(hex("4502")));
    EXPECT_TRUE(waitFor([&] { return shows(0, 123.45) && shows(1, 24.5); }));
}

TEST_F(SerialDrivers, Bu7150PollsOnlyWhenAPeriodIsSet)
{
    Pty polled, silent;
    auto a = start<TCommHardBU7150MxThread>(polled, 0, 1, {"BU7140MX_INTERVAL_WEIGHT=20"});
    auto b = start<TCommHardBU7150MxThread>(silent, 1, 2, {"BU7140MX_INTERVAL_WEIGHT=0"});
    QByteArray sent, unsent;
    // Reads both ptys in the same loop until three 6-byte requests have come from the polled
    // driver, so the silent one has had the same time to send something.
    ASSERT_TRUE(waitFor([&] {
        sent += polled.readAvailable();
        unsent += silent.readAvailable();
        return sent.size() >= 18;
    }));
    const QByteArray poll = hex("233003330024");
    // Each whole 6-byte chunk must equal the poll request; a trailing partial chunk is not
    // checked, since i + 6 must fit in the data.
    for (qsizetype i = 0; i + 6 <= sent.size(); i += 6)
        EXPECT_EQ(sent.mid(i, 6).toHex(), poll.toHex()) << "request at " << i;
    EXPECT_TRUE(unsent.isEmpty());

    // the indicator answers a poll
    ASSERT_TRUE(polled.write(hex("234A64000024")));
    EXPECT_TRUE(waitFor([&] { return shows(0, 1.0); }));
}

TEST_F(SerialDrivers, SilenceResetsTheSlotAfterTheTimeOut)
{
    // a time-out of 0 is off, not the default (which would be shorter here)
    shorten(DeviceTiming::SecondMs, 20);
    Pty withTimeOut, withoutTimeOut;
    auto a = start<TCommHardDraloThread>(withTimeOut, 0, 1, {"DRALO_BU7150_TIME_OUT=30", "DRALO_BU7150_MOTION=1"});
    // The second scale has its time-out off, so it must still show 1 t after the first has been
    // reset.
    auto b = start<TCommHardBU7150MxThread>(withoutTimeOut, 1, 2, {"BU7140MX_TIME_OUT=0"});
    ASSERT_TRUE(withoutTimeOut.write(hex("234A64000024")));
    ASSERT_TRUE(waitFor([&] { return shows(1, 1.0); }));
    ASSERT_TRUE(withTimeOut.write(hex("0E4502")));
    ASSERT_TRUE(waitFor([&] { return shows(0, 24.5); }));
    EXPECT_TRUE(BlockControl.Motion[0].load()); // history not yet full

    // Only silence follows, so the time-out must reset the slot: disconnected, zero weight, motion
    // cleared.
    ASSERT_TRUE(waitFor([&] { return !connected(0); }));
    EXPECT_EQ(massa(0), 0.0);
    EXPECT_FALSE(BlockControl.Motion[0].load());
    EXPECT_TRUE(shows(1, 1.0));

    // the next frame brings the scale back
    ASSERT_TRUE(withTimeOut.write(hex("0E5502")));
    EXPECT_TRUE(waitFor([&] { return shows(0, 25.5); }));
}

TEST_F(SerialDrivers, FramesThatKeepComingHoldTheTimeOutOff)
{
    Pty pty;
    // A time-out of 2 seconds at the default SecondMs.
    auto d = start<TCommHardDraloThread>(pty, 0, 1, {"DRALO_BU7150_TIME_OUT=2"});
    ASSERT_TRUE(pty.write(hex("0E1000")));
    ASSERT_TRUE(waitFor([&] { return shows(0, 1.0); }));

    // watch the slot all the time, not only between frames
    std::atomic<bool> watching{true}, lost{false};
    // The watcher polls the slot without pause, so even a short drop to disconnected between two
    // frames is caught.
    std::thread watcher([&] {
        while (watching)
            if (!connected(0))
                lost = true;
    });
    QElapsedTimer clock;
    clock.start();
    int value = 100;
    // Frames go on for three time-outs; with frames coming all along, the slot must never drop.
    while (clock.elapsed() < 3 * d->receiveTimeOutMs()) {
        ++value;
        // The frame is built from the five decimal digits of value: for 101 the digits are
        // 0,0,1,0,1, giving bytes 0x1E, 0x10, 0x00, which the slot must show as 1.01.
        const int digits[5] = {(value / 10000) % 10, (value / 1000) % 10, (value / 100) % 10, (value / 10) % 10,
                               value % 10};
        QByteArray frame;
        frame.append(char((digits[4] << 4) | 0x0E));
        frame.append(char((digits[2] << 4) | digits[3]));
        frame.append(char((digits[0] << 4) | digits[1]));
        ASSERT_TRUE(pty.write(frame));
        // Each frame is awaited before the next is sent, so frames come only as fast as the driver
        // takes them.
        ASSERT_TRUE(waitFor([&] { return shows(0, value / 100.0); })) << value;
    }
    // The watcher is stopped and joined before lost is read, so no later check can still change
    // it.
    watching = false;
    watcher.join();
    EXPECT_FALSE(lost);
}

TEST_F(SerialDrivers, HangUpClosesThePortAndTheScaleIsLost)
{
    Pty pty;
    auto d = start<TCommHardDraloThread>(pty, 0, 1, {"DRALO_BU7150_TIME_OUT=1"});
    ASSERT_TRUE(pty.write(hex("0E4502")));
    ASSERT_TRUE(waitFor([&] { return shows(0, 24.5); }));
    // Hanging up the master end must make the driver close its port and give up the scale.
    pty.hangUp();
    EXPECT_TRUE(waitFor([&] { return !d->portIsOpen(); }));
    EXPECT_TRUE(waitFor([&] { return !connected(0); }));
}

TEST_F(SerialDrivers, StartFailsOnAPortThatCannotOpen)
{
    // COM7 points at a path in the fixture's folder that does not exist.
    mapPort(7, dir.filePath("no-such-tty"));
    // Built directly rather than through start, so the three share port 7 without any of them
    // opening it.
    TCommHardBU7150MxThread bu(0, 7, {});
    TCommHardDraloThread dralo(1, 7, {});
    TCommHardP4ACThread p4(2, 7, {});
    EXPECT_FALSE(bu.StartComm());
    EXPECT_FALSE(dralo.StartComm());
    EXPECT_FALSE(p4.StartComm());
}

TEST_F(SerialDrivers, ReadsTheirSettings)
{
    // Expected time-outs follow the current SecondMs rather than a fixed number of milliseconds.
    const int second = DeviceTiming::SecondMs;
    struct Bu {
        QStringList config;
        int divisor, timeOut, poll;
        bool motion;
        int count, difference;
    };
    // Rows: defaults; every setting given; a fractional time-out, which gives the default 5
    // seconds; and a time-out of 0, which stays 0.
    const std::vector<Bu> bu = {
        {{}, 100, 5 * second, 0, false, 5, 150},
        {{"BU7140MX_TIME_OUT=2", "BU7140MX_INTERVAL_WEIGHT=500", "BU7150MX_MOTION=1", "BU7140MX_ARRAY_COUNT=4",
          "BU7140MX_DIFFERENCE=100", "BU7140MX_FLOAT=3"},
         1000, 2 * second, 500, true, 4, 100},
        {{"BU7140MX_TIME_OUT=2.5"}, 100, 5 * second, 0, false, 5, 150},
        {{"BU7140MX_TIME_OUT=0"}, 100, 0, 0, false, 5, 150},
    };
    for (const Bu& c : bu) {
        SCOPED_TRACE(c.config.join(' ').toStdString());
        TCommHardBU7150MxThread d(0, 1, c.config);
        EXPECT_EQ(d.DigitalFloat, c.divisor);
        EXPECT_EQ(d.receiveTimeOutMs(), c.timeOut);
        EXPECT_EQ(d.pollIntervalMs(), c.poll);
        EXPECT_EQ(d.motion().CheckMotion, c.motion);
        EXPECT_EQ(d.motion().ArrayCount, c.count);
        EXPECT_EQ(d.motion().Difference, c.difference);
    }
    {
        TCommHardDraloThread d(0, 1, {});
        EXPECT_EQ(d.receiveTimeOutMs(), 5 * second);
        EXPECT_EQ(d.DigitalFloat, 100);
        EXPECT_EQ(d.motion().ArrayCount, 5);
        EXPECT_EQ(d.motion().Difference, 150);
        EXPECT_FALSE(d.motion().CheckMotion);
    }
    {
        // The P4 defaults: terminal 1 and a motion history of 30 values with a difference of 20.
        TCommHardP4ACThread d(0, 1, {});
        EXPECT_EQ(d.Terminal, 1);
        EXPECT_EQ(d.motion().ArrayCount, 30);
        EXPECT_EQ(d.motion().Difference, 20);
        EXPECT_FALSE(d.motion().CheckMotion);
    }
}

TEST_F(SerialDrivers, TextFamiliesReadTheirSettings)
{
    const int second = DeviceTiming::SecondMs;
    struct We {
        QStringList config;
        QByteArray begin, end;
        bool motion;
        int timeOut;
    };
    // Rows: default framing 0x02 to 0x03; start code 0 giving no start and end 13,10 giving
    // "\r\n"; a code that is no number; a start code above 255; the last two take every default.
    const std::vector<We> we = {
        {{}, "\x02", "\x03", false, 3 * second},
        {{"WE2110_ST_CHR=0", "WE2110_END_CH1=13", "WE2110_END_CH2=10", "WE2110_MOTION=1", "WE2110_TIME_OUT=0"},
         "", "\r\n", true, 0},
        // one code that is no number: all three take their defaults
        {{"WE2110_ST_CHR=5", "WE2110_END_CH1=x", "WE2110_END_CH2=10"}, "\x02", "\x03", false, 3 * second},
        {{"WE2110_ST_CHR=258", "WE2110_END_CH1=3", "WE2110_END_CH2=0"}, "\x02", "\x03", false, 3 * second},
    };
    for (const We& c : we) {
        SCOPED_TRACE(c.config.join(' ').toStdString());
        TCommHardWE2110Thread d(0, 1, c.config);
        EXPECT_EQ(d.Framing.BeginMsg, c.begin);
        EXPECT_EQ(d.Framing.EndMsg, c.end);
        EXPECT_EQ(d.CheckMotion, c.motion);
        EXPECT_EQ(d.receiveTimeOutMs(), c.timeOut);
    }
    struct Speed {
        QString index;
        int baud;
    };
    // Each baud index must give this rate both in the driver's field and on its port; an empty
    // setting gives 9600.
    for (const Speed& c : std::vector<Speed>{{"", 9600}, {"0", 1200}, {"4", 14400}, {"5", 38400}, {"6", 9600}}) {
        SCOPED_TRACE(c.index.toStdString());
        TCommHardMicrosimThread d(0, 1, {"MICROSIM_0601_BAUD_RATE=" + c.index});
        EXPECT_EQ(d.BaudRate, c.baud);
        EXPECT_EQ(static_cast<int>(d.comPort().BaudRate()), c.baud);
    }
    TCommHardFlintecThread flintec(0, 1, {"FLINTEC_FT_ED=1", "FLINTEC_FT_MOTION=1"});
    EXPECT_EQ(flintec.FlintecED, 1);
    EXPECT_TRUE(flintec.CheckMotion);
    EXPECT_EQ(flintec.receiveTimeOutMs(), 3 * second);
    TCommHardRiceLakeThread riceLake(0, 1, {"RICELAKE_TIME_OUT=7", "RICELAKE_MOTION=0"});
    EXPECT_FALSE(riceLake.CheckMotion);
    EXPECT_EQ(riceLake.receiveTimeOutMs(), 7 * second);
}

TEST_F(SerialDrivers, TextFamiliesHonourTheMotionMarkOnlyWhenSet)
{
    struct Case {
        QStringList config;
        bool motion;
    };
    // The same framed text, carrying an M mark, is written in every case; only WE2110_MOTION=1 may
    // turn it into motion.
    for (const Case& c : std::vector<Case>{{{"WE2110_MOTION=1"}, true}, {{"WE2110_MOTION=0"}, false}, {{}, false}}) {
        SCOPED_TRACE(c.config.join(' ').toStdString());
        Pty pty;
        auto d = start<TCommHardWE2110Thread>(pty, 0, 1, c.config);
        ASSERT_TRUE(pty.write("\x02 M 12340 KG\x03"));
        ASSERT_TRUE(waitFor([&] { return shows(0, 12.34); }));
        EXPECT_EQ(BlockControl.Motion[0].load(), c.motion);
        BlockControl.resetSlot(0);
    }
}

// Plays a polled indicator on the master end from its own thread: records
// the requests and answers each with the next reply of its script (the last
// one repeats).
class PolledIndicator {
public:
    // The thread starts in the constructor body, after replies_ is filled; the Pty must outlive
    // the indicator, which the tests get by declaring the Pty first.
    PolledIndicator(Pty& pty, std::vector<QByteArray> replies) : pty_(pty), replies_(std::move(replies))
    {
        thread_ = std::thread([this] { run(); });
    }
    ~PolledIndicator()
    {
        // The loop sees stop_ within one 20 ms poll, so the join does not wait long.
        stop_ = true;
        thread_.join();
    }
    int requests() const { return requests_.load(); }
    // Returns a copy taken under the lock, since the reading thread keeps appending.
    QByteArray received()
    {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void run()
    {
        QByteArray pending;
        while (!stop_) {
            // A 20 ms poll, so stop_ is checked again even when nothing arrives.
            pollfd p{pty_.masterFd(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            char buf[64];
            const ssize_t n = ::read(pty_.masterFd(), buf, sizeof buf);
            if (n <= 0)
                continue;
            {
                std::lock_guard lock(mutex_);
                received_.append(buf, n);
            }
            // Bytes gather in pending, and every 5 of them count as one request: 12 bytes bring
            // two replies and leave 2 bytes waiting.
            pending.append(buf, n);
            while (pending.size() >= 5) {
                pending.remove(0, 5);
                // Clamped to the last reply: with two replies, the first request gets replies_[0]
                // and every later one replies_[1].
                const size_t i = std::min<size_t>(requests_.load(), replies_.size() - 1);
                // An empty reply writes nothing, which plays an indicator that does not answer; a
                // failed write ends the thread.
                if (::write(pty_.masterFd(), replies_[i].constData(), size_t(replies_[i].size())) < 0)
                    return;
                // Counted after the write, so requests() is the number of requests already
                // answered.
                ++requests_;
            }
        }
    }

    Pty& pty_;
    std::vector<QByteArray> replies_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // Atomic so the test thread can read it while the indicator thread counts.
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    QByteArray received_;
};

TEST_F(SerialDrivers, P4SendsItsRequest)
{
    struct Case {
        QStringList config;
        const char* request;
    };
    // The default terminal must give the same request as P4_AC_TERMINAL=1.
    const std::vector<Case> cases = {
        {{}, "5A02010809"},
        {{"P4_AC_TERMINAL=1"}, "5A02010809"},
        {{"P4_AC_TERMINAL=7"}, "5A0207080F"},
        {{"P4_AC_TERMINAL=255"}, "5A02FF0807"},
    };
    int comm = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Pty pty;
        PolledIndicator indicator(pty, {hex("02D204D6")});
        auto d = start<TCommHardP4ACThread>(pty, 0, comm++, c.config);
        ASSERT_TRUE(waitFor([&] { return indicator.requests() >= 2; }));
        const QByteArray r = indicator.received();
        // The first 10 bytes must be the same 5-byte request twice.
        EXPECT_EQ(r.left(10).toHex(), hex(c.request).repeated(2).toHex());
        EXPECT_TRUE(waitFor([&] { return shows(0, 12.34); }));
    }
}

TEST_F(SerialDrivers, P4RepliesAfterAGoodOne)
{
    struct Case {
        const char* name;
        const char* reply;
        bool connected;
    };
    const std::vector<Case> cases = {
        {"wrong check byte: scale lost", "02D20400", false},
        {"wrong first byte: scale lost", "01D204D6", false},
        {"three bytes: scale lost", "02D204", false},
        {"five bytes: scale lost", "02D204D600", false},
        {"no reply: scale lost", "", false},
    };
    int comm = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        // A good first reply, then the bad one for every later request.
        PolledIndicator indicator(pty, {hex("02D204D6"), hex(c.reply)});
        auto d = start<TCommHardP4ACThread>(pty, 2, comm++, {});
        ASSERT_TRUE(waitFor([&] { return shows(2, 12.34); }));
        // each request follows the taking of the previous reply
        ASSERT_TRUE(waitFor([&] { return indicator.requests() >= 4; }));
        // After a bad or missing reply the slot is lost with zero weight, and only the first reply
        // counts as accepted.
        EXPECT_EQ(connected(2), c.connected);
        EXPECT_EQ(massa(2), c.connected ? 12.34 : 0.0);
        EXPECT_EQ(d->framesAccepted(), 1);
        BlockControl.resetSlot(2);
    }
}

TEST_F(SerialDrivers, JunkKeepsTheBufferBoundedAndTheNextFrameCounts)
{
    // A start character equal to the end character: junk without either
    // must not pile up, and the frame after it is read
    Pty pty;
    // Start and end codes are both 3, so one byte both opens and closes a frame.
    auto d = start<TCommHardWE2110Thread>(pty, 0, 1, {"WE2110_ST_CHR=3", "WE2110_END_CH1=3", "WE2110_END_CH2=0"});
    ASSERT_TRUE(pty.write("\x03"));
    // 12 KiB of bytes that are neither start nor end, after a lone 0x03.
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(pty.write(QByteArray(1024, 'A')));
    ASSERT_TRUE(pty.write("\x03 12340 KG\x03"));
    ASSERT_TRUE(waitFor([&] { return shows(0, 12.34); }));
    // Whatever the driver keeps of the junk must stay within LeftoverLimit(1).
    EXPECT_LE(d->pendingBytes(), indicator::LeftoverLimit(1));
}

} // namespace
