// From a weighing's commit to its new row shown and located in the main
// window's grid, on a database that already holds 100 000 weighings (made
// once and kept under build/bench/). The weigher's commands run the real
// dialogs, driven through their widgets; the figures are taken for a period
// that starts at the login (the grids hold the day's rows) and for a period
// of a whole year (the grids hold a third of the history each).
// Prints its figures; asserts nothing.
//
//   bench_weighing_refresh [weighings per command, default 20]
#include "platform/fbservices/PrivateLock.h"
#include "arm/BruttoNettoU.h"
#include "bench/VehicleRow.h"
#include "arm/DMU.h"
#include "arm/KvArmU.h"
#include "arm/TaraU.h"
#include "arm/frVesU.h"
#include "common/DBConnection.h"
#include "common/DBGrid.h"
#include "common/Dataset.h"
#include "common/SharedRecords.h"
#include "devices/ShowDataT.h"
#include "dictionaries/Pickers.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Each triple is one tare, one gross and their net, so 33 334 triples make 100 002 weighings, with
// ids 1 to 33 334 in each of the three tables; a weighing made during the run gets an id above
// this, which the check after each tare relies on.
constexpr int kTriples = 33334; // a tare, a gross and their net: 100 000 weighings
constexpr int kVehicles = 1000;

// Executes one statement. On failure it prints the statement and the driver's error and returns
// false. finish releases the result before the connection's next statement.
bool run(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        std::fprintf(stderr, "%s\n%s\n", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    q.finish();
    return true;
}

// Fills the freshly made database through a connection of its own named "fill": one operator and
// one workstation, both with id 1 as main sets them, 1000 vehicles, then the triples. Because of
// `ok && ...`, the first failing statement skips every later one, and the commit as well.
bool fill(const QString& path)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("fill"));
    db.setDatabaseName(path);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    if (!db.open()) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(path), qPrintable(db.lastError().text()));
        return false;
    }
    bool ok = true;
    // A single transaction for everything. The newest triple is dated 120 minutes before now and
    // each earlier one 15 minutes before the next, so triple 1 lies 15 × 33 333 + 120 = 500 115
    // minutes back, about 347 days. All of them fall before the login period's start, 60 seconds
    // ago, and after the year period's start, 366 days ago.
    db.transaction();
    for (const char* sql :
         {"INSERT INTO OPERATOR (ID, LOGIN, FIO, GRANTS) VALUES (1, 'BENCH', 'Bench', 'ARM=YES')",
          "INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME, DESCRIPTION, CONFIG) VALUES (1, 0, 'BENCH', 'Bench', "
          "'DISCRETE=2')",
          "EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 1000) DO BEGIN "
          "INSERT INTO TRANSPORT (ID, ORGANIZATION_ID, DRIVER_ID, MAIN_NUMBER, MARKA_ID, TRAILER_ID) "
          "VALUES (:I, -1, -1, 'A' || :I, -1, -1); I = I + 1; END END"})
        ok = ok && run(db, QString::fromLatin1(sql));
    // a year of weighings, a triple every 15 minutes, all of this workstation and operator
    ok = ok && run(db, QStringLiteral(
                           "EXECUTE BLOCK AS DECLARE I INTEGER = 1; DECLARE DT TIMESTAMP; BEGIN "
                           "WHILE (I <= %1) DO BEGIN "
                           "DT = DATEADD(-15 * (%1 - I) - 120 MINUTE TO CURRENT_TIMESTAMP); "
                           "INSERT INTO EVENT_TARA (ID, PROGRAM_ID, OPERATOR_ID, TRANSPORT_ID, TARA, DT_EVENT, COUNT_WEIGHT) "
                           "VALUES (:I, 1, 1, MOD(:I, %2) + 1, 10 + MOD(:I, 500) / 100.0, :DT, 1); "
                           "INSERT INTO EVENT_BRUTTO (ID, PROGRAM_ID, OPERATOR_ID, TRANSPORT_ID, CARGO_ID, BRUTTO, "
                           "DIRECTION, DT_EVENT, COUNT_WEIGHT, ORGANIZATION_POLUCHATEL_ID, ORGANIZATION_OTPRAVITEL_ID, "
                           "ORGANIZATION_PLATELSHIK_ID, ORGANIZATION_TRANSPORT_ID, DRIVER_ID, PAYMENT_ID, "
                           "CARGO_PRICE_TONNA, CARGO_VALUME, CARGO_DANGER_ID, CARGO_LOSS, TRAILER_ID) "
                           "VALUES (:I, 1, 1, MOD(:I, %2) + 1, 0, 30 + MOD(:I, 700) / 100.0, MOD(:I, 2), :DT, 1, "
                           "-1, -1, -1, -1, -1, -1, 100, 0, -1, 0, -1); "
                           "INSERT INTO EVENT_NETTO (ID, DT_EVENT, REAL_NETTO, NETTO, PRICE, OPERATOR_ID, "
                           "EVENT_TARA_ID, EVENT_BRUTTO_ID, PROGRAM_ID, PASS_BACK) "
                           "VALUES (:I, :DT, 20, 20, 2000, 1, :I, :I, 1, 0); "
                           "I = I + 1; END END")
                           .arg(kTriples)
                           .arg(kVehicles));
    // The rows were inserted with explicit ids, which do not move the generators. Setting them
    // here makes the next tare, gross and net ids 33 335 and the next vehicle id 1001.
    for (const char* gen : {"GEN_EVENT_TARA_ID", "GEN_EVENT_BRUTTO_ID", "GEN_EVENT_NETTO_ID"})
        ok = ok && run(db, QStringLiteral("SET GENERATOR %1 TO %2").arg(QLatin1String(gen)).arg(kTriples));
    ok = ok && run(db, QStringLiteral("SET GENERATOR GEN_TRANSPORT_ID TO %1").arg(kVehicles));
    ok = ok && db.commit();
    db.close();
    // The handle is dropped before removeDatabase, since Qt wants no live QSqlDatabase for a
    // connection when it is removed.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return ok;
}

// A vehicle as the chooser gives it, with its stored tare.
struct BenchPickers : TDictPickers {
    // Set by measure before each weighing. Transport returns this vehicle whatever the dialog
    // passes.
    int vehicle = 1;
    std::optional<TTransportChoice> Transport(QWidget*, const QString&, int, TTransportAction) override
    {
        return VehicleRow(vehicle);
    }
    // Cargo id 0 at price 100, the same values fill gives its gross rows.
    std::optional<TCargoChoice> Cargo(QWidget*, const QString&, int) override
    {
        TCargoChoice c;
        c.ID = 0;
        c.Price = 100;
        return c;
    }
};

// print sorts a copy and takes element size/2 as the median, the upper middle for an even count:
// of 20 values, index 10. With no values it prints nothing.
struct Figures {
    std::vector<double> ms;
    void print(const char* what) const
    {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        if (v.empty())
            return;
        std::printf("  %-34s median %7.1f ms   worst %7.1f ms   (%zu weighings)\n", what, v[v.size() / 2], v.back(),
                    v.size());
    }
};

} // namespace

int main(int argc, char** argv)
{
    // the embedded engine here keeps off the server's lock folder
    fbservices::PrivateLockFolder lock;
    QApplication app(argc, argv);
    // A non-numeric argument gives atoi 0 and so 1 weighing per command.
    const int per = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const QString dir = QStringLiteral(WB_BENCH_DIR);
    QDir().mkpath(dir);
    const QString database = dir + QStringLiteral("/weighings-100k.fdb");
    // The database is built under a partial name and renamed only once it is filled. A run that
    // stops halfway leaves only the partial file, which the next start deletes and builds again.
    if (!QFile::exists(database)) {
        std::fprintf(stderr, "making %s once\n", qPrintable(database));
        const QString partial = dir + QStringLiteral("/weighings-100k.partial.fdb");
        QFile::remove(partial);
        if (QProcess::execute(QStringLiteral(WB_SOURCE_DIR "/tools/create-db"), {partial}) != 0 || !fill(partial) ||
            !QFile::rename(partial, database))
            return 1;
    }
    // every run works on a copy, so the figures do not drift with the runs
    const QString work = dir + QStringLiteral("/weighings-100k.run.fdb");
    // QFile::copy does not overwrite, so the previous run's copy has to go first.
    QFile::remove(work);
    if (!QFile::copy(database, work))
        return 1;
    QFile::setPermissions(work, QFile::ReadOwner | QFile::WriteOwner);

    TKvArm window;
    DM = new TDM(&window);
    ApplyConnectionParams(DM->QZWDataBase, ConnectionParams{work, QString()});
    if (!DM->QZWDataBase.open()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(work));
        return 1;
    }
    // Program 1, its DISCRETE=2 config and operator 1 match the rows fill inserted.
    ProgramInfo.ID = 1;
    ProgramInfo.Config = QStringList{QStringLiteral("DISCRETE=2")};
    UserInfo.ID = 1;
    BlockControl.resizeSlots(1);
    BlockControl.CountWeight = 3;
    TShowDataThread::setMassaFormatter([](double m) { return DM->MassaToStr(m); });
    TShowDataThread fold;
    BenchPickers pickers;
    // Cleared again before pickers goes out of scope at the end of main.
    SetPickers(&pickers);
    // Every message box is printed and answered with Ok, so none waits for a person.
    ui::setMessageResponder([](const ui::MessageCall& call) {
        std::fprintf(stderr, "message: %s\n", qPrintable(call.text));
        return int(ui::Ok);
    });
    window.SetupGrids();
    window.resize(1200, 700);
    window.show();

    QElapsedTimer clock;
    qint64 committed = 0;
    double weight = 0;
    // the dialog: vehicle, cargo, one partial weighing, save; its confirmation: OK
    ui::setDialogHook([&](QDialog& d) {
        if (auto* tara = qobject_cast<TfrmTara*>(&d)) {
            tara->btnTransport->click();
        } else if (auto* gross = qobject_cast<TfrmBruttoNetto*>(&d)) {
            gross->btnTransport->click();
            gross->btnCargo->click();
        } else {
            return int(QDialog::Accepted);
        }
        BlockControl.publish(0, weight, false);
        fold.FoldAndPaint();
        frVes->btPlus->click();
        d.findChild<QPushButton*>(QStringLiteral("btOk"))->click();
        // Taken once OK's click returns. The span from here to the repaint after the command
        // therefore covers what follows the dialog: the grid's refresh and locating the new row.
        committed = clock.nsecsElapsed();
        return d.result();
    });

    // Sets the period start and times OpenReport. It then runs per tare commands and per
    // gross-with-net commands, alternating.
    const auto measure = [&](const char* period, const QDateTime& from) {
        UserInfo.DT = from;
        QElapsedTimer open;
        open.start();
        DM->OpenReport();
        std::printf("%s: grids opened in %.0f ms with %d tare, %d gross and %d net rows\n", period,
                    open.nsecsElapsed() / 1e6, DM->qTara->recordCount(), DM->qBrutto->recordCount(),
                    DM->qNetto->recordCount());
        Figures tare, net;
        for (int i = 0; i < per; ++i) {
            // 37 shares no factor with 1000, so up to 1000 weighings all get different vehicles: i
            // = 0 gives 1, i = 1 gives 38, and i = 27 gives 1000.
            pickers.vehicle = 1 + (i * 37) % kVehicles;
            weight = 10 + i % 7;
            clock.start();
            window.TBtn_TaraClick();
            // The current row's id is read as the command returns, then again after painting. A
            // change, or an id from the prefilled rows, means the grid did not stay on the new
            // tare.
            const int id = DM->qTara->fieldValue(QStringLiteral("ID")).toInt();
            window.dbgTara->repaint();
            QApplication::processEvents();
            tare.ms.push_back((clock.nsecsElapsed() - committed) / 1e6);
            if (DM->qTara->fieldValue(QStringLiteral("ID")).toInt() != id || id <= kTriples)
                std::fprintf(stderr, "the new tare is not the grid's current row\n");

            weight = 35 + i % 5;
            clock.start();
            window.TBtn_BruttoNetto_InClick();
            window.dbgNetto->repaint();
            QApplication::processEvents();
            net.ms.push_back((clock.nsecsElapsed() - committed) / 1e6);
            if (DM->qNetto->fieldValue(QStringLiteral("ID")).toInt() != window.NettoID)
                std::fprintf(stderr, "the new net is not the grid's current row\n");
        }
        tare.print("tare: commit to row shown");
        net.print("gross with net: commit to row shown");
    };

    std::printf("commit of a weighing to its new row shown and located (100 000 weighings in the tables)\n");
    // One minute back: none of the prefilled weighings fall in this period.
    measure("period from the login", QDateTime::currentDateTime().addSecs(-60));
    measure("period of a year", QDateTime::currentDateTime().addDays(-366));
    // The hooks and the chooser are reset before the window and the connection go, and the working
    // copy is deleted.
    ui::setDialogHook({});
    SetPickers(nullptr);
    window.hide();
    DM->QZWDataBase.close();
    QFile::remove(work);
    return 0;
}
