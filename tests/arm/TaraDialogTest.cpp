/*
 * Drives the tare-weighing dialog TfrmTara through its choose, weigh and confirm path on the
 * fixture's database. A vehicle is picked through the fixture's pickers, readings are added with
 * Weigh, and OK shows a TfrmConfirmTara whose answer decides whether an EVENT_TARA row is written.
 * The tests check the saved row, the vehicle's link to it, the camera calls and the display
 * boards. They also check that each refusal leaves all of these untouched.
 */
#include "WeighingFixture.h"

#include "arm/ConfirmTaraU.h"
#include "arm/WeighingForms.h"

#include <QPushButton>

namespace {

class TaraDialogTest : public WeighingFixture {};

} // namespace

TEST_F(TaraDialogTest, SavesTheTareAsTheVehiclesStoredTare)
{
    // GEN_ID advances the make generator, so the new make gets an id no other row uses.
    const int marka = db_.scalar("SELECT GEN_ID(GEN_MARKA_ID, 1) FROM RDB$DATABASE").toInt();
    db_.exec("INSERT INTO MARKA (ID, NAME) VALUES (?, 'КАМАЗ')", {marka});
    const int vehicle = Vehicle("А123ВС", -1, -1, -1, marka);
    // The vehicle already has a stored tare of 9.0, so the save must repoint its link to the new
    // event.
    StoredTara(vehicle, 9.0); // an older tare it replaces
    FakeCameras& cameras = cameras_;
    // The global camera pointer targets the fixture's fake, whose calls list records what the
    // dialog asks of the cameras.
    IPCamers = &cameras;
    // Two boards are registered, so the result has to reach each of them, not just the first.
    TTabloState* ledsi = Board();
    TTabloState* controller = Board();

    TfrmTara dialog(nullptr);
    // With cameras present, the recognised-plate line gets its caption and the not-recognised
    // text.
    EXPECT_EQ(dialog.Label_RecMainNumber->text(), u("Распознан номер :"));
    EXPECT_EQ(dialog.lblRecMainNumber->text(), u("Не распозан"));
    pickers_.transports.push_back(Chosen(vehicle));
    dialog.btnTransport->click();
    ASSERT_EQ(pickers_.calls.size(), 1u);
    EXPECT_EQ(pickers_.calls[0].caption, u("Выбрать автомобиль для замера ТАРЫ"));
    // No vehicle is chosen yet, so the chooser opens with id -1 and the taAll action.
    EXPECT_EQ(pickers_.calls[0].id, -1);
    EXPECT_EQ(pickers_.calls[0].extra, int(taAll));
    EXPECT_EQ(dialog.lblMainNumber->text(), u("А123ВС"));
    EXPECT_EQ(dialog.lblMarka->text(), u("КАМАЗ"));
    EXPECT_EQ(dialog.lblTrailerNumber->text(), QString()); // taken as it comes

    // The readings add up to 6.25 + 4.5 = 10.75 t, and the count of weighings becomes 2.
    Weigh(6.25);
    Weigh(4.5);
    // Calls made while weighing are dropped, so only the calls made by the save are compared.
    cameras.calls.clear();
    DialogDriver confirm;
    confirm.then([](QDialog& d) {
        auto& f = dynamic_cast<TfrmConfirmTara&>(d);
        EXPECT_EQ(f.windowTitle(), u("Подтверждение веса ТАРА"));
        EXPECT_EQ(f.lbTransNumber->text(), u("А123ВС"));
        EXPECT_EQ(f.lbTara->text(), u("10.75 т"));
        EXPECT_FALSE(f.lbTaraDT->text().isEmpty());
        // nothing is written while the operator looks
        return int(QDialog::Accepted);
    });
    dialog.btOk->click();
    EXPECT_EQ(confirm.shown(), 1);
    EXPECT_TRUE(boxes_->empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    const int id = dialog.EventTaraID;
    ASSERT_GT(id, 0);
    QSqlQuery q(db_.db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT PROGRAM_ID, OPERATOR_ID, TRANSPORT_ID, TARA, COUNT_WEIGHT FROM EVENT_TARA "
                                      "WHERE ID = %1").arg(id)));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    // Program 1 and operator 1 are the ones the fixture starts with.
    EXPECT_EQ(q.value(1).toInt(), 1);
    EXPECT_EQ(q.value(2).toInt(), vehicle);
    EXPECT_DOUBLE_EQ(q.value(3).toDouble(), 10.75);
    EXPECT_EQ(q.value(4).toInt(), 2);
    q.finish();
    // The vehicle now points at the new tare event instead of its older stored tare.
    EXPECT_EQ(db_.scalar("SELECT EVENT_TARA_ID FROM TRANSPORT WHERE ID = ?", {vehicle}).toInt(), id);
    // The cameras are waited for first and are then asked to save photos under the new event's id.
    EXPECT_EQ(cameras.calls, (QStringList{"WaitWork", QStringLiteral("SaveTaraFoto %1").arg(id)}));
    for (TTabloState* b : {ledsi, controller}) {
        EXPECT_DOUBLE_EQ(b->WeightFixed.load(), 10.75);
        EXPECT_TRUE(b->WeightAccepted.load());
    }
}

TEST_F(TaraDialogTest, RefusalsAndDeclinedConfirmationWriteNothing)
{
    const int vehicle = Vehicle("А123ВС");
    // Each case sets the minimum, whether a vehicle is chosen, the readings and the confirmation's
    // answer; a message means OK refuses before any confirmation appears.
    struct Case {
        const char* name;
        bool chooseVehicle;
        int minKg;
        std::vector<double> readings;
        bool confirm;
        const char* message; // null: the confirmation is shown
    } cases[] = {
        {"no vehicle, nothing weighed", false, 0, {}, true, "Не выбран автомобиль."},
        {"no vehicle", false, 0, {10}, true, "Не выбран автомобиль."},
        {"below the minimum", true, 300, {}, true, "Тара автомобиля меньше допустимого значения: 0.30 т."},
        {"declined", true, 0, {10}, false, nullptr},
    };
    TTabloState* board = Board();
    FakeCameras& cameras = cameras_;
    IPCamers = &cameras;
    for (const Case& c : cases) {
        // The minimum is given in kilograms and stored in tonnes: 300 kg becomes 0.30 t, which is
        // above the 0 t of no readings, so that case gets the below-minimum message.
        BlockControl.MinWeight = c.minKg / 1000.0;
        TfrmTara dialog(nullptr);
        if (c.chooseVehicle) {
            pickers_.transports.push_back(Chosen(vehicle));
            dialog.btnTransport->click();
        }
        for (double r : c.readings)
            Weigh(r);
        cameras.calls.clear();
        boxes_->clear();
        DialogDriver confirm;
        if (!c.message)
            confirm.then([&](QDialog&) { return int(c.confirm ? QDialog::Accepted : QDialog::Rejected); });
        dialog.btOk->click();
        if (c.message) {
            ASSERT_EQ(boxes_->calls().size(), 1u) << c.name;
            EXPECT_EQ(boxes_->last().text, u(c.message));
            EXPECT_EQ(boxes_->last().caption, u("Замер ТАРЫ"));
            EXPECT_EQ(boxes_->last().icon, ui::Icon::Error);
        }
        EXPECT_EQ(db_.count("EVENT_TARA"), 0) << c.name;
        EXPECT_TRUE(dialog.isEnabled() && dialog.btOk->isEnabled()) << c.name;
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(cameras.calls.filter("SaveTaraFoto").isEmpty());
        EXPECT_FALSE(board->WeightAccepted.load());
        // the dialog still holds what the operator did
        EXPECT_EQ(frVes->ST_CWNow->text(), QString::number(c.readings.size()));
    }
}

TEST_F(TaraDialogTest, ATareOfNothingWithoutAMinimum)
{
    const int vehicle = Vehicle("А123ВС");
    TfrmTara dialog(nullptr);
    pickers_.transports.push_back(Chosen(vehicle));
    dialog.btnTransport->click();
    DialogDriver confirm;
    confirm.then([](QDialog& d) {
        // With no readings the tare is 0.00 t, and with no minimum the save still goes through,
        // with a count of 0.
        EXPECT_EQ(dynamic_cast<TfrmConfirmTara&>(d).lbTara->text(), u("0.00 т"));
        return int(QDialog::Accepted);
    });
    dialog.btOk->click();
    EXPECT_EQ(db_.scalar("SELECT COUNT_WEIGHT FROM EVENT_TARA").toInt(), 0);
    EXPECT_EQ(db_.scalar("SELECT TARA FROM EVENT_TARA").toDouble(), 0.0);
}

TEST_F(TaraDialogTest, WithoutCamerasThePlateLineIsBlank)
{
    TfrmTara dialog(nullptr);
    // This test sets no IPCamers, so both plate labels stay empty.
    EXPECT_TRUE(dialog.Label_RecMainNumber->text().isEmpty());
    EXPECT_TRUE(dialog.lblRecMainNumber->text().isEmpty());
    EXPECT_EQ(frVes->ZavesAction, 0);
    // Constructing the dialog registers it in the global frmTara.
    EXPECT_EQ(frmTara, &dialog);
}

TEST_F(TaraDialogTest, CancelAsksFirst)
{
    const int vehicle = Vehicle("А123ВС");
    TfrmTara dialog(nullptr);
    dialog.show();
    pickers_.transports.push_back(Chosen(vehicle));
    dialog.btnTransport->click();
    Weigh(10);
    // No on the cancel question keeps the dialog open with its sum and its chosen vehicle, whose
    // id is held in the button's tag.
    boxes_->answer(ui::No);
    dialog.btCancel->click();
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->last().text, u("Закрыть окно взвешивания?"));
    EXPECT_EQ(boxes_->last().icon, ui::Icon::Question);
    EXPECT_EQ(boxes_->last().defaultButton, ui::No);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(frVes->lbMassaSum->text(), "10.00");
    EXPECT_EQ(Tag(dialog.btnTransport), vehicle);

    boxes_->answer(ui::Yes);
    dialog.close(); // the close box asks the same
    EXPECT_EQ(boxes_->calls().size(), 2u);
    EXPECT_FALSE(dialog.isVisible());
    // Closing after Yes leaves the result Rejected.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}
