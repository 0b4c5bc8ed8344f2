// The devices of a workstation: every device code with its default keys,
// the numbering of COMM and the reading of stored texts; the dialog's tab
// order and the size and place it keeps whatever the code.
#include "AdminFixture.h"

#include "administrator/ARMU.h"
#include "administrator/AddEditCOMU.h"
#include "administrator/ComConfigU.h"
#include "common/Dataset.h"
#include "support/WidgetLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest/QTest>

namespace {

// Fixture over the workstation frame, with one workstation added before each test so every device
// row has an owner.
class Devices : public FrameFixture<TfrARM> {
protected:
    // Adds the workstation ws_ and reloads the workstation list, so device rows and dialogs built
    // later belong to it.
    void SetUp() override
    {
        FrameFixture::SetUp();
        ws_ = addWorkstation("POST", "");
        frame_->tbRefreshARMClick();
    }
    // Runs the add or edit dialog through the DialogDriver. act fills the form and OK is pressed.
    // A zero result means the form refused to save, so it is turned into reject, which lets the
    // modal call return instead of waiting. The result is what the driver hands back.
    void dialog(bool edit, const std::function<void(TfrmAddEditCOM&)>& act)
    {
        DialogDriver d;
        d.then([&](QDialog& dlg) {
            auto& f = static_cast<TfrmAddEditCOM&>(dlg);
            act(f);
            f.btOk->click();
            const int r = f.result();
            if (!r)
                f.reject();
            return r;
        });
        edit ? frame_->tbEditCOMClick() : frame_->tbAddCOMClick();
    }
    // Sets both the combo index and the shown tab page to code, so the page index equals the
    // device code; later checks on pcHardware->currentIndex() and widget(code) rely on this.
    void choose(TfrmAddEditCOM& f, int code)
    {
        f.cbHardwareType->setCurrentIndex(code);
        f.ShowHardwareTab(code);
    }
    // Reads back the stored settings text of the row with the given COMM number.
    QString config(int comm) { return text("SELECT CONFIG FROM COMM WHERE COMM = ?", {comm}); }
    int ws_ = 0;
};

// Each code left with its defaults, written by hand from the key tables.
const char* const kDefaults[kDeviceCodeCount] = {
    "BU7140MX_TIME_OUT=5\r\nBU7140MX_INTERVAL_WEIGHT=0\r\nBU7150MX_MOTION=0\r\nBU7140MX_ARRAY_COUNT=4\r\n"
    "BU7140MX_DIFFERENCE=150\r\nBU7140MX_FLOAT=2\r\n",
    "WE2110_TIME_OUT=3\r\nWE2110_MOTION=1\r\nWE2110_ST_CHR=2\r\nWE2110_END_CH1=3\r\nWE2110_END_CH2=0\r\n",
    "CAS_TIME_OUT=3\r\nCAS_MOTION=1\r\nCAS_ED=0\r\n",
    "MICROSIM_0601_TIME_OUT=3\r\nMICROSIM_0601_MOTION=1\r\nMICROSIM_0601_BAUD_RATE=3\r\n",
    "DRALO_BU7150_TIME_OUT=3\r\nDRALO_BU7150_MOTION=0\r\nDRALO_BU7150_ARRAY_COUNT=4\r\nDRALO_BU7150_DIFFERENCE=150\r\n"
    "DRALO_BU7150_FLOAT=2\r\n",
    "FLINTEC_FT_TIME_OUT=3\r\nFLINTEC_FT_MOTION=1\r\nFLINTEC_FT_ED=0\r\n",
    "RICELAKE_TIME_OUT=3\r\nRICELAKE_MOTION=1\r\n",
    "A12E_TIME_OUT=2\r\nA12E_MOTION=0\r\nA12E_ARRAY_COUNT=5\r\nA12E_DIFFERENCE=40\r\nA12E_BAUD_RATE=3\r\n",
    "P4_AC_TERMINAL=1\r\nP4_AC_MOTION=0\r\nP4_AC_ARRAY_COUNT=30\r\nP4_AC_DIFFERENCE=20\r\n",
    "A9_TIME_OUT=2\r\nA9_MOTION=0\r\nA9_ARRAY_COUNT=20\r\nA9_DIFFERENCE=20\r\nA9_BAUD_RATE=3\r\n",
    "VORTAG_MOTION=1\r\nVORTAG_PORT=8810\r\nVORTAG_IP=127.0.0.1\r\n",
    "LED_SI_ADR1=1\r\nLED_SI_ADR2=2\r\nLED_SI_INTERVAL=850\r\nLED_SI_TWO_HUB12=1\r\n",
    "LED_CONTROLLER_20_INTERVAL=500\r\nLED_CONTROLLER_20_BAUDRATE=1\r\nLED_CONTROLLER_20_PANELS=1\r\n",
    "CAS_CI_TCP_MOTION=1\r\nCAS_CI_TCP_PORT=8234\r\nCAS_CI_TCP_CMD=0\r\n",
    "A12E_TCP_PORT=8234\r\nA12E_TCP_CMD=0\r\n",
    "LED_TABLO_TCP_PORT=8234\r\nLED_TABLO_TCP_INTERVAL=500\r\nLED_TABLO_TCP_PANELS=1\r\n",
};

} // namespace

TEST_F(Devices, EveryCodeLeftWithItsDefaultsWritesItsKeys)
{
    for (int code = 0; code < kDeviceCodeCount; ++code) {
        SCOPED_TRACE(code);
        // Codes 10 and 13 upward are treated as network devices here: the port spin box must be
        // hidden for them, and their COMM number is drawn rather than typed.
        const bool network = code == 10 || (code >= 13 && code != 11 && code != 12);
        dialog(false, [&](TfrmAddEditCOM& f) {
            choose(f, code);
            EXPECT_EQ(f.seCOM->isVisibleTo(&f), !network);
            // The typed port is code + 1, so serial rows get 1, 2, 3 and so on; for network codes
            // the value is set too, but their row is then found by type.
            f.seCOM->setValue(code + 1);
        });
        // Any message box means the dialog refused the row; the last one's text is printed.
        ASSERT_TRUE(boxes_.empty()) << boxes_.last().text.toStdString();
        const int comm = network ? db_.scalar("SELECT COMM FROM COMM WHERE HARDWARE_TYPE = ?", {code}).toInt() : code + 1;
        EXPECT_EQ(db_.scalar("SELECT HARDWARE_TYPE FROM COMM WHERE COMM = ?", {comm}).toInt(), code);
        EXPECT_EQ(db_.scalar("SELECT PROGRAM_ID FROM COMM WHERE COMM = ?", {comm}).toInt(), ws_);
        // With nothing changed, the stored text equals the code's default keys in table order,
        // each line ending in CRLF.
        EXPECT_EQ(config(comm), QString::fromLatin1(kDefaults[code]));
        if (network) {
            // Network numbers lie from -1 down to -65534, apart from the positive serial ports.
            EXPECT_LE(comm, -1);
            EXPECT_GE(comm, -65534);
        }
    }
    // One row per code, since each loop pass added exactly one.
    EXPECT_EQ(db_.count("COMM"), kDeviceCodeCount);
    // the list shows the port for serial devices only, and the list texts
    ASSERT_TRUE(frame_->qSelCOM->locate("HARDWARE_TYPE", 11));
    // Code 11 was typed as port 12, so the list shows COM12; code 13 is a network device and its
    // port cell is empty.
    EXPECT_EQ(frame_->qSelCOM->fieldText("COMM"), "COM12");
    EXPECT_EQ(frame_->qSelCOM->fieldText("HARDWARE_TYPE"), u("Табло на контроллерах LedSii-SP01"));
    ASSERT_TRUE(frame_->qSelCOM->locate("HARDWARE_TYPE", 13));
    EXPECT_EQ(frame_->qSelCOM->fieldText("COMM"), "");
}

TEST_F(Devices, ANetworkDeviceKeepsItsNumberAndNeverTakesOneInUse)
{
    // A network row numbered -5 is edited; saving must keep -5 rather than draw a new number, so
    // one row remains.
    db_.exec("INSERT INTO COMM (PROGRAM_ID, HARDWARE_TYPE, COMM, CONFIG) VALUES (?, 13, -5, '')", {ws_});
    frame_->tbRefreshCOMClick();
    ASSERT_TRUE(frame_->qSelCOM->locate("COMM", -5));
    dialog(true, [](TfrmAddEditCOM& f) {
        EXPECT_EQ(f.Label_Hardware->text(), u("Тип оборудования :"));
        f.SetControlValue("CAS_CI_TCP_IP", "10.0.0.7");
    });
    EXPECT_EQ(db_.count("COMM"), 1);
    // The IP key is absent from code 13's defaults and, once it has a value, is written between
    // the port and command keys.
    EXPECT_EQ(config(-5), "CAS_CI_TCP_MOTION=1\r\nCAS_CI_TCP_PORT=8234\r\nCAS_CI_TCP_IP=10.0.0.7\r\nCAS_CI_TCP_CMD=0\r\n");
    QList<int> used{-5};
    // DrawNetworkComm is handed the numbers already in use and must not return one of them.
    EXPECT_NE(DrawNetworkComm(used), -5);
    // Five more code-14 network devices: with -5 that makes six rows, all with distinct negative
    // numbers.
    for (int i = 0; i < 5; ++i)
        dialog(false, [this](TfrmAddEditCOM& f) { choose(f, 14); });
    EXPECT_EQ(db_.count("COMM"), 6);
    EXPECT_EQ(db_.scalar("SELECT COUNT(DISTINCT COMM) FROM COMM WHERE COMM < 0").toInt(), 6);
}

TEST_F(Devices, AChangeOfCodeDropsTheOldKeys)
{
    // A code-1 row with one stored key. Switching it to code 2 replaces the whole text with code
    // 2's defaults, so the WE2110 key is gone and the time-out is 3, not 9.
    db_.exec("INSERT INTO COMM (PROGRAM_ID, HARDWARE_TYPE, COMM, CONFIG) VALUES (?, 1, 2, 'WE2110_TIME_OUT=9')", {ws_});
    frame_->tbRefreshCOMClick();
    dialog(true, [this](TfrmAddEditCOM& f) { choose(f, 2); });
    EXPECT_EQ(config(2), "CAS_TIME_OUT=3\r\nCAS_MOTION=1\r\nCAS_ED=0\r\n");
    EXPECT_EQ(db_.scalar("SELECT HARDWARE_TYPE FROM COMM").toInt(), 2);
}

TEST_F(Devices, StoredTextsOpenByTheirKeysRules)
{
    const struct {
        const char* name;
        int code;
        const char* config;
        std::function<void(TfrmAddEditCOM&)> check;
    } cases[] = {
        {"motion missing on an indicator that reports it: checked", 1, "WE2110_TIME_OUT=4",
         [](TfrmAddEditCOM& f) { EXPECT_EQ(f.ControlValue("WE2110_MOTION"), "1"); }},
        {"software motion missing: unchecked", 0,
         "BU7140MX_TIME_OUT=7\r\nBU7140MX_INTERVAL_WEIGHT=500\r\nBU7140MX_ARRAY_COUNT=6\r\nBU7140MX_DIFFERENCE=200\r\n"
         "BU7140MX_FLOAT=3",
         [](TfrmAddEditCOM& f) {
             EXPECT_EQ(f.ControlValue("BU7140MX_TIME_OUT"), "7");
             EXPECT_EQ(f.ControlValue("BU7150MX_MOTION"), "0");
             EXPECT_EQ(f.ControlValue("BU7140MX_ARRAY_COUNT"), "6");
             // Array count keeps its stored 6 but stays disabled, because motion read as 0 leaves
             // the motion fields off.
             EXPECT_FALSE(f.Control("BU7140MX_ARRAY_COUNT")->isEnabled());
         }},
        {"a strict key missing stops the reading: the rest keeps the new values", 0,
         "BU7140MX_INTERVAL_WEIGHT=1000\r\nBU7150MX_MOTION=1\r\nBU7140MX_FLOAT=3",
         [](TfrmAddEditCOM& f) {
             // The time-out is missing, so reading stops at once: INTERVAL_WEIGHT 1000, MOTION 1
             // and FLOAT 3 from the text are ignored, and the controls show the new-device
             // defaults 5, 0, 0 and 2.
             EXPECT_EQ(f.ControlValue("BU7140MX_TIME_OUT"), "5");
             EXPECT_EQ(f.ControlValue("BU7140MX_INTERVAL_WEIGHT"), "0");
             EXPECT_EQ(f.ControlValue("BU7150MX_MOTION"), "0");
             EXPECT_EQ(f.ControlValue("BU7140MX_FLOAT"), "2");
             EXPECT_FALSE(f.Control("BU7140MX_DIFFERENCE")->isEnabled());
         }},
        {"motion checked enables its two fields", 7, "A12E_TIME_OUT=1\r\nA12E_MOTION=1\r\nA12E_ARRAY_COUNT=9",
         [](TfrmAddEditCOM& f) {
             EXPECT_TRUE(f.Control("A12E_ARRAY_COUNT")->isEnabled());
             EXPECT_TRUE(f.Control("A12E_DIFFERENCE")->isEnabled());
             // DIFFERENCE is absent from the text, so it keeps the default 40 while the checked
             // motion enables it.
             EXPECT_EQ(f.ControlValue("A12E_DIFFERENCE"), "40");
         }},
        {"A9 without its speed opens with 4800", 9, "A9_TIME_OUT=3\r\nA9_ARRAY_COUNT=20\r\nA9_DIFFERENCE=20",
         [](TfrmAddEditCOM& f) { EXPECT_EQ(f.ControlValue("A9_BAUD_RATE"), "2"); }},
        {"Микросим reads motion before the time-out", 3, "MICROSIM_0601_MOTION=0\r\nMICROSIM_0601_BAUD_RATE=5",
         [](TfrmAddEditCOM& f) {
             EXPECT_EQ(f.ControlValue("MICROSIM_0601_MOTION"), "0");
             // Motion is read first and gives 0. The missing time-out then ends the reading, so
             // the stored rate 5 is ignored and the default 3 remains.
             EXPECT_EQ(f.ControlValue("MICROSIM_0601_BAUD_RATE"), "3");
         }},
        {"an empty address leaves the field as it was", 10, "VORTAG_IP=\r\nVORTAG_PORT=x",
         [](TfrmAddEditCOM& f) {
             EXPECT_EQ(f.ControlValue("VORTAG_IP"), "127.0.0.1");
             // The port text x is not taken, leaving the default 8810. Code 10 also switches the
             // hardware label to a wording different from the network device's in the earlier
             // test.
             EXPECT_EQ(f.ControlValue("VORTAG_PORT"), "8810");
             EXPECT_EQ(f.Label_Hardware->text(), u("Тип программного обеспечения :"));
         }},
    };
    // Each case gets its own port, 1 to 7, so the inserted rows never share a COMM number and
    // locate finds the right one.
    int port = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++port;
        db_.exec("INSERT INTO COMM (PROGRAM_ID, HARDWARE_TYPE, COMM, CONFIG) VALUES (?, ?, ?, ?)",
                 {ws_, c.code, port, QString::fromUtf8(c.config)});
        frame_->tbRefreshCOMClick();
        ASSERT_TRUE(frame_->qSelCOM->locate("COMM", port));
        // The dialog is built directly in edit mode on the located row rather than through the
        // frame. FillEdits reads the stored text into the controls, and the shown tab must follow
        // the stored code.
        TfrmAddEditCOM f(frame_->qSelCOM, caEdit, ws_, nullptr);
        f.FillEdits();
        EXPECT_EQ(f.pcHardware->currentIndex(), c.code);
        c.check(f);
    }
}

TEST_F(Devices, RefusalsKeepTheDialogOpen)
{
    // Port 3 is already taken by a code-0 row.
    db_.exec("INSERT INTO COMM (PROGRAM_ID, HARDWARE_TYPE, COMM, CONFIG) VALUES (?, 0, 3, '')", {ws_});
    frame_->tbRefreshCOMClick();
    // With nothing chosen, OK is refused with the missing-type message and the helper rejects the
    // dialog.
    dialog(false, [](TfrmAddEditCOM&) {});
    EXPECT_EQ(boxes_.last().text, u("Не введен тип оборудования."));
    EXPECT_EQ(boxes_.last().caption, u("Добавить COM-порт"));
    // Type 1 on port 3 clashes with the existing row, so it too is refused and the count stays
    // one.
    dialog(false, [this](TfrmAddEditCOM& f) {
        choose(f, 1);
        f.seCOM->setValue(3);
    });
    EXPECT_EQ(boxes_.last().text, u("Такой COM-порт уже существует в базе данных."));
    EXPECT_EQ(db_.count("COMM"), 1);
}

TEST_F(Devices, TheListFollowsTheChosenWorkstation)
{
    // The other workstation's device row must not appear while ws_ is current.
    const int other = addWorkstation("OTHER", "");
    db_.exec("INSERT INTO COMM (PROGRAM_ID, HARDWARE_TYPE, COMM, CONFIG) VALUES (?, 0, 1, '')", {other});
    frame_->tbRefreshARMClick();
    ASSERT_TRUE(frame_->qSelARM->locate("ID", ws_));
    frame_->tbRefreshCOMClick();
    EXPECT_TRUE(frame_->qSelCOM->isEmpty());
    // The frame reloads the device list a delay after the workstation changes. The delay is cut to
    // 1 ms for this wait and put back to 500 afterwards.
    TfrARM::FollowDelayMs = 1;
    ASSERT_TRUE(frame_->qSelARM->locate("ID", other));
    EXPECT_TRUE(QTest::qWaitFor([this] { return frame_->qSelCOM->recordCount() == 1; }, 5000));
    TfrARM::FollowDelayMs = 500;
}

TEST_F(Devices, EveryCodesTabIsVisitedInScreenOrder)
{
    // The dialog is shown but not executed, so each code's page can be laid out and inspected.
    TfrmAddEditCOM f(frame_->qSelCOM, caAdd, ws_, nullptr);
    f.show();
    for (int code = 0; code < kDeviceCodeCount; ++code) {
        SCOPED_TRACE(code);
        choose(f, code);
        LayOut(&f);
        QWidget* page = f.pcHardware->widget(code);
        // the controls that Tab stops at, in the order it does
        QList<QWidget*> chain;
        // Walks the focus chain from the page round back to it. It keeps only controls on that
        // page that take Tab focus, have no focus proxy and are visible.
        for (QWidget* w = page->nextInFocusChain(); w != page; w = w->nextInFocusChain())
            if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisibleTo(&f))
                chain << w;
        // Each of the code's keys needs at least one Tab stop.
        EXPECT_GE(chain.size(), int(DeviceKeys(code).size()));
        const auto place = [&f](const QWidget* w) { return QRect(w->mapTo(&f, QPoint(0, 0)), w->size()); };
        for (int i = 1; i < chain.size(); ++i) {
            const QRect a = place(chain[i - 1]);
            const QRect b = place(chain[i]);
            // Two controls share a row when their vertical spans overlap. Example: a spans 10 to
            // 29 and b starts at 12, so they share a row and b must lie right of a; if b started
            // at 40, it would have to lie lower instead.
            const bool sameRow = b.top() < a.bottom() && a.top() < b.bottom();
            EXPECT_TRUE(sameRow ? b.left() > a.left() : b.top() > a.top())
                << WidgetName(chain[i - 1]) << " is followed by " << WidgetName(chain[i]);
        }
    }
}

TEST_F(Devices, TheDialogOpensAtTheSizeItKeepsCentredOnTheMainWindow)
{
    // the frame stands for the main window
    frame_->resize(760, 580);
    frame_->move(20, 10);
    frame_->show();
    DialogDriver d;
    d.then([this](QDialog& dlg) {
        auto& f = static_cast<TfrmAddEditCOM&>(dlg);
        const QRect opened = f.geometry();
        // The opened dialog's centre must be within one pixel of the frame's centre on each axis.
        EXPECT_LE(std::abs(opened.center().x() - frame_->geometry().center().x()), 1);
        EXPECT_LE(std::abs(opened.center().y() - frame_->geometry().center().y()), 1);
        for (int code = 0; code < kDeviceCodeCount; ++code) {
            SCOPED_TRACE(code);
            choose(f, code);
            LayOut(&f);
            // Switching code must never resize or move the dialog, and every visible control on
            // the page, plus OK, must fit inside it.
            EXPECT_EQ(f.geometry(), opened);
            for (QWidget* w : f.pcHardware->widget(code)->findChildren<QWidget*>()) {
                if (w->isVisibleTo(&f)) {
                    EXPECT_TRUE(ShownWhole(w, &f));
                }
            }
            EXPECT_TRUE(ShownWhole(f.btOk, &f));
        }
        // Returning 0 closes the dialog unaccepted, so nothing is saved; exactly one dialog must
        // have been shown.
        return 0;
    });
    frame_->tbAddCOMClick();
    EXPECT_EQ(d.shown(), 1);
}
