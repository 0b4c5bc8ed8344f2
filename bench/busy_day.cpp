// A busy day at a site: four workstations on the project's Firebird server,
// four processes, each with its own simulated indicator and main window,
// driving its own weighing dialogs through their widgets: tares, gross
// weighings, gross with net against the stored tare and tare with net
// against the stored gross, on one yard of vehicles that move from
// workstation to workstation. Each workstation keeps a ledger of what it
// saved; afterwards the database is counted against the ledgers: every
// weighing there exactly once, every net its gross minus its tare, every
// net weighed against the tare the vehicle last had stored, wherever that
// was taken. Prints weighings per minute and what was lost or doubled.
//
//   bench_busy_day [--sequences N] [--workstations K] [--vehicles V]
//
// N nets per workstation (default 2500), K workstations (default 4), V
// vehicles in the yard (default 25 per workstation). Needs the project's
// server: eval "$(tools/fbserver start)"; export FB_SERVER_PORT FB_SERVER_PASSWORD
#include "BenchServer.h"
#include "platform/fbservices/PrivateLock.h"
#include "arm/BruttoNettoU.h"
#include "bench/VehicleRow.h"
#include "arm/DMU.h"
#include "arm/KvArmU.h"
#include "arm/TaraU.h"
#include "arm/WeighingForms.h"
#include "arm/frVesU.h"
#include "common/DBConnection.h"
#include "common/SharedRecords.h"
#include "devices/DeviceTiming.h"
#include "devices/ShowDataT.h"
#include "dictionaries/Pickers.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>
#include <QThread>
#include <QToolButton>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace {

QString env(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

// Returns the value following `name` in the arguments, or `def` when the flag is absent or is the
// last argument. For example, {"--sequences", "10"} gives "10".
QString arg(const QStringList& args, const QString& name, const QString& def)
{
    const int i = args.indexOf(name);
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : def;
}

// On failure it prints the error and still returns the closed handle. Callers test isOpen, or
// later statements on it fail.
QSqlDatabase open(const QString& name, const QString& where, const QString& password)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
    db.setDatabaseName(where);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(password);
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    if (!db.open())
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(where), qPrintable(db.lastError().text()));
    return db;
}

// Prepares the statement, binds the positional parameters in order, then executes. A prepare error
// is always printed. With `out`, an execution error is left for the caller to report, and on
// success the executed query is moved into *out.
bool exec(QSqlDatabase& db, const QString& sql, const QVariantList& params = {}, QSqlQuery* out = nullptr)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    for (const QVariant& p : params)
        q.addBindValue(p);
    if (!q.exec()) {
        if (!out)
            std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    if (out)
        *out = std::move(q);
    return true;
}

// ------------------------------------------------------------ the workstation

// An indicator on the scale: a new load swings for a few readings, then settles.
class SimIndicator {
public:
    SimIndicator()
    {
        // Runs until destruction, publishing a reading to BlockControl slot 0 every 15 ms whether
        // or not the load changed.
        thread_ = std::thread([this] {
            double shown = 0;
            int swing = 0;
            double last = -1;
            while (!stop_) {
                const double target = target_.load();
                // A changed target restarts the swing of four readings.
                if (target != last) {
                    last = target;
                    swing = 4;
                }
                if (swing > 0) {
                    --swing;
                    // From swing 4 the readings are target+1.05 (swing 3), target−0.4 (2) and
                    // target+0.35 (1). On the fourth reading swing is 0, which gives exactly the
                    // target with swing > 0 false.
                    shown = target + (swing % 2 ? 0.35 : -0.2) * swing;
                } else {
                    shown = target;
                }
                // The third argument is swing > 0. settle() waits for BlockControl.MotionStatus to
                // be false as well as for the label text.
                BlockControl.publish(0, shown, swing > 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
        });
    }
    ~SimIndicator()
    {
        // The thread reads stop_ every cycle, so join returns within about one 15 ms sleep.
        stop_ = true;
        thread_.join();
    }
    void load(double tonnes) { target_ = tonnes; }

private:
    // Atomic because load() is called from the GUI thread while the publishing thread reads the
    // value.
    std::atomic<double> target_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The four kinds of weighing the robot performs, chosen for each claimed vehicle in child().
enum Step { stTara, stBrutto, stBruttoNetto, stTaraNetto };

// A vehicle taken from BENCH_CLAIM, with the tare and gross row IDs the yard table records for it.
// A null variant means none is recorded.
struct Claim {
    int vehicle = 0;
    QVariant lastTara, lastBrutto; // what the yard's paper says the vehicle has stored
};

// Installed with SetPickers as the dictionary pickers, and with drive() as the dialog hook. It
// answers every weighing dialog the main window opens: it picks the claimed vehicle and a product,
// loads the scale, presses + and OK. Its outcome fields carry the last dialog's result back to
// child().
struct Robot : TDictPickers {
    QSqlDatabase* claims = nullptr;
    // Reseeded per workstation in child() (1000 + id), so each workstation's choices repeat from
    // run to run.
    std::mt19937 random{12345};
    SimIndicator* indicator = nullptr;
    Claim claim;
    Step step = stTara;
    // outcome of the dialog
    bool saved = false;
    int newRow = 0; // the tare or gross row the dialog made
    double weight = 0;
    // Running totals over the whole run. stale counts stored rows whose ID differs from the claim,
    // failedSaves counts dialogs closed unsaved, and retries counts OK presses after the first.
    int stale = 0, failedSaves = 0, retries = 0;
    QStringList messages;

    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); }

    // Whatever the dialog asks for, this returns the claimed vehicle's row with its stored tare
    // and gross. The text and action are ignored.
    std::optional<TTransportChoice> Transport(QWidget*, const QString&, int, TTransportAction) override
    {
        return VehicleRow(claim.vehicle);
    }
    // Always the same product: ID 0, price 100, loss 1.
    std::optional<TCargoChoice> Cargo(QWidget*, const QString&, int) override
    {
        TCargoChoice c;
        c.ID = 0;
        c.CargoName = QStringLiteral("Продукция по умолчанию");
        c.Price = 100;
        c.Loss = 1;
        return c;
    }

    // Loads the scale and waits for the frame to show the settled weight.
    bool settle(double tonnes)
    {
        indicator->load(tonnes);
        // The expected label text. The wait ends only when lbMassaNow shows exactly this, no
        // motion is reported and the indicator is connected.
        const QString text = MassaText(tonnes);
        QElapsedTimer t;
        t.start();
        // Up to ten seconds of processing events in 5 ms slices, with 2 ms sleeps in between.
        while (t.elapsed() < 10000) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            // frVes is null while no weighing dialog is open, hence it is tested first.
            if (frVes && frVes->lbMassaNow->text() == text && !BlockControl.MotionStatus.load() &&
                BlockControl.ConnectStatus.load())
                return true;
            QThread::msleep(2);
        }
        std::fprintf(stderr, "the scale did not settle on %s\n", qPrintable(text));
        return false;
    }

    // Weighs the total in one or two partial weighings.
    bool weigh(double total)
    {
        // About 30 % of weighings are split into two loads. For example, a total of 12.345 t gives
        // first = round(6789.75)/1000 = 6.790, and a second load of 5.555.
        const int parts = uniform(0, 1) < 0.3 ? 2 : 1;
        const double first = parts == 2 ? std::round(total * 550) / 1000 : total;
        if (!settle(first))
            return false;
        // Each press records the settled weight as one partial weighing in the frame's running
        // sum.
        frVes->btPlus->click();
        if (parts == 2) {
            if (!settle(total - first))
                return false;
            frVes->btPlus->click();
        }
        // The frame's sum, which the dialog reads back when it saves, becomes the weight written
        // to the ledger.
        weight = frVes->Sum();
        return true;
    }

    // Called with every dialog the window opens. It returns Accepted for any dialog other than
    // tare or gross, and otherwise the result the driven dialog ends with.
    int drive(QDialog& d)
    {
        saved = false;
        auto* tara = qobject_cast<TfrmTara*>(&d);
        auto* gross = qobject_cast<TfrmBruttoNetto*>(&d);
        if (!tara && !gross)
            return QDialog::Accepted; // a confirmation
        QPushButton* ok = tara ? tara->btOk : gross->btOk;
        (tara ? tara->btnTransport : gross->btnTransport)->click();
        double total = 0;
        switch (step) {
        case stTara:
            total = uniform(8, 14);
            break;
        case stBrutto:
            total = uniform(25, 40);
            break;
        case stBruttoNetto:
            // For nets, the stored row the dialog loaded is compared with the claim, and a
            // different ID counts as stale. The new load is built on the stored value the dialog
            // shows. A gross is the stored tare plus 10–25 t, and a tare is the stored gross minus
            // 10–20 t, but never below 1 t.
            if (gross->Tara.ID != claim.lastTara.toInt())
                ++stale;
            total = gross->Tara.Value + uniform(10, 25);
            break;
        case stTaraNetto:
            if (gross->Brutto.ID != claim.lastBrutto.toInt())
                ++stale;
            total = std::max(1.0, gross->Brutto.Value - uniform(10, 20));
            break;
        }
        // A product is chosen only in the gross dialog and not in the tare-with-net step. The tare
        // dialog has no product button.
        if (gross && step != stTaraNetto)
            gross->btnCargo->click();
        // Rounded to three decimals so the label can match the expected text exactly. If the scale
        // never settles, OK is not pressed and the dialog's current result is returned.
        if (!weigh(std::round(total * 1000) / 1000))
            return d.result();
        // OK is pressed up to four times while the dialog has not accepted. Every press after the
        // first counts as a retry.
        for (int attempt = 0; attempt < 4 && d.result() != QDialog::Accepted; ++attempt) {
            if (attempt > 0)
                ++retries;
            ok->click();
        }
        saved = d.result() == QDialog::Accepted;
        if (saved)
            newRow = tara ? tara->EventTaraID : step == stTaraNetto ? gross->EventTaraID : gross->EventBruttoID;
        if (!saved) {
            ++failedSaves;
            d.reject(); // "Закрыть окно взвешивания?" is answered Yes
        }
        return d.result();
    }
};

// A free vehicle of the yard, taken for this workstation.
bool claimVehicle(QSqlDatabase& db, int me, int vehicles, Robot& robot)
{
    // Up to 1000 random picks. The conditional UPDATE takes a vehicle only while OWNER is null,
    // and exactly one affected row plus a successful commit are needed to keep it.
    for (int tries = 0; tries < 1000; ++tries) {
        const int v = std::uniform_int_distribution<int>(1, vehicles)(robot.random);
        db.transaction();
        QSqlQuery q(db);
        q.prepare("UPDATE BENCH_CLAIM SET OWNER = ? WHERE VEHICLE_ID = ? AND OWNER IS NULL");
        q.addBindValue(me);
        q.addBindValue(v);
        const bool took = q.exec() && q.numRowsAffected() == 1;
        q.finish();
        // A lost pick or a failed commit is rolled back, and another vehicle is tried.
        if (!took || !db.commit()) {
            db.rollback();
            continue;
        }
        // Read after the commit, so the IDs are those the previous owner wrote in the same
        // statement that released the vehicle.
        QSqlQuery r(db);
        r.prepare("SELECT LAST_TARA, LAST_BRUTTO FROM BENCH_CLAIM WHERE VEHICLE_ID = ?");
        r.addBindValue(v);
        if (!r.exec() || !r.next())
            return false;
        robot.claim.vehicle = v;
        robot.claim.lastTara = r.value(0);
        robot.claim.lastBrutto = r.value(1);
        return true;
    }
    return false;
}

// One workstation process with its own main window, data-module connection, simulated indicator
// and robot. It runs until `sequences` nets are saved, writing each saved weighing to its ledger.
// Its one stdout line is what the parent parses: id, weighings, stale, failed saves, retries and
// seconds.
int child(const QStringList& args)
{
    // the offscreen platform's complaint about size hints, once per dialog
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (!m.contains(QLatin1String("propagateSizeHints")))
            std::fprintf(stderr, "%s\n", qPrintable(m));
    });
    const int me = arg(args, "--child", "1").toInt();
    const int sequences = arg(args, "--sequences", "2500").toInt();
    // The default here is 100, but the parent always passes --vehicles.
    const int vehicles = arg(args, "--vehicles", "100").toInt();
    const QString where = arg(args, "--db", QString());
    const QString password = env("FB_SERVER_PASSWORD");
    // Truncated so the ledger holds only this run's weighings.
    QFile ledgerFile(arg(args, "--ledger", QString()));
    if (!ledgerFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return 1;
    QTextStream ledger(&ledgerFile);

    DeviceTiming::FoldIntervalMs = 30;
    TKvArm window;
    // The global data module must exist before its connection is set and before the window's grids
    // and report are set up.
    DM = new TDM(&window);
    ApplyConnectionParams(DM->QZWDataBase, ConnectionParams{where, password});
    if (!DM->QZWDataBase.open()) {
        std::fprintf(stderr, "workstation %d cannot connect: %s\n", me, qPrintable(DM->QZWDataBase.lastError().text()));
        return 1;
    }
    // A connection separate from the data module's, so the claim transactions are committed apart
    // from the dialogs' work.
    QSqlDatabase claims = open(QStringLiteral("claims"), where, password);
    // Matches the PROGRAM row the parent inserted with this workstation's number.
    ProgramInfo.ID = me;
    ProgramInfo.Config = QStringList{QStringLiteral("DISCRETE=2"), QStringLiteral("COUNT_WEIGHT=2")};
    ProgramInfo.WeighTwice = false;
    UserInfo.ID = 1;
    UserInfo.DT = QDateTime::currentDateTime().addSecs(-60);
    BlockControl.resizeSlots(1);
    BlockControl.MinWeight = 0.5;
    // Two partial weighings per dialog, the most that weigh() takes.
    BlockControl.CountWeight = 2;
    SimIndicator indicator;
    TShowDataThread::setMassaFormatter([](double m) { return DM->MassaToStr(m); });
    TShowDataThread fold;
    window.SetupGrids();
    DM->OpenReport();
    window.resize(1100, 650);
    window.show();

    Robot robot;
    robot.random.seed(1000 + me);
    robot.indicator = &indicator;
    robot.claims = &claims;
    SetPickers(&robot);
    // Every message box is recorded and answered Yes where Yes is offered, otherwise OK. The texts
    // are printed to stderr at the end.
    ui::setMessageResponder([&](const ui::MessageCall& call) {
        robot.messages << call.text;
        return call.buttons & ui::Yes ? int(ui::Yes) : int(ui::Ok);
    });
    ui::setDialogHook([&](QDialog& d) { return robot.drive(d); });

    int nets = 0, weighings = 0;
    QElapsedTimer clock;
    clock.start();
    // Each pass claims a vehicle, runs one weighing on it and releases it with what it now has
    // stored. Only nets count towards `sequences`, so the total number of weighings varies.
    while (nets < sequences) {
        if (!claimVehicle(claims, me, vehicles, robot)) {
            std::fprintf(stderr, "workstation %d found no free vehicle\n", me);
            break;
        }
        const Claim& c = robot.claim;
        // A stored gross always leads to tare-with-net. A stored tare leads to gross-with-net 60 %
        // of the time. Otherwise plain tare or plain gross is chosen with even odds.
        if (!c.lastBrutto.isNull())
            robot.step = stTaraNetto;
        else if (!c.lastTara.isNull() && robot.uniform(0, 1) < 0.6)
            robot.step = stBruttoNetto;
        else
            robot.step = robot.uniform(0, 1) < 0.5 ? stTara : stBrutto;
        // Direction in or out, used only by the gross buttons.
        const bool out = robot.uniform(0, 1) < 0.5;
        // The hook drives whatever dialog the button opens. The robot's fields are then read below
        // as that dialog's outcome.
        switch (robot.step) {
        case stTara:
            window.TBtn_TaraClick();
            break;
        case stBrutto:
            out ? window.TBtn_Brutto_OutClick() : window.TBtn_Brutto_InClick();
            break;
        case stBruttoNetto:
            out ? window.TBtn_BruttoNetto_OutClick() : window.TBtn_BruttoNetto_InClick();
            break;
        case stTaraNetto:
            window.TBtn_TaraNettoClick();
            break;
        }
        // The yard's record for the vehicle after this step. It is unchanged unless the weighing
        // was saved.
        QVariant lastTara = c.lastTara, lastBrutto = c.lastBrutto;
        if (robot.saved) {
            ++weighings;
            const QString w = QString::number(robot.weight, 'f', 3);
            switch (robot.step) {
            case stTara:
                lastTara = robot.newRow;
                // Ledger fields are kind, three IDs, vehicle and weight. A plain weighing has its
                // row first and zeros after.
                ledger << "T," << lastTara.toInt() << ",0,0," << c.vehicle << ',' << w << '\n';
                break;
            case stBrutto:
                lastBrutto = robot.newRow;
                ledger << "B," << lastBrutto.toInt() << ",0,0," << c.vehicle << ',' << w << '\n';
                break;
            case stBruttoNetto:
                ++nets;
                // BN line: net ID, the new gross, then the claimed tare. The stored tare stays,
                // since only the gross was weighed.
                ledger << "BN," << window.NettoID << ',' << robot.newRow
                       << ',' << c.lastTara.toInt() << ',' << c.vehicle << ',' << w << '\n';
                break;
            case stTaraNetto:
                ++nets;
                // A tare-with-net leaves the new tare stored and clears the stored gross.
                lastTara = robot.newRow;
                lastBrutto = QVariant();
                // TN line: net ID, the new tare, then the claimed gross. This is the opposite
                // order to BN, which the parent's pairing check follows.
                ledger << "TN," << window.NettoID << ',' << lastTara.toInt() << ',' << c.lastBrutto.toInt() << ','
                       << c.vehicle << ',' << w << '\n';
                break;
            }
            // Flushed per line, so every saved weighing is on disk when the parent reads the file.
            ledger.flush();
        }
        // Releases the vehicle and records its stored IDs in one statement. A null variant is
        // bound as a typed null integer.
        claims.transaction();
        exec(claims, QStringLiteral("UPDATE BENCH_CLAIM SET OWNER = NULL, LAST_TARA = ?, LAST_BRUTTO = ? WHERE VEHICLE_ID = ?"),
             {lastTara.isNull() ? QVariant(QMetaType(QMetaType::Int)) : lastTara,
              lastBrutto.isNull() ? QVariant(QMetaType(QMetaType::Int)) : lastBrutto, c.vehicle});
        claims.commit();
    }
    std::printf("%d %d %d %d %d %.3f\n", me, weighings, robot.stale, robot.failedSaves, robot.retries,
                clock.elapsed() / 1000.0);
    for (const QString& m : robot.messages)
        std::fprintf(stderr, "workstation %d was told: %s\n", me, qPrintable(m));
    // Hook and pickers are cleared while the window and robot still exist.
    ui::setDialogHook({});
    SetPickers(nullptr);
    window.hide();
    DM->QZWDataBase.close();
    claims.close();
    return 0;
}

// ------------------------------------------------------------------ the site

int parent(const QStringList& args)
{
    // Makes a fresh database, seeds it, starts one child process per workstation, waits for all of
    // them, then checks their ledgers against the tables.
    const int sequences = arg(args, "--sequences", "2500").toInt();
    const int stations = arg(args, "--workstations", "4").toInt();
    const int vehicles = arg(args, "--vehicles", QString::number(25 * stations)).toInt();
    BenchServer fb;
    if (!benchServerFromEnv(&fb))
        return 2;
    const QString& port = fb.port;
    const QString& password = fb.password;
    const QString dir = QStringLiteral(WB_BENCH_DIR);
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/busy-day.fdb");
    // Any database from an earlier run is removed, so every run starts empty.
    QFile::remove(path);
    if (QProcess::execute(QStringLiteral(WB_SOURCE_DIR "/tools/create-db"), {path}) != 0)
        return 1;
    const QString where = QStringLiteral("localhost/%1:%2").arg(port, path);
    {
        QSqlDatabase db = open(QStringLiteral("site"), where, password);
        bool ok = db.isOpen();
        // One operator with the ARM grant, and PROGRAM rows 1..K matching each child's
        // ProgramInfo.ID.
        ok = ok && exec(db, QStringLiteral("INSERT INTO OPERATOR (ID, LOGIN, FIO, GRANTS) VALUES (1, 'BENCH', 'Bench', 'ARM=YES')"));
        for (int i = 1; ok && i <= stations; ++i)
            ok = exec(db, QStringLiteral("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME, DESCRIPTION, CONFIG) "
                                         "VALUES (?, 0, ?, ?, 'DISCRETE=2')"),
                      {i, QStringLiteral("WS%1").arg(i), QStringLiteral("Весы %1").arg(i)});
        // BENCH_CLAIM is the yard: one row per vehicle, holding its current owner and the tare and
        // gross IDs the workstations last recorded.
        ok = ok && exec(db, QStringLiteral("CREATE TABLE BENCH_CLAIM (VEHICLE_ID INTEGER NOT NULL PRIMARY KEY, "
                                           "OWNER INTEGER, LAST_TARA INTEGER, LAST_BRUTTO INTEGER)"));
        for (int v = 1; ok && v <= vehicles; ++v) {
            // Plates are zero-padded; vehicle 7 gets В007ОР.
            ok = exec(db, QStringLiteral("INSERT INTO TRANSPORT (ID, ORGANIZATION_ID, DRIVER_ID, MAIN_NUMBER, MARKA_ID, "
                                         "TRAILER_ID) VALUES (?, -1, -1, ?, -1, -1)"),
                      {v, QStringLiteral("В%1ОР").arg(v, 3, 10, QLatin1Char('0'))});
            ok = ok && exec(db, QStringLiteral("INSERT INTO BENCH_CLAIM (VEHICLE_ID) VALUES (?)"), {v});
        }
        // Moves GEN_TRANSPORT_ID past the IDs inserted here.
        ok = ok && exec(db, QStringLiteral("SET GENERATOR GEN_TRANSPORT_ID TO %1").arg(vehicles));
        db.close();
        if (!ok)
            return 1;
    }

    std::printf("%d workstations on one server, %d nets each, %d vehicles in the yard\n", stations, sequences, vehicles);
    std::fflush(stdout);
    std::vector<std::unique_ptr<QProcess>> children;
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= stations; ++i) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // Children run offscreen. Their stderr is forwarded to this terminal, while stdout is kept
        // for the result line.
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(e);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--child"), QString::number(i), QStringLiteral("--db"), where,
                  QStringLiteral("--sequences"), QString::number(sequences), QStringLiteral("--vehicles"),
                  QString::number(vehicles), QStringLiteral("--ledger"), dir + QStringLiteral("/busy-day-%1.csv").arg(i)});
        children.push_back(std::move(p));
    }
    int weighings = 0, stale = 0, failed = 0, retries = 0;
    // Waits for the children in start order. A non-zero exit or a result line with fewer than six
    // fields stops the bench.
    for (auto& p : children) {
        p->waitForFinished(-1);
        const QStringList f = QString::fromLocal8Bit(p->readAllStandardOutput()).simplified().split(' ');
        if (p->exitCode() != 0 || f.size() < 6) {
            std::fprintf(stderr, "a workstation failed\n");
            return 1;
        }
        weighings += f[1].toInt();
        stale += f[2].toInt();
        failed += f[3].toInt();
        retries += f[4].toInt();
        std::printf("  workstation %s: %s weighings in %s s\n", qPrintable(f[0]), qPrintable(f[1]), qPrintable(f[5]));
    }
    // Wall time from the first start to the last finish.
    const double minutes = clock.elapsed() / 60000.0;

    // the ledgers against the database
    struct Entry {
        QString kind;
        int id1, id2, id3, vehicle;
        double weight;
    };
    std::vector<Entry> entries;
    for (int i = 1; i <= stations; ++i) {
        QFile f(dir + QStringLiteral("/busy-day-%1.csv").arg(i));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return 1;
        while (!f.atEnd()) {
            // Lines that do not have exactly six fields are skipped.
            const QStringList c = QString::fromLatin1(f.readLine()).trimmed().split(',');
            if (c.size() == 6)
                entries.push_back({c[0], c[1].toInt(), c[2].toInt(), c[3].toInt(), c[4].toInt(), c[5].toDouble()});
        }
    }
    QSqlDatabase db = open(QStringLiteral("count"), where, password);
    std::map<int, std::pair<int, double>> taras, bruttos; // id: vehicle, weight
    std::map<int, std::pair<int, int>> nettos;             // id: tare, gross
    int badNets = 0;
    QSqlQuery q(db);
    q.exec("SELECT ID, TRANSPORT_ID, TARA FROM EVENT_TARA");
    while (q.next())
        taras[q.value(0).toInt()] = {q.value(1).toInt(), q.value(2).toDouble()};
    q.exec("SELECT ID, TRANSPORT_ID, BRUTTO FROM EVENT_BRUTTO");
    while (q.next())
        bruttos[q.value(0).toInt()] = {q.value(1).toInt(), q.value(2).toDouble()};
    // badNets counts nets whose REAL_NETTO differs from the joined gross minus tare by more than
    // 1e-9.
    q.exec("SELECT N.ID, N.EVENT_TARA_ID, N.EVENT_BRUTTO_ID, N.REAL_NETTO, B.BRUTTO - T.TARA FROM EVENT_NETTO N "
           "JOIN EVENT_TARA T ON T.ID = N.EVENT_TARA_ID JOIN EVENT_BRUTTO B ON B.ID = N.EVENT_BRUTTO_ID");
    while (q.next()) {
        nettos[q.value(0).toInt()] = {q.value(1).toInt(), q.value(2).toInt()};
        if (std::fabs(q.value(3).toDouble() - q.value(4).toDouble()) > 1e-9)
            ++badNets;
    }
    // Counted on its own because nettos holds only nets whose tare and gross rows both join.
    const int dbNets = db.isOpen() ? [&] {
        QSqlQuery c(db);
        c.exec("SELECT COUNT(*) FROM EVENT_NETTO");
        return c.next() ? c.value(0).toInt() : -1;
    }() : -1;
    q.finish();

    int lost = 0, wrong = 0, unpaired = 0;
    std::multiset<int> seenTara, seenBrutto, seenNetto;
    // A missing row counts as lost. A row present with another vehicle or weight counts as wrong.
    const auto has = [&](std::map<int, std::pair<int, double>>& rows, int id, int vehicle, double w) {
        auto it = rows.find(id);
        if (it == rows.end()) {
            ++lost;
            return;
        }
        if (it->second.first != vehicle || std::fabs(it->second.second - w) > 1e-9)
            ++wrong;
    };
    for (const Entry& e : entries) {
        if (e.kind == "T") {
            seenTara.insert(e.id1);
            has(taras, e.id1, e.vehicle, e.weight);
        } else if (e.kind == "B") {
            seenBrutto.insert(e.id1);
            has(bruttos, e.id1, e.vehicle, e.weight);
        } else if (e.kind == "BN" || e.kind == "TN") {
            seenNetto.insert(e.id1);
            const bool bn = e.kind == "BN";
            (bn ? seenBrutto : seenTara).insert(e.id2);
            has(bn ? bruttos : taras, e.id2, e.vehicle, e.weight);
            auto n = nettos.find(e.id1);
            if (n == nettos.end())
                ++lost;
            else if (n->second != (bn ? std::make_pair(e.id3, e.id2) : std::make_pair(e.id2, e.id3)))
                ++unpaired;
        }
    }
    int doubled = 0;
    // An ID written more than once counts once per occurrence; an ID written twice adds 2.
    for (const auto* seen : {&seenTara, &seenBrutto, &seenNetto})
        for (int id : *seen)
            if (seen->count(id) > 1)
                ++doubled;
    // Table rows no ledger names also add to doubled: the table size minus the distinct IDs seen.
    doubled += int(taras.size() - std::set<int>(seenTara.begin(), seenTara.end()).size());
    doubled += int(bruttos.size() - std::set<int>(seenBrutto.begin(), seenBrutto.end()).size());
    doubled += dbNets - int(std::set<int>(seenNetto.begin(), seenNetto.end()).size());
    // every vehicle holds the tare and gross its last steps left it
    int storedLost = 0;
    q = QSqlQuery(db);
    // IS DISTINCT FROM treats two nulls as equal, so a vehicle with nothing stored matches null
    // claim columns.
    q.exec("SELECT COUNT(*) FROM TRANSPORT T JOIN BENCH_CLAIM C ON C.VEHICLE_ID = T.ID "
           "WHERE T.EVENT_TARA_ID IS DISTINCT FROM C.LAST_TARA OR T.EVENT_BRUTTO_ID IS DISTINCT FROM C.LAST_BRUTTO");
    if (q.next())
        storedLost = q.value(0).toInt();
    q.finish();
    db.close();

    // The rate uses the children's own counts of saved weighings over the parent's wall time.
    std::printf("%d weighings (%d nets) in %.1f min: %.0f weighings per minute\n", weighings, dbNets, minutes,
                weighings / minutes);
    std::printf("lost %d, doubled %d, saved with other values %d, nets paired otherwise %d, "
                "nets not their gross minus their tare %d\n",
                lost, doubled, wrong, unpaired, badNets);
    std::printf("stored weighings not the ones a vehicle was weighed against %d, vehicles whose stored "
                "tare or gross differs from their last step %d\n",
                stale, storedLost);
    std::printf("saves that failed %d, presses of \"Сохранить\" repeated after a failure %d\n", failed, retries);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // the embedded engine here keeps off the server's lock folder
    fbservices::PrivateLockFolder lock;
    // Offscreen unless the caller set a platform. Children always get it set explicitly.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The same executable acts as the site or as a workstation, depending on --child.
    return args.contains(QStringLiteral("--child")) ? child(args) : parent(args);
}
