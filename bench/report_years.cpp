// Three years of a large site: Report's register of weighings over 3 000 000
// net weighings (2024 to 2026), made as Report makes it from "Реестр
// взвешиваний.frn" (the net query read row by row while the pages are laid
// out). Prints, with the process's peak memory (VmHWM) at each step: the
// preparation (first page, all pages, where the packed pages went), the
// preview's jump to the last page (and the page it shows), printing all
// pages to a PDF file through the printer path, each export but JPEG (the
// workbook's worksheets and their rows as unzip reads them back, beside the
// rows of the CSV file), then how long templates that run away take to meet
// the preparation's bounds. Compare the memory with bench_report_weighings'
// year. Asserts nothing.
//
// Needs the project's own server: eval "$(tools/fbserver start)" and export
// FB_SERVER_PORT FB_SERVER_PASSWORD first. The database is made once and
// kept in build/bench/ (some ten minutes the first time).
//
//   bench_report_years [--no-pdf]   (--no-pdf: neither the PDF export nor printing)
#include "BenchServer.h"
#include "NettoDatabase.h"
#include "ReportFigures.h"
#include "platform/fbservices/PrivateLock.h"
#include "platform/reportengine/Engine.h"
#include "platform/reportengine/Print.h"
#include "platform/reportengine/Render.h"
#include "platform/reportengine/Report.h"
#include "platform/reportengine/SqlDataSource.h"
#include "report/NettoSql.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPrinter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace reportengine;

namespace {

constexpr int kWeighings = 3000000;
const QDateTime kBegin(QDate(2024, 1, 1), QTime(0, 0));
const QDateTime kEnd(QDate(2026, 12, 31), QTime(23, 59, 59));

double mb(long kb) { return kb / 1024.0; }

// The worksheets of a workbook and the number of each one's last row, as
// unzip reads them back.
QString sheetRows(const QString& xlsx)
{
    QString out;
    qint64 total = 0;
    for (int sheet = 1;; ++sheet) {
        QProcess p;
        p.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                        QStringLiteral("unzip -p \"$0\" xl/worksheets/sheet%1.xml | tail -c 4096")
                                            .arg(sheet),
                                        xlsx});
        p.waitForFinished(-1);
        const QString tail = QString::fromUtf8(p.readAllStandardOutput());
        qint64 last = -1;
        const QRegularExpression row(QStringLiteral("<row r=\"(\\d+)\""));
        for (auto it = row.globalMatch(tail); it.hasNext();)
            last = it.next().captured(1).toLongLong();
        if (last < 0)
            break;
        out += (out.isEmpty() ? QString() : QStringLiteral(" + ")) + QString::number(last);
        total += last;
    }
    return QStringLiteral("%1 = %2 rows").arg(out).arg(total);
}

qint64 csvRows(const QString& csv)
{
    QFile f(csv);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    qint64 lines = 0;
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 n; (n = f.read(block.data(), block.size())) > 0;)
        lines += std::count(block.constData(), block.constData() + n, '\n');
    return lines;
}

// A template that runs away, prepared with the default bounds: the time it
// takes to stop, its peak memory and what it says.
void runaway(const char* what, const QString& bands)
{
    Report r;
    const QByteArray xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report format=\"wbreport\" "
                                          "version=\"1\"><page name=\"P\" width=\"210\" height=\"297\">%1</page>"
                                          "</report>")
                               .arg(bands)
                               .toUtf8();
    if (!r.loadFromData(xml)) {
        std::fprintf(stderr, "%s: %s\n", what, qPrintable(r.errorText()));
        return;
    }
    malloc_trim(0);
    resetPeakResident();
    QElapsedTimer t;
    t.start();
    const bool ok = r.prepare();
    std::printf("  %-34s %7.1f s %6.0f MB  %s\n", what, t.nsecsElapsed() / 1e9, mb(peakResidentKb()),
                ok ? "made whole" : qPrintable(r.errorText()));
}

} // namespace

int main(int argc, char** argv)
{
    fbservices::PrivateLockFolder lock;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // each figure as it comes: the whole run takes the better part of an hour
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool pdf = !(argc > 1 && std::strcmp(argv[1], "--no-pdf") == 0);
    BenchServer fb;
    if (!benchServerFromEnv(&fb))
        return 2;
    const QString& port = fb.port;
    const QString& password = fb.password;
    const QString dir = QStringLiteral(WB_BENCH_DIR);
    if (!makeNettoDatabase(dir, QStringLiteral("netto-3y.fdb"), port, password, kWeighings, kBegin,
                           kBegin.secsTo(kEnd) + 1))
        return 1;
    const QString connection = QStringLiteral("localhost/") + port + QStringLiteral(":") + dir + "/netto-3y.fdb";

    Report report;
    if (!report.loadFromFile(QStringLiteral(WB_SOURCE_DIR "/Makets/Реестр взвешиваний.frn"))) {
        std::fprintf(stderr, "template: %s\n", qPrintable(report.errorText()));
        return 1;
    }
    QStringList lines = NettoBaseSql();
    AddCondition(lines, QStringLiteral("(EVENT_NETTO.DT_EVENT >= :DT_BEGIN)"));
    AddCondition(lines, QStringLiteral("(EVENT_NETTO.DT_EVENT <= :DT_END)"));
    lines << report.sqlTail();
    QSqlDatabase db = openNettoDatabase(QStringLiteral("report"), connection, password);
    if (!db.isOpen())
        return 1;
    auto source = std::make_shared<SqlDataSource>(db, SqlText(lines), [](const QString& name) -> QVariant {
        return name == QLatin1String("DT_BEGIN") ? kBegin : kEnd;
    });
    source->setFieldFormat(QStringLiteral("DT_EVENT"), QStringLiteral("dd.mm.yyyy hh:nn"));
    for (const char* f : {"REAL_NETTO", "NETTO", "TARA", "BRUTTO"})
        source->setFieldFormat(QString::fromLatin1(f), QStringLiteral("0.000 т"));
    report.bindDataSource(QStringLiteral("DBDataset"), source);

    std::printf("weighings register over %d net weighings of three years (%s to %s)\n", kWeighings,
                qPrintable(kBegin.toString(QStringLiteral("dd.MM.yyyy"))),
                qPrintable(kEnd.toString(QStringLiteral("dd.MM.yyyy"))));
    PreparedReport out;
    QString error;
    double first = -1;
    QElapsedTimer clock;
    clock.start();
    const bool ok = prepareReport(
        report.model(), report.bindings(), &out, &error,
        [&](const PreparedReport& r) {
            if (first < 0 && r.pagesDone >= 1)
                first = clock.nsecsElapsed() / 1e9;
            return true;
        },
        report.limits());
    const double all = clock.nsecsElapsed() / 1e9;
    report.unbindDataSource(QStringLiteral("DBDataset"));
    if (!ok) {
        std::fprintf(stderr, "report: %s\n", qPrintable(error));
        return 1;
    }
    const int pages = int(out.pages.size());
    std::printf("  prepared: first page %.2f s, all %d pages %.1f s; peak memory (VmHWM) %.1f MB\n", first, pages, all,
                mb(peakResidentKb()));
    std::printf("  pages packed: %.1f MB in memory, %.1f MB in the temporary file\n",
                out.pages.bytesInMemory() / 1048576.0, out.pages.bytesInFile() / 1048576.0);

    {
        ui::setMessageResponder([](const ui::MessageCall&) { return int(ui::Ok); });
        PreviewDialog preview(out);
        preview.resize(1200, 900);
        preview.show();
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        preview.goToPage(preview.pageCount());
        QCoreApplication::processEvents();
        std::printf("  preview: the last page asked for (%d), page %d shown, in %.1f ms; peak memory %.1f MB\n",
                    preview.pageCount(), preview.currentPage(), t.nsecsElapsed() / 1e6, mb(peakResidentKb()));
        ui::setMessageResponder({});
    }

    if (pdf) {
        QTemporaryDir printed;
        const QString file = printed.filePath(QStringLiteral("printed.pdf"));
        setPrinterFactory([file] {
            auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setOutputFileName(file);
            return p;
        });
        malloc_trim(0);
        const long before = residentKb();
        resetPeakResident();
        qint64 heard = 0;
        QElapsedTimer t;
        t.start();
        const bool done = printPrepared(out, false, QStringLiteral("Реестр взвешиваний"), nullptr, &error, 1,
                                        [&](const WorkStep&) {
                                            ++heard;
                                            return true;
                                        });
        std::printf("  printed to a PDF file: %s, %lld pages heard, %.1f s, %.0f MB (%.0f MB before), %.1f MB\n",
                    done ? "done" : qPrintable(error), heard, t.nsecsElapsed() / 1e9, mb(peakResidentKb()),
                    mb(before), QFileInfo(file).size() / 1048576.0);
        setPrinterFactory({});
    }

    std::printf("  exports of all pages: peak memory while exporting (VmHWM), time, size\n");
    qint64 csv = -1;
    QString workbook;
    for (const ExportFigures& x : measureExports(out, pdf, false, [&](const ExportFigures& f, const QStringList& files) {
             if (f.suffix == QLatin1String("csv"))
                 csv = csvRows(files.value(0));
             else if (f.suffix == QLatin1String("xlsx"))
                 workbook = sheetRows(files.value(0));
         })) {
        if (!x.error.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(x.suffix), qPrintable(x.error));
            return 1;
        }
        printExport(x);
    }
    std::printf("  the workbook's worksheets: %s; the CSV file: %lld rows\n", qPrintable(workbook), csv);

    std::printf("templates that run away, with the default bounds (time, peak memory, message)\n");
    runaway("bands repeated without end",
            QStringLiteral("<band type=\"MasterData\" name=\"A\" rows=\"100000\" height=\"0\"/>"
                           "<band type=\"DetailData\" name=\"B\" link=\"A\" rows=\"100000\" height=\"0\"/>"));
    runaway("a page for every row without end",
            QStringLiteral("<band type=\"MasterData\" name=\"A\" rows=\"100000\" height=\"1\"/>"
                           "<band type=\"DetailData\" name=\"B\" link=\"A\" rows=\"100000\" height=\"1\" "
                           "new-page=\"1\"/>"));
    runaway("a total above its rows for every row",
            QStringLiteral("<band type=\"MasterData\" name=\"A\" rows=\"100000\" height=\"0\"/>"
                           "<band type=\"GroupHeader\" name=\"G\" link=\"B\" condition=\"[Line#]\" height=\"1\">"
                           "<memo name=\"M\" left=\"0\" top=\"0\" width=\"10\" height=\"1\">[COUNT()]</memo></band>"
                           "<band type=\"DetailData\" name=\"B\" link=\"A\" rows=\"100000\" height=\"0\"/>"));
    return 0;
}
