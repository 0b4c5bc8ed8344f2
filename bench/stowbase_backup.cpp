// Backup of a database with 1 000 000 weighings through the server's service
// manager, as Stowbase makes it, and through gbak in the same run: gbak over
// the service manager (-se) and gbak reading the database as a client and
// writing the file itself. Then the restore of that archive over a live
// database as Stowbase makes it (the embedded engine in a child process
// writes the new file beside the target, which then replaces it), against
// `gbak -c` of the same archive on the same server, and the most disk space
// the restore took in the target's folder and on its file system. Prints the
// best of a few runs of each and the ratios; asserts nothing.
//
// Needs the project's own server: eval "$(tools/fbserver start)" and export
// FB_SERVER_PORT FB_SERVER_PASSWORD first. The big database is made once and
// kept in build/bench/ (a few minutes the first time).
//
//   bench_stowbase_backup [runs of each, default 3]
#include "BenchServer.h"
#include "archiver/StowOps.h"
#include "platform/fbservices/PrivateLock.h"
#include "platform/fbservices/Services.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <sys/statvfs.h>

namespace {

constexpr int kWeighings = 1000000;

bool fill(const QString& connection, const QString& password)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("fill"));
    db.setDatabaseName(connection);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(password);
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    if (!db.open()) {
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(connection), qPrintable(db.lastError().text()));
        return false;
    }
    // the workstation and operator every weighing names
    bool ok = true;
    for (const char* sql : {"INSERT INTO OPERATOR (ID, LOGIN, FIO) VALUES (1, 'BENCH', 'Bench')",
                            "INSERT INTO PROGRAM (ID, OPERATOR_ID, PROGRAM_TYPE, COMPUTER_NAME, DESCRIPTION) "
                            "VALUES (1, 1, 0, 'BENCH', 'Bench')"}) {
        QSqlQuery q(db);
        if (!q.exec(QString::fromLatin1(sql))) {
            std::fprintf(stderr, "fill: %s\n", qPrintable(q.lastError().text()));
            ok = false;
        }
    }
    // gross weighings spread over two years, in batches the server runs itself
    for (int from = 0; ok && from < kWeighings; from += 100000) {
        db.transaction();
        QSqlQuery q(db);
        ok = q.exec(QStringLiteral(
                        "EXECUTE BLOCK AS DECLARE I INTEGER = %1; BEGIN "
                        "WHILE (I < %2) DO BEGIN "
                        "INSERT INTO EVENT_BRUTTO (PROGRAM_ID, OPERATOR_ID, TRANSPORT_ID, CARGO_ID, BRUTTO, DIRECTION, "
                        "DT_EVENT, COUNT_WEIGHT, ORGANIZATION_POLUCHATEL_ID, ORGANIZATION_OTPRAVITEL_ID, "
                        "ORGANIZATION_PLATELSHIK_ID, ORGANIZATION_TRANSPORT_ID, DRIVER_ID, PAYMENT_ID) "
                        "VALUES (1, 1, -1, 0, 20 + MOD(:I, 3000) / 100.0, MOD(:I, 2), "
                        "DATEADD(-MOD(:I, 1051200) MINUTE TO TIMESTAMP '2026-12-01 00:00:00'), 1, -1, -1, -1, -1, -1, 0); "
                        "I = I + 1; END END")
                        .arg(from)
                        .arg(from + 100000));
        if (!ok)
            std::fprintf(stderr, "fill: %s\n", qPrintable(q.lastError().text()));
        q.finish();
        db.commit();
        std::fprintf(stderr, "\r%d weighings", from + 100000);
    }
    std::fprintf(stderr, "\n");
    db.close();
    return ok;
}

// The most bytes that the files of a folder held together, and the most
// bytes taken on its file system beyond what was taken at the start (the
// engine's sort files included; other work on the machine shows too), while
// something runs.
class DiskPeak {
public:
    explicit DiskPeak(const QString& folder) : folder_(folder), start_(taken())
    {
        watcher_ = std::thread([this] {
            while (!done_) {
                qint64 files = 0;
                for (const QFileInfo& f : QDir(folder_).entryInfoList(QDir::Files | QDir::Hidden))
                    files += f.size();
                files_ = std::max<qint64>(files_, files);
                system_ = std::max<qint64>(system_, taken() - start_);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~DiskPeak() { stop(); }
    void stop()
    {
        done_ = true;
        if (watcher_.joinable())
            watcher_.join();
    }
    qint64 files() const { return files_; }
    qint64 system() const { return system_; }

private:
    qint64 taken() const
    {
        struct statvfs s {};
        if (::statvfs(QFile::encodeName(folder_).constData(), &s) != 0)
            return 0;
        return qint64(s.f_blocks - s.f_bfree) * qint64(s.f_frsize);
    }
    QString folder_;
    qint64 start_;
    std::atomic<bool> done_{false};
    std::atomic<qint64> files_{0}, system_{0};
    std::thread watcher_;
};

double best(int runs, const std::function<bool()>& once)
{
    double b = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        if (!once())
            return -1;
        b = std::min(b, t.nsecsElapsed() / 1e9);
    }
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    // the embedded engine here keeps off the server's lock folder
    fbservices::PrivateLockFolder lock;
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    BenchServer fb;
    if (!benchServerFromEnv(&fb))
        return 2;
    const QString& port = fb.port;
    const QString& password = fb.password;
    const QString dir = QStringLiteral(WB_BENCH_DIR);
    QDir().mkpath(dir);
    const QString database = dir + QStringLiteral("/weighings-1m.fdb");
    const QString server = QStringLiteral("localhost/") + port;

    if (!QFile::exists(database)) {
        std::fprintf(stderr, "making %s once\n", qPrintable(database));
        const QString partial = dir + QStringLiteral("/weighings-1m.partial.fdb");
        QFile::remove(partial);
        if (QProcess::execute(QStringLiteral(WB_SOURCE_DIR "/tools/create-db"), {partial}) != 0 ||
            !fill(server + u':' + partial, password) || !QFile::rename(partial, database))
            return 1;
    }

    const fbsvc::ServiceLogin login{server, QStringLiteral("SYSDBA"), password};
    const QString archive = dir + QStringLiteral("/weighings-1m.fbk");
    auto service = [&] {
        QFile::remove(archive);
        const fbsvc::ServiceOutput out = fbsvc::Backup(login, database, archive);
        if (!fbsvc::ServiceSucceeded(out))
            std::fprintf(stderr, "service: %s\n", qPrintable(fbsvc::ServiceReport(out).join('\n')));
        return fbsvc::ServiceSucceeded(out);
    };
    // gbak with SYSDBA's login; a backup replaces the archive
    auto gbak = [&](QStringList args) {
        if (args.first() == QLatin1String("-b"))
            QFile::remove(archive);
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
        e.insert(QStringLiteral("ISC_PASSWORD"), password); // not on the command line
        p.setProcessEnvironment(e);
        p.start(QStringLiteral("gbak"), args);
        p.waitForFinished(-1);
        if (p.exitCode() != 0)
            std::fprintf(stderr, "gbak: %s\n", p.readAllStandardError().constData());
        return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    auto gbakService = [&] {
        return gbak({QStringLiteral("-b"), QStringLiteral("-se"), server + QStringLiteral(":service_mgr"), database, archive});
    };
    auto gbakClient = [&] { return gbak({QStringLiteral("-b"), server + u':' + database, archive}); };

    // warm the server's cache once, then alternate
    service();
    double tService = 1e300, tGbakSe = 1e300, tGbakClient = 1e300;
    for (int i = 0; i < runs; ++i) {
        tService = std::min(tService, best(1, service));
        tGbakSe = std::min(tGbakSe, best(1, gbakService));
        tGbakClient = std::min(tGbakClient, best(1, gbakClient));
    }
    if (tService < 0 || tGbakSe < 0 || tGbakClient < 0)
        return 1;

    std::printf("backup of %d weighings (%.0f MB database), best of %d runs\n", kWeighings,
                QFile(database).size() / 1e6, runs);
    std::printf("  Stowbase service call       %7.2f s\n", tService);
    std::printf("  gbak -se (service manager)  %7.2f s   ratio %.2f\n", tGbakSe, tService / tGbakSe);
    std::printf("  gbak as a client           %7.2f s   ratio %.2f\n", tGbakClient, tService / tGbakClient);
    std::fflush(stdout);

    // the restore over a live database, as Stowbase makes it, against gbak -c
    // of the same archive on the same server; the file gbak -c restores is
    // the live database that Stowbase's restore then replaces
    if (!service())
        return 1;
    const QString restoreDir = dir + QStringLiteral("/restore");
    QDir(restoreDir).removeRecursively();
    QDir().mkpath(restoreDir);
    const QString target = restoreDir + QStringLiteral("/live.fdb");
    const int pageSize = PageSizeFor(target);
    qint64 restored = 0;
    auto gbakCreate = [&] {
        QFile::remove(target);
        return gbak({QStringLiteral("-c"), archive, server + u':' + target});
    };
    // the server reading the archive itself
    auto gbakCreateService = [&] {
        QFile::remove(target);
        return gbak({QStringLiteral("-c"), QStringLiteral("-se"), server + QStringLiteral(":service_mgr"), archive,
                     target});
    };
    auto restore = [&] {
        RestorePlan plan;
        plan.archive = archive;
        plan.target = target;
        plan.pageSize = pageSize;
        plan.program = QStringLiteral(WB_STOWBASE);
        const RestoreOutcome r = RestoreArchive(login, plan);
        if (r.kind != RestoreOutcome::Restored)
            std::fprintf(stderr, "restore: %s\n%s\n", qPrintable(r.lines.join('\n')), qPrintable(r.cause));
        restored = QFile(target).size();
        return r.kind == RestoreOutcome::Restored;
    };
    double tGbakCreate = 1e300, tGbakCreateService = 1e300, tRestore = 1e300;
    qint64 peakFiles = 0, peakSystem = 0;
    for (int i = 0; i < runs; ++i) {
        tGbakCreateService = std::min(tGbakCreateService, best(1, gbakCreateService));
        tGbakCreate = std::min(tGbakCreate, best(1, gbakCreate));
        if (tGbakCreate < 0 || tGbakCreateService < 0)
            return 1;
        DiskPeak peak(restoreDir);
        const double t = best(1, restore);
        peak.stop();
        if (t < 0)
            return 1;
        tRestore = std::min(tRestore, t);
        peakFiles = std::max(peakFiles, peak.files());
        peakSystem = std::max(peakSystem, peak.system());
    }
    QFile::remove(archive);
    QDir(restoreDir).removeRecursively();

    std::printf("restore of that archive over the live database (%.0f MB database restored, page size %d; gbak -c "
                "keeps the archive's), best of %d runs\n",
                restored / 1e6, pageSize, runs);
    std::printf("  Stowbase restore over the live database %7.2f s   gbak -c of the same archive %7.2f s   "
                "ratio %.2f (target 1.20 at most)\n",
                tRestore, tGbakCreate, tRestore / tGbakCreate);
    std::printf("  gbak -c -se (the server reads the archive itself)   %7.2f s   ratio %.2f\n", tGbakCreateService,
                tRestore / tGbakCreateService);
    std::printf("most disk taken while it ran: in the target's folder, on its file system (sort files too)\n");
    std::printf("  Stowbase restore over the live database %7.0f MB %7.0f MB\n", peakFiles / 1e6, peakSystem / 1e6);
    return 0;
}
