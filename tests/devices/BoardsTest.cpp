// Display boards: the traffic-light state machine, the frames of both board
// families byte for byte, and the board threads against the board simulator
// on a pseudo-terminal and on loopback TCP.
#include "BoardSim.h"
#include "SerialFixture.h"
#include "common/SettingsText.h"
#include "devices/ComTabloLEDsiT.h"
#include "devices/DeviceFactory.h"
#include "devices/MyTabloLedComT.h"
#include "devices/MyTabloLedTcpT.h"
#include "platform/ui/AppTitle.h"
#include "support/MessageRecorder.h"
#include "support/TempDatabase.h"
#include "tools/boardsim/BoardFrames.h"

#include <QAction>
#include <QDir>
#include <QFile>

#include <memory>

namespace {

// Turns a settings text into the string list that the board constructors take; the tests write
// their entries separated by CRLF.
QStringList config(const char* text) { return SplitSettingsText(QString::fromLatin1(text)); }

// Stores the shared scale readings in BlockControl, where the board threads read them. minWeight
// defaults to 0.3, the same minimum the state-machine table uses. countWeight matches the table's
// column, where 3 goes with the row of three partial weighings.
void scale(bool connect, double massa, double minWeight = 0.3, int countWeight = 1)
{
    BlockControl.ConnectStatus.store(connect);
    BlockControl.MassaReal.store(massa);
    BlockControl.MinWeight.store(minWeight);
    BlockControl.CountWeight.store(std::uint16_t(countWeight));
}

// ------------------------------------------------------------- state machine

TEST(BoardState, TrafficLightThroughWeighings)
{
    using R = TTabloRow;
    // Each row is one pass of EvaluateTablo over a single state that carries from row to row, so
    // the order of the table is the scenario.
    struct Step {
        const char* what;
        bool connect;
        double massa;
        int countWeight;
        TWorkingMode mode;
        double accept; // > 0: a weighing of this weight is saved before the pass
        R row;
        bool acceptedAfter;
    };
    const TWorkingMode wmAuto = wmAutomatic;
    // Trace after 20.0 is accepted: 19.0 and exactly 15.0 (three quarters of 20) still give
    // DriveOff, and 14.9 gives Wait. A reading of 0.3 or less gives DriveOn and clears the
    // acceptance. With three partial weighings and 24.0 saved, a 1.0 reading still counts as
    // DriveOff. Losing the indicator or switching to a fixed mode also clears the acceptance.
    const Step steps[] = {
        {"empty scale", true, 0.0, 1, wmAuto, 0, R::DriveOn, false},
        {"exactly the minimum", true, 0.3, 1, wmAuto, 0, R::DriveOn, false},
        {"a vehicle drives on", true, 12.345, 1, wmAuto, 0, R::Weight, false},
        {"saved at 20 t", true, 20.0, 1, wmAuto, 20.0, R::DriveOff, true},
        {"19 t: still driving off", true, 19.0, 1, wmAuto, 0, R::DriveOff, true},
        {"exactly three quarters", true, 15.0, 1, wmAuto, 0, R::DriveOff, true},
        {"14.9 t: half off", true, 14.9, 1, wmAuto, 0, R::Wait, true},
        {"0.2 t: empty again", true, 0.2, 1, wmAuto, 0, R::DriveOn, false},
        {"next vehicle", true, 8.0, 3, wmAuto, 0, R::Weight, false},
        {"saved, three partial weighings", true, 8.0, 3, wmAuto, 24.0, R::DriveOff, true},
        {"any weight above the minimum", true, 1.0, 3, wmAuto, 0, R::DriveOff, true},
        {"indicator lost", false, 1.0, 3, wmAuto, 0, R::NoConnect, false},
        {"back, vehicle still on", true, 1.0, 3, wmAuto, 0, R::Weight, false},
        {"saved again", true, 1.0, 1, wmAuto, 1.0, R::DriveOff, true},
        {"always red clears it", true, 1.0, 1, wmAllwaysRed, 0, R::AlwaysRed, false},
        {"always green", true, -0.02, 1, wmAllwaysGreen, 0, R::AlwaysGreen, false},
        {"not connected wins over the mode", false, 5.0, 1, wmAllwaysGreen, 0, R::NoConnect, false},
    };
    // One state serves every step, so a save row's WeightAccepted holds until a later row clears
    // it.
    TTabloState state;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        state.WorkingMode.store(s.mode);
        // Stands in for the operator accepting a weighing: the fixed weight and the accepted flag
        // are set before this row's evaluation.
        if (s.accept > 0) {
            state.WeightFixed.store(s.accept);
            state.WeightAccepted.store(true);
        }
        TTabloInputs in;
        in.connect = s.connect;
        in.massa = s.massa;
        in.minWeight = 0.3;
        in.countWeight = s.countWeight;
        // EvaluateTablo returns the row and also updates WeightAccepted, which the next check
        // reads.
        EXPECT_EQ(int(EvaluateTablo(state, in)), int(s.row));
        EXPECT_EQ(state.WeightAccepted.load(), s.acceptedAfter);
    }
    // All inputs are left at their defaults except terminating. Terminating wins over everything
    // else and leaves a set accepted flag untouched.
    TTabloInputs stopping;
    stopping.terminating = true;
    state.WeightAccepted.store(true);
    EXPECT_EQ(int(EvaluateTablo(state, stopping)), int(R::Terminating));
    EXPECT_TRUE(state.WeightAccepted.load());
}

// Weight-showing rows print kilograms as an integer: 12.345 gives 12345 and -0.02 gives -20.
// 0.0125 is 12.5 kg and rounds to the even 12, while 0.0135 is 13.5 kg and rounds to 14. The word
// rows are not digital.
TEST(BoardState, LedSiTextsAndLights)
{
    struct Case {
        TTabloRow row;
        double massa;
        const char* text;
        bool red, green, digital;
    };
    const Case cases[] = {
        {TTabloRow::Weight, 12.345, "12345", true, false, true},
        {TTabloRow::AlwaysGreen, -0.02, "-20", false, true, true},
        {TTabloRow::AlwaysRed, 0.0125, "12", true, false, true}, // 12.5 kg: halves to even
        {TTabloRow::AlwaysRed, 0.0135, "14", true, false, true},
        {TTabloRow::NoConnect, 3.0, "НЕТ СВЯЗИ", true, false, false},
        {TTabloRow::DriveOn, 0.0, "ЗАЕЗЖАЙТЕ", false, true, false},
        {TTabloRow::Wait, 9.0, "ОЖИДАЙТЕ", true, false, false},
        {TTabloRow::DriveOff, 19.0, "СЪЕЗЖАЙТЕ", false, true, false},
        {TTabloRow::Terminating, 19.0, " ", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TTabloLedSi t;
        t.ShowRow(c.row, c.massa);
        EXPECT_EQ(t.Text, QString::fromUtf8(c.text));
        EXPECT_EQ(t.Red, c.red);
        EXPECT_EQ(t.Green, c.green);
        // The digital flag is not compared for the Terminating row, so that case's value is
        // ignored.
        if (c.row != TTabloRow::Terminating) {
            EXPECT_EQ(t.ThisDigital, c.digital);
        }
    }
}

// ------------------------------------------------------------- frames

TEST(BoardFrames, ControllerFramesByteForByte)
{
    // header AA 00, then A and B: the XOR of the bytes at even and at odd
    // offsets; a filled panel repeats one byte 128 times, so A is AA and B 00
    const QByteArray green = QByteArray::fromHex("AA00AA00") + QByteArray(128, char(0xAA));
    // Each XOR includes the header byte at its parity. The 128 fill bytes give 64 equal bytes at
    // each parity, and these cancel, so A and B stay AA and 00 whatever the fill byte.
    const QByteArray red = QByteArray::fromHex("AA00AA00") + QByteArray(128, char(0x55));
    const QByteArray dark = QByteArray::fromHex("AA00AA00") + QByteArray(128, char(0x00));
    struct Case {
        const char* what;
        TTabloRow row;
        double massa;
        QByteArray frame;
    };
    // pictures worked out from the segment rules by tests/devices/board_reference.py
    const Case cases[] = {
        {"always green", TTabloRow::AlwaysGreen, 5.0, green},
        {"drive on", TTabloRow::DriveOn, 0.0, green},
        {"drive off", TTabloRow::DriveOff, 7.0, green},
        {"always red", TTabloRow::AlwaysRed, 5.0, red},
        {"wait", TTabloRow::Wait, 5.0, red},
        {"dark", TTabloRow::Terminating, 5.0, dark},
        {"12.34 t", TTabloRow::Weight, 12.34, QByteArray::fromHex("AA00AA000000000000000000000000000000000015555554155555540000000000000000140155541401555414014014140140141555401415554014000000000000001400000014000000001401401414014014140140141401401415555554155555540000000000000000155540001555400000014000000140001555555415555554")},
        {"-1.2 t", TTabloRow::Weight, -1.2, QByteArray::fromHex("AA00EA010000000000014000000140000001400000014000000140000000000000000000000000000000000000000000000000001555555415555554000000000000001400000014000000001401555414015554140140141401401415554014155540140000000000000000155555541555555414000014140000141555555415555554")},
        {"5.6 t", TTabloRow::Weight, 5.6, QByteArray::fromHex("AA00AA000000000000000000000000000000000000000000000000000000000000000000155540141555401414014014140140141401555414015554000000000000001400000014000000001555555415555554140140141401401414015554140155540000000000000000155555541555555414000014140000141555555415555554")},
        {"99.99 t", TTabloRow::Weight, 99.99, QByteArray::fromHex("AA00AA001555401415554014140140141401401415555554155555540000000000000000155540141555401414014014140140141555555415555554000000000000001400000014000000001555401415554014140140141401401415555554155555540000000000000000155540141555401414014014140140141555555415555554")},
        {"no connection", TTabloRow::NoConnect, 3.0, QByteArray::fromHex("AA00AA000001400000014000000140000001400000014000000140000000000000000000000140000001400000014000000140000001400000014000000000000000001400000014000000000001400000014000000140000001400000014000000140000000000000000000000140000001400000014000000140000001400000014000")},
        {"100 t: Err", TTabloRow::Weight, 99.996, QByteArray::fromHex("AA00AA000000000000000000000000000000000000000000155555541555555414014014140140141401401414014014000000000000000000015554000155540001400000014000000140000001400000000000000000000001555400015554000140000001400000014000000140000000000000000000000000000000000000000000")},
        {"-10 t: Err", TTabloRow::Weight, -10.0, QByteArray()},
    };
    // The "100 t: Err" case, second from the end, supplies the expected frame for "-10 t". That
    // case's empty frame means "the same Err picture". 99.996 rounds to 100.00, which is out of
    // range just as -10 is.
    const QByteArray err = cases[std::size(cases) - 2].frame;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMyTabloLed t;
        EXPECT_EQ(t.Compose(c.row, c.massa).toHex().toStdString(),
                  (c.frame.isEmpty() ? err : c.frame).toHex().toStdString());
        // The simulator's own decoder reads the frame left in t.Msg and must find its check bytes
        // correct.
        EXPECT_TRUE(boardsim::DecodeController(t.Msg).checkOk);
    }
    // Compose gives an empty frame when Panels is 2.
    TMyTabloLed several;
    several.Panels = 2;
    EXPECT_TRUE(several.Compose(TTabloRow::AlwaysGreen, 0).isEmpty());
}

TEST(BoardFrames, LedSiPictureAndCheckBytes)
{
    // two HUB12 connectors: the lights are the lower half, red at the left
    const QByteArray redLow = PackLedSiPicture(LedSiBitmap(QStringLiteral(" "), false, true, true, false));
    // 32 rows of 8 bytes: in the two-connector picture the rows are 64 columns wide, and rows 16
    // to 31 carry the lights.
    ASSERT_EQ(redLow.size(), 256);
    for (int row = 16; row < 32; ++row)
        EXPECT_EQ(redLow.mid(row * 8, 8).toHex(), QByteArray("ffffffff00000000")) << row;
    EXPECT_EQ(redLow.left(128), QByteArray(128, '\0')); // " " draws nothing

    // one connector: both lights beside the text, green at the far right
    const QByteArray greenSide = PackLedSiPicture(LedSiBitmap(QStringLiteral(" "), false, false, false, true));
    // With one connector the picture is 16 rows of 16 bytes, 128 columns. The last 4 bytes of each
    // row, 32 columns, are the lit green light.
    for (int row = 0; row < 16; ++row)
        EXPECT_EQ(greenSide.mid(row * 16, 16).toHex(), QByteArray("0000000000000000" "00000000ffffffff")) << row;

    // A covers offsets 0, 2, ... 260 and B 1, 3, ... 261: the last picture
    // byte (offset 262) is in neither
    QByteArray picture(256, '\0');
    // The only non-zero picture byte is the last one. It lands at offset 262, outside both check
    // sums, so it must leave A and B unchanged.
    picture[255] = char(0x5A);
    const QByteArray frame = LedSiFrame(6, picture);
    // A = 01^06^3A = 3D, B = 07^20 = 27, by hand
    EXPECT_EQ(frame.left(7).toHex(), QByteArray("010706203d273a"));
    // 7 bytes of header and check bytes come before the 256 picture bytes.
    EXPECT_EQ(frame.size(), 263);
}

// ------------------------------------------------------------- threads

class BoardThreads : public SerialFixture {
protected:
    void SetUp() override
    {
        SerialFixture::SetUp();
        // No delay when opening a port, and a 50 ms reopen delay, so the reconnect test finishes
        // quickly. The scale starts connected and empty.
        DeviceTiming::OwnPortOpenMs = 0;
        DeviceTiming::BoardReopenMs = 50;
        scale(true, 0.0);
    }
    void TearDown() override
    {
        // Puts the reopen delay back to 2000 ms and disconnects the scale, so a later test does
        // not inherit this fixture's timing or readings.
        DeviceTiming::BoardReopenMs = 2000;
        scale(false, 0.0, 0.0);
        SerialFixture::TearDown();
    }
    static auto has(const char* part)
    {
        // Builds a waitFrame predicate that matches any frame line containing the given text.
        return [part](const QString& line) { return line.contains(QLatin1String(part)); };
    }
};

TEST_F(BoardThreads, LedSiAlternatesItsControllersAndEndsDark)
{
    // Type 11 is the LedSi board. With WB_SHOTS set, the simulator also writes its pictures there
    // as PNG files.
    QStringList args = {"--type", "11", "--two-hub12"};
    if (!qEnvironmentVariableIsEmpty("WB_SHOTS"))
        args << "--png" << qEnvironmentVariable("WB_SHOTS");
    BoardSimProcess sim(args);
    ASSERT_FALSE(sim.endpoint().isEmpty());
    // COM3 now resolves to the simulator's pseudo-terminal, the port number the board thread is
    // given below.
    mapPort(3, sim.endpoint());
    scale(true, 12.345);
    auto board = std::make_unique<TComTabloLEDsiThread>(
        3, config("LED_SI_ADR1=5\r\nLED_SI_ADR2=6\r\nLED_SI_INTERVAL=20\r\nLED_SI_TWO_HUB12=1"));
    // The global pointer is set here so that destroying the board can be seen to clear it (checked
    // after the reset).
    ComTabloLEDsiThread = board.get();
    ASSERT_TRUE(board->StartComm());
    ASSERT_TRUE(sim.waitFrames(4));
    const QStringList first = sim.frames().mid(0, 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(first[i].toStdString());
        // The board alternates between its two configured addresses, starting with address 6:
        // frames 0 and 2 go to 6, frames 1 and 3 to 5.
        EXPECT_TRUE(first[i].startsWith(i % 2 ? "ledsi 5 check=ok" : "ledsi 6 check=ok"));
        // the weight in kilograms on red, right-aligned
        EXPECT_TRUE(first[i].contains("red=1 green=0 text="));
        EXPECT_TRUE(first[i].endsWith("-63") || first[i].endsWith("-62"));
    }

    // Only frames sent after this point count, so the earlier red weight frames cannot satisfy the
    // wait.
    const int before = int(sim.frames().size());
    // Accepting 20.0 with 19.0 on the scale is the DriveOff case of the state table, which the
    // LedSi board shows as green.
    HandWeightToBoards(20.0);
    scale(true, 19.0);
    EXPECT_TRUE(sim.waitFrame(has("red=0 green=1"), before));
    if (!qEnvironmentVariableIsEmpty("WB_SHOTS")) {
        const QDir shots(qEnvironmentVariable("WB_SHOTS"));
        // The old copy is removed first because QFile::copy does not overwrite an existing file.
        QFile::remove(shots.filePath("board-drive-off.png"));
        QFile::copy(shots.filePath("board.png"), shots.filePath("board-drive-off.png"));
    }
    // Destroying the thread sends the dark frames checked below and clears ComTabloLEDsiThread.
    board.reset();
    EXPECT_EQ(ComTabloLEDsiThread, nullptr);
    // one dark frame to each controller
    const auto dark = [](const QString& l) { return l.endsWith("red=0 green=0 text=none"); };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList all = sim.frames();
            return all.size() >= 2 && dark(all.last()) && dark(all[all.size() - 2]);
        },
        10000));
    const QStringList all = sim.frames();
    // Character 6 is the address right after "ledsi ", so the last two dark frames went to
    // different controllers.
    EXPECT_NE(all[all.size() - 1].mid(6, 1), all[all.size() - 2].mid(6, 1));
}

TEST_F(BoardThreads, ControllerOnASerialLineFollowsTheScale)
{
    // Type 12 is the serial controller. The test follows one board through weight, a fixed mode, a
    // lost indicator and shutdown.
    BoardSimProcess sim({"--type", "12"});
    mapPort(4, sim.endpoint());
    scale(true, 12.34);
    auto board = std::make_unique<TMyTabloLedComThread>(4, config("LED_CONTROLLER_20_INTERVAL=20"));
    ASSERT_TRUE(board->StartComm());
    EXPECT_TRUE(sim.waitFrame(has("controller check=ok red 12.34")));
    int from = int(sim.frames().size());
    // Each change is waited for only among frames sent after it, using the index taken just
    // before.
    SetBoardsMode(wmAllwaysGreen);
    EXPECT_TRUE(sim.waitFrame(has("check=ok green"), from));
    SetBoardsMode(wmAutomatic);
    from = int(sim.frames().size());
    scale(false, 12.34);
    // With the indicator lost, the controller shows red with dashes in place of the weight.
    EXPECT_TRUE(sim.waitFrame(has("check=ok red --.--"), from));
    from = int(sim.frames().size());
    board.reset();
    EXPECT_TRUE(sim.waitFrame(has("check=ok dark"), from));
    // The dark frame is the last one the board sends; nothing follows it after destruction.
    EXPECT_TRUE(sim.frames().last().endsWith("dark"));
}

TEST_F(BoardThreads, ControllerSpeedSetting)
{
    const struct {
        const char* config;
        unsigned baud;
    } cases[] = {{"", 19200}, {"LED_CONTROLLER_20_BAUDRATE=1", 19200}, {"LED_CONTROLLER_20_BAUDRATE=x", 19200},
                 {"LED_CONTROLLER_20_BAUDRATE=0", 9600}};
    for (const auto& c : cases) {
        TMyTabloLedComThread board(7, config(c.config));
        EXPECT_EQ(board.comPort().BaudRate(), c.baud) << c.config;
    }
}

TEST_F(BoardThreads, ASerialBoardComesBackWhenItsLineDoes)
{
    // The simulator is told to create its pseudo-terminal link at this path. Both simulator runs
    // use it, so COM5 stays valid across the restart.
    const QString link = dir.filePath("board");
    mapPort(5, link);
    auto sim = std::make_unique<BoardSimProcess>(QStringList{"--type", "12", "--link", link});
    auto board = std::make_unique<TMyTabloLedComThread>(5, config("LED_CONTROLLER_20_INTERVAL=20"));
    ASSERT_TRUE(board->StartComm());
    ASSERT_TRUE(sim->waitFrames(1));
    sim.reset(); // the line goes: writes fail, the port is closed
    // Counted once the line is gone. A larger count later shows that the board reopened the port,
    // helped by the 50 ms reopen delay set in SetUp.
    const int sent = board->framesSent();
    sim = std::make_unique<BoardSimProcess>(QStringList{"--type", "12", "--link", link});
    // The new simulator's first line is its endpoint, which the constructor takes off, so these
    // two are frames from the reopened port.
    EXPECT_TRUE(sim->waitFrames(2));
    EXPECT_GT(board->framesSent(), sent);
}

TEST_F(BoardThreads, NetworkControllerSendsOneFramePerConnection)
{
    // Type 15 on TCP port 0: the simulator reports the port it actually bound as its endpoint
    // line.
    BoardSimProcess sim({"--type", "15", "--tcp", "0"});
    const int port = sim.endpoint().toInt();
    ASSERT_GT(port, 0);
    // A serial LedSi board runs at the same time, so one SetBoardsMode call is seen to reach
    // boards of both kinds.
    BoardSimProcess ledsi({"--type", "11"});
    mapPort(2, ledsi.endpoint());

    scale(true, 5.6);
    auto tcp = std::make_unique<TMyTabloLedTcpThread>(SplitSettingsText(
        QStringLiteral("LED_TABLO_TCP_IP=127.0.0.1\r\nLED_TABLO_TCP_PORT=%1\r\nLED_TABLO_TCP_INTERVAL=30").arg(port)));
    auto serial = std::make_unique<TComTabloLEDsiThread>(2, config("LED_SI_INTERVAL=20"));
    ASSERT_TRUE(tcp->StartComm());
    ASSERT_TRUE(serial->StartComm());
    // The weight is padded to a fixed width, which gives two spaces before 5.60.
    EXPECT_TRUE(sim.waitFrame(has("controller check=ok red  5.60")));
    EXPECT_TRUE(ledsi.waitFrame(has("red=1 green=0")));

    // both boards change mode at once
    const int from = int(sim.frames().size()), fromLedSi = int(ledsi.frames().size());
    SetBoardsMode(wmAllwaysGreen);
    EXPECT_TRUE(sim.waitFrame(has("check=ok green"), from));
    EXPECT_TRUE(ledsi.waitFrame(has("red=0 green=1"), fromLedSi));
    SetBoardsMode(wmAutomatic);

    tcp.reset();
    // The search starts before the green frames, and the check after it ensures the dark frame is
    // the last one sent.
    EXPECT_TRUE(sim.waitFrame(has("dark"), from));
    EXPECT_TRUE(sim.frames().last().endsWith("dark"));
}

TEST_F(BoardThreads, NetworkControllerPortSetting)
{
    const struct {
        const char* config;
        int port;
    } cases[] = {{"", 8234}, {"LED_TABLO_TCP_PORT=abc", 8234}, {"LED_TABLO_TCP_PORT=73770", 8234},
                 {"LED_TABLO_TCP_PORT=4001", 4001}};
    for (const auto& c : cases) {
        TMyTabloLedTcpThread board(config(c.config));
        EXPECT_EQ(board.client().Port, c.port) << c.config;
    }
}

TEST_F(BoardThreads, ABoardWhosePortCannotOpenEndsStartUp)
{
    TempDatabase db;
    MessageRecorder messages;
    ui::setApplicationTitle("DEZ Eviridera");
    // Program 1 gets a TCP board (type 15) and a LedSi board (type 11) on COM3. COM3 is mapped
    // below to a path that does not exist.
    db.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME) VALUES (1, 0, 'ARM1')");
    db.exec("INSERT INTO COMM (PROGRAM_ID, HARDWARE_TYPE, COMM, CONFIG) VALUES (1, 15, -7, 'LED_TABLO_TCP_IP=127.0.0.1')");
    db.exec("INSERT INTO COMM (PROGRAM_ID, HARDWARE_TYPE, COMM, CONFIG) VALUES (1, 11, 3, '')");
    mapPort(3, dir.filePath("nothing-here"));
    // The five actions are only handed to LoadCOM; nothing here checks them.
    QAction tbsTablo, red, green, automatic, zero;
    TDeviceList list;
    // LoadCOM reports failure because one port cannot open. The message names the board and the
    // port and shows the mapped path.
    EXPECT_FALSE(LoadCOM(db.db(), 1, list, {&tbsTablo, &red, &green, &automatic, &zero}));
    ASSERT_EQ(messages.calls().size(), 1u);
    EXPECT_EQ(messages.last().text, QStringLiteral("Tablo LedSi: Ошибка инициализации COM3\n\nПорт COM3 (%1) не "
                                                   "найден: такого устройства нет. Проверьте, что адаптер порта "
                                                   "подключён, или укажите устройство порта в разделе [Ports] файла "
                                                   "настроек программы (COM3=/dev/ttyUSB0).")
                                        .arg(dir.filePath("nothing-here")));
    // Both boards are still in the list, and the TCP board's global pointer is set, even though
    // the load failed.
    EXPECT_EQ(list.count(), 2);
    EXPECT_NE(MyTabloLedTcpThread, nullptr);
    EXPECT_EQ(BlockControl.slotCount(), 0); // boards take no slot
    // Clearing the list destroys both board threads, which clears their global pointers.
    list.clear();
    EXPECT_EQ(MyTabloLedTcpThread, nullptr);
    EXPECT_EQ(ComTabloLEDsiThread, nullptr);
    // Resets the application title set above so that later tests start without one.
    ui::setApplicationTitle({});
}

} // namespace
