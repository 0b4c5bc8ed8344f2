// Fills a new database with a demo site: this computer as a workstation, an
// operator, dictionaries, a few days of weighings; writes Arm.ini for it.
//
//   wb-demosite --db LOCALHOST/PORT:/path/site.fdb --password SYSDBA-PASSWORD
//               --ini build/bin/Arm.ini --dbfile /path/site.fdb --port PORT
//               [--device TYPE:COMM[:KEY=VALUE;KEY=VALUE...]]... [--bind-operator]
//               [--config KEY=VALUE;KEY=VALUE...] [--photos]
//               [--stowbase-ini build/bin/Stowbase.ini] [--history N]
//               [--report-photos DIR]   snapshots of the weighings for the report generator
//               [--now "yyyy-MM-dd hh:mm:ss"]
//
// Every weighing lies in the past of the moment the site is built (--now,
// for the tests; else the moment it starts): the demo's own days before it,
// the last trip shortly before it, whatever the hour.
// --config adds keys to the workstation's settings (or replaces them);
// --photos has the workstation's cameras take snapshots for the last few
// weighings and stores them as their photos, named and stamped by the time
// of their weighings (the camera's clock set back by "?clock=" of the
// camera simulator's snapshot address).
// --history N adds N weighings (N/2 tares and N/2 grosses with their nets)
// spread over the three years before the demo's own days, as a site that
// has worked that long holds them.
#include "Photos.h"
#include "common/CryptKeys.h"
#include "common/CryptLib.h"
#include "common/DBConnection.h"
#include "common/SettingsText.h"
#include "devices/IPCamerasU.h"
#include "platform/ini/IniFile.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDateTime>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>
#include <stdexcept>

namespace {

// The settings read by parse. port is used only for the DB Port keys of Arm.ini and Stowbase.ini;
// the connection itself uses db.
struct Options {
    QString db, password, ini, dbFile;
    QString stowbaseIni; // the archiver's settings file, with its own keys
    int port = 3050;
    QStringList devices;
    QStringList config;
    bool photos = false;
    bool bindOperator = false; // the workstation logs DEMO in without asking
    QString reportPhotos;
    int history = 0;
    QDateTime now; // the moment the site is built
};

// Ends the program with status 1. Every step that cannot go on goes through this function, so
// transactions committed earlier remain in the database.
[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "wb-demosite: %s\n", what.toLocal8Bit().constData());
    std::exit(1);
}

// Wraps the open connection. Every failing statement ends the program through fail, so callers
// never check for errors.
class Site {
public:
    explicit Site(QSqlDatabase& db) : db_(db) {}

    // Binds params positionally in the given order. The result is the first row's values when the
    // statement yields rows, and an empty list otherwise; callers read value(0), which on an empty
    // list gives an invalid QVariant that toInt turns into 0.
    QVariantList run(const QString& sql, const QVariantList& params = {})
    {
        QSqlQuery q(db_);
        if (!q.prepare(sql))
            fail(sql + ": " + q.lastError().databaseText());
        for (const QVariant& p : params)
            q.addBindValue(p);
        if (!q.exec())
            fail(sql + ": " + q.lastError().databaseText());
        QVariantList row;
        if (q.isSelect() && q.next())
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i);
        return row;
    }

    // Advances the generator by one and returns the new value, so each call uses up an id. If the
    // generator stands at 10, this returns 11 and the next insert gets 12.
    int next(const char* generator) { return run(QStringLiteral("SELECT GEN_ID(%1, 1) FROM RDB$DATABASE").arg(generator)).value(0).toInt(); }

    // values is taken by value, so prepending the id leaves the caller's list untouched. cols must
    // match values without the ID. The table and column names are spliced into the text, and only
    // the values are bound. For three columns the statement is "INSERT INTO T (ID, A, B, C) VALUES
    // (?, ?, ?, ?)".
    int insert(const char* table, const char* generator, const QStringList& cols, QVariantList values)
    {
        const int id = next(generator);
        values.prepend(id);
        QStringList marks;
        for (int i = 0; i < values.size(); ++i)
            marks << QStringLiteral("?");
        run(QStringLiteral("INSERT INTO %1 (ID, %2) VALUES (%3)").arg(table, cols.join(", "), marks.join(", ")), values);
        return id;
    }

private:
    QSqlDatabase& db_;
};

// Arguments are read from index 1. value() consumes the next argument by advancing i, and fails
// when none is left.
Options parse(const QStringList& args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        const auto value = [&] {
            if (i + 1 >= args.size())
                fail("missing value after " + a);
            return args[++i];
        };
        if (a == "--db") o.db = value();
        else if (a == "--password") o.password = value();
        else if (a == "--ini") o.ini = value();
        else if (a == "--dbfile") o.dbFile = value();
        else if (a == "--port") o.port = value().toInt();
        else if (a == "--device") o.devices << value();
        else if (a == "--config") o.config << value().split(';', Qt::SkipEmptyParts);
        else if (a == "--photos") o.photos = true;
        else if (a == "--bind-operator") o.bindOperator = true;
        else if (a == "--stowbase-ini") o.stowbaseIni = value();
        else if (a == "--report-photos") o.reportPhotos = value();
        else if (a == "--history") o.history = value().toInt();
        else if (a == "--now") {
            // Only this exact format is accepted; anything else ends the program.
            o.now = QDateTime::fromString(value(), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
            if (!o.now.isValid())
                fail("--now takes \"yyyy-MM-dd hh:mm:ss\"");
        }
        else fail("unknown argument " + a);
    }
    // --now is absent, so the site is built at the moment the program starts.
    if (!o.now.isValid())
        o.now = QDateTime::currentDateTime();
    // These four settings are required. All the others have defaults.
    if (o.db.isEmpty() || o.password.isEmpty() || o.ini.isEmpty() || o.dbFile.isEmpty())
        fail("usage: wb-demosite --db CONNECTION --password PASSWORD --ini Arm.ini --dbfile PATH [--port PORT] [--device TYPE:COMM[:CONFIG]]... [--bind-operator] [--config KEY=VALUE;...] [--photos] [--stowbase-ini Stowbase.ini] [--history N] [--report-photos DIR]");
    return o;
}

// Builds one KEY=YES or KEY=NO line per key, each ending in CRLF. ADM follows adm, NO_VIEW_CUPON
// is always NO, and every other key is YES.
QString allRights(bool adm)
{
    static const char* keys[] = {"ADM", "ARM", "ZERO_NETTO", "ARM_BACK_NETTO", "ADD_CARGO", "EDIT_CARGO", "DEL_CARGO",
                                 "ADD_ORG", "EDIT_ORG", "DEL_ORG", "ADD_TRANS", "EDIT_TRANS", "DEL_TRANS",
                                 "ADD_DRIVER", "EDIT_DRIVER", "DEL_DRIVER", "ADD_PAYMENT", "EDIT_PAYMENT",
                                 "DEL_PAYMENT", "NO_VIEW_CUPON", "BUTTON_BRUTTO_IN", "BUTTON_BRUTTO_NETTO_IN",
                                 "BUTTON_BRUTTO_OUT", "BUTTON_BRUTTO_NETTO_OUT", "BUTTON_TARA", "BUTTON_TARA_NETTO",
                                 "TTN", "CHANGE_TS", "CHANGE_REAL_NETTO", "CHANGE_CARGO", "CHANGE_CARGO_TARA_NETTO",
                                 "ADD_CARGO_DANGER", "EDIT_CARGO_DANGER", "DEL_CARGO_DANGER", "CHANGE_DANGER",
                                 "CHANGE_VALUME", "REPORT"};
    QStringList lines;
    for (const char* k : keys) {
        const bool yes = QLatin1String(k) == QLatin1String("ADM") ? adm : QLatin1String(k) != QLatin1String("NO_VIEW_CUPON");
        lines << QString::fromLatin1(k) + (yes ? "=YES" : "=NO");
    }
    return lines.join("\r\n") + "\r\n";
}

// Sets a database option through the server (gfix of the Firebird tools).
void gfix(const Options& o, const QStringList& args)
{
    // Runs gfix with the given arguments followed by the connection string, as SYSDBA. A run that
    // takes longer than two minutes, or a nonzero exit code, ends the program with gfix's error
    // output.
    QProcess p;
    // the password goes by the environment, which other users cannot read
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
    env.insert(QStringLiteral("ISC_PASSWORD"), o.password);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("gfix"), args + QStringList{o.db});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        fail("gfix " + args.join(' ') + ": " + QString::fromLocal8Bit(p.readAllStandardError()));
}

// Years of weighings by the operator at the workstation, written straight into
// the tables in chunks of one transaction each; vehicles, organisations and
// drivers enough for the grids to sort by.
void addHistory(QSqlDatabase& db, Site& s, const QDateTime& now, int weighings, int prog, int oper, const QList<int>& cargos,
                int payment)
{
    // The literals in this file are UTF-8 and must be converted before going into QString columns.
    const auto u = [](const char* t) { return QString::fromUtf8(t); };
    static const char* letters[] = {"А", "В", "Е", "К", "М", "Н", "О", "Р", "С", "Т", "У", "Х"};
    static const char* makes[] = {"КАМАЗ 6520", "МАЗ 6501", "Scania R440", "Volvo FH", "ГАЗ 3309", "Урал 4320"};
    db.transaction();
    QList<int> makeIds;
    for (const char* m : makes)
        makeIds << s.insert("MARKA", "GEN_MARKA_ID", {"NAME"}, {u(m)});
    // This is the id the first of the 24 organisations below will get, because each insert draws
    // the next value. With the generator at 10, firstOrg is 12 and the organisations take 12 to
    // 35. firstDriver and firstTruck work the same way.
    const int firstOrg = s.next("GEN_ORGANIZATION_ID") + 1;
    const int orgs = 24;
    // Names carry a two-digit number ("Контрагент 01"), and each INN is 7700000100 plus the index.
    for (int i = 0; i < orgs; ++i)
        s.insert("ORGANIZATION", "GEN_ORGANIZATION_ID", {"NAME", "NAME_DOC", "INN", "DRIVER_ID"},
                 {u("ООО \"Контрагент %1\"").arg(i + 1, 2, 10, QChar('0')),
                  u("Общество с ограниченной ответственностью \"Контрагент %1\"").arg(i + 1), QString::number(7700000100LL + i), 0});
    const int firstDriver = s.next("GEN_DRIVER_ID") + 1;
    const int drivers = 40;
    for (int i = 0; i < drivers; ++i)
        s.insert("DRIVER", "GEN_DRIVER_ID", {"FIO", "WORKSTATUS", "ORGANIZATION_ID"},
                 {u("Водитель %1").arg(i + 1, 3, 10, QChar('0')), u("Водитель"), firstOrg + i % orgs});
    const int firstTruck = s.next("GEN_TRANSPORT_ID") + 1;
    const int trucks = 150;
    for (int i = 0; i < trucks; ++i) {
        // Letter, three digits from 100 up, two letters, then a region number from 50 to 98. For i
        // = 0 this gives "А100АА50"; with 150 trucks the digits stay between 100 and 249.
        const QString plate = QString::fromUtf8(letters[i % 12]) + QStringLiteral("%1").arg(100 + i, 3, 10, QChar('0')) +
                              QString::fromUtf8(letters[(i / 12) % 12]) + QString::fromUtf8(letters[(i * 7) % 12]) +
                              QStringLiteral("%1").arg(50 + i % 49);
        // Truck i belongs to organisation i mod 24 and driver i mod 40. It has no trailer: -1 is
        // stored, as for the demo's own trucks without one.
        s.insert("TRANSPORT", "GEN_TRANSPORT_ID", {"ORGANIZATION_ID", "DRIVER_ID", "MAIN_NUMBER", "MARKA_ID", "TRAILER_ID"},
                 {firstOrg + i % orgs, firstDriver + i % drivers, plate, makeIds[i % makeIds.size()], -1});
    }
    // The dictionaries are committed before any event refers to them.
    db.commit();

    // at an even pace over the three years before the demo's days, oldest
    // first (keys grow with time, as the weighing procedures give them)
    const int nets = weighings / 2;
    // The newest historic net falls at 18:00 five days before the build date, ahead of the demo
    // trips, which are at most three days old.
    const QDateTime newest = QDateTime(now.date().addDays(-5), QTime(18, 0));
    // The seconds between consecutive nets across three years. For 50000 nets this is 94672800 /
    // 50000, about 1893 seconds. qMax keeps a count of zero from dividing by zero.
    const double step = 3 * 365.25 * 86400.0 / qMax(1, nets);
    // Each chunk of 5000 nets runs as one EXECUTE BLOCK in one transaction.
    const int chunk = 5000;
    QString cargoCase = QStringLiteral("DECODE(MOD(I, %1)").arg(cargos.size());
    for (int c = 0; c < cargos.size(); ++c)
        cargoCase += QStringLiteral(", %1, %2").arg(c).arg(cargos[c]);
    cargoCase += u')';
    for (int done = 0; done < nets; done += chunk) {
        db.transaction();
        s.run(QStringLiteral(
                  "EXECUTE BLOCK (FIRST_I INTEGER = ?, LAST_I INTEGER = ?, LAST INTEGER = ?, NEWEST TIMESTAMP = ?, STEP DOUBLE PRECISION = ?, "
                  "  PROG INTEGER = ?, OPER INTEGER = ?, PAY INTEGER = ?, ORG0 INTEGER = ?, ORGS INTEGER = ?, "
                  "  DRV0 INTEGER = ?, DRVS INTEGER = ?, TR0 INTEGER = ?, TRS INTEGER = ?) AS "
                  "DECLARE I INTEGER; DECLARE T INTEGER; DECLARE B INTEGER; DECLARE N INTEGER; DECLARE D TIMESTAMP; "
                  "DECLARE TARA DOUBLE PRECISION; DECLARE BRUTTO DOUBLE PRECISION; DECLARE NETTO DOUBLE PRECISION; "
                  "DECLARE V INTEGER; DECLARE CARGO INTEGER; "
                  "BEGIN "
                  "  I = FIRST_I; "
                  "  WHILE (I < LAST_I) DO BEGIN "
                  "    D = DATEADD(-CAST((LAST - 1 - I) * STEP AS BIGINT) SECOND TO NEWEST); "
                  "    V = MOD(I * 7, TRS); CARGO = %1; "
                  "    TARA = 10 + MOD(I * 13, 700) / 100.0; BRUTTO = TARA + 8 + MOD(I * 29, 2200) / 100.0; "
                  "    NETTO = IIF(MOD(I, 97) = 0, 0, BRUTTO - TARA); "
                  "    T = GEN_ID(GEN_EVENT_TARA_ID, 1); B = GEN_ID(GEN_EVENT_BRUTTO_ID, 1); N = GEN_ID(GEN_EVENT_NETTO_ID, 1); "
                  "    INSERT INTO EVENT_TARA (ID, PROGRAM_ID, OPERATOR_ID, TRANSPORT_ID, TARA, DT_EVENT, COUNT_WEIGHT) "
                  "      VALUES (:T, :PROG, :OPER, :TR0 + :V, :TARA, DATEADD(-35 MINUTE TO :D), 1); "
                  "    INSERT INTO EVENT_BRUTTO (ID, PROGRAM_ID, OPERATOR_ID, TRANSPORT_ID, CARGO_ID, BRUTTO, DIRECTION, "
                  "      DT_EVENT, COUNT_WEIGHT, ORGANIZATION_POLUCHATEL_ID, ORGANIZATION_OTPRAVITEL_ID, "
                  "      ORGANIZATION_PLATELSHIK_ID, ORGANIZATION_TRANSPORT_ID, DRIVER_ID, PAYMENT_ID, CARGO_PRICE_TONNA, "
                  "      CARGO_VALUME, CARGO_DANGER_ID, CARGO_LOSS, TRAILER_ID) "
                  "      VALUES (:B, :PROG, :OPER, :TR0 + :V, :CARGO, :BRUTTO, MOD(:I, 2), :D, IIF(MOD(:I, 41) = 0, 2, 1), "
                  "        :ORG0 + MOD(:I * 5, :ORGS), :ORG0 + MOD(:I * 11, :ORGS), :ORG0 + MOD(:I * 5, :ORGS), "
                  "        :ORG0 + MOD(:V, :ORGS), :DRV0 + MOD(:V, :DRVS), :PAY, 450 + MOD(:I, 5) * 100, 0, -1, 0, -1); "
                  "    INSERT INTO EVENT_NETTO (ID, DT_EVENT, REAL_NETTO, NETTO, PRICE, OPERATOR_ID, EVENT_TARA_ID, "
                  "      EVENT_BRUTTO_ID, PROGRAM_ID, PASS_BACK) "
                  "      VALUES (:N, :D, :BRUTTO - :TARA, :NETTO, :NETTO * (450 + MOD(:I, 5) * 100), :OPER, :T, :B, :PROG, "
                  "        IIF(MOD(:I, 53) = 0, 1, 0)); "
                  "    IF (MOD(I, 10) = 0) THEN "
                  "      INSERT INTO TTN (ID, EVENT_NETTO_ID, DT_TTN, NUMBER, PUNKT_POGRUZKI_ID, PUNKT_RASGRUSKI_ID, "
                  "        PEREADRESOVKA_ID, DOVER_ORGANIZATION_ID, GRUZ_POLUCHIL_ID, GRUZ_OTPUSTIL_ID, BUXGALTER_ID, "
                  "        GRUZ_PROIZVEL_ID) VALUES (GEN_ID(GEN_TTN_ID, 1), :N, :D, 'Т-' || :N, -1, -1, -1, -1, -1, -1, -1, -1); "
                  "    I = I + 1; "
                  "  END "
                  "END")
                  .arg(cargoCase),
              {done, qMin(nets, done + chunk), nets, newest, step, prog, oper, payment, firstOrg, orgs, firstDriver, drivers,
               firstTruck, trucks});
        db.commit();
        // The progress count is two events per net. The \r overwrites the same line each time.
        std::printf("\rhistory: %d of %d weighings", 2 * qMin(nets, done + chunk), 2 * nets);
        std::fflush(stdout);
    }
    // Ends the progress line, which \r kept on a single line.
    std::printf("\n");
}

} // namespace

// Runs each stage in order: gfix when history is asked for, then the dictionaries, history, trips,
// camera photos, the waiting tare, the report snapshots and the ini files.
int main(int argc, char** argv)
{
    // drawing the snapshots' texts needs the GUI side of Qt, without a display
    bool photos = false;
    // The raw argv is scanned before any application object exists, because the choice between a
    // GUI and a core application depends on it.
    for (int i = 1; i < argc; ++i)
        photos = photos || QByteArray(argv[i]) == "--photos" || QByteArray(argv[i]) == "--report-photos";
    // A platform the caller has already set is kept.
    if (photos && qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Painting text with QPainter needs a QGuiApplication. Without photos, a core application is
    // enough.
    std::unique_ptr<QCoreApplication> app(photos ? new QGuiApplication(argc, argv) : new QCoreApplication(argc, argv));
    // Parsing works on the application's copy of the arguments.
    const Options o = parse(app->arguments());

    // The global CryptLib points at this local object, which lives until main returns. Every
    // EncryptPassword call below uses the Common key set until the switch made for Stowbase.ini.
    TCryptLib lib;
    SetCryptKeys(lib, TCryptKeySet::Common);
    CryptLib = &lib;

    // years of history go in fast with a large cache and without a flush
    // after each page; the site gets the server's defaults back afterwards
    if (o.history > 0)
        gfix(o, {"-write", "async"}), gfix(o, {"-buffers", "32768"});

    // The connection opens after gfix has changed the database options, and it is closed again
    // before they are restored.
    QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "demo");
    ApplyConnectionParams(db, ConnectionParams{o.db, o.password});
    if (!db.open())
        fail("cannot open " + o.db + ": " + db.lastError().databaseText());
    // This transaction holds the operators, workstations, devices and dictionaries until the
    // commit after the extra organisations.
    db.transaction();
    Site s(db);

    const auto u = [](const char* t) { return QString::fromUtf8(t); };

    // DEMO has every right, ADM included; its id becomes the operator of every weighing.
    const int oper = s.insert("OPERATOR", "GEN_OPERATOR_ID",
                              {"LOGIN", "\"PASSWORD\"", "FIO", "WORKSTATUS", "GRANTS"},
                              {"DEMO", EncryptPassword("demo"), u("Иванова Анна Петровна"), u("Весовщик"), allRights(true)});
    // SMENA2 gets the same rights except ADM, which is NO.
    s.insert("OPERATOR", "GEN_OPERATOR_ID", {"LOGIN", "\"PASSWORD\"", "FIO", "WORKSTATUS", "GRANTS"},
             {"SMENA2", EncryptPassword("smena2"), u("Петров Игорь Сергеевич"), u("Весовщик"), allRights(false)});

    // The workstation's default settings, which --config may replace line by line.
    QStringList configLines = {"MIN_WEIGHT=200", "COUNT_WEIGHT=2", "DISCRETE=2", "IN_OUT=0", "ICON_VIEW=0",
                               "USE_CAMERA=0", "USE_DIR_VLC=0", "CAMERA_COUNT=0", "MIN_PASS_BACK=10",
                               // each net weighing is mailed to the demo's mail server (tools/demo)
                               "EMAIL_SEND_MSG=1", "SMTP_SERVER=localhost", "SMTP_EMAIL=vesovaya@demo.local",
                               "SMTP_PASSWORD=" + EncryptPassword("demo"), "EMAIL_TO=office@demo.local",
                               "EMAIL_SEND_FOTO=1"};
    // Any line whose key (the text before the first '=') matches case-insensitively is removed,
    // and the new line is appended. For example, "USE_CAMERA=1;CAMERA_COUNT=1" drops both zero
    // lines and adds the new ones at the end.
    for (const QString& extra : o.config) {
        const QString key = extra.section('=', 0, 0);
        configLines.erase(std::remove_if(configLines.begin(), configLines.end(),
                                         [&](const QString& l) { return l.section('=', 0, 0).compare(key, Qt::CaseInsensitive) == 0; }),
                          configLines.end());
        configLines << extra;
    }
    // The lines are joined with CRLF, with no CRLF after the last one.
    const QString config = configLines.join("\r\n");
    // The workstation on this computer, with type 0. OPERATOR_ID stays null unless --bind-operator
    // is given. Its id ties the devices and all weighings to it.
    const int prog = s.insert("PROGRAM", "GEN_PROGRAM_ID",
                              {"OPERATOR_ID", "PROGRAM_TYPE", "COMPUTER_NAME", "DESCRIPTION", "CONFIG", "TTN_FORMAT"},
                              {o.bindOperator ? QVariant(oper) : QVariant(), 0, ComputerName(),
                               u("\"DEZ Eviridera\" на главной весовой"), config, u("ВС-######")});
    // The report generator, with type 1, on the same computer. Its cameras are off until
    // --report-photos rewrites its CONFIG.
    s.insert("PROGRAM", "GEN_PROGRAM_ID", {"OPERATOR_ID", "PROGRAM_TYPE", "COMPUTER_NAME", "DESCRIPTION", "CONFIG"},
             {QVariant(), 1, ComputerName(), u("Генератор отчетов"), QString("USE_CAMERA=0")});

    for (const QString& d : o.devices) {
        const QStringList parts = d.split(':');
        if (parts.size() < 2)
            fail("--device TYPE:COMM[:CONFIG]: " + d);
        s.run("INSERT INTO COMM (PROGRAM_ID, HARDWARE_TYPE, COMM, CONFIG) VALUES (?, ?, ?, ?)",
              {prog, parts[0].toInt(), parts[1].toInt(), parts.mid(2).join(':').split(';').join("\r\n")});
    }

    // dictionaries
    const int cargoSand = s.insert("CARGO", "GEN_CARGO_ID", {"NAME", "PRICE", "LOSS", "CODE", "ED"}, {u("Песок строительный"), 450.0, 1.5, "0101", u("т")});
    const int cargoGravel = s.insert("CARGO", "GEN_CARGO_ID", {"NAME", "PRICE", "LOSS", "CODE", "ED"}, {u("Щебень 20-40"), 1200.0, 0.0, "0102", u("т")});
    const int cargoGrain = s.insert("CARGO", "GEN_CARGO_ID", {"NAME", "PRICE", "LOSS", "CODE", "ED"}, {u("Пшеница 3 класса"), 14500.0, 2.0, "0201", u("т")});
    // The payment given to every demo trip and every historic net.
    const int payCash = s.insert("PAYMENT", "GEN_PAYMENT_ID", {"NAME"}, {u("Безналичный расчет")});
    const int kamaz = s.insert("MARKA", "GEN_MARKA_ID", {"NAME"}, {u("КАМАЗ 65115")});
    const int maz = s.insert("MARKA", "GEN_MARKA_ID", {"NAME"}, {u("МАЗ 5516")});
    const int nefaz = s.insert("MARKA", "GEN_MARKA_ID", {"NAME"}, {u("НЕФАЗ 8560")});
    // The demo trailer is carried by the first truck and is later the first entry of trailers.
    const int trailer = s.insert("TRAILER", "GEN_TRAILER_ID", {"MARKA_ID", "NUMBER"}, {nefaz, u("АВ 1234 77")});

    // DRIVER_ID 0 holds the place until a responsible person is set below; the carrier keeps 0.
    const int orgSelf = s.insert("ORGANIZATION", "GEN_ORGANIZATION_ID",
                                 {"NAME", "NAME_DOC", "ADDRESS", "INN", "KPP", "BANK", "DRIVER_ID"},
                                 {u("ООО \"Карьер\""), u("Общество с ограниченной ответственностью \"Карьер\""),
                                  u("г. Тверь, ул. Заводская, 1"), "6901000001", "690101001", u("ПАО Сбербанк"), 0});
    const int orgBuyer = s.insert("ORGANIZATION", "GEN_ORGANIZATION_ID", {"NAME", "NAME_DOC", "ADDRESS", "INN", "DRIVER_ID"},
                                  {u("АО \"СтройДом\""), u("Акционерное общество \"СтройДом\""), u("г. Москва, ул. Строителей, 5"), "7701000002", 0});
    const int orgCarrier = s.insert("ORGANIZATION", "GEN_ORGANIZATION_ID", {"NAME", "NAME_DOC", "DRIVER_ID"},
                                    {u("ИП Сидоров"), u("Индивидуальный предприниматель Сидоров В.В."), 0});
    const int drv1 = s.insert("DRIVER", "GEN_DRIVER_ID", {"FIO", "WORKSTATUS", "ORGANIZATION_ID"}, {u("Сидоров Василий Васильевич"), u("водитель"), orgCarrier});
    const int drv2 = s.insert("DRIVER", "GEN_DRIVER_ID", {"FIO", "WORKSTATUS", "ORGANIZATION_ID"}, {u("Кузнецов Олег Иванович"), u("водитель"), orgSelf});

    const int truck1 = s.insert("TRANSPORT", "GEN_TRANSPORT_ID", {"ORGANIZATION_ID", "DRIVER_ID", "MAIN_NUMBER", "MARKA_ID", "TRAILER_ID"},
                                {orgCarrier, drv1, u("А123ВС69"), kamaz, trailer});
    const int truck2 = s.insert("TRANSPORT", "GEN_TRANSPORT_ID", {"ORGANIZATION_ID", "DRIVER_ID", "MAIN_NUMBER", "MARKA_ID", "TRAILER_ID"},
                                {orgSelf, drv2, u("М456ОР69"), maz, -1});
    const int truck3 = s.insert("TRANSPORT", "GEN_TRANSPORT_ID", {"ORGANIZATION_ID", "DRIVER_ID", "MAIN_NUMBER", "MARKA_ID", "TRAILER_ID"},
                                {orgCarrier, -1, u("Е789КХ77"), kamaz, -1});

    // more rows, so that every list looks like a site's
    for (const char* n : {"Гравий 5-20", "Песок речной мытый", "Керамзит фракционный", "Грунт растительный",
                          "Отсев гранитный", "Ячмень фуражный"})
        s.insert("CARGO", "GEN_CARGO_ID", {"NAME", "PRICE", "LOSS", "ED"}, {u(n), 800.0, 0.5, u("т")});
    for (const char* n : {"КЛАСС 3 - ЛЕГКОВОСПЛАМЕНЯЮЩИЕСЯ ЖИДКОСТИ", "КЛАСС 9 - ПРОЧИЕ ОПАСНЫЕ ВЕЩЕСТВА"})
        s.insert("CARGO_DANGER", "GEN_CARGO_ID", {"NAME"}, {u(n)});
    for (const char* n : {"Наличный расчет", "Взаимозачет"})
        s.insert("PAYMENT", "GEN_PAYMENT_ID", {"NAME"}, {u(n)});
    // Starts the list with the three makes already inserted, so there are eight after the loop.
    QList<int> makes{kamaz, maz, nefaz};
    for (const char* n : {"VOLVO FH12", "SCANIA R440", "MAN TGS", "УРАЛ 6370", "ТОНАР 9523"})
        makes << s.insert("MARKA", "GEN_MARKA_ID", {"NAME"}, {u(n)});
    QList<int> trailers{trailer};
    // makes.last() here is the last make added by the loop above, so all three new trailers share
    // it.
    for (const char* n : {"АК 5521 69", "АН 0087 77", "ВЕ 3110 50"})
        trailers << s.insert("TRAILER", "GEN_TRAILER_ID", {"MARKA_ID", "NUMBER"}, {makes.last(), u(n)});
    // the staff who sign the waybills: the site's own people and the buyer's
    struct Person {
        const char *fio, *title;
        int org;
        bool responsible;
    } people[] = {{"Петров Иван Сергеевич", "директор", orgSelf, false},
                  {"Орлова Марина Викторовна", "главный бухгалтер", orgSelf, false},
                  {"Зайцев Николай Петрович", "кладовщик", orgSelf, true},
                  {"Белова Ольга Николаевна", "менеджер по закупкам", orgBuyer, true},
                  {"Крылов Андрей Викторович", "водитель-экспедитор", orgBuyer, false}};
    // A responsible person becomes the organisation's DRIVER_ID. If an organisation had two, the
    // later one would win.
    for (const Person& p : people) {
        const int id = s.insert("DRIVER", "GEN_DRIVER_ID", {"FIO", "WORKSTATUS", "ORGANIZATION_ID"},
                                {u(p.fio), u(p.title), p.org});
        if (p.responsible)
            s.run("UPDATE ORGANIZATION SET DRIVER_ID = ? WHERE ID = ?", {id, p.org});
    }
    const char* orgNames[] = {"ООО \"ТверьАгро\"", "ООО \"Бетон-Сервис\"", "ЗАО \"Дорстрой\"", "ИП Васильев А.Н.",
                              "ООО \"ЛесТорг\"", "АО \"Элеватор\"", "ООО \"ТрансЛогистик\"", "МУП \"Горсвет\""};
    const char* staff[] = {"Смирнов Павел Андреевич", "Попов Денис Игоревич", "Волков Артем Сергеевич",
                           "Морозов Илья Петрович", "Лебедев Роман Олегович", "Козлов Максим Юрьевич",
                           "Новиков Сергей Иванович", "Федоров Антон Викторович"};
    const char* plates[] = {"В101ВВ69", "К202КК69", "Н303НН77", "О404ОО50", "Р505РР69", "С606СС77", "Т707ТТ69",
                            "У808УУ50"};
    // Each of the eight organisations gets one person, set as its DRIVER_ID, and one truck. The
    // make is makes[(i + 3) mod 8], and trailers are used for i below 4 (i = 0 reuses the demo
    // trailer), with -1 for the rest.
    for (int i = 0; i < 8; ++i) {
        const int org = s.insert("ORGANIZATION", "GEN_ORGANIZATION_ID", {"NAME", "NAME_DOC", "ADDRESS", "INN", "DRIVER_ID"},
                                 {u(orgNames[i]), u(orgNames[i]), u("г. Тверь, ул. Лесная, %1").arg(i + 3),
                                  QString::number(6902000000LL + i), 0});
        const int person = s.insert("DRIVER", "GEN_DRIVER_ID", {"FIO", "WORKSTATUS", "ORGANIZATION_ID", "DOCUMENT", "DOCUMENT_DATE"},
                                    {u(staff[i]), u("водитель"), org, u("водительское удостоверение"), "12.04.2019"});
        s.run("UPDATE ORGANIZATION SET DRIVER_ID = ? WHERE ID = ?", {person, org});
        s.insert("TRANSPORT", "GEN_TRANSPORT_ID", {"ORGANIZATION_ID", "DRIVER_ID", "MAIN_NUMBER", "MARKA_ID", "TRAILER_ID"},
                 {org, person, u(plates[i]), makes[(i + 3) % makes.size()], i < trailers.size() ? trailers[i] : -1});
    }
    // Commits everything since the connection opened.
    db.commit();

    // the years before come first: their keys are older than the demo's days
    if (o.history > 0)
        addHistory(db, s, o.now, o.history, prog, oper, {cargoSand, cargoGravel, cargoGrain}, payCash);

    // weighings through the stored procedures, then moved into the demo's
    // days before the moment the site is built
    struct Trip {
        int truck, trailer, driver, owner, cargo;
        double tara, brutto, price, loss;
        int direction, daysAgo, hour; // daysAgo 0: the last trip, shortly before the build
    } trips[] = {
        {truck1, trailer, drv1, orgCarrier, cargoSand, 14.32, 38.86, 450, 1.5, 1, 3, 9},
        {truck2, -1, drv2, orgSelf, cargoGravel, 11.05, 27.49, 1200, 0, 1, 2, 11},
        {truck1, trailer, drv1, orgCarrier, cargoGravel, 14.30, 39.12, 1200, 0, 1, 1, 8},
        {truck3, -1, -1, orgCarrier, cargoGrain, 12.80, 31.45, 14500, 2, 0, 1, 15},
        {truck2, -1, drv2, orgSelf, cargoSand, 11.02, 26.70, 450, 1.5, 1, 0, 0},
    };
    // the gross (and net) of a trip; its tare 40 minutes before
    const auto grossAt = [&o](const Trip& t) {
        // Trips from earlier days take the hour given on the build date minus daysAgo; hour is
        // read only here.
        if (t.daysAgo > 0)
            return QDateTime(o.now.date().addDays(-t.daysAgo), QTime(t.hour, 0));
        // 25 minutes before the build: still after yesterday's trips just
        // after midnight, with its tare
        const QDateTime at = o.now.addSecs(-25 * 60);
        // Cut to the minute: a build at 14:07:40 gives a gross at 13:42 and a tare at 13:02.
        return QDateTime(at.date(), QTime(at.time().hour(), at.time().minute()));
    };
    // Each trip's tare is dated this long before its gross.
    constexpr int kTareBeforeSecs = 40 * 60;
    // Kept in the order of trips, so index i in weighed matches trips[i].
    std::vector<std::pair<int, int>> weighed; // tare and gross events
    for (const Trip& t : trips) {
        db.transaction();
        // Each trip is weighed in a transaction of its own. The first value returned is the new
        // tare event's id.
        const int tara = s.run("EXECUTE PROCEDURE SAVE_TARA(?, ?, ?, ?, ?)", {prog, oper, t.truck, t.tara, 1}).value(0).toInt();
        const QVariantList r = s.run(
            "EXECUTE PROCEDURE SAVE_BRUTTO_NETTO(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {prog, oper, t.truck, t.trailer, orgBuyer, orgSelf, orgBuyer, t.owner, t.driver, tara, t.cargo, t.tara,
             t.brutto, t.direction, 1, payCash, t.price, t.loss, 0, 0, 0.0, 0});
        // SAVE_BRUTTO_NETTO returns the net's id first and the gross's id second.
        const int netto = r.value(0).toInt();
        const int brutto = r.value(1).toInt();
        // The three events are then redated into the demo's days. The first trip, with daysAgo 3
        // and hour 9, gets a gross and net at 09:00 and a tare at 08:20.
        const QDateTime when = grossAt(t);
        s.run("UPDATE EVENT_TARA SET DT_EVENT = ? WHERE ID = ?", {when.addSecs(-kTareBeforeSecs), tara});
        s.run("UPDATE EVENT_BRUTTO SET DT_EVENT = ? WHERE ID = ?", {when, brutto});
        s.run("UPDATE EVENT_NETTO SET DT_EVENT = ? WHERE ID = ?", {when, netto});
        db.commit();
        weighed.push_back({tara, brutto});
    }

    // photos of the last weighings, taken by the workstation's own cameras
    // (their snapshot addresses; no video windows here) as the weigher took
    // them, half a minute before each weighing was saved: the camera's clock
    // and the photos' names are set back to that moment
    if (o.photos) {
        // Each call builds its own camera set with a clock shifted back to 30 seconds before the
        // weighing. For a weighing one hour ago, clockMs is about -3630000.
        const auto photograph = [&](const QDateTime& weighing, int kind, int eventId, double massa) {
            // Computed at each call, so the time spent on earlier photos is accounted for.
            const qint64 clockMs = QDateTime::currentDateTime().msecsTo(weighing.addSecs(-30));
            QStringList cameraConfig;
            // Video addresses are left out. Each non-empty snapshot address gets clock= added with
            // '?' or '&', whichever fits the query it already has, so ".../snapshot.jpg" becomes
            // ".../snapshot.jpg?clock=-3630000".
            for (const QString& l : configLines) {
                if (l.startsWith("CAMERA_VIDEO_URL", Qt::CaseInsensitive))
                    continue;
                if (l.startsWith("CAMERA_SNAPSHOT_URL", Qt::CaseInsensitive) && !l.endsWith('='))
                    cameraConfig << l + (l.contains('?') ? "&" : "?") + QStringLiteral("clock=%1").arg(clockMs);
                else
                    cameraConfig << l;
            }
            TIPCamers cameras(cameraConfig, nullptr, nullptr);
            // Names and stamps of the photos follow the shifted clock rather than the computer's.
            cameras.Clock = [clockMs] { return QDateTime::currentDateTime().addMSecs(clockMs); };
            // Each photo row is written in a transaction of its own. kind 0 goes to TARA_FOTO and
            // any other kind to BRUTTO_FOTO.
            cameras.InsertFoto = [&](int kind, int id, const QDateTime& dt, const QString& name, double massa) {
                db.transaction();
                s.run(kind == 0 ? "INSERT INTO TARA_FOTO (EVENT_TARA_ID, DT_FOTO, AUTO_NUMBER, MASSA) VALUES (?, ?, ?, ?)"
                                : "INSERT INTO BRUTTO_FOTO (EVENT_BRUTTO_ID, DT_FOTO, AUTO_NUMBER, MASSA) VALUES (?, ?, ?, ?)",
                      {id, dt, name, massa});
                db.commit();
            };
            if (!cameras.LoadCamera())
                fail("the cameras of --config did not start");
            // Cleared before this weighing's shots are taken.
            cameras.ClearIPCamera();
            // a gross of two partial weighings: a snapshot each
            for (int part = 0; part < (kind == 0 ? 1 : 2); ++part) {
                // A tare takes one shot with the full mass. A gross takes two shots with half the
                // mass each, so 38.86 gives 19.43 twice, and each shot is awaited before the next.
                cameras.DoFixFoto(kind == 0 ? massa : massa / 2, kind);
                cameras.WaitWork();
            }
            // The photos are tied to the event id. If they cannot be saved, the program ends.
            if (!(kind == 0 ? cameras.SaveTaraFoto(eventId) : cameras.SaveBruttoFoto(eventId)))
                fail("the photos of a weighing were not saved");
        };
        // Only the last two trips, or every trip if there are fewer than two, get camera photos:
        // one for the tare and one for the gross.
        for (size_t i = weighed.size() >= 2 ? weighed.size() - 2 : 0; i < weighed.size(); ++i) {
            const Trip& t = trips[i];
            // The tare is photographed at its own redated moment, 40 minutes before the gross.
            photograph(grossAt(t).addSecs(-kTareBeforeSecs), 0, weighed[i].first, t.tara);
            photograph(grossAt(t), 1, weighed[i].second, t.brutto);
        }
    }
    // one vehicle waits for its gross with a stored tare, weighed ten minutes
    // before the build
    db.transaction();
    // truck3 is left with a tare and no gross. This runs after the trips, so its id is above
    // theirs.
    const int waiting = s.run("EXECUTE PROCEDURE SAVE_TARA(?, ?, ?, ?, ?)", {prog, oper, truck3, 12.76, 1}).value(0).toInt();
    s.run("UPDATE EVENT_TARA SET DT_EVENT = ? WHERE ID = ?", {o.now.addSecs(-10 * 60), waiting});
    db.commit();

    // the report generator shows the weighings' snapshots from this folder
    if (!o.reportPhotos.isEmpty()) {
        // Events that already have photo rows are skipped, so the camera-photographed tares and
        // grosses get no drawn snapshots, while the waiting tare does.
        const int made = MakeDemoPhotos(db, o.reportPhotos);
        db.transaction();
        // The report generator's whole CONFIG is replaced with these two lines; the folder gets a
        // trailing '/'.
        s.run("UPDATE PROGRAM SET CONFIG = ? WHERE PROGRAM_TYPE = 1",
              {QStringLiteral("USE_CAMERA=1\r\nDIRECTORY_FOTO=%1/\r\n").arg(o.reportPhotos)});
        db.commit();
        std::printf("%d snapshots in %s\n", made, o.reportPhotos.toLocal8Bit().constData());
    }
    // Closed before gfix sets the buffers and the write mode back.
    db.close();
    if (o.history > 0)
        gfix(o, {"-buffers", "0"}), gfix(o, {"-write", "sync"});

    // Arm.ini gets the port, the database file and the password encrypted with the Common keys.
    // Only the result of the password write, the last one, decides whether this fails.
    IniFile ini(o.ini);
    ini.writeInteger("DB", "Protocol", 0);
    ini.writeString("DB", "ServerName", QString());
    ini.writeInteger("DB", "Port", o.port);
    ini.writeString("DB", "DBFile", o.dbFile);
    if (!ini.writeString("DB", "Password", EncryptPassword(o.password)))
        fail("cannot write " + o.ini);
    if (!o.stowbaseIni.isEmpty()) {
        // The key set switches only after Arm.ini is written, so the archiver's password is
        // encrypted with its own keys and Arm.ini's is not.
        SetCryptKeys(lib, TCryptKeySet::Archiver);
        IniFile archiver(o.stowbaseIni);
        archiver.writeString("DB", "DBFile", o.dbFile);
        archiver.writeInteger("DB", "Port", o.port);
        if (!archiver.writeString("DB", "Password", EncryptPassword(o.password)))
            fail("cannot write " + o.stowbaseIni);
    }
    // Printed only after every stage and both ini files have succeeded.
    std::printf("demo site ready: workstation %s, operator DEMO (password demo)\n", ComputerName().toLocal8Bit().constData());
    return 0;
}
