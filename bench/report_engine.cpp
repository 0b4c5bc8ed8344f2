// The report engine on big data:
//  - the weighings register ("Реестр взвешиваний.frn") over a year of a site
//    with a million weighings, read from a Firebird database through the
//    engine's row-by-row query, against isql-fb running the same SQL in the
//    same run: time to the first page (laid out and drawn), to all pages,
//    peak memory, the preview's moves to the last, a middle and the first
//    page, its search and its scroll bar, each checked to show the page
//    asked for, and the peak memory and time of each export
//    (JPEG, a file a page, only over 10 000 rows);
//  - the same register over 10 000 rows;
//  - one memo of a megabyte without a blank.
// The database (1 000 000 weighings in 2023: tare, gross and net rows, a
// waybill for every fifth net) is made once by this program and kept in
// build/bench/. Each measurement runs in a process of its own, so peak
// memory is its own. Prints its figures; asserts nothing.
//
//   bench_report_engine [--no-pdf]
#include "ReportFigures.h"
#include "platform/fbservices/PrivateLock.h"
#include "platform/reportengine/Render.h"
#include "platform/reportengine/Report.h"
#include "platform/reportengine/SqlDataSource.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>

using namespace reportengine;

namespace {

// Each triple shares one number N across EVENT_TARA, EVENT_BRUTTO and EVENT_NETTO, so there are
// 333 334 nets. Every fifth net also gets a TTN row: 66 666 waybills. N is also the time step, N ×
// 94 s from the start of 2023. The last net lands at 333 334 × 94 + 60 = 31 333 456 s. A year is
// 31 536 000 s, so kYear takes in every net.
const int kTriples = 333'334; // tare, gross and net: 1 000 002 weighings

// The bench folder is taken relative to the executable's folder rather than the working directory,
// so the kept database is found wherever the program is started from.
QString benchDir() { return QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../bench"); }
QString databasePath() { return benchDir() + "/report-weighings-1m.fdb"; }
// WB_SOURCE_DIR is fixed at compile time; the template and tools/create-db are looked up under it.
QString sourceDir() { return QStringLiteral(WB_SOURCE_DIR); }

// The weighings report's query as the report generator builds it: every
// join, every column, a period and the template's ORDER BY tail.
QString registerSql(const QString& where)
{
    // Column list of the register query. The entries are built by loops below, and each alias used
    // here must match a LEFT JOIN alias further down.
    QStringList cols = {"EVENT_NETTO.ID", "EVENT_NETTO.DT_EVENT", "EVENT_NETTO.REAL_NETTO", "EVENT_NETTO.NETTO",
                        "EVENT_NETTO.PRICE", "EVENT_NETTO.PASS_BACK", "EVENT_NETTO.OPERATOR_ID",
                        "EVENT_NETTO.EVENT_TARA_ID", "EVENT_NETTO.EVENT_BRUTTO_ID"};
    // Each organisation role is paired with the alias of its own ORGANIZATION join. For each of
    // the four roles the loop adds 4 columns plus the 7 bank fields: 44 columns in all.
    const struct {
        const char* role;
        const char* alias;
    } orgs[] = {{"POLUCHATEL", "OPOLUCHATEL"}, {"PLATELSHIK", "OPLATELSHIK"}, {"OTPRAVITEL", "OOTPRAVITEL"},
                {"TRANSPORT", "OTRANSPORT"}};
    for (const auto& o : orgs) {
        const QString r = QString::fromLatin1(o.role), a = QString::fromLatin1(o.alias);
        cols << "EVENT_BRUTTO.ORGANIZATION_" + r + "_ID" << a + ".NAME AS ORGANIZATION_" + r
             << a + ".NAME_DOC AS ORGANIZATION_" + r + "_DOC" << a + ".ADDRESS AS ORGANIZATION_" + r + "_ADR";
        // The seven requisite fields each come out as ORGANIZATION_<role>_<field>, e.g.
        // OPOLUCHATEL.INN AS ORGANIZATION_POLUCHATEL_INN.
        for (const char* f : {"INN", "KPP", "RCHET", "KCHET", "OKPO", "BIK", "BANK"})
            cols << a + "." + f + " AS ORGANIZATION_" + r + "_" + f;
    }
    // Contact persons of the receiving and sending organisations, joined through those
    // organisations' DRIVER_ID: 3 columns each.
    for (const char* r : {"POLUCHATEL", "OTPRAVITEL"})
        cols << QStringLiteral("LICO_%1.ID AS LICO_%1_ID").arg(r) << QStringLiteral("LICO_%1.FIO AS LICO_%1_FIO").arg(r)
             << QStringLiteral("LICO_%1.WORKSTATUS AS LICO_%1_WORKSTATUS").arg(r);
    cols << "EVENT_BRUTTO.DRIVER_ID" << "DRIVER.FIO AS DRIVER_FIO" << "DRIVER.WORKSTATUS AS DRIVER_WORKSTATUS"
         << "DRIVER.DOCUMENT_SERIAL AS DRIVER_DOCUMENT_SERIAL" << "DRIVER.DOCUMENT_NUM AS DRIVER_DOCUMENT_NUM"
         << "EVENT_BRUTTO.PAYMENT_ID" << "PAYMENT.NAME AS PAYMENT_NAME" << "OPERATOR.FIO AS OPERATOR_FIO"
         << "OPERATOR.WORKSTATUS AS OPERATOR_WORKSTATUS" << "EVENT_TARA.DT_EVENT AS DT_TARA"
         << "EVENT_TARA.COUNT_WEIGHT AS TARA_COUNT" << "EVENT_TARA.TARA" << "EVENT_BRUTTO.BRUTTO"
         << "EVENT_BRUTTO.DIRECTION" << "EVENT_BRUTTO.CARGO_PRICE_TONNA" << "EVENT_BRUTTO.TRANSPORT_ID"
         << "EVENT_BRUTTO.TRAILER_ID" << "EVENT_BRUTTO.CARGO_VALUME" << "EVENT_BRUTTO.CARGO_LOSS"
         << "EVENT_BRUTTO.CARGO_ID" << "EVENT_BRUTTO.DT_EVENT AS DT_BRUTTO" << "EVENT_BRUTTO.COUNT_WEIGHT AS BRUTTO_COUNT"
         << "EVENT_BRUTTO.CARGO_DANGER_ID" << "TRANSPORT.MAIN_NUMBER" << "TRANSPORT.MARKA_ID" << "MM.NAME AS MARKA_NAME"
         << "TRAILER.NUMBER AS TRAILER_NUMBER" << "TRAILER.MARKA_ID AS TRAILER_MARKA_ID" << "MT.NAME AS TRAILER_MARKA"
         << "CARGO.NAME AS CARGO_NAME" << "CARGO.CODE AS CARGO_CODE" << "CARGO.ARTIKUL AS CARGO_ARTIKUL"
         << "CARGO.ED AS CARGO_ED" << "CARGO.PACKING AS CARGO_PACKING" << "CARGO_DANGER.NAME AS CARGO_DANGER_NAME"
         << "TTN.ID AS TTN_ID" << "TTN.DT_TTN" << "TTN.NUMBER AS TTN_NUMBER" << "TTN.PUNKT_POGRUZKI_ID"
         << "TTN.DT_DOSTAVKI" << "TTN.PUNKT_RASGRUSKI_ID" << "TTN.PEREADRESOVKA_ID" << "TTN.VID_PEREVOZKI"
         << "TTN.DOVER_NUM" << "TTN.DOVER_DATE" << "TTN.DOVER_ORGANIZATION_ID" << "TTN.PRICE_TRANS_TONNA";
    // Loading, unloading, readdressing and proxy organisations come from the TTN row. DOV is the
    // only alias that differs from its column prefix, hence the pairs.
    for (const auto& [alias, name] : std::vector<std::pair<QString, QString>>{
             {"PUNKT_POGRUZKI", "PUNKT_POGRUZKI"}, {"PUNKT_RASGRUSKI", "PUNKT_RASGRUSKI"},
             {"PEREADRESOVKA", "PEREADRESOVKA"}, {"DOV", "DOVER_ORGANIZATION"}})
        cols << alias + ".NAME AS " + name << alias + ".NAME_DOC AS " + name + "_DOC"
             << alias + ".ADDRESS AS " + name + "_ADR";
    // Four TTN people, 6 columns each. The %1 prefix is both the TTN foreign key stem and the
    // DRIVER join alias.
    for (const char* x : {"GRUZ_POLUCHIL", "GRUZ_OTPUSTIL", "BUXGALTER", "GRUZ_PROIZVEL"})
        cols << QStringLiteral("TTN.%1_ID").arg(x) << QStringLiteral("%1.FIO AS %1_FIO").arg(x)
             << QStringLiteral("%1.WORKSTATUS AS %1_WORKSTATUS").arg(x)
             << QStringLiteral("%1.DOCUMENT AS %1_DOCUMENT").arg(x)
             << QStringLiteral("%1.DOCUMENT_SERIAL AS %1_DOCUMENT_SERIAL").arg(x)
             << QStringLiteral("%1.DOCUMENT_NUM AS %1_DOCUMENT_NUM").arg(x);
    // Columns are joined one per line. Only the text matters to the data source and isql-fb; the
    // layout just keeps it readable when printed.
    QString sql = "SELECT\n  " + cols.join(",\n  ") + "\nFROM EVENT_NETTO\n";
    const char* joins[] = {
        "EVENT_TARA ON EVENT_TARA.ID = EVENT_NETTO.EVENT_TARA_ID",
        "OPERATOR ON OPERATOR.ID = EVENT_NETTO.OPERATOR_ID",
        "PROGRAM ON PROGRAM.ID = EVENT_NETTO.PROGRAM_ID",
        "EVENT_BRUTTO ON EVENT_BRUTTO.ID = EVENT_NETTO.EVENT_BRUTTO_ID",
        "TRANSPORT ON TRANSPORT.ID = EVENT_BRUTTO.TRANSPORT_ID",
        "MARKA MM ON MM.ID = TRANSPORT.MARKA_ID",
        "TRAILER ON TRAILER.ID = EVENT_BRUTTO.TRAILER_ID",
        "MARKA MT ON MT.ID = TRAILER.MARKA_ID",
        "CARGO ON CARGO.ID = EVENT_BRUTTO.CARGO_ID",
        "CARGO_DANGER ON CARGO_DANGER.ID = EVENT_BRUTTO.CARGO_DANGER_ID",
        "ORGANIZATION OPOLUCHATEL ON OPOLUCHATEL.ID = EVENT_BRUTTO.ORGANIZATION_POLUCHATEL_ID",
        "ORGANIZATION OPLATELSHIK ON OPLATELSHIK.ID = EVENT_BRUTTO.ORGANIZATION_PLATELSHIK_ID",
        "ORGANIZATION OOTPRAVITEL ON OOTPRAVITEL.ID = EVENT_BRUTTO.ORGANIZATION_OTPRAVITEL_ID",
        "ORGANIZATION OTRANSPORT ON OTRANSPORT.ID = EVENT_BRUTTO.ORGANIZATION_TRANSPORT_ID",
        "DRIVER LICO_POLUCHATEL ON LICO_POLUCHATEL.ID = OPOLUCHATEL.DRIVER_ID",
        "DRIVER LICO_OTPRAVITEL ON LICO_OTPRAVITEL.ID = OOTPRAVITEL.DRIVER_ID",
        "DRIVER ON DRIVER.ID = EVENT_BRUTTO.DRIVER_ID",
        "PAYMENT ON PAYMENT.ID = EVENT_BRUTTO.PAYMENT_ID",
        "TTN ON TTN.EVENT_NETTO_ID = EVENT_NETTO.ID",
        "ORGANIZATION PUNKT_POGRUZKI ON PUNKT_POGRUZKI.ID = TTN.PUNKT_POGRUZKI_ID",
        "ORGANIZATION PUNKT_RASGRUSKI ON PUNKT_RASGRUSKI.ID = TTN.PUNKT_RASGRUSKI_ID",
        "ORGANIZATION PEREADRESOVKA ON PEREADRESOVKA.ID = TTN.PEREADRESOVKA_ID",
        "ORGANIZATION DOV ON DOV.ID = TTN.DOVER_ORGANIZATION_ID",
        "DRIVER GRUZ_OTPUSTIL ON GRUZ_OTPUSTIL.ID = TTN.GRUZ_OTPUSTIL_ID",
        "DRIVER GRUZ_POLUCHIL ON GRUZ_POLUCHIL.ID = TTN.GRUZ_POLUCHIL_ID",
        "DRIVER BUXGALTER ON BUXGALTER.ID = TTN.BUXGALTER_ID",
        "DRIVER GRUZ_PROIZVEL ON GRUZ_PROIZVEL.ID = TTN.GRUZ_PROIZVEL_ID",
    };
    // Every join is LEFT so a net without a TTN still yields its row. Only every fifth net has
    // one, so four rows in five carry NULLs in all TTN columns.
    for (const char* j : joins)
        sql += QStringLiteral("LEFT JOIN %1\n").arg(QString::fromLatin1(j));
    // `where` is spliced in as text. The callers pass only the two constants below. ORDER BY
    // DT_EVENT makes the report and isql-fb sort the same way.
    return sql + "WHERE\n  " + where + "\nORDER BY EVENT_NETTO.DT_EVENT\n";
}

// Half-open range: nets stamped exactly at midnight of the new year are left out.
const QString kYear = QStringLiteral("(EVENT_NETTO.DT_EVENT >= '2023-01-01') AND (EVENT_NETTO.DT_EVENT < '2024-01-01')");
// IDs run from 1 without gaps, so this selects exactly the first 10 000 nets.
const QString kTenThousand = QStringLiteral("(EVENT_NETTO.ID <= 10000)");

// Runs a program to the end and tells success only on a normal exit with code 0. With merged
// channels, a tool's error messages come back in *output. The default time-out of -1 waits without
// limit. A process that does not finish returns false before its output is read.
bool run(const QString& program, const QStringList& args, QString* output = nullptr, int timeoutMs = -1)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        std::fprintf(stderr, "%s did not finish\n", qPrintable(program));
        return false;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    else
        p.readAll();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Dictionaries and a million weighings, in blocks of 20 000 nets a transaction.
QString dataScript()
{
    // SET TERM ^ lets the semicolons inside EXECUTE BLOCK stay in the block; each block and COMMIT
    // ends with ^ instead.
    QString s = QStringLiteral("SET TERM ^ ;\n");
    // Dictionaries: 20 makes and cargos, 40 drivers, and 100 organisations, trailers and
    // transports. MOD(:I, 40) + 1 and MOD(:I, 20) + 1 keep every reference inside those ranges.
    s += QStringLiteral(R"(EXECUTE BLOCK AS
DECLARE I INTEGER = 1;
BEGIN
  INSERT INTO OPERATOR (ID, LOGIN, FIO, WORKSTATUS) VALUES (1, 'BENCH', 'Сидорова Анна Викторовна', 'весовщик');
  INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME, DESCRIPTION) VALUES (1, 0, 'BENCH', 'Весовая № 1');
  WHILE (I <= 20) DO BEGIN
    INSERT INTO MARKA (ID, NAME) VALUES (:I, 'Марка ' || :I);
    INSERT INTO CARGO (ID, NAME, PRICE, LOSS, CODE, ED) VALUES (:I, 'Щебень гранитный фр. ' || :I, 1000 + :I, 0.5, 'К' || :I, 'т');
    I = I + 1;
  END
  I = 1;
  WHILE (I <= 40) DO BEGIN
    INSERT INTO DRIVER (ID, FIO, WORKSTATUS, DOCUMENT_SERIAL, DOCUMENT_NUM) VALUES (:I, 'Водитель Иван Петрович ' || :I, 'водитель', '50 00', '1234' || :I);
    I = I + 1;
  END
  I = 1;
  WHILE (I <= 100) DO BEGIN
    INSERT INTO ORGANIZATION (ID, NAME, NAME_DOC, ADDRESS, INN, KPP, DRIVER_ID)
      VALUES (:I, 'ООО «Организация ' || :I || '»', 'Общество с ограниченной ответственностью «Организация ' || :I || '»',
              '142100, Московская область, г. Подольск, ул. Промышленная, д. ' || :I, '50360' || (10000 + :I), '503601001', MOD(:I, 40) + 1);
    INSERT INTO TRAILER (ID, MARKA_ID, NUMBER) VALUES (:I, MOD(:I, 20) + 1, 'ВХ' || (1000 + :I) || ' 50');
    INSERT INTO TRANSPORT (ID, MAIN_NUMBER, MARKA_ID, ORGANIZATION_ID, TRAILER_ID) VALUES (:I, 'А' || (100 + :I) || 'ВС750', MOD(:I, 20) + 1, :I, :I);
    I = I + 1;
  END
END^
COMMIT^
)");
    // 333 334 nets in blocks of 20 000 give 17 transactions, the last from 320 001 to 333 334 (13
    // 334 nets). The std::min below clips that last block.
    const int block = 20'000;
    for (int from = 1; from <= kTriples; from += block) {
        const int to = std::min(kTriples, from + block - 1);
        // Within one N, tare is weighed at DT, gross 30 s later and net 60 s later. Every MOD
        // keeps its foreign key within the dictionary sizes above. The TTN ID is N / 5, which is
        // exact because only multiples of 5 get one.
        s += QStringLiteral(R"(EXECUTE BLOCK AS
DECLARE N INTEGER = %1;
DECLARE DT TIMESTAMP;
BEGIN
  WHILE (N <= %2) DO BEGIN
    DT = DATEADD(SECOND, CAST(N AS BIGINT) * 94, TIMESTAMP '2023-01-01 00:00:00');
    INSERT INTO EVENT_TARA (ID, PROGRAM_ID, OPERATOR_ID, TRANSPORT_ID, TARA, DT_EVENT, COUNT_WEIGHT)
      VALUES (:N, 1, 1, MOD(:N, 100) + 1, 12 + MOD(:N, 7) * 0.5, :DT, 1);
    INSERT INTO EVENT_BRUTTO (ID, PROGRAM_ID, OPERATOR_ID, TRANSPORT_ID, CARGO_ID, BRUTTO, DIRECTION, DT_EVENT,
        COUNT_WEIGHT, ORGANIZATION_POLUCHATEL_ID, ORGANIZATION_OTPRAVITEL_ID, ORGANIZATION_PLATELSHIK_ID,
        ORGANIZATION_TRANSPORT_ID, DRIVER_ID, PAYMENT_ID, CARGO_PRICE_TONNA, CARGO_VALUME, CARGO_DANGER_ID,
        CARGO_LOSS, TRAILER_ID)
      VALUES (:N, 1, 1, MOD(:N, 100) + 1, MOD(:N, 20) + 1, 30 + MOD(:N, 11) * 0.25, MOD(:N, 2), DATEADD(SECOND, 30, :DT),
        1, MOD(:N * 7, 100) + 1, MOD(:N * 13, 100) + 1, MOD(:N, 100) + 1, MOD(:N, 100) + 1, MOD(:N, 40) + 1, 0,
        1000 + MOD(:N, 20), 12.5, 0, 0.5, MOD(:N, 100) + 1);
    INSERT INTO EVENT_NETTO (ID, DT_EVENT, REAL_NETTO, NETTO, PRICE, OPERATOR_ID, EVENT_TARA_ID, EVENT_BRUTTO_ID,
        PROGRAM_ID, PASS_BACK)
      VALUES (:N, DATEADD(SECOND, 60, :DT), 18 + MOD(:N, 11) * 0.25 - MOD(:N, 7) * 0.5,
        18 + MOD(:N, 11) * 0.25 - MOD(:N, 7) * 0.5, 18000 + MOD(:N, 1000), 1, :N, :N, 1, 0);
    IF (MOD(:N, 5) = 0) THEN
      INSERT INTO TTN (ID, EVENT_NETTO_ID, DT_TTN, NUMBER, PUNKT_POGRUZKI_ID, PUNKT_RASGRUSKI_ID, VID_PEREVOZKI,
          PRICE_TRANS_TONNA, GRUZ_OTPUSTIL_ID, GRUZ_POLUCHIL_ID)
        VALUES (:N / 5, :N, :DT, 'ТТН-' || :N, MOD(:N, 100) + 1, MOD(:N * 3, 100) + 1, 'автомобильная', 150,
          MOD(:N, 40) + 1, MOD(:N * 3, 40) + 1);
    N = N + 1;
  END
END^
COMMIT^
)").arg(from).arg(to);
    }
    return s;
}

// A database already at databasePath() is taken as complete and never checked. The build therefore
// goes to another name and is renamed only once isql-fb has succeeded.
bool ensureDatabase()
{
    if (QFileInfo::exists(databasePath()))
        return true;
    QDir().mkpath(benchDir());
    const QString building = benchDir() + "/report-weighings-building.fdb";
    // A file left behind by an interrupted build is removed first, so create-db starts from
    // nothing.
    QFile::remove(building);
    std::printf("Making the database of a million weighings (once; kept in %s)...\n", qPrintable(benchDir()));
    std::fflush(stdout);
    QElapsedTimer t;
    t.start();
    QString out;
    if (!run(sourceDir() + "/tools/create-db", {building}, &out)) {
        std::fprintf(stderr, "create-db: %s\n", qPrintable(out));
        return false;
    }
    // the data goes in once: no need to wait for the disk at every page
    if (!run("gfix", {"-write", "async", "-user", "SYSDBA", building}, &out)) {
        std::fprintf(stderr, "gfix: %s\n", qPrintable(out));
        return false;
    }
    // The temporary folder and its script are deleted when this function returns, after isql-fb
    // has run.
    QTemporaryDir tmp;
    const QString script = tmp.filePath("data.sql");
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(dataScript().toUtf8());
    f.close();
    // -b makes isql-fb stop at the first error, so a failing block gives a non-zero exit here
    // instead of a half-filled database.
    if (!run("isql-fb", {"-b", "-q", "-ch", "UTF8", "-user", "SYSDBA", "-i", script, building}, &out)) {
        std::fprintf(stderr, "isql-fb: %s\n", qPrintable(out));
        return false;
    }
    QFile::rename(building, databasePath());
    std::printf("  made in %.0f s\n", t.elapsed() / 1000.0);
    return true;
}

// Times isql-fb running the same SQL as the report. Output goes to the null device, so terminal
// printing is not counted. Process start-up and connection are counted. Returns -1 when the script
// cannot be written or isql-fb fails.
double isqlSeconds(const QString& sql)
{
    QTemporaryDir tmp;
    const QString script = tmp.filePath("query.sql");
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly))
        return -1;
    f.write(("SET HEADING OFF;\n" + sql + ";\n").toUtf8());
    f.close();
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start("isql-fb", {"-q", "-ch", "UTF8", "-user", "SYSDBA", "-i", script, databasePath()});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    return t.elapsed() / 1000.0;
}

// One register run: prints "first <s> all <s> pages <n> rows <n> prepared <kB> peak <kB> pdf <s>", the
// preview's figures and each export's (ReportFigures.h): prepared is the peak once the pages are laid
// out, peak the peak before the exports.
int registerScenario(const QString& where, bool pdf, bool jpeg)
{
    // A fresh UUID as the connection name, so this addDatabase never collides with another
    // connection name.
    QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", QUuid::createUuid().toString());
    db.setDatabaseName(databasePath());
    db.setUserName("SYSDBA");
    db.setConnectOptions("ISC_DPB_LC_CTYPE=UTF8");
    if (!db.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(db.lastError().text()));
        return 1;
    }
    Report report;
    if (!report.loadFromFile(sourceDir() + "/Makets/Реестр взвешиваний.frn")) {
        std::fprintf(stderr, "%s\n", qPrintable(report.errorText()));
        return 1;
    }
    // The data source reads the query row by row and is shared between this function and the
    // report binding. Its rowCount() is read after preparation.
    auto rows = std::make_shared<SqlDataSource>(db, registerSql(where));
    rows->setFieldFormat("DT_EVENT", "dd.mm.yyyy hh:nn");
    report.bindDataSource("DBDataset", rows);
    QElapsedTimer t;
    t.start();
    double first = -1;
    PreparedReport out;
    QString error;
    // Called as pages are laid out. On the first call with a finished page it draws page 0 at 96
    // dpi once and records the time, so "first" covers both layout and drawing. Returning true
    // each time lets preparation run on.
    const bool ok = prepareReport(report.model(), report.bindings(), &out, &error, [&](const PreparedReport& r) {
        if (first < 0 && r.pagesDone > 0) {
            renderPage(r.pages[0], 96); // what the preview draws before it shows the page
            first = t.elapsed() / 1000.0;
        }
        return true;
    });
    const double all = t.elapsed() / 1000.0;
    if (!ok) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const int rowsRead = rows->rowCount();
    // Read right after layout: "prepared" in the figures line, the VmHWM before the preview moves
    // and the exports.
    const long prepared = peakResidentKb();
    const int pages = int(out.pages.size());
    // The middle move goes two thirds in, but never below 1: 300 pages give 200, a single page
    // gives 1.
    const int middle = std::max(1, pages * 2 / 3);
    const double readBack = readBackMs(out);
    const PreviewJumps jumps = measureJumps(out, middle);
    // the preview's lines before the figures' line
    std::printf("%s", qPrintable(previewLines(jumps)));
    // Taken after the preview moves, so this peak also covers them but not the exports.
    const long peak = peakResidentKb();
    QString exports;
    double pdfSeconds = -1;
    // Any export's error ends the scenario with 1. The parent's scenario() then reports the
    // failure and gets an empty map.
    for (const ExportFigures& x : measureExports(out, pdf, jpeg)) {
        if (!x.error.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(x.suffix), qPrintable(x.error));
            return 1;
        }
        if (x.suffix == "pdf")
            pdfSeconds = x.seconds;
        // Each export becomes one more pair for the last line, e.g. " x_pdf
        // 81234,95012,3.41,2048000". Its values are joined by commas, because a space would split
        // the pair in figures().
        exports += QStringLiteral(" x_%1 %2,%3,%4,%5").arg(x.suffix).arg(x.beforeKb).arg(x.peakKb).arg(x.seconds, 0, 'f', 2).arg(x.bytes);
    }
    // This must be the last line printed. The parent parses it as space-separated key/value pairs,
    // so no value may contain a space. Keys here are the ones main() looks up.
    std::printf("first %.3f all %.3f pages %d rows %d prepared %ld peak %ld pdf %.3f memory %zu file %zu "
                "read %.3f preview_ok %d%s\n",
                first, all, pages, rowsRead, prepared, peak, pdfSeconds, out.pages.bytesInMemory(),
                out.pages.bytesInFile(), readBack, int(jumps.ok()), qPrintable(exports));
    return 0;
}

// The export figures of a scenario's line: "x_<suffix> before,peak,seconds,bytes".
void printExports(const QMap<QString, QString>& m)
{
    // QMap iterates in key order, so the exports print in alphabetical order of suffix. Missing
    // fields read as 0 through value()'s default.
    std::printf("  exports of all pages: peak memory while exporting (VmHWM), time, size\n");
    for (auto it = m.begin(); it != m.end(); ++it) {
        if (!it.key().startsWith("x_"))
            continue;
        const QStringList v = it.value().split(',');
        ExportFigures x;
        x.suffix = it.key().mid(2);
        x.beforeKb = v.value(0).toLong();
        x.peakKb = v.value(1).toLong();
        x.seconds = v.value(2).toDouble();
        x.bytes = v.value(3).toLongLong();
        printExport(x);
    }
}

// One memo of 1 << 20 = 1 048 576 'ж' with no blank, so line breaking has no space to break at.
// autoheight lets the band grow over as many pages as needed.
int memoScenario()
{
    Report report;
    report.loadFromData(R"(<?xml version="1.0" encoding="UTF-8"?>
<report format="wbreport" version="1"><page name="P" width="210" height="297">
<band type="MasterData" name="Row" height="5" rows="1"><memo name="Long" left="0" top="0" width="190" height="5" autoheight="1">[Text]</memo></band>
</page></report>)");
    // The memo's [Text] is filled from this variable.
    report.setVariable("Text", QString(1 << 20, QChar(u'ж')));
    QElapsedTimer t;
    t.start();
    if (!report.prepare()) {
        std::fprintf(stderr, "%s\n", qPrintable(report.errorText()));
        return 1;
    }
    const double prepared = t.elapsed() / 1000.0;
    QTemporaryDir tmp;
    t.restart();
    if (!report.exportPdf(tmp.filePath("memo.pdf"))) {
        std::fprintf(stderr, "%s\n", qPrintable(report.errorText()));
        return 1;
    }
    std::printf("prepare %.3f pdf %.3f pages %d peak %ld\n", prepared, t.elapsed() / 1000.0,
                int(report.prepared().pages.size()), peakResidentKb());
    return 0;
}

// Pairs tokens as key, value: "first 0.412 all 3.100" gives first → 0.412 and all → 3.100. An odd
// last token is dropped.
QMap<QString, QString> figures(const QString& line)
{
    QMap<QString, QString> m;
    const QStringList parts = line.trimmed().split(' ', Qt::SkipEmptyParts);
    for (int i = 0; i + 1 < parts.size(); i += 2)
        m[parts[i]] = parts[i + 1];
    return m;
}

// Reruns this executable with --scenario, so each measurement's peak memory is its own process's.
// The last non-empty line holds the figures. Every line before it is kept under "_lines". A failed
// run yields an empty map, so later lookups print empty strings or 0.
QMap<QString, QString> scenario(const QStringList& args)
{
    QString out;
    if (!run(QCoreApplication::applicationFilePath(), QStringList{"--scenario"} + args, &out)) {
        std::fprintf(stderr, "scenario %s failed: %s\n", qPrintable(args.join(' ')), qPrintable(out));
        return {};
    }
    QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    QMap<QString, QString> m = figures(lines.value(lines.size() - 1));
    // the lines before the figures' line are shown as they are
    lines.removeLast();
    m["_lines"] = lines.join('\n');
    return m;
}

} // namespace

int main(int argc, char** argv)
{
    // the embedded engine here keeps off the server's lock folder
    fbservices::PrivateLockFolder lock;
    // Without a display QApplication would not start. Offscreen is set only when the caller has
    // not chosen a platform.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Child mode, as started by scenario(). The exit code tells scenario() whether the figures are
    // valid, and 2 means an unknown scenario name.
    if (args.value(0) == "--scenario") {
        const QString which = args.value(1);
        const bool pdf = !args.contains("--no-pdf");
        if (which == "year")
            return registerScenario(kYear, pdf, false); // a JPEG a page: gigabytes
        if (which == "10000")
            return registerScenario(kTenThousand, pdf, true);
        if (which == "memo")
            return memoScenario();
        return 2;
    }
    // An empty argument passed along when PDF is wanted is ignored, because only the exact
    // "--no-pdf" is looked for.
    const bool pdf = !args.contains("--no-pdf");
    // The database is built, if needed, before any scenario runs, and a failed build ends the run
    // with 1.
    if (!ensureDatabase())
        return 1;

    std::printf("\nRegister of 10 000 weighings (the sample template, read from the database):\n");
    auto small = scenario({"10000", pdf ? "" : "--no-pdf"});
    // Memory figures are in kB, so / 1024 gives MB. "prepared" is the peak after layout, "peak"
    // the peak after the preview moves.
    std::printf("  first page %s s, all %s pages %s s, peak memory %.0f MB (%.0f MB at the end), PDF %s s\n",
                qPrintable(small["first"]), qPrintable(small["pages"]), qPrintable(small["all"]),
                small["prepared"].toDouble() / 1024, small["peak"].toDouble() / 1024, qPrintable(small["pdf"]));
    printExports(small);

    std::printf("\nOne memo of 1 MB without a blank:\n");
    auto memo = scenario({"memo"});
    std::printf("  laid out in %s s over %s pages, PDF %s s, peak memory %.0f MB\n", qPrintable(memo["prepare"]),
                qPrintable(memo["pages"]), qPrintable(memo["pdf"]), memo["peak"].toDouble() / 1024);

    std::printf("\nRegister over a year of a site with 1 000 000 weighings:\n");
    // isql-fb runs as its own process before the report's scenario, on the same SQL text as the
    // report.
    const double isql = isqlSeconds(registerSql(kYear));
    std::printf("  isql-fb, the same SQL: %.1f s\n", isql);
    auto year = scenario({"year", pdf ? "" : "--no-pdf"});
    // The ratio is printed only when isql-fb succeeded; -1 from isqlSeconds gives 0.0.
    const double all = year["all"].toDouble();
    std::printf("  report: first page %s s, all %s pages (%s rows) %.1f s = %.2f x isql, peak memory %.0f MB\n",
                qPrintable(year["first"]), qPrintable(year["pages"]), qPrintable(year["rows"]), all,
                isql > 0 ? all / isql : 0.0, year["prepared"].toDouble() / 1024);
    // The packed-page sizes are bytes, so / 1048576 gives MB.
    std::printf("  pages packed: %.1f MB in memory, %.1f MB in the temporary file; a page read back in %s ms\n",
                year["memory"].toDouble() / 1048576, year["file"].toDouble() / 1048576, qPrintable(year["read"]));
    std::printf("  preview of %s pages, each move timed to the view painted, the page shown checked:\n%s\n",
                qPrintable(year["pages"]), qPrintable(year["_lines"]));
    // preview_ok is int(jumps.ok()) printed as a number, so only "1" means every move showed the
    // page asked for. An empty map also prints the warning.
    if (year["preview_ok"] != "1")
        std::printf("  THE PREVIEW SHOWED ANOTHER PAGE THAN ASKED FOR\n");
    if (pdf)
        std::printf("  PDF export of all pages: %s s\n", qPrintable(year["pdf"]));
    std::printf("  peak memory of the whole run before the exports (VmHWM): %.0f MB\n", year["peak"].toDouble() / 1024);
    printExports(year);
    // The aims are printed only; no figure is compared with them.
    std::printf("  aim: first page within 1 s, all pages within 1.3 x isql, a page drawn within 100 ms, "
                "peak under 200 MB\n");
    return 0;
}
