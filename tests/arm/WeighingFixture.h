/*
 * Each test starts from a connected data module and an empty scale slot. SetUp fills the
 * process-wide globals (DM, UserInfo, ProgramInfo, BlockControl, the picker hook), and TearDown
 * resets them in roughly the reverse order. Before clicking a button that opens a picker, a test
 * queues that picker's answers in pickers_, and it can read the call log afterwards. FakeCameras
 * only records what the dialogs asked of the cameras, and it takes part only when a test points
 * IPCamers at it. The dictionary helpers insert rows with ids drawn from the database generators,
 * and Weigh drives one partial weighing through slot 0 and the weighing frame.
 */
#pragma once
// A workstation as far as its weighing dialogs need it: the data module on a
// fresh database with one workstation and one operator, one scale slot whose
// reading the test sets and folds, the pickers answered from the database,
// and every message box recorded.
#include "arm/BruttoNettoU.h"
#include "arm/DMU.h"
#include "arm/TaraU.h"
#include "arm/WeighingSave.h"
#include "arm/frVesU.h"
#include "common/DBConnection.h"
#include "common/SharedRecords.h"
#include "devices/Boards.h"
#include "devices/CameraManager.h"
#include "devices/ShowDataT.h"
#include "dictionaries/Pickers.h"
#include "support/MessageRecorder.h"
#include "support/TempDatabase.h"

#include <QDialog>
#include <QLabel>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QToolButton>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

// Lets test literals with Cyrillic text, such as plate numbers and captions, be passed where a
// QString is wanted.
inline QString u(const char* s) { return QString::fromUtf8(s); }

// The vehicle with its stored tare and gross, as the vehicle list reads it.
inline TTransportRow VehicleRow(const QSqlDatabase& db, int id)
{
    QSqlQuery q(db);
    // LEFT JOINs keep the row when the vehicle has no stored tare, gross, organisation, marka,
    // driver or trailer; those columns then come back null.
    q.prepare("SELECT T.ID, T.MAIN_NUMBER, T.EVENT_TARA_ID, ET.TARA, T.EVENT_BRUTTO_ID, EB.BRUTTO, "
              "EB.DIRECTION BRUTTO_DIRECTION, T.ORGANIZATION_ID, O.NAME ORGANIZATION_NAME, T.MARKA_ID, "
              "M.NAME MARKA_NAME, T.DRIVER_ID, D.FIO DRIVER_FIO, T.TRAILER_ID, TL.NUMBER TRAILER_NUMBER, "
              "TM.NAME TRAILER_MARKA_NAME FROM TRANSPORT T "
              "LEFT JOIN EVENT_TARA ET ON ET.ID = T.EVENT_TARA_ID LEFT JOIN EVENT_BRUTTO EB ON EB.ID = T.EVENT_BRUTTO_ID "
              "LEFT JOIN ORGANIZATION O ON O.ID = T.ORGANIZATION_ID LEFT JOIN MARKA M ON M.ID = T.MARKA_ID "
              "LEFT JOIN DRIVER D ON D.ID = T.DRIVER_ID LEFT JOIN TRAILER TL ON TL.ID = T.TRAILER_ID "
              "LEFT JOIN MARKA TM ON TM.ID = TL.MARKA_ID WHERE T.ID = ?");
    q.addBindValue(id);
    // A missing vehicle records a non-fatal failure, so the test goes on and the caller gets a
    // default-constructed row.
    if (!q.exec() || !q.next()) {
        ADD_FAILURE() << "no vehicle " << id;
        return {};
    }
    TTransportRow row = TTransportRow::FromRecord(q.record());
    // The cursor is released before the row is returned, so the connection is not left with an
    // open result set.
    q.finish();
    return row;
}

// Pickers that answer from queues; an unexpected picker fails the test.
struct FakePickers : TDictPickers {
    // One entry per picker invocation, in call order, so a test can check which pickers a dialog
    // opened and with which caption and current id.
    struct Call {
        QString picker;
        QString caption;
        int id;
        int extra; // the mode or the organisation
    };
    std::vector<Call> calls;
    // Each queue holds the answers for one picker, taken front first. A nullopt entry is returned
    // unchanged, as an answer with no choice.
    std::deque<std::optional<TTransportChoice>> transports;
    std::deque<std::optional<TCargoChoice>> cargos;
    std::deque<std::optional<TCargoDangerChoice>> dangers;
    std::deque<std::optional<TTrailerChoice>> trailers;
    std::deque<std::optional<TOrgChoice>> orgs;
    std::deque<std::optional<TDriverChoice>> drivers;

    // Pops the front answer. On an empty queue it records a non-fatal failure and returns nullopt,
    // so the dialog sees no choice and the test reports the rest of its checks.
    template <typename T>
    std::optional<T> next(std::deque<std::optional<T>>& q, const char* picker)
    {
        if (q.empty()) {
            ADD_FAILURE() << "unexpected picker " << picker;
            return std::nullopt;
        }
        auto v = q.front();
        q.pop_front();
        return v;
    }
    // Every override logs the call before taking its answer, so the log also holds calls whose
    // queue was empty.
    std::optional<TTransportChoice> Transport(QWidget*, const QString& c, int id, TTransportAction mode) override
    {
        // The transport action is kept as its integer value in extra.
        calls.push_back({"Transport", c, id, int(mode)});
        return next(transports, "Transport");
    }
    std::optional<TCargoChoice> Cargo(QWidget*, const QString& c, int id) override
    {
        calls.push_back({"Cargo", c, id, 0});
        return next(cargos, "Cargo");
    }
    std::optional<TCargoDangerChoice> CargoDanger(QWidget*, const QString& c, int id) override
    {
        calls.push_back({"CargoDanger", c, id, 0});
        return next(dangers, "CargoDanger");
    }
    std::optional<TTrailerChoice> Trailer(QWidget*, const QString& c, int id) override
    {
        calls.push_back({"Trailer", c, id, 0});
        return next(trailers, "Trailer");
    }
    std::optional<TOrgChoice> Org(QWidget*, const QString& c, int id) override
    {
        calls.push_back({"Org", c, id, 0});
        return next(orgs, "Org");
    }
    std::optional<TDriverChoice> Driver(QWidget*, const QString& c, int id, int organizationId) override
    {
        // For the driver picker, extra holds the organisation id that was passed in.
        calls.push_back({"Driver", c, id, organizationId});
        return next(drivers, "Driver");
    }
};

// Cameras that take their snapshots at once and read a plate the test chose.
struct FakeCameras : TCameraManager {
    // Each requested camera operation in order, with massa and zaves or the event id formatted
    // into the entry. Tests compare or filter this list.
    QStringList calls;
    // viinex and plate are what UseViinex and PlateText answer, so a test can make the dialog read
    // a plate without a camera.
    bool viinex = false;
    QString plate;
    // what the frame's buttons looked like during each wait
    std::vector<bool> plusEnabledWhileWaiting;
    // Besides logging, samples the weighing frame if one exists. It records true when either the
    // plus or the zero button was enabled at that moment.
    void WaitWork() override
    {
        calls << "WaitWork";
        if (frVes)
            plusEnabledWhileWaiting.push_back(frVes->btPlus->isEnabled() || frVes->btZero->isEnabled());
    }
    void DoFixFoto(double massa, int zaves) override { calls << QStringLiteral("DoFixFoto %1 %2").arg(massa).arg(zaves); }
    void ClearIPCamera() override { calls << "ClearIPCamera"; }
    // Both save methods only log and report success, so the cameras never make a save fail and no
    // file is written.
    bool SaveTaraFoto(int id) override
    {
        calls << QStringLiteral("SaveTaraFoto %1").arg(id);
        return true;
    }
    bool SaveBruttoFoto(int id) override
    {
        calls << QStringLiteral("SaveBruttoFoto %1").arg(id);
        return true;
    }
    void SetPlateParam() override { calls << "SetPlateParam"; }
    bool UseViinex() const override { return viinex; }
    QString PlateText() const override { return plate; }
    QString DirectyFoto() const override { return QString(); }
};

class WeighingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The global records are reset to defaults first, so nothing an earlier test set carries
        // over.
        UserInfo = RUserInfo();
        ProgramInfo = RProgramInfo();
        // DM is the global the dialogs reach. It has to exist before Connect, which opens its
        // database.
        DM = new TDM(nullptr);
        Connect(ConnectionParams{db_.path(), "x"});
        db_.exec("INSERT INTO OPERATOR (ID, LOGIN, \"PASSWORD\", FIO, GRANTS) VALUES (1, 'OP', '', 'F', 'ARM=YES')");
        // Two workstation rows, ids 1 and 2, let a test switch ProgramInfo.ID to the second one.
        db_.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME, DESCRIPTION, CONFIG) VALUES (1, 0, 'POST-1', 'W', '')");
        db_.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME, DESCRIPTION, CONFIG) VALUES (2, 0, 'POST-2', 'W2', '')");
        ProgramInfo.ID = 1;
        ProgramInfo.Config = QStringList{"DISCRETE=1"};
        UserInfo.ID = 1;
        // A single scale slot, index 0, which Scale publishes to.
        BlockControl.resizeSlots(1);
        BlockControl.MinWeight = 0.0;
        BlockControl.CountWeight = 3;
        // The lambda reads the global DM at each call rather than capturing it, so it follows a
        // test that swaps DM for another data module.
        TShowDataThread::setMassaFormatter([](double m) { return DM->MassaToStr(m); });
        fold_ = std::make_unique<TShowDataThread>();
        // The previous picker set is kept so that TearDown can restore it.
        previousPickers_ = SetPickers(&pickers_);
        boxes_ = std::make_unique<MessageRecorder>();
    }
    void TearDown() override
    {
        // The commit hook is cleared first, because a test's hook may capture that test's locals
        // and must never run after the test ends.
        TWeighingSave::BeforeCommit = nullptr;
        boxes_.reset();
        SetPickers(previousPickers_);
        // A test may point IPCamers at cameras_ or at its own cameras, both of which are destroyed
        // with the test.
        IPCamers = nullptr;
        // Every board registered through Board is unregistered before its state is freed along
        // with the fixture.
        for (TTabloState* t : boards_)
            UnregisterTablo(t);
        fold_.reset();
        BlockControl.resizeSlots(0);
        // DM is deleted last, after everything that may still reach it, including the formatter's
        // fold.
        delete DM;
    }
    void Connect(const ConnectionParams& params)
    {
        ApplyConnectionParams(DM->QZWDataBase, params);
        // ASSERT_TRUE only returns from Connect itself, so a failed open does not stop the SetUp
        // or test that called it.
        ASSERT_TRUE(DM->QZWDataBase.open());
    }

    // The scale reads this weight, settled and connected, and the frame shows it.
    void Scale(double tonnes, bool motion = false, bool connected = true)
    {
        BlockControl.publish(0, tonnes, motion);
        // Connect[0] is cleared only after publish, and only when connected is false. With true,
        // the slot's flag stays as publish left it.
        if (!connected)
            BlockControl.Connect[0].store(false);
        // Folding is called directly, so the frame shows the reading before Scale returns.
        fold_->FoldAndPaint();
    }
    // One partial weighing of the open frame.
    void Weigh(double tonnes)
    {
        Scale(tonnes);
        // The click goes through frVes unchecked, so a weighing dialog must already have been
        // constructed.
        frVes->btPlus->click();
    }

    // Each optional link defaults to -1. The id is drawn from the generator before the insert, so
    // the caller gets it without reading it back.
    int Vehicle(const char* number, int owner = -1, int driver = -1, int trailer = -1, int marka = -1)
    {
        const int id = db_.scalar("SELECT GEN_ID(GEN_TRANSPORT_ID, 1) FROM RDB$DATABASE").toInt();
        db_.exec("INSERT INTO TRANSPORT (ID, ORGANIZATION_ID, DRIVER_ID, MAIN_NUMBER, MARKA_ID, TRAILER_ID) "
                 "VALUES (?, ?, ?, ?, ?, ?)",
                 {id, owner, driver, QString::fromUtf8(number), marka, trailer});
        return id;
    }
    int Org(const char* name)
    {
        const int id = db_.scalar("SELECT GEN_ID(GEN_ORGANIZATION_ID, 1) FROM RDB$DATABASE").toInt();
        db_.exec("INSERT INTO ORGANIZATION (ID, NAME, DRIVER_ID) VALUES (?, ?, -1)", {id, QString::fromUtf8(name)});
        return id;
    }
    int Driver(const char* fio, int org)
    {
        const int id = db_.scalar("SELECT GEN_ID(GEN_DRIVER_ID, 1) FROM RDB$DATABASE").toInt();
        db_.exec("INSERT INTO DRIVER (ID, FIO, ORGANIZATION_ID) VALUES (?, ?, ?)", {id, QString::fromUtf8(fio), org});
        return id;
    }
    int Cargo(const char* name, double price, double loss)
    {
        const int id = db_.scalar("SELECT GEN_ID(GEN_CARGO_ID, 1) FROM RDB$DATABASE").toInt();
        db_.exec("INSERT INTO CARGO (ID, NAME, PRICE, LOSS) VALUES (?, ?, ?, ?)",
                 {id, QString::fromUtf8(name), price, loss});
        return id;
    }
    int StoredTara(int vehicle, double tara)
    {
        // Tests use the value the procedure returns as the id of the stored tare event.
        return db_.scalar("EXECUTE PROCEDURE SAVE_TARA(1, 1, ?, ?, 1)", {vehicle, tara}).toInt();
    }
    // A stored gross with a cargo and organisations.
    int StoredBrutto(int vehicle, double brutto, int direction, int cargo, int poluchatel, int otpravitel,
                     int platelshik, double price = 0, double loss = 0)
    {
        // The bound values fill the placeholders in order: cargo, vehicle, brutto, direction,
        // poluchatel, otpravitel, platelshik, price, loss. The literals between them are the same
        // on every call.
        return db_
            .scalar("EXECUTE PROCEDURE SAVE_BRUTTO(1, 1, ?, ?, -1, ?, ?, 1, ?, ?, ?, -1, -1, -1, ?, ?, 3.5, -1)",
                    {cargo, vehicle, brutto, direction, poluchatel, otpravitel, platelshik, price, loss})
            .toInt();
    }
    TTransportChoice Chosen(int vehicle, bool passBack = false)
    {
        TTransportChoice c;
        // The static_cast assigns only the TTransportRow base part, and PassBack is set
        // afterwards.
        static_cast<TTransportRow&>(c) = VehicleRow(db_.db(), vehicle);
        c.PassBack = passBack;
        return c;
    }
    // The gross and net dialog prepared as the main window prepares it.
    std::unique_ptr<TfrmBruttoNetto> Gross(TNettoAction action, int direction)
    {
        auto d = std::make_unique<TfrmBruttoNetto>(nullptr);
        // Only for a gross-only action are the two mass labels cleared before loading.
        if (action == naBrutto) {
            d->lblMassa->clear();
            d->Label_Massa->clear();
        }
        d->NettoAction = action;
        d->Direction = direction;
        // Tare-net loads from the tare side; every other action loads from the gross side.
        if (action == naTaraNetto)
            d->LoadOnTara();
        else
            d->LoadOnBrutto();
        // The frame is set to 0 for tare-net and to 1 otherwise. This dereferences frVes, so
        // constructing the dialog must have created the frame.
        frVes->ZavesAction = action == naTaraNetto ? 0 : 1;
        return d;
    }
    TTabloState* Board()
    {
        // boardStates_ owns the states, and boards_ keeps the raw pointers for TearDown. Holding
        // each state in a unique_ptr keeps its address stable as the vector grows.
        boardStates_.push_back(std::make_unique<TTabloState>());
        boards_.push_back(boardStates_.back().get());
        RegisterTablo(boards_.back());
        return boards_.back();
    }

    TempDatabase db_;
    FakePickers pickers_;
    // Not installed by default; a test that wants its call log points IPCamers at it.
    FakeCameras cameras_;
    TDictPickers* previousPickers_ = nullptr;
    std::unique_ptr<TShowDataThread> fold_;
    std::unique_ptr<MessageRecorder> boxes_;
    std::vector<TTabloState*> boards_;
    std::vector<std::unique_ptr<TTabloState>> boardStates_;
};
