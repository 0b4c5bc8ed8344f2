// A weighing is written once, whole, and a failed save can be tried again.
#include "WeighingFixture.h"

#include "arm/ArmDialogs.h"
#include "arm/KvArmU.h"
#include "arm/WeighingForms.h"
#include "common/Dataset.h"
#include "platform/ui/AppTitle.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Adds nothing to the fixture; the tests drive the dialogs through its helpers.
class WeighingSaveTest : public WeighingFixture {};

// A DialogDriver step that closes the shown dialog as accepted, used here for each save
// confirmation.
int Accept(QDialog&) { return QDialog::Accepted; }

} // namespace

TEST_F(WeighingSaveTest, TwoPressesAndEnterSaveOneRow)
{
    const int vehicle = Vehicle("А123ВС");
    // The stored tare gives the gross-and-net dialog a tare to weigh against.
    StoredTara(vehicle, 10);
    struct Case {
        bool tara;
        const char* table;
        double weight;
    } cases[] = {{true, "EVENT_TARA", 9}, {false, "EVENT_NETTO", 30}};
    for (const auto& c : cases) {
        std::unique_ptr<QDialog> dialog;
        QPushButton* ok = nullptr;
        if (c.tara) {
            auto d = std::make_unique<TfrmTara>(nullptr);
            // The answer is queued before the click, because the click opens the picker at once
            // and takes its answer from the queue.
            pickers_.transports.push_back(Chosen(vehicle));
            d->btnTransport->click();
            ok = d->btOk;
            dialog = std::move(d);
        } else {
            auto d = Gross(naBruttoNetto, 0);
            pickers_.transports.push_back(Chosen(vehicle));
            d->btnTransport->click();
            pickers_.cargos.push_back(TCargoChoice{0, u("Продукция по умолчанию"), 0, 0, {}});
            d->btnCargo->click();
            ok = d->btOk;
            dialog = std::move(d);
        }
        dialog->show();
        Weigh(c.weight);
        const int before = db_.count(c.table);
        // Only one Accept step is queued for this driver, and shown() counts how many
        // confirmations actually opened.
        DialogDriver confirm;
        confirm.then(Accept); // a second confirmation would fail the test
        // all three wait in the queue of the same turn of the event loop
        QMetaObject::invokeMethod(ok, "click", Qt::QueuedConnection);
        QMetaObject::invokeMethod(ok, "click", Qt::QueuedConnection);
        QCoreApplication::postEvent(dialog.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
        // The first call runs the two queued clicks and the key press. The second gives any events
        // posted by those handlers their turn.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // Exactly one confirmation and one new row mean the later press and Enter did not start a
        // second save.
        EXPECT_EQ(confirm.shown(), 1) << c.table;
        EXPECT_EQ(db_.count(c.table), before + 1) << c.table;
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_TRUE(boxes_->empty());
    }
}

TEST_F(WeighingSaveTest, AFailedSaveWritesNothingAndKeepsTheDialog)
{
    // the stored tare goes away at another workstation while the dialog is open
    const int vehicle = Vehicle("А123ВС");
    // The returned id is deleted below, after the dialog has loaded that tare.
    const int tara = StoredTara(vehicle, 10);
    // The fixture's recording cameras are installed so the test can check that no snapshot is
    // saved.
    FakeCameras& cameras = cameras_;
    IPCamers = &cameras;
    TTabloState* board = Board();
    auto d = Gross(naBruttoNetto, 0);
    pickers_.transports.push_back(Chosen(vehicle));
    d->btnTransport->click();
    pickers_.cargos.push_back(TCargoChoice{0, u("Продукция по умолчанию"), 0, 0, {}});
    d->btnCargo->click();
    Weigh(30);
    db_.exec("UPDATE TRANSPORT SET EVENT_TARA_ID = NULL WHERE ID = ?", {vehicle});
    // The dialog still holds the tare it loaded, which now has no row.
    db_.exec("DELETE FROM EVENT_TARA WHERE ID = ?", {tara});
    // Calls made while weighing are dropped, so only calls made by the save attempt are checked.
    cameras.calls.clear();

    DialogDriver confirm;
    confirm.then(Accept);
    d->btOk->click();
    // The failed save shows exactly one message box: an error with the application title and the
    // database's last error text.
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->last().icon, ui::Icon::Error);
    EXPECT_EQ(boxes_->last().caption, ui::applicationTitle());
    EXPECT_EQ(boxes_->last().text, LastDBError);
    EXPECT_FALSE(LastDBError.isEmpty());
    // the gross that the procedure wrote before the net failed is gone with it
    EXPECT_EQ(db_.count("EVENT_BRUTTO"), 0);
    EXPECT_EQ(db_.count("EVENT_NETTO"), 0);
    EXPECT_NE(d->result(), QDialog::Accepted);
    // NettoID stays 0 and OK stays enabled, so the same dialog can be saved again.
    EXPECT_EQ(d->NettoID, 0);
    EXPECT_TRUE(d->btOk->isEnabled());
    EXPECT_EQ(d->Transport.ID, vehicle);
    // The folded total of the single 30 t weighing is kept for the retry.
    EXPECT_EQ(frVes->lbMassaSum->text(), "30.00");
    // the snapshots wait for a save that succeeds
    EXPECT_TRUE(cameras.calls.filter("Save").isEmpty());
    EXPECT_FALSE(cameras.calls.contains("ClearIPCamera"));
    EXPECT_FALSE(board->WeightAccepted.load());
}

TEST_F(WeighingSaveTest, ATareTakenAtOneWorkstationIsWeighedAgainstAtAnother)
{
    const int vehicle = Vehicle("К777КК");
    // the second workstation is connected before the tare is taken
    TDM* first = DM;
    // Connect works on the global DM, so DM points at the second data module just long enough to
    // connect it to the same database.
    auto* second = new TDM(nullptr);
    DM = second;
    Connect(ConnectionParams{db_.path(), "x"});
    // DM is switched back so that the first workstation saves the tare.
    DM = first;

    {
        TfrmTara tara(nullptr);
        pickers_.transports.push_back(Chosen(vehicle));
        tara.btnTransport->click();
        Weigh(11.25);
        DialogDriver confirm;
        confirm.then(Accept);
        tara.btOk->click();
        ASSERT_EQ(tara.result(), QDialog::Accepted);
    }
    // The tare just saved has the highest EVENT_TARA id.
    const int taraId = db_.scalar("SELECT MAX(ID) FROM EVENT_TARA").toInt();

    DM = second;
    ProgramInfo.ID = 2;
    FakeCameras& cameras = cameras_;
    cameras.viinex = true;
    cameras.plate = u("К777КК");
    // From here on, the second data module and workstation 2 act, with cameras reporting viinex
    // use and the vehicle's plate, so no transport picker answer is queued.
    IPCamers = &cameras;
    {
        auto d = Gross(naBruttoNetto, 1);
        Weigh(31.25); // the plate brings the vehicle with its stored tare
        EXPECT_EQ(d->Transport.ID, vehicle);
        EXPECT_EQ(d->Tara.ID, taraId);
        pickers_.cargos.push_back(TCargoChoice{0, u("Продукция по умолчанию"), 0, 0, {}});
        d->btnCargo->click();
        DialogDriver confirm;
        confirm.then(Accept);
        d->btOk->click();
        ASSERT_EQ(d->result(), QDialog::Accepted);
        EXPECT_EQ(db_.scalar("SELECT EVENT_TARA_ID FROM EVENT_NETTO WHERE ID = ?", {d->NettoID}).toInt(), taraId);
        // A net of 20 is the 31.25 gross minus the 11.25 tare weighed at the first workstation.
        EXPECT_DOUBLE_EQ(db_.scalar("SELECT REAL_NETTO FROM EVENT_NETTO WHERE ID = ?", {d->NettoID}).toDouble(), 20);
        // The net row carries the id of the workstation that saved it, not the one that took the
        // tare.
        EXPECT_EQ(db_.scalar("SELECT PROGRAM_ID FROM EVENT_NETTO WHERE ID = ?", {d->NettoID}).toInt(), 2);
    }
    IPCamers = nullptr;
    DM = first;
    // The globals go back before the second module is deleted, because TearDown deletes whatever
    // DM points at.
    delete second;
}

// The server stops answering between the call and its commit.
TEST_F(WeighingSaveTest, ASaveCutOffFromTheServerIsTriedAgain)
{
    REQUIRE_LOCAL_SERVER();
    QTemporaryDir dir;
    const QString path = LocalServer::createDatabase(dir.path());
    ASSERT_FALSE(path.isEmpty());
    const QString where = LocalServer::connectionString(path);
    {
        // Seed rows go through a separate admin connection, which is closed and removed before the
        // data module connects.
        QSqlDatabase admin = TempDatabase::openConnection(where, LocalServer::password());
        QSqlQuery q(admin);
        for (const char* sql :
             {"INSERT INTO OPERATOR (ID, LOGIN, \"PASSWORD\", FIO, GRANTS) VALUES (1, 'OP', '', 'F', 'ARM=YES')",
              "INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME, DESCRIPTION, CONFIG) VALUES (1, 0, 'POST-1', 'W', '')",
              "INSERT INTO TRANSPORT (ID, ORGANIZATION_ID, DRIVER_ID, MAIN_NUMBER, MARKA_ID, TRAILER_ID) "
              "VALUES (7, -1, -1, 'A7', -1, -1)"})
            ASSERT_TRUE(q.exec(sql)) << sql;
        const QString name = admin.connectionName();
        admin.close();
        // The handle is reset before removeDatabase so that no QSqlDatabase object still refers to
        // the connection when it is removed.
        admin = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    // The fixture's temporary database is closed, and DM is reconnected to the server database.
    DM->QZWDataBase.close();
    Connect(ConnectionParams{where, LocalServer::password()});
    // Runs gfix against the server database as SYSDBA and waits up to a minute. A non-zero exit
    // fails the test and shows gfix's error output.
    const auto gfix = [&](const QStringList& args) {
        QProcess p;
        p.start("gfix", args + QStringList{"-user", "SYSDBA", "-password", LocalServer::password(), where});
        p.waitForFinished(60000);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };

    FakeCameras& cameras = cameras_;
    IPCamers = &cameras;
    TfrmTara dialog(nullptr);
    // The picker answer is built by hand because Chosen reads the fixture's database, not this
    // one.
    TTransportChoice a7;
    a7.ID = 7;
    a7.MainNumber = "A7";
    pickers_.transports.push_back(a7);
    dialog.btnTransport->click();
    Weigh(9.5);
    cameras.calls.clear();
    bool cut = false;
    // The hook runs just before the commit. The flag makes the shutdown happen on the first save
    // only, so the retry below can commit.
    TWeighingSave::BeforeCommit = [&] {
        if (!cut) {
            cut = true;
            // A full shutdown forced with no wait cuts the dialog's connection at once.
            gfix({"-shut", "full", "-force", "0"});
        }
    };
    DialogDriver confirm;
    confirm.then(Accept);
    dialog.btOk->click();
    ASSERT_TRUE(cut);
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_FALSE(boxes_->last().text.isEmpty());
    EXPECT_EQ(boxes_->last().text, LastDBError);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // The transport button's tag is still 7, so the dialog kept its vehicle choice.
    EXPECT_EQ(Tag(dialog.btnTransport), 7);
    EXPECT_EQ(frVes->lbMassaSum->text(), "9.50");
    EXPECT_TRUE(cameras.calls.filter("Save").isEmpty());

    // the server is back: the same press saves, once
    gfix({"-online", "normal"});
    // Messages from the failed try are cleared so the check below sees only those of the retry.
    boxes_->clear();
    // A new confirmation step is queued, because the failed try used up the first one.
    confirm.then(Accept);
    dialog.btOk->click();
    EXPECT_TRUE(boxes_->empty()) << (boxes_->empty() ? "" : boxes_->last().text.toStdString());
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    QSqlQuery q(DM->QZWDataBase);
    // A single row of 9.5 means the failed try left nothing behind and the retry wrote once.
    ASSERT_TRUE(q.exec("SELECT COUNT(*), MAX(TARA) FROM EVENT_TARA") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_DOUBLE_EQ(q.value(1).toDouble(), 9.5);
    q.finish();
    // Only the retry reached the cameras: one wait, then the tare photos saved under the new event
    // id.
    EXPECT_EQ(cameras.calls, (QStringList{"WaitWork", QStringLiteral("SaveTaraFoto %1").arg(dialog.EventTaraID)}));
    // Closed before the temporary directory holding the database file goes away at the end of the
    // test.
    DM->QZWDataBase.close();
}

// The main window's commands run the real dialogs; the new row shows in its grid.
TEST_F(WeighingSaveTest, CommandsOfTheMainWindowShowTheNewRow)
{
    const int vehicle = Vehicle("А123ВС");
    UserInfo.DT = QDateTime::currentDateTime().addSecs(-3600);
    TKvArm window;
    window.SetupGrids();
    DM->OpenReport();

    DialogDriver dialogs;
    // Each then step answers the next dialog the window opens: first the tare dialog itself, which
    // weighs and presses OK, then its confirmation.
    dialogs.then([&](QDialog& d) {
        auto& tara = dynamic_cast<TfrmTara&>(d);
        pickers_.transports.push_back(Chosen(vehicle));
        tara.btnTransport->click();
        Weigh(10.5);
        tara.btOk->click();
        return tara.result();
    });
    dialogs.then(Accept); // its confirmation
    // The command returns after its dialog closes, and the window's tare query then holds the
    // saved row.
    window.TBtn_TaraClick();
    ASSERT_EQ(DM->qTara->recordCount(), 1);
    EXPECT_EQ(DM->qTara->fieldValue("TARA").toDouble(), 10.5);

    dialogs.then([&](QDialog& d) {
        auto& gross = dynamic_cast<TfrmBruttoNetto&>(d);
        EXPECT_EQ(gross.windowTitle(), u("Замер БРУТТО и расчёт НЕТТО (Ввоз продукции)"));
        EXPECT_EQ(gross.NettoAction, naBruttoNetto);
        EXPECT_EQ(gross.Direction, 0);
        // The window itself, not the fixture's Gross helper, set the frame to the gross side.
        EXPECT_EQ(frVes->ZavesAction, 1);
        pickers_.transports.push_back(Chosen(vehicle));
        gross.btnTransport->click();
        pickers_.cargos.push_back(TCargoChoice{0, u("Продукция по умолчанию"), 0, 0, {}});
        gross.btnCargo->click();
        Weigh(30.5);
        gross.btOk->click();
        return gross.result();
    });
    dialogs.then(Accept);
    window.TBtn_BruttoNetto_InClick();
    EXPECT_GT(window.NettoID, 0);
    EXPECT_EQ(DM->qNetto->fieldValue("ID").toInt(), window.NettoID);
    // A net of 20 is the 30.5 gross minus the 10.5 tare saved above.
    EXPECT_DOUBLE_EQ(DM->qNetto->fieldValue("NETTO").toDouble(), 20);
    EXPECT_EQ(DM->qBrutto->recordCount(), 1);
    // Both globals are cleared once the window's command has finished.
    EXPECT_EQ(frVes, nullptr);
    EXPECT_EQ(frmBruttoNetto, nullptr);
}
