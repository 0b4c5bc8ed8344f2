/*
 * Holds the workstation's one Firebird connection and the data behind the main window: three
 * keyset grids of tare, gross and net weighings, each built from a table, its joins and a column
 * list, and a waybill dataset that follows the net grid's current row. The constructor prepares
 * the connection and datasets; once connected, GetProgramInfo reads this workstation's settings
 * and any bound operator and reapplies the weight formats, and OpenReport loads the grids from the
 * report start in UserInfo.DT. ServerNow also keeps the local clock's skew for ServerClock's
 * fallback. Closing detaches every dataset before the connection is removed.
 */
#include "arm/DMU.h"

#include "common/CryptKeys.h"
#include "common/CryptLib.h"
#include "common/DBConnection.h"
#include "common/Dataset.h"
#include "common/KeysetDataset.h"
#include "common/OperatorCheck.h"
#include "platform/text/Formats.h"
#include "common/SettingsText.h"
#include "devices/DeviceFactory.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <stdexcept>

TDM* DM = nullptr;
// Milliseconds the net grid's current row must stay put before the waybill follows it; each row
// change restarts the wait.
int TDM::TTNFollowDelayMs = 50;

namespace {

// Builds one LEFT JOIN of table under alias on the given condition; in every call here needs names
// the alias whose column the condition reads. Example: join("M", "MARKA", "M.ID = TR.MARKA_ID",
// "TR", "PK_MARKA") gives LEFT JOIN MARKA M ON M.ID = TR.MARKA_ID and depends on TR.
TKeysetJoin join(const char* alias, const char* table, const QString& on, const char* needs, const char* index)
{
    return {QString::fromLatin1(alias), QStringLiteral("LEFT JOIN %1 %2 ON %3").arg(QLatin1String(table), QLatin1String(alias), on),
            QString::fromLatin1(needs), QString::fromLatin1(index)};
}

// The grid's columns (and what colours its rows) come with the pages; the
// rest is read with the whole record of one row.
struct Columns {
    QStringList list;
    QList<TKeysetColumn> all;
    void add(const QString& name, const QString& expr)
    {
        // The shown flag comes from list by name, so list must be filled before the first add; a
        // name not in list gets both flags false and is read only with the whole record.
        const bool shown = list.contains(name);
        all.push_back({name, expr, shown, shown});
    }
    // of vehicleJoins()
    void addVehicle()
    {
        add("MAIN_NUMBER", "TR.MAIN_NUMBER");
        add("MARKA_NAME", "M.NAME");
        add("TRAILER_NUMBER", "TL.NUMBER");
        add("TRAILER_MARKA", "TLM.NAME");
    }
};

// The vehicle of a weighing with its make, and a trailer with its make.
QList<TKeysetJoin> vehicleJoins(const char* event, const char* trailer, const char* trailerOwner)
{
    // Each join hangs on the one before it: TR on the event alias, M on TR, TL on trailerOwner,
    // TLM on TL, so trailerOwner must be the alias the trailer expression reads; taraQuery passes
    // TR for TR.TRAILER_ID, bruttoQuery B for B.TRAILER_ID.
    return {join("TR", "TRANSPORT", QStringLiteral("TR.ID = %1.TRANSPORT_ID").arg(QLatin1String(event)), event, "PK_TRANSPORT"),
            join("M", "MARKA", "M.ID = TR.MARKA_ID", "TR", "PK_MARKA"),
            join("TL", "TRAILER", QStringLiteral("TL.ID = ") + QLatin1String(trailer), trailerOwner, "PK_TRAILER"),
            join("TLM", "MARKA", "TLM.ID = TL.MARKA_ID", "TL", "PK_MARKA")};
}

TKeysetQuery taraQuery()
{
    TKeysetQuery q{QStringLiteral("EVENT_TARA"), QStringLiteral("T"), QStringLiteral("PK_EVENT_TARA"),
                   QStringLiteral("IX_EVENT_TARA_ID_DESC"), {}, {}};
    // the vehicle's trailer
    q.joins = vehicleJoins("T", "TR.TRAILER_ID", "TR");
    Columns c;
    c.list = {"ID", "DT_EVENT", "MAIN_NUMBER", "MARKA_NAME", "TRAILER_NUMBER", "TRAILER_MARKA", "TARA"};
    c.add("ID", "T.ID");
    c.add("DT_EVENT", "T.DT_EVENT");
    c.add("TARA", "T.TARA");
    c.addVehicle();
    q.columns = c.all;
    return q;
}

TKeysetQuery bruttoQuery()
{
    TKeysetQuery q{QStringLiteral("EVENT_BRUTTO"), QStringLiteral("B"), QStringLiteral("PK_EVENT_BRUTTO"),
                   QStringLiteral("IX_EVENT_BRUTTO_ID_DESC"), {}, {}};
    // the gross weighing's own trailer
    q.joins = vehicleJoins("B", "B.TRAILER_ID", "B");
    // Every dictionary join hangs on B directly, so a missing reference leaves only its own name
    // column null.
    q.joins += {join("C", "CARGO", "C.ID = B.CARGO_ID", "B", "PK_CARGO"),
               join("OP", "ORGANIZATION", "OP.ID = B.ORGANIZATION_POLUCHATEL_ID", "B", "PK_ORGANIZATION"),
               join("OPL", "ORGANIZATION", "OPL.ID = B.ORGANIZATION_PLATELSHIK_ID", "B", "PK_ORGANIZATION"),
               join("OO", "ORGANIZATION", "OO.ID = B.ORGANIZATION_OTPRAVITEL_ID", "B", "PK_ORGANIZATION"),
               join("OT", "ORGANIZATION", "OT.ID = B.ORGANIZATION_TRANSPORT_ID", "B", "PK_ORGANIZATION"),
               join("D", "DRIVER", "D.ID = B.DRIVER_ID", "B", "PK_DRIVER"),
               join("P", "PAYMENT", "P.ID = B.PAYMENT_ID", "B", "PK_PAYMENT"),
               join("CD", "CARGO_DANGER", "CD.ID = B.CARGO_DANGER_ID", "B", "PK_CARGO_DANGER")};
    Columns c;
    c.list = {"ID", "DT_EVENT", "DIRECTION", "MAIN_NUMBER", "MARKA_NAME", "TRAILER_NUMBER", "TRAILER_MARKA",
              "CARGO_NAME", "BRUTTO", "CARGO_VALUME"};
    // Eight columns straight from B; CARGO_PRICE_TONNA, CARGO_LOSS and CARGO_DANGER_ID are not in
    // list and come only with the whole record.
    for (const char* f : {"ID", "DT_EVENT", "BRUTTO", "DIRECTION", "CARGO_PRICE_TONNA", "CARGO_LOSS", "CARGO_DANGER_ID",
                          "CARGO_VALUME"})
        c.add(QString::fromLatin1(f), QStringLiteral("B.") + QLatin1String(f));
    c.addVehicle();
    c.add("CARGO_NAME", "C.NAME");
    c.add("ORGANIZATION_POLUCHATEL", "OP.NAME");
    c.add("ORGANIZATION_PLATELSHIK", "OPL.NAME");
    c.add("ORGANIZATION_OTPRAVITEL", "OO.NAME");
    c.add("ORGANIZATION_TRANSPORT", "OT.NAME");
    c.add("DRIVER_FIO", "D.FIO");
    c.add("PAYMENT_NAME", "P.NAME");
    c.add("CARGO_DANGER_NAME", "CD.NAME");
    q.columns = c.all;
    return q;
}

// The 101 columns that the coupon and waybill templates name, in their order.
TKeysetQuery nettoQuery()
{
    TKeysetQuery q{QStringLiteral("EVENT_NETTO"), QStringLiteral("N"), QStringLiteral("PK_EVENT_NETTO"),
                   QStringLiteral("IX_EVENT_NETTO_ID_DESC"), {}, {}};
    // All organisations, driver, payment, vehicle and cargo come through the gross row B, not from
    // N; LPO and LOT go one step further, to the DRIVER rows that OPO's and OOT's own DRIVER_ID
    // point to.
    q.joins = {join("B", "EVENT_BRUTTO", "B.ID = N.EVENT_BRUTTO_ID", "N", "PK_EVENT_BRUTTO"),
               join("T", "EVENT_TARA", "T.ID = N.EVENT_TARA_ID", "N", "PK_EVENT_TARA"),
               join("OPO", "ORGANIZATION", "OPO.ID = B.ORGANIZATION_POLUCHATEL_ID", "B", "PK_ORGANIZATION"),
               join("LPO", "DRIVER", "LPO.ID = OPO.DRIVER_ID", "OPO", "PK_DRIVER"),
               join("OPL", "ORGANIZATION", "OPL.ID = B.ORGANIZATION_PLATELSHIK_ID", "B", "PK_ORGANIZATION"),
               join("OOT", "ORGANIZATION", "OOT.ID = B.ORGANIZATION_OTPRAVITEL_ID", "B", "PK_ORGANIZATION"),
               join("LOT", "DRIVER", "LOT.ID = OOT.DRIVER_ID", "OOT", "PK_DRIVER"),
               join("OTR", "ORGANIZATION", "OTR.ID = B.ORGANIZATION_TRANSPORT_ID", "B", "PK_ORGANIZATION"),
               join("D", "DRIVER", "D.ID = B.DRIVER_ID", "B", "PK_DRIVER"),
               join("PM", "PAYMENT", "PM.ID = B.PAYMENT_ID", "B", "PK_PAYMENT"),
               join("OPR", "OPERATOR", "OPR.ID = N.OPERATOR_ID", "N", "PK_OPERATOR"),
               join("TR", "TRANSPORT", "TR.ID = B.TRANSPORT_ID", "B", "PK_TRANSPORT"),
               join("M", "MARKA", "M.ID = TR.MARKA_ID", "TR", "PK_MARKA"),
               join("TL", "TRAILER", "TL.ID = B.TRAILER_ID", "B", "PK_TRAILER"),
               join("TLM", "MARKA", "TLM.ID = TL.MARKA_ID", "TL", "PK_MARKA"),
               join("C", "CARGO", "C.ID = B.CARGO_ID", "B", "PK_CARGO"),
               join("CD", "CARGO_DANGER", "CD.ID = B.CARGO_DANGER_ID", "B", "PK_CARGO_DANGER"),
               join("TT", "TTN", "TT.EVENT_NETTO_ID = N.ID", "N", "UQ_TTN_EVENT_NETTO"),
               join("PR", "PROGRAM", "PR.ID = N.PROGRAM_ID", "N", "PK_PROGRAM")};
    Columns c;
    c.list = {"ID", "DT_EVENT", "DIRECTION", "MAIN_NUMBER", "MARKA_NAME", "TRAILER_NUMBER", "TRAILER_MARKA",
              "CARGO_NAME", "BRUTTO", "TARA", "CARGO_LOSS", "NETTO", "PRICE", "CARGO_VALUME", "CARGO_DANGER_NAME",
              "ORGANIZATION_TRANSPORT", "DRIVER_FIO", "ORGANIZATION_OTPRAVITEL", "ORGANIZATION_PLATELSHIK",
              "ORGANIZATION_POLUCHATEL", "TTN_NUMBER"};
    // PASS_BACK is not in list; it is flagged for the pages further down.
    for (const char* f : {"ID", "DT_EVENT", "REAL_NETTO", "NETTO", "PRICE", "PASS_BACK"})
        c.add(QString::fromLatin1(f), QStringLiteral("N.") + QLatin1String(f));
    c.add("DT_BRUTTO", "B.DT_EVENT");
    c.add("BRUTTO_COUNT", "B.COUNT_WEIGHT");
    for (const char* f : {"CARGO_VALUME", "CARGO_LOSS", "CARGO_PRICE_TONNA"})
        c.add(QString::fromLatin1(f), QStringLiteral("B.") + QLatin1String(f));
    // Adds eleven columns for one organisation: its id, its name, and nine document fields paired
    // by position in fields and suffixes, so the two lists must stay the same length. Example:
    // party("ORGANIZATION_PLATELSHIK", "OPL") adds ORGANIZATION_PLATELSHIK_ADR from OPL.ADDRESS.
    const auto party = [&c](const QString& party, const QString& alias) {
        c.add(party + "_ID", alias + ".ID");
        c.add(party, alias + ".NAME");
        const QStringList fields{"NAME_DOC", "ADDRESS", "INN", "KPP", "RCHET", "KCHET", "OKPO", "BIK", "BANK"};
        const QStringList suffixes{"DOC", "ADR", "INN", "KPP", "RCHET", "KCHET", "OKPO", "BIK", "BANK"};
        for (int i = 0; i < fields.size(); ++i)
            c.add(party + u'_' + suffixes[i], alias + u'.' + fields[i]);
    };
    // Adds id, full name and work status of one DRIVER row under the prefix, e.g.
    // LICO_POLUCHATEL_FIO from LPO.FIO.
    const auto person = [&c](const QString& prefix, const QString& alias) {
        c.add(prefix + "_ID", alias + ".ID");
        c.add(prefix + "_FIO", alias + ".FIO");
        c.add(prefix + "_WORKSTATUS", alias + ".WORKSTATUS");
    };
    party("ORGANIZATION_POLUCHATEL", "OPO");
    person("LICO_POLUCHATEL", "LPO");
    party("ORGANIZATION_PLATELSHIK", "OPL");
    party("ORGANIZATION_OTPRAVITEL", "OOT");
    person("LICO_OTPRAVITEL", "LOT");
    party("ORGANIZATION_TRANSPORT", "OTR");
    c.add("DRIVER_ID", "D.ID");
    for (const char* f : {"FIO", "ADDRESS", "TAB_NUM", "DOCUMENT", "WORKSTATUS", "DOCUMENT_SERIAL", "DOCUMENT_NUM",
                          "DOCUMENT_VYDAN", "DOCUMENT_DATE"})
        c.add(QStringLiteral("DRIVER_") + QLatin1String(f), QStringLiteral("D.") + QLatin1String(f));
    c.add("PAYMENT_ID", "PM.ID");
    c.add("PAYMENT_NAME", "PM.NAME");
    c.add("OPERATOR_ID", "N.OPERATOR_ID");
    c.add("OPERATOR_FIO", "OPR.FIO");
    c.add("OPERATOR_WORKSTATUS", "OPR.WORKSTATUS");
    c.add("EVENT_TARA_ID", "N.EVENT_TARA_ID");
    c.add("DT_TARA", "T.DT_EVENT");
    c.add("TARA_COUNT", "T.COUNT_WEIGHT");
    c.add("TARA", "T.TARA");
    c.add("EVENT_BRUTTO_ID", "N.EVENT_BRUTTO_ID");
    c.add("BRUTTO", "B.BRUTTO");
    c.add("DIRECTION", "B.DIRECTION");
    c.add("TRANSPORT_ID", "B.TRANSPORT_ID");
    c.add("MAIN_NUMBER", "TR.MAIN_NUMBER");
    c.add("MARKA_NAME", "M.NAME");
    c.add("TRAILER_ID", "B.TRAILER_ID");
    c.add("TRAILER_NUMBER", "TL.NUMBER");
    c.add("TRAILER_MARKA", "TLM.NAME");
    c.add("CARGO_ID", "B.CARGO_ID");
    c.add("CARGO_NAME", "C.NAME");
    for (const char* f : {"CODE", "ARTIKUL", "ED", "PACKING"})
        c.add(QStringLiteral("CARGO_") + QLatin1String(f), QStringLiteral("C.") + QLatin1String(f));
    c.add("CARGO_DANGER_ID", "B.CARGO_DANGER_ID");
    c.add("CARGO_DANGER_NAME", "CD.NAME");
    c.add("TTN_ID", "TT.ID");
    c.add("DT_TTN", "TT.DT_TTN");
    c.add("TTN_NUMBER", "TT.NUMBER");
    c.add("TTN_FORMAT", "PR.TTN_FORMAT");
    // what colours a row comes with the list too
    for (TKeysetColumn& col : c.all)
        if (col.name == "PASS_BACK" || col.name == "BRUTTO_COUNT" || col.name == "TARA_COUNT")
            col.list = true;
    q.columns = c.all;
    return q;
}

// This workstation's and operator's rows since the start of the period. The
// service login (no operator) sees what was weighed without one.
TKeysetCondition gridCondition(const char* alias, const char* index)
{
    const QString a = QString::fromLatin1(alias);
    // The service branch ORs the two ways a row can be without an operator, NULL or 0, and repeats
    // :PROGRAM_ID and :DT_EVENT in both halves.
    if (UserInfo.ID != 0)
        return {QStringLiteral("%1.PROGRAM_ID = :PROGRAM_ID AND %1.OPERATOR_ID = :OPERATOR_ID AND %1.DT_EVENT >= :DT_EVENT").arg(a),
                QString::fromLatin1(index), 1};
    return {QStringLiteral("(%1.PROGRAM_ID = :PROGRAM_ID AND %1.OPERATOR_ID IS NULL AND %1.DT_EVENT >= :DT_EVENT) OR "
                           "(%1.PROGRAM_ID = :PROGRAM_ID AND %1.OPERATOR_ID = 0 AND %1.DT_EVENT >= :DT_EVENT)")
                .arg(a),
            QString::fromLatin1(index), 2};
}

QString ttnSql()
{
    // Builds one SELECT of the waybill with each organisation's and person's columns renamed after
    // its field in TTN. Example: PUNKT_POGRUZKI adds PP.NAME AS PUNKT_POGRUZKI,
    // PUNKT_POGRUZKI_DOC, PUNKT_POGRUZKI_ADR and PUNKT_POGRUZKI_COMMENTS, joined on
    // TT.PUNKT_POGRUZKI_ID; DOVER_ORGANIZATION alone gets no comments column.
    QStringList cols{"TT.*"};
    const struct {
        const char* name;
        const char* alias;
        bool comments;
    } orgs[] = {{"PUNKT_POGRUZKI", "PP", true}, {"PUNKT_RASGRUSKI", "PR", true}, {"PEREADRESOVKA", "PA", true},
                {"DOVER_ORGANIZATION", "DO", false}};
    QStringList joins;
    for (const auto& o : orgs) {
        cols << QStringLiteral("%1.NAME AS %2, %1.NAME_DOC AS %2_DOC, %1.ADDRESS AS %2_ADR").arg(o.alias, o.name);
        if (o.comments)
            cols << QStringLiteral("%1.COMMENTS AS %2_COMMENTS").arg(o.alias, o.name);
        joins << QStringLiteral("LEFT JOIN ORGANIZATION %1 ON %1.ID = TT.%2_ID").arg(o.alias, o.name);
    }
    const struct {
        const char* name;
        const char* alias;
    } people[] = {{"GRUZ_POLUCHIL", "GP"}, {"GRUZ_OTPUSTIL", "GO"}, {"BUXGALTER", "BX"}, {"GRUZ_PROIZVEL", "GZ"}};
    for (const auto& p : people) {
        cols << QStringLiteral("%1.FIO AS %2_FIO, %1.WORKSTATUS AS %2_WORKSTATUS, %1.DOCUMENT AS %2_DOCUMENT, "
                               "%1.DOCUMENT_SERIAL AS %2_DOCUMENT_SERIAL, %1.DOCUMENT_NUM AS %2_DOCUMENT_NUM")
                    .arg(p.alias, p.name);
        joins << QStringLiteral("LEFT JOIN DRIVER %1 ON %1.ID = TT.%2_ID").arg(p.alias, p.name);
    }
    return QStringLiteral("SELECT ") + cols.join(", ") + QStringLiteral(" FROM TTN TT ") + joins.join(' ') +
           QStringLiteral(" WHERE TT.EVENT_NETTO_ID = :EVENT_NETTO_ID");
}

// Shown text of DIRECTION: 0 gives Ввоз, 1 gives Вывоз; null, non-numeric or any other number
// gives an empty string rather than the raw value.
QString directionText(const QVariant& v)
{
    if (v.isNull())
        return {};
    bool ok = false;
    const int d = v.toInt(&ok);
    if (!ok)
        return {};
    if (d == 0)
        return QStringLiteral("Ввоз");
    if (d == 1)
        return QStringLiteral("Вывоз");
    return {};
}

} // namespace

// Format pattern of a weight from the DISCRETE setting: "0" gives one decimal, "2" three, and
// anything else, missing included, two; so DISCRETE 1 and an absent key both give "0.00".
QString MassaPattern(const QStringList& config)
{
    const QString d = SettingsValue(config, QStringLiteral("DISCRETE"));
    if (d == QLatin1String("0"))
        return QStringLiteral("0.0");
    if (d == QLatin1String("2"))
        return QStringLiteral("0.000");
    return QStringLiteral("0.00");
}

TDM::TDM(QObject* owner) : QObject(owner)
{
    DataModuleCreate();
}

TDM::~TDM()
{
    // nothing may hold the connection when it is removed
    CloseDatabase();
    // The name is read first, because once QZWDataBase is reset to an empty handle its connection
    // name is gone; the reset also drops this object's own copy, which would otherwise still hold
    // the connection.
    const QString name = QZWDataBase.connectionName();
    QZWDataBase.close();
    QZWDataBase = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
    // The global crypt library and DM are cleared only while they still point at this object's
    // own.
    if (CryptLib == cryptLib_.get())
        CryptLib = nullptr;
    if (DM == this)
        DM = nullptr;
}

void TDM::DataModuleCreate()
{
    // Without the QIBASE driver, construction fails with an exception before anything else is set
    // up.
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QIBASE")))
        throw std::runtime_error("the Firebird database driver is not available");
    // A fresh UUID in the connection name keeps it apart from any other connection registered in
    // the process.
    QZWDataBase = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"),
                                            QStringLiteral("QZWDataBase-") + QUuid::createUuid().toString());
    // Grants and config start empty, so nothing from an earlier load is checked against before
    // GetProgramInfo reads them.
    UserInfo.Grants.clear();
    ProgramInfo.Config.clear();
    // The library is owned here; the global CryptLib only points at it, and gets the common key
    // set before it is published.
    cryptLib_ = std::make_unique<TCryptLib>();
    SetCryptKeys(*cryptLib_, TCryptKeySet::Common);
    CryptLib = cryptLib_.get();
    SetupDatasets();
}

void TDM::SetupDatasets()
{
    // All four datasets are children of this object; the keyset grids take their table, joins and
    // columns from the query builders above.
    qTara = new TKeysetDataset(QStringLiteral("qTara"), taraQuery(), this);
    qBrutto = new TKeysetDataset(QStringLiteral("qBrutto"), bruttoQuery(), this);
    qNetto = new TKeysetDataset(QStringLiteral("qNetto"), nettoQuery(), this);
    qTTN = new TDataset(QStringLiteral("qTTN"), this);
    qTTN->setSql(ttnSql());

    const QString dt = QStringLiteral("dd.mm.yyyy hh:nn");
    for (TDataset* d : {qTara, qBrutto, qNetto})
        d->setDisplayFormat(QStringLiteral("DT_EVENT"), dt);
    for (const char* f : {"DT_BRUTTO", "DT_TARA", "DT_TTN"})
        qNetto->setDisplayFormat(QString::fromLatin1(f), dt);
    for (const char* f : {"DT_TTN", "DT_DOSTAVKI"})
        qTTN->setDisplayFormat(QString::fromLatin1(f), dt);
    qNetto->setDisplayFormat(QStringLiteral("NETTO"), QStringLiteral("0.000 т"));
    qNetto->setDisplayFormat(QStringLiteral("PRICE"), QStringLiteral("0.00 р"));
    qNetto->setDisplayFormat(QStringLiteral("CARGO_PRICE_TONNA"), QStringLiteral("0.00 р"));
    qBrutto->setDisplayFormat(QStringLiteral("CARGO_PRICE_TONNA"), QStringLiteral("0.00 руб."));
    for (TDataset* d : {qBrutto, qNetto}) {
        d->setDisplayFormat(QStringLiteral("CARGO_LOSS"), QStringLiteral("0.00 %"));
        d->setDisplayFormat(QStringLiteral("CARGO_VALUME"), QStringLiteral("0.00 м3"));
        d->setDisplayFunction(QStringLiteral("DIRECTION"), directionText);
    }
    qNetto->setDisplayFormat(QStringLiteral("TTN_ID"), QStringLiteral("000000"));
    qTTN->setDisplayFormat(QStringLiteral("ID"), QStringLiteral("0000000"));
    qTTN->setDisplayFormat(QStringLiteral("PRICE_TRANS_TONNA"), QStringLiteral("0.00 руб"));
    // Config is still empty here, so the weights get the default "0.00 т"; GetProgramInfo applies
    // them again with the loaded setting.
    ApplyDisplayFormats();

    // the waybill follows the net grid once it stops moving, and is there
    // with the net rows when they come
    ttnTimer_.setSingleShot(true);
    connect(&ttnTimer_, &QTimer::timeout, this, [this] { FollowNettoRow(); });
    // Each row change restarts the single-shot timer, so scrolling through many rows reads the
    // waybill once, TTNFollowDelayMs after the last move.
    connect(qNetto, &TDataset::currentRowChanged, this, [this] { ttnTimer_.start(TTNFollowDelayMs); });
    // After a reopen the remembered id is cleared, so the same current row is read again rather
    // than skipped as already followed.
    connect(qNetto, &TDataset::reopened, this, [this] {
        ttnFollowed_ = QVariant();
        FollowNettoRow();
    });
    // A failed read also forgets the id, so the next follow of that same row tries again.
    connect(qTTN, &TDataset::loadFailed, this, [this] { ttnFollowed_ = QVariant(); });
}

void TDM::ApplyDisplayFormats()
{
    const QString pattern = MassaPattern(ProgramInfo.Config) + QStringLiteral(" т");
    qTara->setDisplayFormat(QStringLiteral("TARA"), pattern);
    qBrutto->setDisplayFormat(QStringLiteral("BRUTTO"), pattern);
    qNetto->setDisplayFormat(QStringLiteral("BRUTTO"), pattern);
    qNetto->setDisplayFormat(QStringLiteral("TARA"), pattern);
    qNetto->setDisplayFormat(QStringLiteral("REAL_NETTO"), pattern);
}

void TDM::FollowNettoRow()
{
    // rows on their way bring their own follow when they come
    if (!QZWDataBase.isOpen() || qNetto->loading())
        return;
    // With no current row the parameter is -1. Example: moving from row 17 to 18 and back to 17
    // before the timer fires gives one follow of 17, which then returns at once if 17 is already
    // the followed row.
    const QVariant id = qNetto->fieldValue(QStringLiteral("ID"));
    const QVariant follow = id.isValid() ? id : QVariant(-1);
    if (ttnFollowed_.isValid() && follow == ttnFollowed_)
        return;
    ttnFollowed_ = follow;
    // The connection is rebound on every follow, since CloseDatabase detaches qTTN from it.
    qTTN->setDatabase(QZWDataBase);
    qTTN->setParam(QStringLiteral("EVENT_NETTO_ID"), follow);
    // read in the background: the grid never waits for it; a failure leaves
    // it empty, and the next move tries again
    qTTN->openInBackground(TDataset::StandOn::First);
}

void TDM::CloseDatabase()
{
    // The timer stops first, so a pending follow cannot reopen qTTN on a connection being closed.
    ttnTimer_.stop();
    qTTN->closeConnection();
    qTTN->setDatabase(QSqlDatabase());
    // Each dataset is detached as well as closed, so none holds a copy of the connection handle
    // when it is removed.
    for (TKeysetDataset* d : {qTara, qBrutto, qNetto}) {
        d->closeConnection();
        d->setDatabase(QSqlDatabase());
    }
    QZWDataBase.close();
}

bool TDM::ConnectDB()
{
    // ConnectDatabase reports the connection string through the callback, shown in status panel 2
    // when SetStatusPanel is set.
    return ConnectDatabase(QZWDataBase, DialogOwner, [this](const QString& connectionString) {
        if (SetStatusPanel)
            SetStatusPanel(2, QStringLiteral("База данных: ") + connectionString);
    });
}

bool TDM::LoadCOM(int ProgID, TDeviceList& ComThreadList, const TDeviceButtons& buttons)
{
    // The qualified call reaches the free LoadCOM, not this method, and hands it the connection.
    return ::LoadCOM(QZWDataBase, ProgID, ComThreadList, buttons);
}

bool TDM::GetProgramInfo()
{
    QSqlQuery q(QZWDataBase);
    // a bound operator's login moment comes with the row, by the server's clock
    PrepareOrThrow(q, QStringLiteral(
                          "SELECT P.ID, P.OPERATOR_ID, P.PROGRAM_TYPE, P.COMPUTER_NAME, P.DESCRIPTION, P.CONFIG, "
                          "O.LOGIN, O.FIO, O.\"PASSWORD\", O.GRANTS, CURRENT_TIMESTAMP "
                          "FROM PROGRAM P LEFT JOIN OPERATOR O ON O.ID = P.OPERATOR_ID "
                          "WHERE P.PROGRAM_TYPE = 0 AND P.COMPUTER_NAME = :NAME"));
    // The row is found by the upper-cased workstation name among PROGRAM_TYPE 0 rows; with no row
    // the method returns false and changes nothing.
    q.bindValue(QStringLiteral(":NAME"), ReadWorkstationName().toUpper());
    ExecOrThrow(q);
    if (!q.next())
        return false;

    // Values are read by position, so these indices must follow the SELECT's column order: 0 ID, 1
    // OPERATOR_ID, 4 DESCRIPTION, 5 CONFIG, 6 LOGIN, 7 FIO, 8 PASSWORD, 9 GRANTS, 10
    // CURRENT_TIMESTAMP.
    ProgramInfo.ID = q.value(0).toInt();
    ProgramInfo.Discription = q.value(4).toString();
    ProgramInfo.Config = SplitSettingsText(q.value(5).toString());
    // A NULL OPERATOR_ID becomes 0, the service login that gridCondition treats separately.
    UserInfo.ID = q.value(1).isNull() ? 0 : q.value(1).toInt();
    const QStringList& c = ProgramInfo.Config;
    ProgramInfo.UseCamera = IsFlagOn(c, QStringLiteral("USE_CAMERA"));
    ProgramInfo.UseDirVLC = IsFlagOn(c, QStringLiteral("USE_DIR_VLC"));
    ProgramInfo.DisableSavePrint = IsFlagOn(c, QStringLiteral("SAVE_PRINT"));
    ProgramInfo.WeighTwice = IsFlagOn(c, QStringLiteral("IN_OUT"));
    ProgramInfo.MinPassBack = SettingsIntDef(c, QStringLiteral("MIN_PASS_BACK"), 0);

    BlockControl.ConnectStatus = false;
    BlockControl.MotionStatus = false;
    BlockControl.MassaReal = 0.0;
    // MIN_WEIGHT is divided by 1000: a setting of 500 gives 0.5, and an absent one 0.
    BlockControl.MinWeight = SettingsIntDef(c, QStringLiteral("MIN_WEIGHT"), 0) / 1000.0;
    // COUNT_WEIGHT defaults to 1 and is cut to 16 bits by the cast.
    BlockControl.CountWeight = std::uint16_t(SettingsIntDef(c, QStringLiteral("COUNT_WEIGHT"), 1));

    // Operator fields are filled only for a bound operator; otherwise they keep what they held.
    if (UserInfo.ID != 0) {
        UserInfo.Login = q.value(6).toString();
        UserInfo.Password = DecryptPassword(q.value(8).toString());
        UserInfo.FIO = q.value(7).toString();
        UserInfo.Grants = SplitSettingsText(q.value(9).toString());
        UserInfo.DT = q.value(10).toDateTime();
    }
    // The skew is server time minus local time in milliseconds: a server 2 s ahead gives 2000.
    clockSkewMs_ = QDateTime::currentDateTime().msecsTo(q.value(10).toDateTime());
    q.finish();
    ApplyDisplayFormats();
    return true;
}

TErrorLogin TDM::GetUserInfo(const QString& Login, const QString& Password)
{
    // The server time is read before the check and becomes the report start only on success;
    // ServerNow throws on a database error before any check is made.
    const QDateTime now = ServerNow();
    const TErrorLogin result = CheckOperator(QZWDataBase, Login, Password, QStringLiteral("ARM"), UserInfo);
    if (result != elNoError)
        return result;
    UserInfo.DT = now;
    if (SetStatusPanel)
        SetStatusPanel(1, QStringLiteral("Пользователь: ") + Login);
    return elNoError;
}

QDateTime TDM::ServerNow()
{
    QSqlQuery q(QZWDataBase);
    PrepareOrThrow(q, QStringLiteral("SELECT CURRENT_TIMESTAMP FROM RDB$DATABASE"));
    ExecOrThrow(q);
    q.next(); // the table has one row
    const QDateTime now = q.value(0).toDateTime();
    q.finish();
    // Every call also refreshes clockSkewMs_ for ServerClock's fallback.
    clockSkewMs_ = QDateTime::currentDateTime().msecsTo(now);
    return now;
}

QDateTime TDM::ServerClock()
{
    try {
        return ServerNow();
    } catch (const EDatabaseError&) {
        // On a database error the local clock is shifted by the last known skew: a skew of 1500
        // gives local time plus 1.5 s.
        return QDateTime::currentDateTime().addMSecs(clockSkewMs_);
    }
}

bool TDM::CheckAccess(const QString& right) const
{
    return IsRightYes(UserInfo.Grants, right);
}

QString TDM::MassaToStr(double massa) const
{
    return FormatFloat(MassaPattern(ProgramInfo.Config), massa);
}

void TDM::OpenReport()
{
    // A pending waybill follow is dropped; the net grid's reopen triggers its own follow through
    // the reopened signal.
    ttnTimer_.stop();
    const struct {
        TKeysetDataset* dataset;
        const char* alias;
        const char* index;
    } grids[] = {{qNetto, "N", "IX_EVENT_NETTO_WORK"}, {qBrutto, "B", "IX_EVENT_BRUTTO_WORK"}, {qTara, "T", "IX_EVENT_TARA_WORK"}};
    // each grid reads on its own thread; a period chosen meanwhile abandons them
    for (const auto& g : grids) {
        // Each grid is closed and rebound before its condition and parameters change; UserInfo.DT,
        // the report start, comes from GetProgramInfo for a bound operator or from GetUserInfo.
        g.dataset->close();
        g.dataset->setDatabase(QZWDataBase);
        g.dataset->setCondition(gridCondition(g.alias, g.index));
        g.dataset->setParam(QStringLiteral("DT_EVENT"), UserInfo.DT);
        g.dataset->setParam(QStringLiteral("OPERATOR_ID"), UserInfo.ID);
        g.dataset->setParam(QStringLiteral("PROGRAM_ID"), ProgramInfo.ID);
        g.dataset->openInBackground(TDataset::StandOn::Last);
    }
    if (SetStatusPanel)
        SetStatusPanel(0, QStringLiteral("Начало отчета :   ") + DateTimeToStr(UserInfo.DT));
}

void TDM::WaitForGrids()
{
    for (TKeysetDataset* d : {qNetto, qBrutto, qTara}) {
        // recordCount is called for its effect and its value is unused; the first grid, in net,
        // gross, tare order, with a load error throws it, and later grids are not checked.
        d->recordCount();
        if (!d->loadError().isEmpty())
            throw EDatabaseError(d->loadError());
    }
}

QSqlRecord TDM::NettoRecord(int id)
{
    QSqlQuery q(QZWDataBase);
    q.setForwardOnly(true);
    // The whole-record SQL of the net grid takes one positional parameter, the id; no such row
    // gives an empty record.
    PrepareOrThrow(q, qNetto->recordSql());
    q.addBindValue(id);
    ExecOrThrow(q);
    if (!q.next())
        return {};
    const QSqlRecord row = q.record();
    q.finish();
    return row;
}

void TDM::InsertTaraFoto(int eventTaraId, const QDateTime& dtFoto, const QString& autoNumber, double massa)
{
    // Each photo row is committed on its own; the values follow the column order of the INSERT.
    ExecCommitted(QZWDataBase, QStringLiteral("INSERT INTO TARA_FOTO (EVENT_TARA_ID, DT_FOTO, AUTO_NUMBER, MASSA) VALUES (?, ?, ?, ?)"),
                  {eventTaraId, dtFoto, autoNumber, massa});
}

void TDM::InsertBruttoFoto(int eventBruttoId, const QDateTime& dtFoto, const QString& autoNumber, double massa)
{
    ExecCommitted(QZWDataBase, QStringLiteral("INSERT INTO BRUTTO_FOTO (EVENT_BRUTTO_ID, DT_FOTO, AUTO_NUMBER, MASSA) VALUES (?, ?, ?, ?)"),
                  {eventBruttoId, dtFoto, autoNumber, massa});
}

void TDM::pChangeNettoValue(int eventNettoId)
{
    // The procedure gets the net row, this workstation and the operator, which is 0 for the
    // service login.
    ExecCommitted(QZWDataBase, QStringLiteral("EXECUTE PROCEDURE CHANGE_NETTO_VALUE(?, ?, ?)"),
                  {eventNettoId, ProgramInfo.ID, UserInfo.ID});
}
