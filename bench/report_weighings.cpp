// The weighings report over 1 000 000 net weighings of one year, as Report
// makes it from "Реестр взвешиваний.frn": the net query with the period bound
// as parameters and the template's tail, read row by row while the pages are
// laid out. Prints the time to the first complete page and to the last one,
// the peak memory of the process (VmHWM), and, in the same run, the time
// isql-fb takes to read the same query to its last row; then the time the
// preview takes to show the last page, page 20 000 typed, the first page, the
// last page's number typed, a search for a text of the last page and the
// scroll bar dragged to its end, each checked to show the page asked for (a
// wrong page ends the run with an error); last the peak memory and time of
// each export but JPEG (a file a page). Asserts no time.
//
// Needs the project's own server: eval "$(tools/fbserver start)" and export
// FB_SERVER_PORT FB_SERVER_PASSWORD first. The big database is made once and
// kept in build/bench/ (a few minutes the first time).
//
//   bench_report_weighings [runs, default 2]
#include "ReportFigures.h"
#include "platform/fbservices/PrivateLock.h"
#include "platform/reportengine/Engine.h"
#include "platform/reportengine/Report.h"
#include "platform/reportengine/SqlDataSource.h"
#include "report/NettoSql.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kWeighings = 1000000;
const QDateTime kBegin(QDate(2026, 1, 1), QTime(0, 0));
const QDateTime kEnd(QDate(2026, 12, 31), QTime(23, 59, 59));

QString env(const char* name) { return QString::fromLocal8Bit(std::getenv(name)); }

QSqlDatabase open(const QString& name, const QString& connection, const QString& password)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
    db.setDatabaseName(connection);
    db.setUserName(QStringLiteral("SYSDBA"));
    db.setPassword(password);
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
    if (!db.open())
        std::fprintf(stderr, "cannot open %s: %s\n", qPrintable(connection), qPrintable(db.lastError().text()));
    return db;
}

bool exec(QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "fill: %s\n", qPrintable(q.lastError().text()));
    return false;
}

// Net weighings every half minute or so of 2026, each with its tare and
// gross, over a few vehicles, products and organisations.
bool fill(const QString& connection, const QString& password)
{
    bool ok = true;
    {
        QSqlDatabase db = open(QStringLiteral("fill"), connection, password);
        ok = db.isOpen();
        const char* rows[] = {
            "INSERT INTO OPERATOR (ID, LOGIN, FIO) VALUES (1, 'BENCH', 'Весовщик Иванов')",
            "INSERT INTO PROGRAM (ID, OPERATOR_ID, PROGRAM_TYPE, COMPUTER_NAME, DESCRIPTION) "
            "VALUES (1, 1, 0, 'BENCH', 'Bench')",
            "INSERT INTO CARGO (ID, NAME) VALUES (1, 'Щебень гранитный')",
            "INSERT INTO CARGO (ID, NAME) VALUES (2, 'Песок строительный')",
            "INSERT INTO CARGO (ID, NAME) VALUES (3, 'Цемент М500')",
            "INSERT INTO ORGANIZATION (ID, NAME) VALUES (1, 'ООО \"Карьер\"')",
            "INSERT INTO ORGANIZATION (ID, NAME) VALUES (2, 'АО \"Стройбетон\"')",
            "INSERT INTO ORGANIZATION (ID, NAME) VALUES (3, 'ИП Петров')",
            "INSERT INTO TRANSPORT (ID, MAIN_NUMBER) VALUES (1, 'А123ВС77')",
            "INSERT INTO TRANSPORT (ID, MAIN_NUMBER) VALUES (2, 'К456МН50')",
            "INSERT INTO TRANSPORT (ID, MAIN_NUMBER) VALUES (3, 'Т789РО99')",
        };
        for (const char* sql : rows)
            ok = ok && exec(db, QString::fromUtf8(sql));
        for (int from = 0; ok && from < kWeighings; from += 100000) {
            db.transaction();
            ok = exec(db, QStringLiteral(
                              "EXECUTE BLOCK AS DECLARE I INTEGER = %1; DECLARE T TIMESTAMP; BEGIN "
                              "WHILE (I < %2) DO BEGIN "
                              "T = DATEADD(MOD(:I * 31, %3) SECOND TO TIMESTAMP '2026-01-01 00:00:00'); "
                              "INSERT INTO EVENT_TARA (ID, PROGRAM_ID, OPERATOR_ID, TRANSPORT_ID, TARA, DT_EVENT, "
                              "COUNT_WEIGHT) VALUES (:I + 1, 1, 1, 1 + MOD(:I, 3), 10 + MOD(:I, 50) / 10.0, "
                              "DATEADD(-20 MINUTE TO :T), 1); "
                              "INSERT INTO EVENT_BRUTTO (ID, PROGRAM_ID, OPERATOR_ID, TRANSPORT_ID, CARGO_ID, BRUTTO, "
                              "DIRECTION, DT_EVENT, COUNT_WEIGHT, ORGANIZATION_POLUCHATEL_ID, "
                              "ORGANIZATION_OTPRAVITEL_ID, ORGANIZATION_PLATELSHIK_ID, ORGANIZATION_TRANSPORT_ID, "
                              "DRIVER_ID, PAYMENT_ID) VALUES (:I + 1, 1, 1, 1 + MOD(:I, 3), 1 + MOD(:I, 3), "
                              "30 + MOD(:I, 90) / 10.0, MOD(:I, 2), DATEADD(-10 MINUTE TO :T), 1, 1 + MOD(:I, 3), "
                              "1 + MOD(:I + 1, 3), 1, 1, -1, 0); "
                              "INSERT INTO EVENT_NETTO (ID, DT_EVENT, REAL_NETTO, NETTO, PRICE, OPERATOR_ID, "
                              "EVENT_TARA_ID, EVENT_BRUTTO_ID, PROGRAM_ID, PASS_BACK) VALUES (:I + 1, :T, "
                              "20 + MOD(:I, 40) / 10.0, 20 + MOD(:I, 40) / 10.0, 1000, 1, :I + 1, :I + 1, 1, 0); "
                              "I = I + 1; END END")
                              .arg(from)
                              .arg(from + 100000)
                              .arg(365 * 24 * 3600));
            db.commit();
            std::fprintf(stderr, "\r%d weighings", from + 100000);
        }
        std::fprintf(stderr, "\n");
        ok = ok && exec(db, QStringLiteral("SET STATISTICS INDEX IX_EVENT_NETTO_DT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    // the embedded engine here keeps off the server's lock folder
    fbservices::PrivateLockFolder lock;
    // the layout measures texts with the GUI side's fonts, without a display
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2;
    const QString port = env("FB_SERVER_PORT");
    const QString password = env("FB_SERVER_PASSWORD");
    if (port.isEmpty() || password.isEmpty()) {
        std::fprintf(stderr, "set FB_SERVER_PORT and FB_SERVER_PASSWORD (eval \"$(tools/fbserver start)\")\n");
        return 2;
    }
    const QString dir = QStringLiteral(WB_BENCH_DIR);
    QDir().mkpath(dir);
    const QString database = dir + QStringLiteral("/netto-1m.fdb");
    const QString connection = QStringLiteral("localhost/") + port + u':' + database;
    if (!QFile::exists(database)) {
        std::fprintf(stderr, "making %s once\n", qPrintable(database));
        const QString partial = dir + QStringLiteral("/netto-1m.partial.fdb");
        QFile::remove(partial);
        if (QProcess::execute(QStringLiteral(WB_SOURCE_DIR "/tools/create-db"), {partial}) != 0 ||
            !fill(QStringLiteral("localhost/") + port + u':' + partial, password) ||
            !QFile::rename(partial, database))
            return 1;
    }

    reportengine::Report report;
    if (!report.loadFromFile(QStringLiteral(WB_SOURCE_DIR "/Makets/Реестр взвешиваний.frn"))) {
        std::fprintf(stderr, "template: %s\n", qPrintable(report.errorText()));
        return 1;
    }
    QStringList lines = NettoBaseSql();
    AddCondition(lines, QStringLiteral("(EVENT_NETTO.DT_EVENT >= :DT_BEGIN)"));
    AddCondition(lines, QStringLiteral("(EVENT_NETTO.DT_EVENT <= :DT_END)"));
    lines << report.sqlTail();
    const QString sql = SqlText(lines);

    // isql-fb gets the period written in, as it cannot bind it
    QString isqlSql = sql;
    isqlSql.replace(QStringLiteral(":DT_BEGIN"), QStringLiteral("TIMESTAMP '2026-01-01 00:00:00'"))
        .replace(QStringLiteral(":DT_END"), QStringLiteral("TIMESTAMP '2026-12-31 23:59:59'"));
    QTemporaryFile script(dir + QStringLiteral("/netto-XXXXXX.sql"));
    if (!script.open())
        return 1;
    script.write("SET HEADING OFF;\nSET LIST OFF;\n");
    script.write(isqlSql.toUtf8() + ";\n");
    script.flush();
    auto isql = [&] {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
        e.insert(QStringLiteral("ISC_PASSWORD"), password); // not on the command line
        p.setProcessEnvironment(e);
        p.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral("isql-fb"),
                {QStringLiteral("-q"), QStringLiteral("-ch"), QStringLiteral("UTF8"), QStringLiteral("-i"),
                 script.fileName(), connection});
        p.waitForFinished(-1);
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            std::fprintf(stderr, "isql-fb: %s\n", p.readAllStandardError().constData());
            return -1.0;
        }
        return t.nsecsElapsed() / 1e9;
    };

    QSqlDatabase db = open(QStringLiteral("report"), connection, password);
    if (!db.isOpen())
        return 1;
    struct Times {
        double first = -1, all = -1;
        int pages = 0;
    };
    reportengine::PreparedReport out; // the last run's pages, for the preview
    auto prepare = [&]() -> Times {
        auto source = std::make_shared<reportengine::SqlDataSource>(db, sql, [](const QString& name) -> QVariant {
            return name == QLatin1String("DT_BEGIN") ? kBegin : kEnd;
        });
        source->setFieldFormat(QStringLiteral("DT_EVENT"), QStringLiteral("dd.mm.yyyy hh:nn"));
        for (const char* f : {"REAL_NETTO", "NETTO", "TARA", "BRUTTO"})
            source->setFieldFormat(QString::fromLatin1(f), QStringLiteral("0.000 т"));
        report.bindDataSource(QStringLiteral("DBDataset"), source);
        Times t;
        QElapsedTimer clock;
        clock.start();
        out = reportengine::PreparedReport();
        QString error;
        const bool ok = reportengine::prepareReport(
            report.model(), report.bindings(), &out, &error,
            [&](const reportengine::PreparedReport& r) {
                if (t.first < 0 && r.pagesDone >= 1)
                    t.first = clock.nsecsElapsed() / 1e9;
                return true;
            },
            report.limits());
        t.all = clock.nsecsElapsed() / 1e9;
        t.pages = int(out.pages.size());
        report.unbindDataSource(QStringLiteral("DBDataset"));
        if (!ok) {
            std::fprintf(stderr, "report: %s\n", qPrintable(error));
            t.all = -1;
        }
        return t;
    };

    // warm the server's cache once, then alternate
    isql();
    double bestIsql = 1e300;
    Times best{1e300, 1e300, 0};
    for (int i = 0; i < runs; ++i) {
        const double s = isql();
        const Times t = prepare();
        if (s < 0 || t.all < 0)
            return 1;
        bestIsql = std::min(bestIsql, s);
        best.first = std::min(best.first, t.first);
        best.all = std::min(best.all, t.all);
        best.pages = t.pages;
    }
    std::printf("weighings report over %d net weighings of one year, best of %d runs\n", kWeighings, runs);
    std::printf("  isql-fb, the same query to its last row  %7.2f s\n", bestIsql);
    std::printf("  first preview page                      %7.2f s   ratio %.2f\n", best.first,
                best.first / bestIsql);
    std::printf("  all %d pages                         %7.2f s   ratio %.2f\n", best.pages, best.all,
                best.all / bestIsql);
    std::printf("  peak memory of this process (VmHWM)    %7.1f MB\n", peakResidentKb() / 1024.0);
    std::printf("  pages packed: %.1f MB in memory, %.1f MB in the temporary file; a page read back in %.3f ms\n",
                out.pages.bytesInMemory() / 1048576.0, out.pages.bytesInFile() / 1048576.0, readBackMs(out));
    const int middle = std::min(20000, best.pages);
    const PreviewJumps jumps = measureJumps(out, middle);
    std::printf("  preview of %d pages, each move timed to the view painted, the page shown checked:\n%s",
                best.pages, qPrintable(previewLines(jumps)));
    std::printf("  peak memory with the preview (VmHWM)   %7.1f MB\n", peakResidentKb() / 1024.0);
    if (!jumps.ok()) {
        std::fprintf(stderr, "the preview did not show the page asked for\n");
        return 1;
    }
    std::printf("  exports of all pages: peak memory while exporting (VmHWM), time, size\n");
    for (const ExportFigures& x : measureExports(out, true, false)) { // JPEG: a file a page
        if (!x.error.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(x.suffix), qPrintable(x.error));
            return 1;
        }
        printExport(x);
    }
    return 0;
}
