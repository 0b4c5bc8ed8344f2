/*
 * Checks the tare and gross dialogs' weight frame (frVes) through the fixture's helpers, reading
 * back its labels, its buttons, the message boxes and the camera calls after each step. Each case
 * builds a fresh dialog after setting the configuration, the block settings or the camera hook,
 * then feeds readings with Weigh or Scale. lbMassaSum holds the running sum, ST_CWNow the count
 * taken and ST_CWAll the count wanted, and btPlus is expected disabled once the count is reached.
 * Message boxes are answered ahead of the click that asks through boxes_, and its record is
 * cleared between cases so each check counts only that case's boxes.
 */
#include "WeighingFixture.h"

#include "arm/WeighingForms.h"
#include "support/WidgetLayout.h"

#include <QLocale>
#include <QPushButton>

namespace {

// Adds nothing to WeighingFixture; it only gives these tests their own suite name.
class WeightFrameTest : public WeighingFixture {};

// Sets the default QLocale for one scope and puts the C locale back when it ends, so a locale set
// by one test cannot leak into the tests run after it.
struct LocaleScope {
    explicit LocaleScope(const QLocale& l) { QLocale::setDefault(l); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
};

} // namespace

// The sum's decimals follow DISCRETE, as the expectations show: 1 gives two places ("12.50"), 0
// gives one and 2 gives three. With DISCRETE=0, 12.34 counts as 12.3 and 0.04 as 0.0, so the sum
// is 12.3 rather than 12.38 rounded to 12.4. The third case wants three weighings and takes one,
// so btPlus stays enabled.
TEST_F(WeightFrameTest, PartialWeighingsAddUpToTheCount)
{
    struct Case {
        const char* config;
        int countWeight;
        std::vector<double> readings;
        const char* sum;
        const char* now;
        bool plusEnabled;
    } cases[] = {
        {"DISCRETE=1", 1, {12.5}, "12.50", "1", false},
        {"DISCRETE=1", 3, {10.00, 12.50, 7.25}, "29.75", "3", false},
        {"DISCRETE=1", 3, {10.0}, "10.00", "1", true},
        // each reading is taken as shown, at the display step
        {"DISCRETE=0", 2, {12.34, 0.04}, "12.3", "2", false},
        {"DISCRETE=2", 2, {12.3456, 0.0004}, "12.346", "2", false},
    };
    for (const Case& c : cases) {
        // Config is replaced on every pass, so a later case never inherits an earlier DISCRETE
        // value.
        ProgramInfo.Config = QStringList{c.config};
        BlockControl.CountWeight = c.countWeight;
        // A new dialog on each pass starts from an empty sum and a zero count.
        TfrmTara dialog(nullptr);
        for (double r : c.readings)
            Weigh(r);
        // The config and the expected sum are streamed into the failure text to tell the cases
        // apart.
        EXPECT_EQ(frVes->lbMassaSum->text(), c.sum) << c.config << " " << c.sum;
        EXPECT_EQ(frVes->ST_CWNow->text(), c.now) << c.sum;
        EXPECT_EQ(frVes->ST_CWAll->text(), QString::number(c.countWeight));
        EXPECT_EQ(frVes->btPlus->isEnabled(), c.plusEnabled) << c.sum;

        // "Обнулить" answered No changes nothing; Yes starts again
        boxes_->answer(ui::No);
        frVes->btZero->click();
        ASSERT_EQ(boxes_->calls().size(), 1u);
        EXPECT_EQ(boxes_->last().text, u("Обнулить общую массу?"));
        EXPECT_EQ(boxes_->last().caption, u("Обнулить"));
        EXPECT_EQ(boxes_->last().defaultButton, ui::No);
        EXPECT_EQ(frVes->lbMassaSum->text(), c.sum);
        // After Yes the sum shows zero in this setting's format, the count returns to 0 and btPlus
        // is enabled again, even in the cases that had reached their count.
        boxes_->answer(ui::Yes);
        frVes->btZero->click();
        EXPECT_EQ(frVes->lbMassaSum->text(), DM->MassaToStr(0));
        EXPECT_EQ(frVes->ST_CWNow->text(), "0");
        EXPECT_TRUE(frVes->btPlus->isEnabled());
        // Clearing the record keeps the next case's check on calls().size() at exactly one.
        boxes_->clear();
    }
}

// Each case first takes a 5.00 weighing, then puts one reading on the scale and clicks btPlus. A
// refusal must show one warning box with no caption and leave the sum at 5.00 and the count at 1;
// an accepted reading shows no box and moves the count to 2. The first case is both disconnected
// and in motion but expects the connection message, so the connection is checked before motion.
TEST_F(WeightFrameTest, RefusalsChangeNothing)
{
    struct Case {
        bool connected;
        bool motion;
        int minKg;
        double reading;
        const char* shown; // a caption the live weight left behind, or null
        const char* message; // null: accepted
    } cases[] = {
        {false, true, 0, 10, nullptr, "Нет связи с одним из весовых индикаторов."},
        {true, true, 0, 10, nullptr, "Дождитесь фиксации веса."},
        {true, false, 300, 0.29, nullptr, "Масса должна превышать 0.30т."},
        {true, false, 300, 0.30, nullptr, nullptr},
        {true, false, 0, 0, "---", "Масса должна превышать 0.00т."},
    };
    for (const Case& c : cases) {
        // MinWeight is set in tonnes: 300 kg becomes 0.30, so 0.29 is refused with the limit shown
        // at two decimals, while 0.30 itself is accepted.
        BlockControl.MinWeight = c.minKg / 1000.0;
        TfrmTara dialog(nullptr);
        // This first weighing gives a known sum of 5.00 and a count of 1 to compare against after
        // the refused click.
        Weigh(5);
        // The record is cleared so that only the box raised by the click is counted.
        boxes_->clear();
        Scale(c.reading, c.motion, c.connected);
        // In the last case the live label is left showing "---" with a zero reading and no
        // minimum, and the click must still be refused with the 0.00 limit.
        if (c.shown)
            frVes->lbMassaNow->setText(c.shown);
        frVes->btPlus->click();
        if (!c.message) {
            EXPECT_TRUE(boxes_->empty());
            EXPECT_EQ(frVes->ST_CWNow->text(), "2");
            continue;
        }
        ASSERT_EQ(boxes_->calls().size(), 1u) << c.message;
        EXPECT_EQ(boxes_->last().text, u(c.message));
        EXPECT_EQ(boxes_->last().caption, QString());
        EXPECT_EQ(boxes_->last().icon, ui::Icon::Warning);
        EXPECT_EQ(frVes->lbMassaSum->text(), "5.00") << c.message;
        EXPECT_EQ(frVes->ST_CWNow->text(), "1");
    }
}

// Under a Russian locale the sum is written with a comma, Sum() still reads "22,50" back as 22.5,
// and the limit in the refusal text also uses the comma.
TEST_F(WeightFrameTest, WeightsReadBackWithTheSystemSeparator)
{
    // The scope restores the C locale when the test ends, even if an assertion returns early.
    LocaleScope russian(QLocale(QLocale::Russian, QLocale::Russia));
    BlockControl.MinWeight = 0.3;
    TfrmTara dialog(nullptr);
    Weigh(10.0);
    Weigh(12.5);
    EXPECT_EQ(frVes->lbMassaSum->text(), "22,50");
    EXPECT_DOUBLE_EQ(frVes->Sum(), 22.5);
    Weigh(0.29);
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->last().text, u("Масса должна превышать 0,30т."));
}

// Opening the dialog, and zeroing with Yes, each call WaitWork then ClearIPCamera. Each partial
// weighing calls WaitWork and then DoFixFoto with that reading and 0, with btPlus recorded as
// disabled during the wait. Zeroing also empties RecMainNumber.
TEST_F(WeightFrameTest, CamerasSnapEachPartialWeighingWhileTheButtonsWait)
{
    FakeCameras& cameras = cameras_;
    // The hook is set before the dialog is built, because building the dialog is itself expected
    // to call the cameras.
    IPCamers = &cameras;
    TfrmTara dialog(nullptr);
    EXPECT_EQ(cameras.calls, (QStringList{"WaitWork", "ClearIPCamera"}));
    // The calls made on opening are dropped, so the next check sees only those made by the
    // weighings.
    cameras.calls.clear();
    cameras.plusEnabledWhileWaiting.clear();

    Weigh(12.5);
    Weigh(7.25);
    // the reading, not the sum, with the kind of weighing
    EXPECT_EQ(cameras.calls, (QStringList{"WaitWork", "DoFixFoto 12.5 0", "WaitWork", "DoFixFoto 7.25 0"}));
    // One entry per weighing, each false; once the waits are over, both buttons are enabled again.
    EXPECT_EQ(cameras.plusEnabledWhileWaiting, (std::vector<bool>{false, false}));
    EXPECT_TRUE(frVes->btPlus->isEnabled());
    EXPECT_TRUE(frVes->btZero->isEnabled());

    cameras.calls.clear();
    // A plate is set so the test can see that zeroing clears it.
    frVes->RecMainNumber = "A1";
    boxes_->answer(ui::Yes);
    frVes->btZero->click();
    EXPECT_EQ(cameras.calls, (QStringList{"WaitWork", "ClearIPCamera"}));
    EXPECT_TRUE(frVes->RecMainNumber.isEmpty());
}

// After a weighing, the plate from the fake camera service must appear in frVes and in the
// dialog's label whatever happens. It chooses the vehicle only when none was chosen before and the
// dialog kind allows it: gross with net needs a stored tare, tare with net a stored gross, and a
// plate with characters the service did not return chooses nothing.
TEST_F(WeightFrameTest, RecognisedPlateChoosesTheVehicleOnlyWhileNoneIsChosen)
{
    // Each Vehicle call returns the id that the cases expect. Only withTara is given a stored
    // tare, of 12.3456.
    const int plain = Vehicle("А123ВС");
    const int withTara = Vehicle("К777КК");
    StoredTara(withTara, 12.3456);
    const int other = Vehicle("Х001ХХ");

    struct Case {
        const char* name;
        bool tara; // the tare dialog, else the gross dialog in mode
        TNettoAction action;
        int chosenFirst; // a vehicle the operator chose before, or 0
        const char* plate;
        int expected; // the dialog's vehicle afterwards, -1 none
    } cases[] = {
        {"tare, plate read in lower case", true, naBrutto, 0, "а123вс", plain},
        {"tare, a vehicle chosen stays", true, naBrutto, other, "А123ВС", other},
        {"gross alone", false, naBrutto, 0, "А123ВС", plain},
        {"gross with net needs a stored tare", false, naBruttoNetto, 0, "А123ВС", -1},
        {"gross with net", false, naBruttoNetto, 0, "К777КК", withTara},
        {"tare with net needs a stored gross", false, naTaraNetto, 0, "К777КК", -1},
        {"characters no service vouched for", true, naBrutto, 0, "А1#3ВС", -1},
        {"no plate", false, naBrutto, 0, "", -1},
    };
    FakeCameras& cameras = cameras_;
    cameras.viinex = true;
    IPCamers = &cameras;
    for (const Case& c : cases) {
        cameras.plate = u(c.plate);
        // Only one of the two dialogs is made in each case; the label and the vehicle are read
        // from whichever one exists.
        std::unique_ptr<TfrmTara> tara;
        std::unique_ptr<TfrmBruttoNetto> gross;
        if (c.tara)
            tara = std::make_unique<TfrmTara>(nullptr);
        else
            gross = Gross(c.action, 0);
        // The vehicle is chosen through the button, with the fixture's picker queue answering
        // Chosen(id), so the plate read afterwards must not replace it.
        if (c.chosenFirst) {
            pickers_.transports.push_back(Chosen(c.chosenFirst));
            if (tara)
                tara->btnTransport->click();
            else
                gross->btnTransport->click();
        }
        Weigh(20);
        EXPECT_EQ(frVes->RecMainNumber, u(c.plate)) << c.name;
        QLabel* label = tara ? tara->lblRecMainNumber : gross->lblRecMainNumber;
        EXPECT_EQ(label->text(), u(c.plate)) << c.name;
        // The tare dialog keeps its vehicle as the button's tag, the gross dialog in Transport.ID;
        // -1 means no vehicle.
        const int vehicle = tara ? Tag(tara->btnTransport) : gross->Transport.ID;
        EXPECT_EQ(vehicle, c.expected) << c.name;
        // The stored tare of 12.3456 shows as 12.35, while Tara.Value keeps all four decimals.
        if (gross && c.expected == withTara) {
            // shown to two decimals, kept whole for the net
            EXPECT_EQ(gross->Label_Massa->text(), u("Тара :"));
            EXPECT_EQ(gross->lblMassa->text(), u("12.35 т"));
            EXPECT_DOUBLE_EQ(gross->Tara.Value, 12.3456);
            EXPECT_FALSE(gross->Transport.PassBack);
        }
        // Only the first case reaches this check: its plate was read in lower case, yet
        // lblMainNumber shows the vehicle's stored upper-case number.
        if (tara && c.expected == plain && !c.chosenFirst) {
            EXPECT_EQ(tara->lblMainNumber->text(), u("А123ВС"));
        }
    }
}

// Each dialog is shown and laid out. The header must fit its text on one line, and the header, the
// weight panel and each listed widget of the frame must lie wholly inside the dialog.
TEST_F(WeightFrameTest, BothDialogsShowTheWeightPanelsHeaderOnOneLineAndTheWholeFrame)
{
    const struct {
        const char* name;
        // open returns a QDialog so both dialog kinds go through one loop; the gross lambda
        // captures this to reach the fixture's Gross.
        std::function<std::unique_ptr<QDialog>()> open;
    } cases[] = {
        {"tare", [] { return std::make_unique<TfrmTara>(nullptr); }},
        {"gross", [this] { return Gross(naBruttoNetto, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> dialog = c.open();
        dialog->show();
        // Layout runs after show, so the sizes measured are those of the shown dialog.
        LayOut(dialog.get());
        auto* header = dialog->findChild<QLabel*>("Panel_WeightTop");
        ASSERT_TRUE(header);
        // The text's advance must not exceed the content width, and a height below two line
        // spacings means it did not wrap to a second line.
        EXPECT_LE(header->fontMetrics().horizontalAdvance(header->text()), header->contentsRect().width());
        EXPECT_LT(header->height(), 2 * header->fontMetrics().lineSpacing()) << "one line";
        EXPECT_TRUE(ShownWhole(header, dialog.get()));
        EXPECT_TRUE(ShownWhole(dialog->findChild<QWidget*>("Panel_Weight"), dialog.get()));
        for (QWidget* w : std::initializer_list<QWidget*>{frVes->Panel, frVes->Panel_Tekushee, frVes->lbMassaNow,
                                                          frVes->Panel_Obshaya, frVes->lbMassaSum, frVes->btPlus,
                                                          frVes->btZero, frVes->Label_CWNow, frVes->ST_CWNow,
                                                          frVes->Label_CWAll, frVes->ST_CWAll})
            EXPECT_TRUE(ShownWhole(w, dialog.get()));
    }
}
