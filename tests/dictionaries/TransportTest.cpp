// The vehicle list and its edit dialog on a real database with real
// weighings; the pickers of the edit dialog are answered through the seam.
#include "DictFixture.h"

#include "dictionaries/AddEdtTransU.h"
#include "dictionaries/Pickers.h"
#include "dictionaries/TransportU.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSqlQuery>
#include <QToolButton>

using namespace dicttest;

namespace {

// Fills only the ID and the name; other members keep their defaults.
TOrgChoice orgChoice(int id, const char* name)
{
    TOrgChoice c;
    c.ID = id;
    c.OrgName = QString::fromUtf8(name);
    return c;
}

TDriverChoice driverChoice(int id, const char* fio)
{
    TDriverChoice c;
    c.ID = id;
    c.FIO = QString::fromUtf8(fio);
    return c;
}

// Answers the edit dialog's pickers and records how they were asked.
struct FakePickers : TDictPickers {
    // One recorded picker request. organizationId is 0 for the pickers that take none.
    struct Call {
        QString what, caption;
        int id, organizationId;
    };
    // Kept in call order, so tests read calls.back() for the latest request.
    std::vector<Call> calls;
    // Returned as they are; an empty optional acts as a cancelled pick.
    std::optional<TOrgChoice> org;
    std::optional<TDriverChoice> driver;
    std::optional<TMarkaChoice> marka;
    std::optional<TTrailerChoice> trailer;

    std::optional<TOrgChoice> Org(QWidget*, const QString& caption, int id) override
    {
        calls.push_back({"org", caption, id, 0});
        return org;
    }
    std::optional<TDriverChoice> Driver(QWidget*, const QString& caption, int id, int organizationId) override
    {
        calls.push_back({"driver", caption, id, organizationId});
        return driver;
    }
    std::optional<TMarkaChoice> Marka(QWidget*, const QString& caption, int id) override
    {
        calls.push_back({"marka", caption, id, 0});
        return marka;
    }
    std::optional<TTrailerChoice> Trailer(QWidget*, const QString& caption, int id) override
    {
        calls.push_back({"trailer", caption, id, 0});
        return trailer;
    }
};

class TransportTest : public DictTest {
protected:
    void TearDown() override
    {
        // The pickers are cleared before the base teardown, so no test leaves its stack-allocated
        // FakePickers installed after the test ends.
        SetPickers(nullptr);
        DictTest::TearDown();
    }

    // Vehicles: A with a stored tare, B with a stored gross, C with neither.
    void threeVehicles()
    {
        a = insertVehicle("A100");
        b = insertVehicle("B200");
        cc = insertVehicle("C300");
        // The stored tare 12.3456 appears in the bottom panel as "12.35 т".
        taraA = saveTara(a, 12.3456);
        dbtest::Gross g;
        g.transport = b;
        g.brutto = 30;
        // The gross's direction is shown in the panel as text, checked in
        // TheBottomPanelShowsTheStoredWeighings.
        g.direction = 1;
        bruttoB = saveBrutto(g);
    }
    QStringList shownNumbers(TfrmTransport& l)
    {
        QStringList out;
        // Reads MAIN_NUMBER record by record, in the model's order, which the mode test compares
        // as an ordered list.
        for (int r = 0; r < l.Data()->recordCount(); ++r)
            out << l.Data()->value(r, "MAIN_NUMBER").toString();
        return out;
    }
    QVariant column(int vehicle, const char* c)
    {
        // The column name is spliced in; the vehicle ID is bound.
        return db.scalar(QString("SELECT %1 FROM TRANSPORT WHERE ID = ?").arg(c), {vehicle});
    }

    // IDs set by threeVehicles; they stay 0 in tests that do not call it.
    int a = 0, b = 0, cc = 0, taraA = 0, bruttoB = 0;
};

} // namespace

// taAll lists all three vehicles, taTara only the one with a stored tare, and taBrutto only the
// one with a stored gross. In the two filtered modes the add and filter actions are disabled.
TEST_F(TransportTest, EachModeListsItsVehiclesAndLocksTheFilter)
{
    threeVehicles();
    struct Case {
        TTransportAction mode;
        QStringList shown;
        bool locked;
    } cases[] = {
        {taAll, {"A100", "B200", "C300"}, false},
        {taTara, {"A100"}, true},
        {taBrutto, {"B200"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        TfrmTransport l(nullptr);
        l.TransportAction = c.mode;
        l.show();
        EXPECT_EQ(shownNumbers(l), c.shown);
        for (QAction* act : {l.tbAddTrans, l.tbAllTrans, l.tbTaraTrans, l.tbButtoTrans})
            EXPECT_EQ(act->isEnabled(), !c.locked) << act->objectName().toStdString();
    }

    // the filter buttons of the browsing list keep the current vehicle
    TfrmTransport l(nullptr);
    l.show();
    ASSERT_TRUE(l.LocateID(b));
    // B has a stored gross, so it survives the filter and stays current, and also after switching
    // back to all.
    l.tbButtoTrans->trigger();
    EXPECT_EQ(shownNumbers(l), QStringList{"B200"});
    EXPECT_EQ(l.CurrentID(), b);
    l.tbAllTrans->trigger();
    EXPECT_EQ(shownNumbers(l).size(), 3);
    EXPECT_EQ(l.CurrentID(), b);
}

TEST_F(TransportTest, TheBottomPanelShowsTheStoredWeighings)
{
    threeVehicles();
    TfrmTransport l(nullptr);
    l.show();
    ASSERT_TRUE(l.LocateID(a));
    // Vehicle A has only a tare, so its gross field is empty. B below is the reverse.
    EXPECT_EQ(l.edTara->text(), u("12.35 т"));
    EXPECT_FALSE(l.edTaraDate->text().isEmpty());
    EXPECT_TRUE(l.edBrutto->text().isEmpty());
    ASSERT_TRUE(l.LocateID(b));
    EXPECT_EQ(l.edBrutto->text(), u("30.00 т"));
    EXPECT_EQ(l.edDirection->text(), u("Вывоз продукции"));
    EXPECT_TRUE(l.edTara->text().isEmpty());
}

// One vehicle has a net weighing. Each case moves that weighing's time against the server's clock,
// then presses OK and checks whether a warning appears and whether the choice is made.
TEST_F(TransportTest, ChoosingForANetWeighingWarnsAboutTheMinimumInterval)
{
    const int v = insertVehicle("A100");
    const int tara = saveTara(v, 10);
    dbtest::Gross g;
    g.transport = v;
    g.brutto = 25;
    const int netto = saveBruttoNetto(g, tara, 10).first;
    saveBrutto(g); // a stored gross as well, for the other mode

    // Weighing times are the server's: the interval counts back from the
    // server's clock, not the workstation's.
    struct Case {
        const char* name;
        int minPassBack;
        TTransportAction mode;
        int secondsAgo; // by the server's clock
        int answer;     // to the warning, when there is one
        bool warned;
        bool chosen;
        bool passBack;
    } cases[] = {
        {"no interval set", 0, taTara, 29 * 60, 0, false, true, false},
        {"inside the interval, Yes", 30, taTara, 29 * 60, ui::Yes, true, true, true},
        {"inside the interval, No", 30, taTara, 29 * 60, ui::No, true, false, true},
        {"just inside the bound", 30, taBrutto, 30 * 60 - 5, ui::Yes, true, true, true},
        {"outside the interval", 30, taTara, 31 * 60, 0, false, true, false},
        {"stamped later than now", 30, taTara, -24 * 3600, ui::Yes, true, true, true},
        {"every vehicle", 30, taAll, 29 * 60, 0, false, true, false},
    };
    // For example, "inside the interval, No" puts the net 29 minutes back against a 30-minute
    // limit. This warns, No is answered, so the window stays open and is not accepted, while
    // PassBack is still set. A time a day ahead also warns, and taAll never warns.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramInfo.MinPassBack = c.minPassBack;
        // A negative second count moves CURRENT_TIMESTAMP back. Both values are bound.
        db.exec("UPDATE EVENT_NETTO SET DT_EVENT = DATEADD(? SECOND TO CURRENT_TIMESTAMP) WHERE ID = ?",
                {-c.secondsAgo, netto});
        // The stored time is read back, so the expected line uses the database's value rather than
        // the workstation's clock.
        const QDateTime at = db.scalar("SELECT DT_EVENT FROM EVENT_NETTO WHERE ID = ?", {netto}).toDateTime();
        boxes_->clear();
        // A reply is queued only in the cases that expect a warning.
        if (c.answer)
            boxes_->answer(c.answer);
        TfrmTransport l(nullptr);
        l.TransportAction = c.mode;
        l.show();
        ASSERT_FALSE(l.IsEmpty());
        QTest::mouseClick(l.btOk, Qt::LeftButton);
        EXPECT_EQ(l.result() == QDialog::Accepted, c.chosen);
        EXPECT_EQ(l.isVisible(), !c.chosen);
        EXPECT_EQ(l.PassBack, c.passBack);
        // The vehicle's ID is set even when the choice is refused.
        EXPECT_EQ(l.ID, v);
        ASSERT_EQ(boxes_->calls().size(), c.warned ? 1u : 0u);
        if (c.warned) {
            const ui::MessageCall& m = boxes_->last();
            EXPECT_EQ(m.caption, u("Нарушение интервала взвешиваний"));
            EXPECT_EQ(m.icon, ui::Icon::Warning);
            EXPECT_EQ(m.defaultButton, ui::No);
            const QStringList lines = m.text.split("\r\n");
            ASSERT_EQ(lines.size(), 8);
            EXPECT_EQ(lines[2], u("Этот автомобиль уже замерял Нетто :    [ ") + at.toString("dd.MM.yyyy HH:mm") +
                                    " ].");
            EXPECT_EQ(lines[1], " ");
        }
    }
}

// While the edit dialog is open, a separate connection stores and commits a new tare for A. Saving
// the edited make and number must then keep that tare's ID, not the one read when the dialog
// opened.
TEST_F(TransportTest, SavingAnEditedVehicleKeepsATareStoredMeanwhileByAnotherWorkstation)
{
    threeVehicles();
    db.exec("INSERT INTO MARKA (ID, NAME) VALUES (7, 'MAN')");
    FakePickers pickers;
    // Make 7 matches the MARKA row inserted just above.
    pickers.marka = TMarkaChoice{7, "MAN", {}};
    SetPickers(&pickers);
    TfrmTransport l(nullptr);
    l.show();
    ASSERT_TRUE(l.LocateID(a));
    int newTara = 0;
    dialogs_->then([&](QDialog& d) {
        auto& e = static_cast<TfrmAddEditTrans&>(d);
        // another workstation weighs the tare of the same vehicle and stores it
        QSqlDatabase other = TempDatabase::openConnection(db.path());
        other.transaction();
        QSqlQuery q(other);
        // SAVE_TARA stores 11.5 for vehicle A. Its first result column is taken as the new tare's
        // ID.
        q.exec(QString("EXECUTE PROCEDURE SAVE_TARA(%1, %2, %3, 11.5, 1)").arg(Program).arg(Operator).arg(a));
        q.next();
        newTara = q.value(0).toInt();
        q.finish();
        other.commit();
        other.close();
        e.btnMarka->click();
        e.edMainNum->setText("A101");
        QTest::mouseClick(e.btOk, Qt::LeftButton);
        return d.result();
    });
    l.tbEditTrans->trigger();
    // The new tare's ID is greater than the first one, so the EVENT_TARA_ID check below can tell
    // the two apart.
    ASSERT_GT(newTara, taraA);
    EXPECT_EQ(column(a, "MAIN_NUMBER").toString(), "A101");
    EXPECT_EQ(column(a, "MARKA_ID").toInt(), 7);
    EXPECT_EQ(column(a, "EVENT_TARA_ID").toInt(), newTara);
    EXPECT_EQ(l.CurrentID(), a);
    // The bottom panel reflects the newer tare after the save.
    EXPECT_EQ(l.edTara->text(), u("11.50 т"));
}

TEST_F(TransportTest, TheBulkActionsAssignTheLastTareOrClearEveryStoredTare)
{
    threeVehicles();
    // A now has two tares, but its link is cleared below. C is pointed at A's first tare.
    const int secondTaraA = saveTara(a, 12.5);
    db.exec("UPDATE TRANSPORT SET EVENT_TARA_ID = NULL WHERE ID = ?", {a});
    db.exec("UPDATE TRANSPORT SET EVENT_TARA_ID = ? WHERE ID = ?", {taraA, cc}); // C has no tare of its own

    // With single weighing, filling is enabled and dropping is disabled. With WeighTwice true,
    // further down, the reverse holds.
    ProgramInfo.WeighTwice = false;
    {
        TfrmTransport l(nullptr);
        EXPECT_TRUE(l.tbFillTransortTara->isEnabled());
        EXPECT_FALSE(l.tbDropTransortTara->isEnabled());
        // The first attempt is answered No and must change nothing.
        boxes_->answer(ui::No);
        l.tbFillTransortTara->trigger();
        ASSERT_EQ(boxes_->calls().size(), 1u);
        EXPECT_EQ(boxes_->last().caption, u("Переход в режим расчета НЕТТО за 1 шаг"));
        EXPECT_EQ(boxes_->last().defaultButton, ui::No);
        EXPECT_EQ(boxes_->last().text.split("\r\n").size(), 7);
        EXPECT_TRUE(column(a, "EVENT_TARA_ID").isNull());

        boxes_->answer(ui::Yes);
        l.tbFillTransortTara->trigger();
        // After Yes, A is linked to its latest tare. C's borrowed link is cleared and B, with no
        // tare, stays NULL. Gross links are left alone.
        EXPECT_EQ(column(a, "EVENT_TARA_ID").toInt(), secondTaraA);
        EXPECT_TRUE(column(b, "EVENT_TARA_ID").isNull());
        EXPECT_TRUE(column(cc, "EVENT_TARA_ID").isNull());
        EXPECT_EQ(column(b, "EVENT_BRUTTO_ID").toInt(), bruttoB);
    }
    ProgramInfo.WeighTwice = true;
    {
        TfrmTransport l(nullptr);
        EXPECT_FALSE(l.tbFillTransortTara->isEnabled());
        EXPECT_TRUE(l.tbDropTransortTara->isEnabled());
        boxes_->clear();
        boxes_->answer(ui::Yes);
        l.tbDropTransortTara->trigger();
        EXPECT_EQ(boxes_->last().caption, u("Переход в режим расчета НЕТТО за 2 шага"));
        // Dropping clears every vehicle's tare link.
        EXPECT_EQ(db.count("TRANSPORT", "EVENT_TARA_ID IS NOT NULL"), 0);
        EXPECT_EQ(column(b, "EVENT_BRUTTO_ID").toInt(), bruttoB);
    }
}

TEST_F(TransportTest, ANewVehicleStartsWithTheSearchTextOrTheRecognisedPlate)
{
    // The search text wins over the recognised plate. With no plate source, or an empty plate, the
    // number starts empty.
    struct Case {
        const char* search;
        const char* plate; // nullptr: no weighing dialog open
        const char* number;
    } cases[] = {
        {"", "Р777РР", "Р777РР"},
        {"В1", "Р777РР", "В1"},
        {"", nullptr, ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const QString plate = c.plate ? u(c.plate) : QString();
        // The lambda captures plate by value, since the loop's QString ends with the pass.
        DictContext().RecognisedPlate = c.plate ? std::function<QString()>([plate] { return plate; }) : nullptr;
        TfrmTransport l(nullptr);
        l.show();
        type(l.edFindTransport, u(c.search));
        QString started;
        dialogs_->then([&](QDialog& d) {
            started = static_cast<TfrmAddEditTrans&>(d).edMainNum->text();
            d.reject();
            return d.result();
        });
        l.tbAddTrans->trigger();
        EXPECT_EQ(started, u(c.number));
        EXPECT_TRUE(l.edFindTransport->text().isEmpty());
    }

    // saved without owner, driver, make and trailer
    TfrmTransport l(nullptr);
    l.show();
    dialogs_->then([&](QDialog& d) {
        auto& e = static_cast<TfrmAddEditTrans&>(d);
        type(e.edMainNum, u("к001кк"));
        QTest::mouseClick(e.btOk, Qt::LeftButton);
        return d.result();
    });
    l.tbAddTrans->trigger();
    // Typed in lower case but found in upper case, so the number is upper-cased on save.
    const int id = db.scalar("SELECT ID FROM TRANSPORT WHERE MAIN_NUMBER = ?", {u("К001КК")}).toInt();
    ASSERT_GT(id, 0);
    // A vehicle saved with only a number gets owner and trailer 0, driver and make -1, and no
    // tare.
    EXPECT_EQ(column(id, "ORGANIZATION_ID").toInt(), 0);
    EXPECT_EQ(column(id, "TRAILER_ID").toInt(), 0);
    EXPECT_EQ(column(id, "DRIVER_ID").toInt(), -1);
    EXPECT_EQ(column(id, "MARKA_ID").toInt(), -1);
    EXPECT_TRUE(column(id, "EVENT_TARA_ID").isNull());
    EXPECT_EQ(l.CurrentID(), id);
}

// Choosing the same owner keeps the driver, the driver picker is limited to the owner, another
// owner clears the driver, and clearing the owner blocks the driver picker and saves -1 for both.
TEST_F(TransportTest, TheDriverBelongsToTheOwner)
{
    const int owner = insertOrganization("Owner");
    const int other = insertOrganization("Other");
    const int driver = insertDriver("Driver", owner);
    const int v = insertVehicle("A100");
    db.exec("UPDATE TRANSPORT SET ORGANIZATION_ID = ?, DRIVER_ID = ? WHERE ID = ?", {owner, driver, v});
    FakePickers pickers;
    SetPickers(&pickers);
    TfrmTransport l(nullptr);
    l.show();
    ASSERT_TRUE(l.LocateID(v));

    dialogs_->then([&](QDialog& d) {
        auto& e = static_cast<TfrmAddEditTrans&>(d);
        EXPECT_EQ(e.lblDriver->text(), "Driver");
        // the same owner again keeps the driver
        pickers.org = orgChoice(owner, "Owner");
        e.btnOrganization->click();
        EXPECT_EQ(e.DriverID, driver);
        // the driver list is that of the owner
        pickers.driver = driverChoice(driver, "Driver");
        e.btnDriver->click();
        EXPECT_EQ(pickers.calls.back().organizationId, owner);
        EXPECT_EQ(pickers.calls.back().id, driver);
        EXPECT_EQ(pickers.calls.back().caption, u("Выбрать водителя"));
        // another owner clears it
        pickers.org = orgChoice(other, "Other");
        e.btnOrganization->click();
        EXPECT_EQ(pickers.calls.back().caption, u("Выбор организации - Владелец ТС"));
        EXPECT_EQ(e.DriverID, -1);
        EXPECT_EQ(e.lblDriver->text(), u("Не указан"));
        EXPECT_EQ(e.lblOrganization->text(), "Other");
        // clearing the owner: no driver can be chosen, and none is stored
        e.btnOrganization->menu()->actions().first()->trigger();
        const size_t asked = pickers.calls.size();
        e.btnDriver->click();
        // The unchanged count shows the driver picker was not called; a warning appears instead.
        EXPECT_EQ(pickers.calls.size(), asked);
        EXPECT_EQ(boxes_->last().text, u("Выберите организацию владелеца автомобиля."));
        QTest::mouseClick(e.btOk, Qt::LeftButton);
        return d.result();
    });
    l.tbEditTrans->trigger();
    EXPECT_EQ(column(v, "ORGANIZATION_ID").toInt(), -1);
    EXPECT_EQ(column(v, "DRIVER_ID").toInt(), -1);
}

// Two vehicles each get a tare, a gross, a net, a waybill and photos. Deleting one must leave
// exactly one row of each, all belonging to the other vehicle.
TEST_F(TransportTest, DeletingAVehicleRemovesItsWeighingsAndWaybillsAndNothingElse)
{
    const int v = insertVehicle("A100");
    const int keep = insertVehicle("B200");
    for (int vehicle : {v, keep}) {
        const int tara = saveTara(vehicle, 10);
        dbtest::Gross g;
        g.transport = vehicle;
        g.brutto = 30;
        const auto [netto, brutto] = saveBruttoNetto(g, tara, 10);
        insertTtn(netto);
        db.exec("INSERT INTO TARA_FOTO (EVENT_TARA_ID, AUTO_NUMBER) VALUES (?, 'x')", {tara});
        db.exec("INSERT INTO BRUTTO_FOTO (EVENT_BRUTTO_ID, AUTO_NUMBER) VALUES (?, 'x')", {brutto});
    }
    TfrmTransport l(nullptr);
    l.show();
    ASSERT_TRUE(l.LocateID(v));
    boxes_->answer(ui::Yes);
    l.tbDelTrans->trigger();
    EXPECT_EQ(boxes_->last().text, u("После удалении автомобиля из базы данных пропадут все взвешивания и ТТН "
                                     "связанные с ним. Удалить этот автомобиль?"));
    EXPECT_EQ(db.count("TRANSPORT"), 1);
    EXPECT_EQ(db.count("EVENT_TARA", "TRANSPORT_ID = " + QString::number(v)), 0);
    EXPECT_EQ(db.count("EVENT_BRUTTO", "TRANSPORT_ID = " + QString::number(v)), 0);
    for (const char* t : {"EVENT_TARA", "EVENT_BRUTTO", "EVENT_NETTO", "TTN", "TARA_FOTO", "BRUTTO_FOTO"})
        EXPECT_EQ(db.count(t), 1) << t; // the other vehicle's
    // After the delete, the only remaining vehicle becomes current.
    EXPECT_EQ(l.CurrentID(), keep);
}
