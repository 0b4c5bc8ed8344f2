// Fills a new database with a demo site: this computer as a workstation, an
// operator, dictionaries, a few days of weighings; writes Arm.ini for it.
//
//   wb-demosite --db LOCALHOST/PORT:/path/site.fdb --password SYSDBA-PASSWORD
//               --ini build/bin/Arm.ini --dbfile /path/site.fdb --port PORT
//               [--device TYPE:COMM[:KEY=VALUE;KEY=VALUE...]]... [--bind-operator]
//               [--stowbase-ini build/bin/Stowbase.ini]
//               [--photos DIR]   snapshots of the weighings for the report generator
#include "Photos.h"
#include "common/CryptKeys.h"
#include "common/CryptLib.h"
#include "common/DBConnection.h"
#include "platform/ini/IniFile.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

struct Options {
    QString db, password, ini, dbFile;
    QString stowbaseIni; // the archiver's settings file, with its own keys
    int port = 3050;
    QStringList devices;
    bool bindOperator = false; // the workstation logs DEMO in without asking
    QString photos;
};

[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "wb-demosite: %s\n", what.toLocal8Bit().constData());
    std::exit(1);
}

class Site {
public:
    explicit Site(QSqlDatabase& db) : db_(db) {}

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

    int next(const char* generator) { return run(QStringLiteral("SELECT GEN_ID(%1, 1) FROM RDB$DATABASE").arg(generator)).value(0).toInt(); }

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
        else if (a == "--bind-operator") o.bindOperator = true;
        else if (a == "--stowbase-ini") o.stowbaseIni = value();
        else if (a == "--photos") o.photos = value();
        else fail("unknown argument " + a);
    }
    if (o.db.isEmpty() || o.password.isEmpty() || o.ini.isEmpty() || o.dbFile.isEmpty())
        fail("usage: wb-demosite --db CONNECTION --password PASSWORD --ini Arm.ini --dbfile PATH [--port PORT] [--device TYPE:COMM[:CONFIG]]... [--stowbase-ini Stowbase.ini]");
    return o;
}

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

} // namespace

int main(int argc, char** argv)
{
    // drawing the snapshots' texts needs the GUI side of Qt, without a display
    bool photos = false;
    for (int i = 1; i < argc; ++i)
        photos = photos || QByteArray(argv[i]) == "--photos";
    if (photos && qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app(photos ? new QGuiApplication(argc, argv) : new QCoreApplication(argc, argv));
    const Options o = parse(app->arguments());

    TCryptLib lib;
    SetCryptKeys(lib, TCryptKeySet::Common);
    CryptLib = &lib;

    QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", "demo");
    ApplyConnectionParams(db, ConnectionParams{o.db, o.password});
    if (!db.open())
        fail("cannot open " + o.db + ": " + db.lastError().databaseText());
    db.transaction();
    Site s(db);

    const auto u = [](const char* t) { return QString::fromUtf8(t); };

    const int oper = s.insert("OPERATOR", "GEN_OPERATOR_ID",
                              {"LOGIN", "\"PASSWORD\"", "FIO", "WORKSTATUS", "GRANTS"},
                              {"DEMO", EncryptPassword("demo"), u("Иванова Анна Петровна"), u("Весовщик"), allRights(true)});
    s.insert("OPERATOR", "GEN_OPERATOR_ID", {"LOGIN", "\"PASSWORD\"", "FIO", "WORKSTATUS", "GRANTS"},
             {"SMENA2", EncryptPassword("smena2"), u("Петров Игорь Сергеевич"), u("Весовщик"), allRights(false)});

    const QString config = QStringList{"MIN_WEIGHT=200", "COUNT_WEIGHT=2", "DISCRETE=2", "IN_OUT=0", "ICON_VIEW=0",
                                       "USE_CAMERA=0", "USE_DIR_VLC=0", "CAMERA_COUNT=0", "MIN_PASS_BACK=10",
                                       // each net weighing is mailed to the demo's mail server (tools/demo)
                                       "EMAIL_SEND_MSG=1", "SMTP_SERVER=localhost", "SMTP_EMAIL=vesovaya@demo.local",
                                       "SMTP_PASSWORD=" + EncryptPassword("demo"), "EMAIL_TO=office@demo.local",
                                       "EMAIL_SEND_FOTO=1"}
                               .join("\r\n");
    const int prog = s.insert("PROGRAM", "GEN_PROGRAM_ID",
                              {"OPERATOR_ID", "PROGRAM_TYPE", "COMPUTER_NAME", "DESCRIPTION", "CONFIG", "TTN_FORMAT"},
                              {o.bindOperator ? QVariant(oper) : QVariant(), 0, ComputerName(),
                               u("\"DEZ Eviridera\" на главной весовой"), config, u("ВС-######")});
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
    const int payCash = s.insert("PAYMENT", "GEN_PAYMENT_ID", {"NAME"}, {u("Безналичный расчет")});
    const int kamaz = s.insert("MARKA", "GEN_MARKA_ID", {"NAME"}, {u("КАМАЗ 65115")});
    const int maz = s.insert("MARKA", "GEN_MARKA_ID", {"NAME"}, {u("МАЗ 5516")});
    const int nefaz = s.insert("MARKA", "GEN_MARKA_ID", {"NAME"}, {u("НЕФАЗ 8560")});
    const int trailer = s.insert("TRAILER", "GEN_TRAILER_ID", {"MARKA_ID", "NUMBER"}, {nefaz, u("АВ 1234 77")});

    const int orgSelf = s.insert("ORGANIZATION", "GEN_ORGANIZATION_ID",
                                 {"NAME", "NAME_DOC", "ADDRESS", "INN", "KPP", "BANK", "DRIVER_ID"},
                                 {u("ООО \"Карьер\""), u("Общество с ограниченной ответственностью \"Карьер\""),
                                  u("г. Тверь, ул. Заводская, 1"), "6901000001", "690101001", u("ПАО Сбербанк"), 0});
    const int orgBuyer = s.insert("ORGANIZATION", "GEN_ORGANIZATION_ID", {"NAME", "NAME_DOC", "ADDRESS", "INN", "DRIVER_ID"},
                                  {u("АО \"СтройДом\""), u("Акционерное общество \"СтройДом\""), u("г. Москва, ул. Строителей, 5"), "7701000002", 0});
    const int orgCarrier = s.insert("ORGANIZATION", "GEN_ORGANIZATION_ID", {"NAME", "NAME_DOC", "DRIVER_ID"},
                                    {u("ИП Сидоров"), u("Индивидуальный предприниматель Сидоров В.В."), 0});
    const int drv1 = s.insert("DRIVER", "GEN_DRIVER_ID", {"FIO", "WORKSTATUS", "ORGANIZATION_ID"}, {u("Сидоров Василий Васильевич"), u("Водитель"), orgCarrier});
    const int drv2 = s.insert("DRIVER", "GEN_DRIVER_ID", {"FIO", "WORKSTATUS", "ORGANIZATION_ID"}, {u("Кузнецов Олег Иванович"), u("Водитель"), orgSelf});

    const int truck1 = s.insert("TRANSPORT", "GEN_TRANSPORT_ID", {"ORGANIZATION_ID", "DRIVER_ID", "MAIN_NUMBER", "MARKA_ID", "TRAILER_ID"},
                                {orgCarrier, drv1, u("А123ВС69"), kamaz, trailer});
    const int truck2 = s.insert("TRANSPORT", "GEN_TRANSPORT_ID", {"ORGANIZATION_ID", "DRIVER_ID", "MAIN_NUMBER", "MARKA_ID", "TRAILER_ID"},
                                {orgSelf, drv2, u("М456ОР69"), maz, -1});
    const int truck3 = s.insert("TRANSPORT", "GEN_TRANSPORT_ID", {"ORGANIZATION_ID", "DRIVER_ID", "MAIN_NUMBER", "MARKA_ID", "TRAILER_ID"},
                                {orgCarrier, -1, u("Е789КХ77"), kamaz, -1});
    db.commit();

    // weighings through the stored procedures, then spread over the last days
    struct Trip {
        int truck, trailer, driver, owner, cargo;
        double tara, brutto, price, loss;
        int direction, daysAgo, hour;
    } trips[] = {
        {truck1, trailer, drv1, orgCarrier, cargoSand, 14.32, 38.86, 450, 1.5, 1, 3, 9},
        {truck2, -1, drv2, orgSelf, cargoGravel, 11.05, 27.49, 1200, 0, 1, 2, 11},
        {truck1, trailer, drv1, orgCarrier, cargoGravel, 14.30, 39.12, 1200, 0, 1, 1, 8},
        {truck3, -1, -1, orgCarrier, cargoGrain, 12.80, 31.45, 14500, 2, 0, 1, 15},
        {truck2, -1, drv2, orgSelf, cargoSand, 11.02, 26.70, 450, 1.5, 1, 0, 7},
    };
    for (const Trip& t : trips) {
        db.transaction();
        const int tara = s.run("EXECUTE PROCEDURE SAVE_TARA(?, ?, ?, ?, ?)", {prog, oper, t.truck, t.tara, 1}).value(0).toInt();
        const QVariantList r = s.run(
            "EXECUTE PROCEDURE SAVE_BRUTTO_NETTO(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {prog, oper, t.truck, t.trailer, orgBuyer, orgSelf, orgBuyer, t.owner, t.driver, tara, t.cargo, t.tara,
             t.brutto, t.direction, 1, payCash, t.price, t.loss, 0, 0, 0.0, 0});
        const int netto = r.value(0).toInt();
        const int brutto = r.value(1).toInt();
        const QDateTime when = QDateTime(QDate::currentDate().addDays(-t.daysAgo), QTime(t.hour, 0));
        s.run("UPDATE EVENT_TARA SET DT_EVENT = ? WHERE ID = ?", {when.addSecs(-40 * 60), tara});
        s.run("UPDATE EVENT_BRUTTO SET DT_EVENT = ? WHERE ID = ?", {when, brutto});
        s.run("UPDATE EVENT_NETTO SET DT_EVENT = ? WHERE ID = ?", {when, netto});
        db.commit();
    }
    // one vehicle waits for its gross with a stored tare
    db.transaction();
    s.run("EXECUTE PROCEDURE SAVE_TARA(?, ?, ?, ?, ?)", {prog, oper, truck3, 12.76, 1});
    db.commit();

    // the report generator shows the weighings' snapshots from this folder
    if (!o.photos.isEmpty()) {
        const int made = MakeDemoPhotos(db, o.photos);
        db.transaction();
        s.run("UPDATE PROGRAM SET CONFIG = ? WHERE PROGRAM_TYPE = 1",
              {QStringLiteral("USE_CAMERA=1\r\nDIRECTORY_FOTO=%1/\r\n").arg(o.photos)});
        db.commit();
        std::printf("%d snapshots in %s\n", made, o.photos.toLocal8Bit().constData());
    }
    db.close();

    IniFile ini(o.ini);
    ini.writeInteger("DB", "Protocol", 0);
    ini.writeString("DB", "ServerName", QString());
    ini.writeInteger("DB", "Port", o.port);
    ini.writeString("DB", "DBFile", o.dbFile);
    if (!ini.writeString("DB", "Password", EncryptPassword(o.password)))
        fail("cannot write " + o.ini);
    if (!o.stowbaseIni.isEmpty()) {
        SetCryptKeys(lib, TCryptKeySet::Archiver);
        IniFile archiver(o.stowbaseIni);
        archiver.writeString("DB", "DBFile", o.dbFile);
        archiver.writeInteger("DB", "Port", o.port);
        if (!archiver.writeString("DB", "Password", EncryptPassword(o.password)))
            fail("cannot write " + o.stowbaseIni);
    }
    std::printf("demo site ready: workstation %s, operator DEMO (password demo)\n", ComputerName().toLocal8Bit().constData());
    return 0;
}
