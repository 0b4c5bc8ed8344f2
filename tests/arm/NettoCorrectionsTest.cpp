// Zeroing and restoring a net result, zeroing the indicators and the board
// modes, from the main window's buttons.
#include "DocFixture.h"

#include "arm/NettoCorrections.h"
#include "devices/Boards.h"
#include "devices/Device.h"

#include <QAction>
#include <QTabWidget>

using namespace doctest;

namespace {

// The fixture's nettoOf reads NETTO from the EVENT_NETTO table instead of the grid, so each check
// sees what was written, not what the grid last read.
class NettoCorrectionsTest : public DocFixture {
protected:
    double nettoOf(int id) { return db_.scalar("SELECT NETTO FROM EVENT_NETTO WHERE ID = ?", {id}).toDouble(); }
};

// A device that counts the zeroing requests; only some devices can zero.
class ZeroCounter : public TDevice {
public:
    // All instances share the counter through count; the int it points to must outlive the device
    // list.
    ZeroCounter(int* count, bool can) : count_(count), can_(can) {}
    // The device counts first and answers second. A device that cannot zero is still asked, so a
    // confirmed zeroing with both devices adds 2 even though one returns false.
    bool RequestZero() override
    {
        ++*count_;
        return can_;
    }

private:
    // The field is not owned: it points at the test's local int.
    int* count_;
    bool can_;
};

} // namespace

TEST_F(NettoCorrectionsTest, ZeroAndRestoreTheSelectedRow)
{
    // The first text holds settings and the second holds grants; the two extra grants enable the
    // zeroing and restoring buttons.
    start("DISCRETE=2", "ARM=YES\r\nZERO_NETTO=YES\r\nARM_BACK_NETTO=YES");
    // This row has a net of 20 − 10 = 10. It sits beside the selected row and must keep its net.
    const int other = netto({.tara = 10, .brutto = 20});
    // The expected restored net is 30.5 − 10.5 = 20 less 2 percent for the loss, which is 19.6.
    // Zeroing also sets the row's price to 0.
    const int id = netto({.tara = 10.5, .brutto = 30.5, .price = 100, .loss = 2});
    standOn(id);
    // The test starts on the tare page so that the zeroing's switch to the net page shows.
    w_->pgMain->setCurrentWidget(w_->tsTara);

    // The queued Yes answers the zeroing's question, a warning whose default is Yes. The restore
    // below asks a plain question whose default is No.
    boxes_->answer(ui::Yes);
    w_->TBtn_ZeroNetto->trigger();
    EXPECT_EQ(w_->pgMain->currentWidget(), w_->tsNetto);
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->last().text, u("Вы действительно хотите обнулить значение \"нетто\" выбранной записи?"));
    EXPECT_EQ(boxes_->last().caption, u("Весовая №1"));
    EXPECT_EQ(boxes_->last().icon, ui::Icon::Warning);
    EXPECT_EQ(boxes_->last().defaultButton, ui::Yes);
    EXPECT_EQ(nettoOf(id), 0.0);
    EXPECT_EQ(db_.scalar("SELECT PRICE FROM EVENT_NETTO WHERE ID = ?", {id}).toDouble(), 0.0);
    EXPECT_EQ(nettoOf(other), 10.0);
    // the grid shows it at once, still on the same row
    EXPECT_EQ(DM->qNetto->fieldValue("ID").toInt(), id);
    EXPECT_EQ(DM->qNetto->fieldValue("NETTO").toDouble(), 0.0);

    // The recorded calls are cleared so that the count below covers only the restore.
    boxes_->clear();
    boxes_->answer(ui::Yes);
    w_->TBtn_BackNetto->trigger();
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->last().text, u("Вы действительно хотите восстановить значение \"нетто\" выбранной записи?"));
    EXPECT_EQ(boxes_->last().icon, ui::Icon::Question);
    EXPECT_EQ(boxes_->last().defaultButton, ui::No);
    // The 19.6 comes from floating-point arithmetic, so it is compared within a tolerance and not
    // exactly.
    EXPECT_NEAR(nettoOf(id), 19.6, 1e-9);
    EXPECT_NEAR(DM->qNetto->fieldValue("NETTO").toDouble(), 19.6, 1e-9);
}

TEST_F(NettoCorrectionsTest, RefusalsAndAnswersThatChangeNothing)
{
    start("DISCRETE=2", "ARM=YES\r\nZERO_NETTO=YES\r\nARM_BACK_NETTO=YES");
    // an empty period: zeroing still switches to the net page first
    w_->pgMain->setCurrentWidget(w_->tsBrutto);
    w_->TBtn_ZeroNetto->trigger();
    EXPECT_EQ(w_->pgMain->currentWidget(), w_->tsNetto);
    // The restore does not switch pages: with nothing to restore it reports its error and leaves
    // the gross page showing.
    w_->pgMain->setCurrentWidget(w_->tsBrutto);
    w_->TBtn_BackNetto->trigger();
    EXPECT_EQ(w_->pgMain->currentWidget(), w_->tsBrutto);
    ASSERT_EQ(boxes_->calls().size(), 2u);
    EXPECT_EQ(boxes_->calls()[0].text, u("Нет записей для обнуления значения \"нетто\"."));
    EXPECT_EQ(boxes_->calls()[1].text, u("Нет записей для восстановления значения \"нетто\"."));
    for (const auto& c : boxes_->calls())
        EXPECT_EQ(c.icon, ui::Icon::Error);

    // The live row has a net of 25 − 10 = 15. The zeroed row's 16 is set to 0 directly: false
    // passed to ChangeNettoValue zeroes, and true restores, as the later test uses it.
    const int live = netto({.tara = 10, .brutto = 25});
    const int zeroed = netto({.tara = 10, .brutto = 26});
    ASSERT_TRUE(ChangeNettoValue(db_.db(), zeroed, false));
    // a row whose gross and net are both 0: nothing to restore from
    const int empty = netto({.tara = 0, .brutto = 0});
    const struct {
        int row;
        // The command is called with the window directly, not through its button, so no page
        // switch is involved.
        void (*command)(TKvArm&);
        int answer; // to the question, when there is one
        const char* text;
        double after;
    } cases[] = {
        {live, BackNettoClick, 0, "Значение \"нетто\" для выбранной записи неравно нулю.", 15},
        {zeroed, ZeroNettoClick, 0, "Значение \"нетто\" для выбранной записи уже установлено в ноль.", 0},
        {live, ZeroNettoClick, ui::No, "Вы действительно хотите обнулить значение \"нетто\" выбранной записи?", 15},
        {zeroed, BackNettoClick, ui::No, "Вы действительно хотите восстановить значение \"нетто\" выбранной записи?", 0},
        {empty, BackNettoClick, 0, "Значение \"нетто\" для выбранной записи нельзя восстановить: брутто равно нулю.", 0},
    };
    for (const auto& c : cases) {
        standOn(c.row);
        boxes_->clear();
        // An answer of 0 queues nothing, so those cases expect a single refusal box without a
        // question. The cases that answer No must leave the stored net as it was.
        if (c.answer)
            boxes_->answer(c.answer);
        c.command(*w_);
        ASSERT_EQ(boxes_->calls().size(), 1u) << c.text;
        EXPECT_EQ(boxes_->last().text, u(c.text));
        EXPECT_EQ(nettoOf(c.row), c.after) << c.text;
    }
}

TEST_F(NettoCorrectionsTest, ARowChangedElsewhereIsNotToggledBack)
{
    start("DISCRETE=2", "ARM=YES\r\nZERO_NETTO=YES\r\nARM_BACK_NETTO=YES");
    const int id = netto({.tara = 10, .brutto = 25});
    standOn(id);
    // A second connection to the same database file plays the other workstation. Its writes do not
    // go through the grid's query, so the grid keeps its old figure.
    QSqlDatabase other = TempDatabase::openConnection(db_.path());
    ASSERT_TRUE(other.isOpen());

    // another workstation zeroed the row after this grid read it: zeroing
    // here says so and leaves it zero (the toggle would have restored it)
    ASSERT_TRUE(ChangeNettoValue(other, id, false));
    ASSERT_EQ(DM->qNetto->fieldValue("NETTO").toDouble(), 15.0); // the grid's stale figure
    // The handler goes by the row as stored now, not by the grid's 15. It refuses instead of
    // toggling the zero back to 15, then re-reads the grid.
    w_->TBtn_ZeroNetto->trigger();
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->last().text, u("Значение \"нетто\" для выбранной записи уже установлено в ноль."));
    EXPECT_EQ(nettoOf(id), 0.0);
    EXPECT_EQ(DM->qNetto->fieldValue("NETTO").toDouble(), 0.0); // and the grid shows it

    // restored elsewhere while the question was open: nothing is written
    boxes_->clear();
    // The hook runs as each box is shown. Only the question has a Yes button, so the row is
    // restored elsewhere between the question and the write, and the handler has to look at the
    // row again after the answer.
    boxes_->onMessage([&](const ui::MessageCall& c) {
        if (c.buttons & ui::Yes) {
            ASSERT_TRUE(ChangeNettoValue(other, id, true));
        }
    });
    boxes_->answer(ui::Yes);
    w_->TBtn_BackNetto->trigger();
    ASSERT_EQ(boxes_->calls().size(), 2u);
    EXPECT_EQ(boxes_->last().text, u("Значение \"нетто\" для выбранной записи неравно нулю."));
    // The 15 is the other connection's restore, and the refused zeroing leaves it as it is.
    EXPECT_EQ(nettoOf(id), 15.0);

    // the row is gone (removed as old by the archiver, say)
    boxes_->clear();
    // An empty handler removes the hook, so the next box does not trigger a restore.
    boxes_->onMessage({});
    db_.exec("DELETE FROM EVENT_NETTO WHERE ID = ?", {id});
    w_->TBtn_ZeroNetto->trigger();
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->last().text, u("Выбранной записи уже нет в базе данных."));
    // After the refusal the grid is read again, and with its only row deleted it is empty.
    EXPECT_TRUE(DM->qNetto->isEmpty());
    other.close();
}

TEST_F(NettoCorrectionsTest, ZeroingTheIndicatorsAsksByTheWeight)
{
    // MIN_WEIGHT is written as 300 and read as 0.3, the unit MassaReal is given in, as the
    // assertion checks.
    start("DISCRETE=2\r\nMIN_WEIGHT=300");
    int zeroed = 0;
    // The fresh list holds two counters that share one count: one device can zero, the other
    // refuses.
    w_->ComThreadList = std::make_unique<TDeviceList>();
    w_->ComThreadList->add(std::make_unique<ZeroCounter>(&zeroed, true));
    w_->ComThreadList->add(std::make_unique<ZeroCounter>(&zeroed, false)); // a serial indicator
    ASSERT_DOUBLE_EQ(BlockControl.MinWeight.load(), 0.3);

    // BlockControl is process-wide state. The test sets ConnectStatus and MassaReal itself and
    // puts both back at the end so later tests do not inherit them.
    BlockControl.ConnectStatus = false;
    // Without a link the button reports an error before any question, and no device is asked.
    w_->tbZerro->trigger();
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->last().text, u("Нет связи с весовым индикатором. Обнуление невозможно."));
    EXPECT_EQ(boxes_->last().icon, ui::Icon::Error);
    EXPECT_EQ(zeroed, 0);

    BlockControl.ConnectStatus = true;
    // Above MinWeight the warning form of the question is used. 0.3005 is just over 0.3 and is
    // shown with three decimals as 0.301. A Yes asks both devices (2); No and Cancel ask none (0).
    // Cancel counts as not Yes although the box offers only Yes and No.
    const struct {
        double massa;
        int answer;
        const char* text;
        ui::Icon icon;
        int zeroed;
    } cases[] = {
        // exactly the minimum gets the ordinary question
        {0.3, ui::Yes, "Вес на весах: 0.300 т. \r\n\r\nОбнулить весовой индикатор?", ui::Icon::Question, 2},
        {0.3005, ui::No, "Вес на весах слишком большой: 0.301 т. \r\n\r\nВы всё равно хотите обнулить весовой индикатор?",
         ui::Icon::Warning, 0},
        {12.5, ui::Yes, "Вес на весах слишком большой: 12.500 т. \r\n\r\nВы всё равно хотите обнулить весовой индикатор?",
         ui::Icon::Warning, 2},
        {-0.02, ui::Cancel, "Вес на весах: -0.020 т. \r\n\r\nОбнулить весовой индикатор?", ui::Icon::Question, 0},
    };
    for (const auto& c : cases) {
        boxes_->clear();
        zeroed = 0;
        BlockControl.MassaReal = c.massa;
        boxes_->answer(c.answer);
        w_->tbZerro->trigger();
        ASSERT_EQ(boxes_->calls().size(), 1u) << c.massa;
        EXPECT_EQ(boxes_->last().text, u(c.text));
        EXPECT_EQ(boxes_->last().icon, c.icon);
        EXPECT_EQ(boxes_->last().buttons, ui::Yes | ui::No);
        EXPECT_EQ(zeroed, c.zeroed) << c.massa;
    }
    BlockControl.ConnectStatus = false;
    BlockControl.MassaReal = 0;
}

TEST_F(NettoCorrectionsTest, BoardButtonsSetEveryBoard)
{
    start();
    // Two boards are registered so the check shows that each registered board takes the mode, not
    // just one.
    TTabloState first, second;
    RegisterTablo(&first);
    RegisterTablo(&second);
    const struct {
        // Each case names, as a pointer to member, which action of the window to trigger and which
        // mode every board must then hold.
        QAction* TKvArm::*button;
        TWorkingMode mode;
    } cases[] = {{&TKvArm::tbTabloAllwaysRed, wmAllwaysRed},
                 {&TKvArm::tbTabloAllwaysGreen, wmAllwaysGreen},
                 {&TKvArm::tbTabloAutomaticMode, wmAutomatic}};
    // Automatic mode is the checked one at start. After each trigger the triggered action reads as
    // checked.
    EXPECT_TRUE(w_->tbTabloAutomaticMode->isChecked());
    for (const auto& c : cases) {
        (w_.get()->*c.button)->trigger();
        EXPECT_TRUE((w_.get()->*c.button)->isChecked());
        EXPECT_EQ(first.WorkingMode.load(), c.mode);
        EXPECT_EQ(second.WorkingMode.load(), c.mode);
    }
    // Both boards are unregistered before first and second are destroyed at the end of the scope.
    UnregisterTablo(&first);
    UnregisterTablo(&second);
}
