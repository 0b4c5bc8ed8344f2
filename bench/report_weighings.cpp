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
#include "BenchServer.h"
#include "NettoDatabase.h"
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
    BenchServer fb;
    if (!benchServerFromEnv(&fb))
        return 2;
    const QString& port = fb.port;
    const QString& password = fb.password;
    const QString dir = QStringLiteral(WB_BENCH_DIR);
    const QString database = dir + QStringLiteral("/netto-1m.fdb");
    const QString connection = QStringLiteral("localhost/") + port + u':' + database;
    if (!makeNettoDatabase(dir, QStringLiteral("netto-1m.fdb"), port, password, kWeighings, kBegin,
                           365 * 24 * 3600))
        return 1;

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

    QSqlDatabase db = openNettoDatabase(QStringLiteral("report"), connection, password);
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
