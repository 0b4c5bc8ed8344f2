// The device factory over a real database, with fake devices in place of
// the drivers (and the real drivers where a port is involved).
#include "SerialFixture.h"
#include "devices/DeviceFactory.h"
#include "support/MessageRecorder.h"
#include "support/Pty.h"
#include "support/TempDatabase.h"
#include "platform/ui/AppTitle.h"

#include <QAction>
#include <QGuiApplication>

#include <string>
#include <vector>

namespace {

// The exact texts LoadCOM shows in its error box; tests compare them in full.
const QString NoPorts = QStringLiteral("В базе данных не обнаружено ни одного запрограммированного СОМ-порта.");
const QString LoadFailed = QStringLiteral("Ошибка загрузки СОМ-портов из базы данных.");

// What each fake's create function was given, in order of creation.
struct Created {
    int type;
    int index;
    int port;
    QStringList settings;
    // BlockControl's slot count at the moment the device is made, which shows whether every slot
    // exists before any device does.
    int slotsAtCreation;
};

// Shared by all fakes of a test; events records starts and destructions in order, so tests can
// check the start order and that list frees its devices.
struct Journal {
    std::vector<Created> created;
    std::vector<std::string> events;
};

// Stands in for a driver: logs each start and its own destruction, and returns startOk from either
// start method so that a failing start can be staged.
class FakeDevice : public TDevice {
public:
    FakeDevice(Journal& j, int type, bool startOk) : j_(j), type_(type), ok_(startOk) {}
    ~FakeDevice() override { j_.events.push_back("free " + std::to_string(type_)); }
    bool StartComm() override
    {
        j_.events.push_back("StartComm " + std::to_string(type_));
        return ok_;
    }
    bool StartTCP() override
    {
        j_.events.push_back("StartTCP " + std::to_string(type_));
        return ok_;
    }

private:
    // Refers to the fixture's journal, so each fake must be destroyed before the fixture is;
    // TearDown clears list first for this.
    Journal& j_;
    int type_;
    bool ok_;
};

class DeviceFactory : public SerialFixture {
protected:
    void SetUp() override
    {
        SerialFixture::SetUp();
        // The title is the caption that the message boxes are expected to carry.
        ui::setApplicationTitle("DEZ Eviridera");
        // Every button starts visible, so a test sees which ones LoadCOM hides.
        for (QAction* a : {&tbsTablo, &tbTabloAllwaysRed, &tbTabloAllwaysGreen, &tbTabloAutomaticMode, &tbZerro})
            a->setVisible(true);
        buttons = {&tbsTablo, &tbTabloAllwaysRed, &tbTabloAllwaysGreen, &tbTabloAutomaticMode, &tbZerro};
        // Two workstations, so rows of program 2 show that only the loaded program's rows count.
        db.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME) VALUES (1, 0, 'ARM1')");
        db.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME) VALUES (2, 0, 'ARM2')");
    }
    void TearDown() override
    {
        // Devices are freed first; then the registry is reset, so the create functions installed
        // by fake(), which capture this fixture, do not reach later tests.
        list.clear();
        ResetDeviceRegistry();
        ui::setApplicationTitle({});
        SerialFixture::TearDown();
    }

    // The kind keeps its real message, slot and button rules; only its
    // device is a fake.
    void fake(int type, bool startOk = true)
    {
        // Only create is replaced; the lambda captures this, which is one more reason the registry
        // is reset in TearDown.
        DeviceRegistry()[type].create = [this, type, startOk](int index, quint8 port, const QStringList& s) {
            journal.created.push_back({type, index, port, s, BlockControl.slotCount()});
            return std::make_unique<FakeDevice>(journal, type, startOk);
        };
    }
    // Adds a COMM row; devices are created in the order of comm, not of insertion.
    void row(int program, int type, int comm, const QString& config = {})
    {
        db.exec("INSERT INTO COMM (PROGRAM_ID, HARDWARE_TYPE, COMM, CONFIG) VALUES (?, ?, ?, ?)",
                {program, type, comm, config});
    }
    // Loads the rows of the given program, 1 by default, into list and shows or hides the buttons.
    bool load(int program = 1) { return LoadCOM(db.db(), program, list, buttons); }
    bool boardButtonsShown() const
    {
        return tbsTablo.isVisible() && tbTabloAllwaysRed.isVisible() && tbTabloAllwaysGreen.isVisible() &&
               tbTabloAutomaticMode.isVisible();
    }
    bool boardButtonsHidden() const
    {
        return !tbsTablo.isVisible() && !tbTabloAllwaysRed.isVisible() && !tbTabloAllwaysGreen.isVisible() &&
               !tbTabloAutomaticMode.isVisible();
    }
    // What follows the family's line for a port mapped to dir/missing-tty.
    QString missing(int comm) const
    {
        // Both COM%1 placeholders take the port number, and %2 takes the mapped path.
        return QStringLiteral("Порт COM%1 (%2) не найден: такого устройства нет. Проверьте, что адаптер порта "
                              "подключён, или укажите устройство порта в разделе [Ports] файла настроек программы "
                              "(COM%1=/dev/ttyUSB0).")
            .arg(QString::number(comm), dir.filePath("missing-tty"));
    }
    // Only the texts of the shown messages, in order, for comparing the whole list at once.
    std::vector<QString> texts() const
    {
        std::vector<QString> t;
        for (const auto& c : messages.calls())
            t.push_back(c.text);
        return t;
    }

    TempDatabase db;
    MessageRecorder messages;
    // buttons keeps pointers to these actions, so they live as long as the fixture.
    QAction tbsTablo, tbTabloAllwaysRed, tbTabloAllwaysGreen, tbTabloAutomaticMode, tbZerro;
    TDeviceButtons buttons;
    TDeviceList list;
    Journal journal;
};

TEST_F(DeviceFactory, NoRowsIsAnError)
{
    fake(0);
    row(2, 0, 1); // another workstation's device
    // Rows of other programs do not count, so the load fails with the no-ports message, makes no
    // slots and hides all the buttons.
    EXPECT_FALSE(load());
    ASSERT_EQ(messages.calls().size(), 1u);
    EXPECT_EQ(messages.last().text, NoPorts);
    EXPECT_EQ(messages.last().caption, "DEZ Eviridera");
    EXPECT_EQ(messages.last().icon, ui::Icon::Error);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(BlockControl.slotCount(), 0);
    EXPECT_TRUE(boardButtonsHidden());
    EXPECT_FALSE(tbZerro.isVisible());
}

TEST_F(DeviceFactory, DevicesFollowThePortOrderAndOnlyScalesTakeSlots)
{
    for (int t : {0, 11, 13})
        fake(t);
    // The rows are inserted out of port order; CONFIG is split at CR LF into the settings list.
    row(1, 13, 3, "CAS_CI_TCP_CMD=0\r\nIP=10.0.0.5");
    row(1, 0, 1, "BU7140MX_FLOAT=3");
    row(1, 11, 2);
    row(2, 4, 4);

    EXPECT_TRUE(load());
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(journal.created.size(), 3u);
    // The scales take slots 0 and 1 in port order, while type 11 gets -1, no slot.
    const int expected[3][3] = {{0, 0, 1}, {11, -1, 2}, {13, 1, 3}}; // type, slot, port
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(journal.created[i].type, expected[i][0]);
        EXPECT_EQ(journal.created[i].index, expected[i][1]);
        EXPECT_EQ(journal.created[i].port, expected[i][2]);
        // every slot exists before the first device does
        EXPECT_EQ(journal.created[i].slotsAtCreation, 2);
    }
    EXPECT_EQ(journal.created[0].settings, QStringList{"BU7140MX_FLOAT=3"});
    EXPECT_EQ(journal.created[2].settings, (QStringList{"CAS_CI_TCP_CMD=0", "IP=10.0.0.5"}));
    EXPECT_EQ(list.count(), 3);
    // The board buttons stay shown with type 11 loaded; the zero button stays shown because of the
    // type 13 row with CAS_CI_TCP_CMD=0, as the next test shows.
    EXPECT_TRUE(boardButtonsShown());
    EXPECT_TRUE(tbZerro.isVisible());
}

TEST_F(DeviceFactory, NetworkScalesDecideTheZeroButton)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, QString>> rows; // type, CONFIG, in port order
        bool zeroShown;
    };
    const std::vector<Case> cases = {
        {"CAS over TCP with its own zero command", {{13, "CAS_CI_TCP_CMD=1"}}, false},
        {"CAS over TCP without", {{13, "CAS_CI_TCP_CMD=0"}}, true},
        {"CAS over TCP, key missing", {{13, ""}}, true},
        {"A12E over TCP with its own zero command", {{14, "A12E_TCP_CMD=1"}}, false},
        {"A12E over TCP, key missing", {{14, ""}}, true},
        {"the last such row decides", {{13, "CAS_CI_TCP_CMD=0"}, {14, "A12E_TCP_CMD=1"}}, false},
        {"a serial scale alone leaves it hidden", {{0, ""}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no rows, no devices and a visible zero button, so only its own
        // rows decide.
        db.exec("DELETE FROM COMM");
        list.clear();
        tbZerro.setVisible(true);
        for (int t : {0, 13, 14})
            fake(t);
        // Ports count up from -20, so insertion order is port order and the last row is loaded
        // last.
        int comm = -20;
        for (const auto& [type, config] : c.rows)
            row(1, type, comm++, config);
        EXPECT_TRUE(load());
        EXPECT_EQ(tbZerro.isVisible(), c.zeroShown);
        EXPECT_TRUE(boardButtonsHidden());
    }
}

TEST_F(DeviceFactory, NetworkDevicesStartByTheirOwnMethod)
{
    fake(10);
    fake(15);
    row(1, 10, -7);
    row(1, 15, -3);
    EXPECT_TRUE(load());
    // Both rows have negative ports, yet type 10 starts with StartTCP and type 15 with StartComm,
    // so the method follows the kind.
    EXPECT_EQ(journal.events, (std::vector<std::string>{"StartTCP 10", "StartComm 15"}));
    EXPECT_EQ(BlockControl.slotCount(), 1);
}

TEST_F(DeviceFactory, TheFirstFailureEndsTheLoad)
{
    for (int t : {0, 8})
        fake(t);
    // Type 4's start fails; types 0 and 8 would succeed.
    fake(4, false);
    row(1, 0, 1);
    row(1, 4, 2);
    row(1, 8, 3);

    // The second row's failure stops the load; its message names the kind and COM2.
    EXPECT_FALSE(load());
    EXPECT_EQ(texts(), std::vector<QString>{"Драло-Измеритель БУ-7150: Ошибка инициализации COM2"});
    EXPECT_EQ(messages.last().caption, "DEZ Eviridera");
    EXPECT_EQ(messages.last().icon, ui::Icon::Error);
    ASSERT_EQ(journal.created.size(), 2u); // the third row is never created
    EXPECT_EQ(list.count(), 2);            // the failed device stays for shutdown

    // Clearing list frees both fakes in list order, after both starts.
    list.clear();
    EXPECT_EQ(journal.events,
              (std::vector<std::string>{"StartComm 0", "StartComm 4", "free 0", "free 4"}));
}

TEST_F(DeviceFactory, KindsWithoutADriverAreRefusedWithTheirMessage)
{
    fake(0);
    // An empty create marks a kind with no driver; it is refused with the kind's message, which
    // stops the load before the third row.
    DeviceRegistry()[1].create = {};
    row(1, 0, 1);
    row(1, 1, 5);
    row(1, 0, 6);
    EXPECT_FALSE(load());
    EXPECT_EQ(texts(), std::vector<QString>{"WE-2110: Ошибка инициализации COM5"});
    EXPECT_EQ(BlockControl.slotCount(), 2); // the refused kind takes none
    EXPECT_EQ(journal.created.size(), 1u);
}

TEST_F(DeviceFactory, RefusedFirstRowShowsOnlyItsMessage)
{
    DeviceRegistry()[10].create = {};
    // A network kind's message speaks of a TCP client instead of a COM port.
    row(1, 10, -9);
    EXPECT_FALSE(load());
    EXPECT_EQ(texts(), std::vector<QString>{"Сервер Vortag: Ошибка инициализации TCP клиента"});
}

TEST_F(DeviceFactory, UnknownKindsAreSkipped)
{
    fake(0);
    // Type 42 has no registry entry, so the row is skipped, and with nothing else the load fails
    // as if there were no rows.
    row(1, 42, 1);
    EXPECT_FALSE(load());
    EXPECT_EQ(texts(), std::vector<QString>{NoPorts});
    EXPECT_EQ(BlockControl.slotCount(), 0);

    messages.clear();
    // Once a known row is added, the unknown one still takes no slot, and the scale gets index 0.
    row(1, 0, 2);
    EXPECT_TRUE(load());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(BlockControl.slotCount(), 1);
    EXPECT_EQ(journal.created.at(0).index, 0);
}

TEST_F(DeviceFactory, RealDriversOpenTheirMappedPorts)
{
    Pty pty;
    mapPort(1, pty.slavePath());
    // COM3 points at a path that does not exist.
    mapPort(3, dir.filePath("missing-tty"));
    row(1, 4, 1);
    row(1, 0, 3);
    // The type 0 driver on COM3 fails and its message adds the missing-device text after a blank
    // line, while the type 4 device on COM1 stays in the list.
    EXPECT_FALSE(load());
    EXPECT_EQ(texts(), std::vector<QString>{"БУ-7150М(1,2,3): Ошибка инициализации COM3\n\n" + missing(3)});
    ASSERT_EQ(list.count(), 2);

    // the one that opened runs
    ASSERT_TRUE(pty.write(QByteArray::fromHex("0E4502")));
    EXPECT_TRUE(waitFor([] { return shows(0, 24.5); }));
}

TEST_F(DeviceFactory, RealDriversReportTheirOwnFailures)
{
    struct Case {
        const char* name;
        int type, comm;
        QString config, message;
    };
    const std::vector<Case> cases = {
        {"weight server with a port that is no number nor a service", 10, -5, "VORTAG_PORT=abc",
         "Сервер Vortag: Ошибка инициализации TCP клиента"},
        {"own-port indicator on a missing device", 2, 3, "", "CAS CI: Ошибка инициализации COM3\n\n" + missing(3)},
        {"А9 on a missing device", 9, 12, "", "А9: Ошибка инициализации COM12\n\n" + missing(12)},
        {"an indicator of the port pack's families on a file that is no serial port", 1, 4, "",
         "WE-2110: Ошибка инициализации COM4\n\nУстройство COM4 (" + dir.filePath("plain-file")
             + ") — не последовательный порт."},
    };
    // Ports 3 and 12 point at a missing path and port 4 at a plain file created here.
    mapPort(3, dir.filePath("missing-tty"));
    mapPort(12, dir.filePath("missing-tty"));
    QFile plain(dir.filePath("plain-file"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    mapPort(4, plain.fileName());
    // Each case loads a single row from a cleared state, so the message list holds only that
    // driver's failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        db.exec("DELETE FROM COMM");
        list.clear();
        messages.clear();
        row(1, c.type, c.comm, c.config);
        EXPECT_FALSE(load());
        EXPECT_EQ(texts(), std::vector<QString>{c.message});
    }
}

TEST_F(DeviceFactory, ADatabaseErrorIsReported)
{
    fake(0);
    row(1, 0, 1);
    db.close();
    // QSqlDatabase::database with an unknown name gives an invalid connection, so the query fails
    // before any device is created.
    QSqlDatabase closed = QSqlDatabase::database(QStringLiteral("no-such-connection"), false);
    EXPECT_FALSE(LoadCOM(closed, 1, list, buttons));
    EXPECT_EQ(texts(), std::vector<QString>{LoadFailed});
    EXPECT_TRUE(journal.created.empty());
}

} // namespace
