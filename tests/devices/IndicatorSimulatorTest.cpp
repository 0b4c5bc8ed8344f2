// The indicator simulator: its frame builders against bytes worked out by
// hand, and the program itself on the far end of each driver.
#include "SerialFixture.h"
#include "devices/CommHardBU7150MxT.h"
#include "devices/CommHardDraloT.h"
#include "devices/CommHardP4ACT.h"
#include "devices/DeviceFactory.h"
#include "tools/simulators/IndicatorFrames.h"

#include <QFile>
#include <QProcess>

#include <memory>
#include <random>

namespace {

// Turns hex text into raw bytes in a std::string, the form the frame builders return.
std::string bytes(const char* hex)
{
    return QByteArray::fromHex(hex).toStdString();
}

// Each case pairs a frame made by a simulator builder with the bytes worked out by hand for it,
// and carries a name to report on failure.
TEST(IndicatorFrames, BuildTheIndicatorsBytes)
{
    struct Case {
        const char* name;
        std::string built;
        const char* hex;
    };
    const std::vector<Case> cases = {
        {"BU-7150M 123.45 t", sim::bu7150Frame(12345), "234A39300024"},
        {"BU-7150M -0.01 t", sim::bu7150Frame(-1), "234AFFFFFF24"},
        {"BU-7150M type byte", sim::bu7150Frame(16, 'Q'), "235110000024"},
        {"BU-7150M poll", sim::bu7150Poll(), "233003330024"},
        {"Dralo 24.5 t", sim::draloFrame(2450), "0E4502"},
        {"Dralo -24.5 t", sim::draloFrame(-2450), "0F4502"},
        {"Dralo largest", sim::draloFrame(99999), "9E9999"},
        {"P4 request terminal 1", sim::p4acRequest(1), "5A02010809"},
        {"P4 request terminal 255", sim::p4acRequest(255), "5A02FF0807"},
        {"P4 reply 12.34 t", sim::p4acReply(1234), "02D204D6"},
        {"P4 reply check wraps", sim::p4acReply(0xFFFF), "02FFFFFE"},
        // "ST,GS,1" C4 ",+0012340 kg" CR LF: all 22 bytes of a CAS frame
        {"CAS CI 12.34 t", sim::casCILine(12.34, false), "53542C47532C31C42C2B30303132333430206B670D0A"},
        // "US,GS,1" 84 ",-0000500 kg" CR LF
        {"CAS CI -0.5 t moving", sim::casCILine(-0.5, true), "55532C47532C31842C2D30303030353030206B670D0A"},
    };
    // Both sides are compared as hex text, so a mismatch prints readable bytes instead of raw
    // control characters.
    for (const Case& c : cases)
        EXPECT_EQ(QByteArray::fromStdString(c.built).toHex(), QByteArray::fromStdString(bytes(c.hex)).toHex())
            << c.name;
}

TEST(IndicatorFrames, JunkCannotPassForAFrame)
{
    // A fixed seed gives the same junk on every run, so a failure can be replayed. Junk for type 0
    // must never hold '#'. Junk for type 4 must never hold a byte whose low nibble is 0x0E or
    // 0x0F, so noise cannot pass for the start of a frame.
    std::mt19937 random(7);
    for (char c : sim::junkFor(0, 2000, random))
        ASSERT_NE(c, '#');
    for (char c : sim::junkFor(4, 2000, random)) {
        const int nibble = static_cast<unsigned char>(c) & 0x0F;
        ASSERT_TRUE(nibble != 0x0E && nibble != 0x0F) << nibble;
    }
}

TEST(IndicatorFrames, Profiles)
{
    std::string error;
    EXPECT_DOUBLE_EQ(sim::makeProfile("steady:12.5", &error)->at(3.0), 12.5);
    // A steady value with trailing text, or an unknown profile name, must give no profile at all.
    EXPECT_EQ(sim::makeProfile("steady:12x", &error), nullptr);
    EXPECT_EQ(sim::makeProfile("bumpy", &error), nullptr);

    // The truck profile is empty at 1 s, rising at 6 s and standing at 24.5 at 15 s, and it
    // repeats one Period later.
    const auto truck = sim::makeProfile("truck", &error);
    EXPECT_EQ(truck->at(1.0), 0.0);                               // empty
    EXPECT_GT(truck->at(6.0), 0.0);                               // driving on
    EXPECT_EQ(truck->at(15.0), 24.5);                             // standing
    EXPECT_EQ(truck->at(sim::TruckProfile::Period + 15.0), 24.5); // and again

    QTemporaryDir dir;
    const QString path = dir.filePath("profile.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Each line is a time and a weight, and weights between points are straight lines. At 1 s the
    // weight is halfway from 0 to 10, so 5. At 3 s it lies on the flat part, so 10. The file spans
    // 4 s and then starts over, so 5 s reads like 1 s.
    f.write("0 0\n2 10\n4 10\n");
    f.close();
    const auto file = sim::makeProfile("file:" + path.toStdString(), &error);
    ASSERT_NE(file, nullptr) << error;
    EXPECT_DOUBLE_EQ(file->at(1.0), 5.0);
    EXPECT_DOUBLE_EQ(file->at(3.0), 10.0);
    EXPECT_DOUBLE_EQ(file->at(5.0), 5.0); // repeats
}

class Simulator : public SerialFixture {
protected:
    void TearDown() override
    {
        // The simulator is stopped before the serial fixture's own teardown, so no test leaves it
        // running, whether it passes or fails.
        stopSimulator();
        SerialFixture::TearDown();
    }

    // Starts indicator-sim; the first line it prints (its line's device, or
    // its TCP port), or nothing when it did not start.
    QString startSimulator(const QStringList& args)
    {
        process.start(WB_BINARY_DIR "/bin/indicator-sim", args);
        if (!process.waitForStarted(5000))
            return {};
        // Waits for a whole line, or for the program to exit. If it exited without printing a
        // line, readLine gives nothing and the empty string reports the failure.
        if (!waitFor([&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }))
            return {};
        return QString::fromLocal8Bit(process.readLine()).trimmed();
    }

    // Starts indicator-sim and maps COM<comm> to the device it prints.
    bool runSimulator(int comm, const QStringList& args)
    {
        const QString device = startSimulator(args);
        if (device.isEmpty())
            return false;
        mapPort(comm, device);
        return true;
    }

    void stopSimulator()
    {
        // Terminates only a running process and waits up to 5 s for it to end, so calling this
        // twice is harmless.
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(5000);
        }
    }

    // The case loop stops the simulator after each case, so that this one QProcess can be started
    // again.
    QProcess process;
};

// The device of a type as the factory makes and starts it, on COM4 or, for
// the network types, on a loopback port.
std::unique_ptr<TDevice> startDevice(int type, int tcpPort, QStringList config)
{
    const QString port = QString::number(tcpPort);
    // Only types 10, 13 and 14 get loopback address settings. Every other type keeps its config as
    // given, and tcpPort is ignored.
    if (type == 10)
        config << "VORTAG_IP=127.0.0.1" << "VORTAG_PORT=" + port;
    if (type == 13)
        config << "CAS_CI_TCP_IP=127.0.0.1" << "CAS_CI_TCP_PORT=" + port;
    if (type == 14)
        config << "A12E_TCP_IP=127.0.0.1" << "A12E_TCP_PORT=" + port;
    const TDeviceKind& kind = DeviceRegistry().at(type);
    // The device is created for slot 0 and port 4, which are the slot that shows(0, ...) reads and
    // the COM4 mapped to the simulator.
    std::unique_ptr<TDevice> d = kind.create(0, 4, config);
    // The registry entry chooses a TCP or a serial start. A failed start is only reported, and the
    // device is still returned so the caller's cleanup runs.
    const bool started = kind.start == TStartMethod::StartTCP ? d->StartTCP() : d->StartComm();
    EXPECT_TRUE(started) << type;
    return d;
}

TEST_F(Simulator, EveryFamilyReadsItsSimulatedIndicator)
{
    struct Case {
        std::string name;
        int type;
        QStringList args;
        QStringList config;
        double tonnes;
    };
    std::vector<Case> cases;
    // Types 0 to 10 appear once each. Types 13 and 14 appear twice: polled with CMD=0 and
    // continuous with CMD=1.
    const std::vector<std::pair<int, QStringList>> families = {
        {0, {}}, {1, {}}, {2, {}}, {3, {}}, {4, {}}, {5, {}}, {6, {}}, {7, {}}, {8, {}}, {9, {}}, {10, {}},
        {13, {"CAS_CI_TCP_CMD=0"}}, {13, {"CAS_CI_TCP_CMD=1"}}, {14, {"A12E_TCP_CMD=0"}}, {14, {"A12E_TCP_CMD=1"}},
    };
    for (const auto& [type, config] : families) {
        // A case is continuous when the joined config ends in "=1". An empty config joins to empty
        // text, so it stays polled.
        const bool continuous = config.join(' ').endsWith("=1");
        const QStringList mode = continuous ? QStringList{"--mode", "continuous"} : QStringList{};
        const std::string name = "type " + std::to_string(type) + (continuous ? " continuous" : "");
        // Every family is read at a steady weight, then with the bytes split one by one at a
        // different weight, so a reading left from the first case cannot pass.
        cases.push_back({name, type, mode + QStringList{"--profile", "steady:12.34"}, config, 12.34});
        cases.push_back({name + ", byte by byte", type, mode + QStringList{"--profile", "steady:7.25", "--fault", "split"},
                         config, 7.25});
        // a reply or a polled line with noise in front cannot be told apart
        if (type != 8 && !((type == 13 || type == 14) && !continuous))
            cases.push_back({name + ", with junk", type,
                             mode + QStringList{"--profile", "steady:30.02", "--fault", "junk"}, config, 30.02});
    }
    // These extra cases test settings the family loop does not cover: polling with interval 0, a
    // divisor of 1000 against three decimals, negative weights, and terminal 3 set on both ends.
    cases.push_back({"BU-7150M answering polls", 0, {"--profile", "steady:7.25", "--interval", "0"},
                     {"BU7140MX_INTERVAL_WEIGHT=50"}, 7.25});
    cases.push_back({"BU-7150M in kilograms", 0, {"--profile", "steady:1.234", "--divisor", "1000"},
                     {"BU7140MX_FLOAT=3"}, 1.234});
    cases.push_back({"BU-7150M negative", 0, {"--profile", "steady:-1.5"}, {}, -1.5});
    cases.push_back({"Dralo negative", 4, {"--profile", "steady:-3.5"}, {}, -3.5});
    cases.push_back({"P4 AC terminal 3", 8, {"--profile", "steady:0.5", "--terminal", "3"}, {"P4_AC_TERMINAL=3"}, 0.5});
    cases.push_back({"А9 negative", 9, {"--profile", "steady:-0.5"}, {}, -0.5});
    cases.push_back({"weight server negative", 10, {"--profile", "steady:-0.25"}, {}, -0.25});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool network = c.type == 10 || c.type == 13 || c.type == 14;
        // For the network types, the simulator's first line is its TCP port. For the others it is
        // a device path, which is mapped to COM4.
        const QString line = startSimulator(QStringList{"--type", QString::number(c.type)} + c.args);
        ASSERT_FALSE(line.isEmpty());
        if (!network)
            mapPort(4, line);
        auto d = startDevice(c.type, network ? line.toInt() : 0, c.config);
        // On failure this prints what slot 0 actually shows and whether it is connected.
        EXPECT_TRUE(waitFor([&] { return shows(0, c.tonnes); })) << massa(0) << " " << connected(0);
        // The device is released before the simulator stops, and slot 0 is reset, so the next case
        // starts from an empty slot rather than this case's weight.
        d.reset();
        stopSimulator();
        BlockControl.resetSlot(0);
    }
}

TEST_F(Simulator, AnIndicatorThatFallsSilentIsLost)
{
    // the fault starts on the simulator's clock: leave a slow machine time to
    // open the line and see the weight first
    ASSERT_TRUE(runSimulator(4, {"--type", "0", "--profile", "steady:5", "--fault", "silence:1.5"}));
    // The driver times out after 1 s of silence. The silence starts at 1.5 s, so the slot must go
    // disconnected while the port stays open.
    TCommHardBU7150MxThread d(0, 4, {"BU7140MX_TIME_OUT=1"});
    ASSERT_TRUE(d.StartComm());
    ASSERT_TRUE(waitFor([&] { return shows(0, 5.0); }));
    EXPECT_TRUE(waitFor([&] { return !connected(0); }));
    EXPECT_TRUE(d.portIsOpen());
}

TEST_F(Simulator, AnIndicatorThatHangsUpIsLost)
{
    ASSERT_TRUE(runSimulator(4, {"--type", "4", "--profile", "steady:5", "--fault", "hangup:1.5"}));
    // After the hang-up, the port closes, the slot goes disconnected and the simulator itself
    // exits.
    TCommHardDraloThread d(0, 4, {"DRALO_BU7150_TIME_OUT=1"});
    ASSERT_TRUE(d.StartComm());
    ASSERT_TRUE(waitFor([&] { return shows(0, 5.0); }));
    EXPECT_TRUE(waitFor([&] { return !d.portIsOpen(); }));
    EXPECT_TRUE(waitFor([&] { return !connected(0); }));
    EXPECT_TRUE(waitFor([&] { return process.state() == QProcess::NotRunning; }));
}

TEST_F(Simulator, RefusesBadArguments)
{
    // Each argument list must make the program exit by itself within 5 s with exit code 2. The
    // lists give an unsupported type, an unknown fault, a steady profile with no value, and an
    // unknown mode.
    for (const QStringList& args :
         {QStringList{"--type", "11"}, QStringList{"--type", "0", "--fault", "melt"},
          QStringList{"--type", "4", "--profile", "steady:"}, QStringList{"--type", "13", "--mode", "sideways"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        process.start(WB_BINARY_DIR "/bin/indicator-sim", args);
        ASSERT_TRUE(process.waitForFinished(5000));
        EXPECT_EQ(process.exitCode(), 2);
    }
}

} // namespace
