// The network scale drivers against loopback servers: a scripted server in
// the test for the bytes on the wire, the indicator simulator for a peer
// that goes away and comes back.
#include "IndicatorServer.h"
#include "SerialFixture.h"
#include "devices/CommHardA12ETcpT.h"
#include "devices/CommHardCasTcpT.h"
#include "devices/CommHardVortagT.h"
#include "devices/DeviceFactory.h"

#include <QProcess>

namespace {

// Request and zero commands are the same length (7 bytes), which the byte-count check in the
// command-mode test relies on; CasLine is expected to show as 12.34 on slot 0.
const QByteArray CasRequest = "D00KW\r\n";
const QByteArray CasZero = "D00KZ\r\n";
const QByteArray CasLine = "ST,GS,   +12340.0 kg\r\n";

// Loopback address and port for the CAS driver; more is appended after, so extra keys such as
// CAS_CI_TCP_CMD come on top.
QStringList casConfig(int port, const QStringList& more = {})
{
    return QStringList{"CAS_CI_TCP_IP=127.0.0.1", "CAS_CI_TCP_PORT=" + QString::number(port)} + more;
}

QStringList vortagConfig(int port, const QStringList& more = {})
{
    return QStringList{"VORTAG_IP=127.0.0.1", "VORTAG_PORT=" + QString::number(port)} + more;
}

// Owns at most one simulator process; TearDown kills it before SerialFixture's own teardown, so a
// failed assertion leaves no simulator running.
class NetworkDrivers : public SerialFixture {
protected:
    void TearDown() override
    {
        stopSimulator();
        SerialFixture::TearDown();
    }

    // The simulator as a TCP server on the given port (0: any); its port.
    int startSimulator(const QStringList& args, int port = 0)
    {
        // The simulator from the build tree; with --tcp it prints the port it listens on as its
        // first line, which the return value reads.
        process.start(WB_BINARY_DIR "/bin/indicator-sim", args + QStringList{"--tcp", QString::number(port)});
        // Returns 0 when the process fails to start or exits before printing; the NotRunning check
        // ends the wait early instead of waiting out the time-out.
        if (!process.waitForStarted(5000) ||
            !waitFor([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }))
            return 0;
        return QString::fromLocal8Bit(process.readLine()).trimmed().toInt();
    }
    void stopSimulator()
    {
        // Kill only a running process; waitForFinished makes sure it has ended before the same
        // QProcess is started again.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    QProcess process;
};

TEST_F(NetworkDrivers, CommandModeSendsItsRequestsByteExact)
{
    struct Case {
        const char* name;
        QByteArray request, zero, reply;
        // Builds the driver under test from the port the scripted server listens on.
        std::function<std::unique_ptr<TConverterScaleDriver>(int port)> make;
    };
    const std::vector<Case> cases = {
        {"CAS CI", CasRequest, CasZero, CasLine,
         [](int port) { return std::make_unique<TCommHardCasTcpThread>(0, casConfig(port)); }},
        {"A12E", "R", "Z", " 00012340.0\r\n",
         [](int port) {
             return std::make_unique<TCommHardA12ETcpThread>(
                 0, QStringList{"A12E_TCP_IP=127.0.0.1", "A12E_TCP_PORT=" + QString::number(port)});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server knows the request and the zero command; the handler gets each request and its
        // sequence number (1 for the first, as the bad-reply test uses it).
        IndicatorServer server({c.request, c.zero}, [&](const QByteArray& r, int) {
            // the reply to a zeroing command is not looked at
            return r == c.zero ? QByteArray("garbage\r\n") : c.reply;
        });
        auto d = c.make(server.port());
        ASSERT_TRUE(d->StartComm());
        // At least two requests before zeroing, so the first two bytes sent can be checked as two
        // plain requests.
        ASSERT_TRUE(waitFor([&] { return shows(0, 12.34) && server.requests() >= 2; }));
        EXPECT_TRUE(d->RequestZero());
        ASSERT_TRUE(waitFor([&] { return server.received().contains(c.zero); }));
        // Wait until a request follows the zero command, showing the driver resumed polling after
        // the garbage reply.
        ASSERT_TRUE(waitFor([&] { return server.received().endsWith(c.request); }));
        const QByteArray sent = server.received();
        EXPECT_EQ(sent.count(c.zero), 1);
        // Zero command and request are the same length, so a total that is a whole multiple of it
        // shows nothing partial or extra went out.
        EXPECT_EQ(sent.size() % c.request.size(), 0);
        EXPECT_EQ(sent.left(2 * c.request.size()), c.request + c.request);
        EXPECT_TRUE(shows(0, 12.34));
        // The garbage reply to the zero command did not count as a bad cycle.
        EXPECT_EQ(d->badCycles(), 0);
    }
}

TEST_F(NetworkDrivers, ContinuousModeSendsNothing)
{
    // No known requests and no handler: this server only sends what the test pushes.
    IndicatorServer server({}, nullptr);
    // CAS_CI_TCP_CMD=1 selects continuous mode (CmdRezim false, as ReadTheirSettings checks), in
    // which the driver only listens.
    TCommHardCasTcpThread d(0, casConfig(server.port(), {"CAS_CI_TCP_CMD=1"}));
    ASSERT_TRUE(d.StartComm());
    ASSERT_TRUE(waitFor([&] { return server.connections() == 1; }));
    // In continuous mode the zero request sends nothing, which the empty received() at the end
    // confirms.
    d.RequestZero();
    for (int i = 0; i < 5; ++i)
        server.push(CasLine);
    EXPECT_TRUE(waitFor([&] { return shows(0, 12.34); }));
    EXPECT_TRUE(server.received().isEmpty());
}

TEST_F(NetworkDrivers, BadRepliesCountAndFourReconnect)
{
    struct Case {
        const char* name;
        QByteArray reply; // after the first, good one
        bool counted;     // a reading that failed (the scale shows disconnected at once)
    };
    // Only the parseable-length reply is counted at once; the missing and wrong-length replies
    // show only as bad cycles until the fourth one.
    const std::vector<Case> cases = {
        {"no reply", "", false},
        {"a reply of the wrong length", "ST,GS,  +12340.0 kg\r\n", false},
        {"a reply of the right length that does not parse", "ST,GS,   +12-40.0 kg\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndicatorServer server({CasRequest, CasZero},
                              [&](const QByteArray&, int n) { return n == 1 ? CasLine : c.reply; });
        TCommHardCasTcpThread d(0, casConfig(server.port()));
        ASSERT_TRUE(d.StartComm());
        ASSERT_TRUE(waitFor([&] { return shows(0, 12.34); }));
        // A counted failure clears the slot straight away, before the fourth bad cycle brings the
        // reconnect.
        if (c.counted) {
            ASSERT_TRUE(waitFor([&] { return d.framesRejected() > 0; }));
            EXPECT_FALSE(connected(0));
            EXPECT_EQ(massa(0), 0.0);
        }
        // four bad cycles in a row: the slot is reset and a new connection made
        ASSERT_TRUE(waitFor([&] { return server.connections() == 2; }));
        EXPECT_FALSE(connected(0));
        EXPECT_EQ(massa(0), 0.0);
        // Only the very first reply was ever accepted.
        EXPECT_EQ(d.framesAccepted(), 1);
        // Clear slot 0 so the next case's shows(0, 12.34) wait cannot pass on this case's weight.
        BlockControl.resetSlot(0);
    }
}

TEST_F(NetworkDrivers, AZeroRequestIsDroppedWhenTheLinkIsReset)
{
    // an indicator that never answers; the request comes during the reply
    // wait of the fourth bad cycle, after which the link is reset
    shorten(DeviceTiming::TcpSendPauseMs, 0);
    // No pause between sends and a 400 ms reply wait make cycles quick while leaving a window wide
    // enough to place RequestZero inside the fourth wait.
    shorten(DeviceTiming::TcpReplyWaitMs, 400);
    IndicatorServer server({CasRequest, CasZero}, [](const QByteArray&, int) { return QByteArray(); });
    TCommHardCasTcpThread d(0, casConfig(server.port()));
    ASSERT_TRUE(d.StartComm());
    // Four requests sent and three cycles counted bad: the fourth request is still waiting for its
    // reply.
    ASSERT_TRUE(waitFor([&] { return server.requests() == 4 && d.badCycles() == 3; }));
    d.RequestZero();
    ASSERT_TRUE(waitFor([&] { return server.connections() == 2 && server.received().contains(CasRequest); }));
    EXPECT_FALSE(server.received().contains(CasZero));
    // The pending zero flag is cleared, so the zero is not carried over to the new connection.
    EXPECT_FALSE(d.ZeroNow.load());
}

TEST_F(NetworkDrivers, TheZeroButtonZeroesEveryNetworkIndicator)
{
    // Two slots: 0 for the CAS indicator, 1 for the A12E.
    BlockControl.resizeSlots(2);
    const int cas = startSimulator({"--type", "13", "--profile", "steady:12.34"});
    ASSERT_GT(cas, 0);
    QProcess a12e;
    // A second simulator started by hand, since the fixture holds just one; its port is read from
    // its first line, as startSimulator does.
    a12e.start(WB_BINARY_DIR "/bin/indicator-sim", {"--type", "14", "--profile", "steady:3.5", "--tcp", "0"});
    ASSERT_TRUE(a12e.waitForStarted(5000));
    ASSERT_TRUE(waitFor([&] { return a12e.canReadLine(); }));
    const int a12ePort = QString::fromLocal8Bit(a12e.readLine()).trimmed().toInt();

    // The same type numbers as the simulators: 13 on slot 0 with the CAS keys, 14 on slot 1 with
    // the A12E keys.
    auto casDevice = DeviceRegistry().at(13).create(0, 0, casConfig(cas));
    auto a12eDevice = DeviceRegistry().at(14).create(
        1, 0, {"A12E_TCP_IP=127.0.0.1", "A12E_TCP_PORT=" + QString::number(a12ePort)});
    ASSERT_TRUE(casDevice->StartComm());
    ASSERT_TRUE(a12eDevice->StartComm());
    ASSERT_TRUE(waitFor([&] { return shows(0, 12.34) && shows(1, 3.5); }));

    // One call zeroes both network indicators; both slots then show 0.
    ZeroTcpIndicators();
    EXPECT_TRUE(waitFor([&] { return shows(0, 0.0) && shows(1, 0.0); }));

    casDevice.reset();
    a12eDevice.reset();
    // Destroying the CAS driver clears the global pointer, so the following ZeroTcpIndicators has
    // no device to reach.
    EXPECT_EQ(CommHardCasTcpThread, nullptr);
    ZeroTcpIndicators(); // no such device: nothing happens
    a12e.kill();
    a12e.waitForFinished(5000);
}

TEST_F(NetworkDrivers, ReconnectAfterTheServerComesBack)
{
    struct Case {
        const char* name;
        QStringList args;
        std::function<std::unique_ptr<TNetScaleDriver>(int port)> make;
    };
    const std::vector<Case> cases = {
        {"weight server", {"--type", "10"},
         [](int port) {
             auto d = std::make_unique<TCommHardVortagThread>(0, vortagConfig(port));
             // The weight-server driver is started with StartTCP, not StartComm.
             EXPECT_TRUE(d->StartTCP());
             return d;
         }},
        {"CAS CI, command mode", {"--type", "13"},
         [](int port) {
             auto d = std::make_unique<TCommHardCasTcpThread>(0, casConfig(port));
             EXPECT_TRUE(d->StartComm());
             return d;
         }},
        {"A12E, continuous", {"--type", "14", "--mode", "continuous"},
         [](int port) {
             auto d = std::make_unique<TCommHardA12ETcpThread>(
                 0, QStringList{"A12E_TCP_IP=127.0.0.1", "A12E_TCP_PORT=" + QString::number(port), "A12E_TCP_CMD=1"});
             EXPECT_TRUE(d->StartComm());
             return d;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int port = startSimulator(c.args + QStringList{"--profile", "steady:12.34"});
        ASSERT_GT(port, 0);
        auto d = c.make(port);
        ASSERT_TRUE(waitFor([&] { return shows(0, 12.34); }));

        stopSimulator(); // killed: no goodbye
        ASSERT_TRUE(waitFor([&] { return !connected(0); }));
        EXPECT_EQ(massa(0), 0.0);

        // Restarted on the same port the driver is configured for, with another weight, so 20.5
        // can only come from a new connection.
        ASSERT_EQ(startSimulator(c.args + QStringList{"--profile", "steady:20.5"}, port), port);
        EXPECT_TRUE(waitFor([&] { return shows(0, 20.5); }, 10000));
        EXPECT_GT(d->reconnectCount(), 0);
        // The driver goes before the simulator so it is not left reconnecting between cases.
        d.reset();
        stopSimulator();
    }
}

TEST_F(NetworkDrivers, APeerThatStopsReadingIsLostQuietly)
{
    // the indicator stops taking requests and answering them: the driver
    // neither blocks nor fails; it reconnects, also while nobody is there
    shorten(DeviceTiming::TcpSendPauseMs, 0);
    // A 5 ms reply wait makes cycles time out quickly once the simulator stops answering.
    shorten(DeviceTiming::TcpReplyWaitMs, 5);
    const int port = startSimulator({"--type", "13", "--profile", "steady:12.34", "--fault", "deaf:1.5"});
    TCommHardCasTcpThread d(0, casConfig(port));
    ASSERT_TRUE(d.StartComm());
    ASSERT_TRUE(waitFor([&] { return shows(0, 12.34); }));
    ASSERT_TRUE(waitFor([&] { return !connected(0) && d.reconnectCount() > 0; }));
    stopSimulator();
    // The count keeps rising after the simulator is gone, so attempts with nobody listening still
    // count and the driver does not stall.
    ASSERT_TRUE(waitFor([&] { return d.reconnectCount() > 3; }));
}

TEST_F(NetworkDrivers, WeightServerFrames)
{
    IndicatorServer server({}, nullptr);
    TCommHardVortagThread d(0, vortagConfig(server.port()));
    ASSERT_TRUE(d.StartTCP());
    ASSERT_TRUE(waitFor([&] { return server.connections() == 1; }));

    // Frames are {, two state letters, X, the weight digits, }: here C and N, connected and still;
    // 12340 shows as 12.34.
    server.push("{CNX12340}");
    ASSERT_TRUE(waitFor([&] { return shows(0, 12.34) && !BlockControl.Motion[0].load(); }));
    // M as the second letter sets Motion.
    server.push("{CMX12350}");
    ASSERT_TRUE(waitFor([&] { return shows(0, 12.35) && BlockControl.Motion[0].load(); }));
    // the server without its scale: not connected, its weight kept as sent
    server.push("{NNX12360}");
    ASSERT_TRUE(waitFor([&] { return !connected(0) && massa(0) == 12.36; }));
    server.push("{CNX12370}");
    ASSERT_TRUE(waitFor([&] { return shows(0, 12.37); }));
    // a weight that is no number
    server.push("{CNX12a40}");
    // Unlike the N frame above, a non-numeric weight also clears the weight to 0.
    ASSERT_TRUE(waitFor([&] { return !connected(0) && massa(0) == 0.0; }));
    // a fast server: a burst leaves the newest weight
    QByteArray burst;
    for (int kg = 1; kg <= 500; ++kg)
        burst += "{CNX" + QByteArray::number(kg) + "}";
    // A stray } goes ahead of the burst; of the 500 frames only the newest, {CNX500}, should
    // remain, and 500 reads as 0.5 just as 12340 reads as 12.34.
    server.push("}" + burst);
    ASSERT_TRUE(waitFor([&] { return shows(0, 0.5); }));

    // silence: the slot goes, and so does the connection; a new one follows
    ASSERT_TRUE(waitFor([&] { return !connected(0); }));
    EXPECT_EQ(massa(0), 0.0);
    EXPECT_TRUE(waitFor([&] { return server.connections() == 2; }));
}

TEST_F(NetworkDrivers, ReadTheirSettings)
{
    struct Motion {
        QStringList config;
        bool on;
    };
    // VORTAG_MOTION: absent, empty or 1 leaves motion checking on; 0 and yes turn it off.
    for (const Motion& m : std::vector<Motion>{{{}, true}, {{"VORTAG_MOTION="}, true}, {{"VORTAG_MOTION=1"}, true},
                                               {{"VORTAG_MOTION=0"}, false}, {{"VORTAG_MOTION=yes"}, false}}) {
        SCOPED_TRACE(m.config.join(' ').toStdString());
        EXPECT_EQ(TCommHardVortagThread(0, m.config).CheckMotion, m.on);
    }
    {
        // A service name as port: http resolves to 80; a name that does not resolve, abc, makes
        // StartTCP fail.
        TCommHardVortagThread d(0, {"VORTAG_IP=10.1.2.3", "VORTAG_PORT=http"});
        EXPECT_EQ(d.client().Host, "10.1.2.3");
        EXPECT_EQ(d.client().Port, 80);
        TCommHardVortagThread bad(0, {"VORTAG_PORT=abc"});
        EXPECT_FALSE(bad.StartTCP());
    }
    struct Cas {
        QStringList config;
        int port;
        bool command, motion;
    };
    // CAS port defaults to 8234; 74770 exceeds 16 bits and gives 74770 - 65536 = 9234; x falls
    // back to 8234. CAS_CI_TCP_CMD=1 turns command mode off.
    for (const Cas& c : std::vector<Cas>{{{}, 8234, true, false},
                                         {{"CAS_CI_TCP_PORT=74770", "CAS_CI_TCP_CMD=1", "CAS_CI_TCP_MOTION=1"},
                                          9234, false, true},
                                         {{"CAS_CI_TCP_PORT=x", "CAS_CI_TCP_CMD=0"}, 8234, true, false}}) {
        SCOPED_TRACE(c.config.join(' ').toStdString());
        TCommHardCasTcpThread d(0, c.config);
        EXPECT_EQ(d.client().Port, c.port);
        EXPECT_EQ(d.CmdRezim, c.command);
        EXPECT_EQ(d.CheckMotion, c.motion);
    }
    // A12E reads the same way: its port as given, and CMD=1 meaning continuous rather than command
    // mode.
    TCommHardA12ETcpThread a(0, {"A12E_TCP_PORT=9000", "A12E_TCP_CMD=1"});
    EXPECT_EQ(a.client().Port, 9000);
    EXPECT_FALSE(a.CmdRezim);
}

} // namespace
