#include "arm/DMU.h"

#include "common/CryptKeys.h"
#include "common/CryptLib.h"
#include "common/DBConnection.h"
#include "common/Dataset.h"
#include "common/OperatorCheck.h"
#include "platform/text/Formats.h"
#include "common/SettingsText.h"
#include "devices/DeviceFactory.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <stdexcept>

TDM* DM = nullptr;
int TDM::TTNFollowDelayMs = 50;

namespace {

const char* kTaraSql =
    "SELECT T.ID, T.DT_EVENT, T.TARA, TR.MAIN_NUMBER, M.NAME AS MARKA_NAME, "
    "TL.NUMBER AS TRAILER_NUMBER, TLM.NAME AS TRAILER_MARKA "
    "FROM EVENT_TARA T "
    "LEFT JOIN TRANSPORT TR ON TR.ID = T.TRANSPORT_ID "
    "LEFT JOIN MARKA M ON M.ID = TR.MARKA_ID "
    "LEFT JOIN TRAILER TL ON TL.ID = TR.TRAILER_ID "
    "LEFT JOIN MARKA TLM ON TLM.ID = TL.MARKA_ID "
    "WHERE T.DT_EVENT >= :DT_EVENT AND T.PROGRAM_ID = :PROGRAM_ID AND COALESCE(T.OPERATOR_ID, 0) = :OPERATOR_ID "
    "ORDER BY T.ID";

const char* kBruttoSql =
    "SELECT B.ID, B.DT_EVENT, B.BRUTTO, B.DIRECTION, B.CARGO_PRICE_TONNA, B.CARGO_LOSS, B.CARGO_DANGER_ID, "
    "B.CARGO_VALUME, TR.MAIN_NUMBER, M.NAME AS MARKA_NAME, TL.NUMBER AS TRAILER_NUMBER, "
    "TLM.NAME AS TRAILER_MARKA, C.NAME AS CARGO_NAME, OP.NAME AS ORGANIZATION_POLUCHATEL, "
    "OPL.NAME AS ORGANIZATION_PLATELSHIK, OO.NAME AS ORGANIZATION_OTPRAVITEL, "
    "OT.NAME AS ORGANIZATION_TRANSPORT, D.FIO AS DRIVER_FIO, P.NAME AS PAYMENT_NAME, "
    "CD.NAME AS CARGO_DANGER_NAME "
    "FROM EVENT_BRUTTO B "
    "LEFT JOIN TRANSPORT TR ON TR.ID = B.TRANSPORT_ID "
    "LEFT JOIN MARKA M ON M.ID = TR.MARKA_ID "
    "LEFT JOIN TRAILER TL ON TL.ID = B.TRAILER_ID "
    "LEFT JOIN MARKA TLM ON TLM.ID = TL.MARKA_ID "
    "LEFT JOIN CARGO C ON C.ID = B.CARGO_ID "
    "LEFT JOIN ORGANIZATION OP ON OP.ID = B.ORGANIZATION_POLUCHATEL_ID "
    "LEFT JOIN ORGANIZATION OPL ON OPL.ID = B.ORGANIZATION_PLATELSHIK_ID "
    "LEFT JOIN ORGANIZATION OO ON OO.ID = B.ORGANIZATION_OTPRAVITEL_ID "
    "LEFT JOIN ORGANIZATION OT ON OT.ID = B.ORGANIZATION_TRANSPORT_ID "
    "LEFT JOIN DRIVER D ON D.ID = B.DRIVER_ID "
    "LEFT JOIN PAYMENT P ON P.ID = B.PAYMENT_ID "
    "LEFT JOIN CARGO_DANGER CD ON CD.ID = B.CARGO_DANGER_ID "
    "WHERE B.DT_EVENT >= :DT_EVENT AND B.PROGRAM_ID = :PROGRAM_ID AND COALESCE(B.OPERATOR_ID, 0) = :OPERATOR_ID "
    "ORDER BY B.ID";

// The columns of one party of a net result, named after it.
QString partyColumns(const QString& party, const QString& alias)
{
    QStringList cols{QStringLiteral("%1.ID AS %2_ID").arg(alias, party), QStringLiteral("%1.NAME AS %2").arg(alias, party)};
    const QStringList fields{"NAME_DOC", "ADDRESS", "INN", "KPP", "RCHET", "KCHET", "OKPO", "BIK", "BANK"};
    const QStringList suffixes{"DOC", "ADR", "INN", "KPP", "RCHET", "KCHET", "OKPO", "BIK", "BANK"};
    for (int i = 0; i < fields.size(); ++i)
        cols << QStringLiteral("%1.%2 AS %3_%4").arg(alias, fields[i], party, suffixes[i]);
    return cols.join(", ");
}

QString personColumns(const QString& prefix, const QString& alias)
{
    return QStringLiteral("%1.ID AS %2_ID, %1.FIO AS %2_FIO, %1.WORKSTATUS AS %2_WORKSTATUS").arg(alias, prefix);
}

QString nettoSql()
{
    return QStringLiteral(
               "SELECT N.ID, N.DT_EVENT, N.REAL_NETTO, N.NETTO, N.PRICE, N.PASS_BACK, "
               "B.DT_EVENT AS DT_BRUTTO, B.COUNT_WEIGHT AS BRUTTO_COUNT, B.CARGO_VALUME, B.CARGO_LOSS, "
               "B.CARGO_PRICE_TONNA, ") +
           partyColumns("ORGANIZATION_POLUCHATEL", "OPO") + ", " + personColumns("LICO_POLUCHATEL", "LPO") + ", " +
           partyColumns("ORGANIZATION_PLATELSHIK", "OPL") + ", " + partyColumns("ORGANIZATION_OTPRAVITEL", "OOT") +
           ", " + personColumns("LICO_OTPRAVITEL", "LOT") + ", " + partyColumns("ORGANIZATION_TRANSPORT", "OTR") +
           QStringLiteral(
               ", D.ID AS DRIVER_ID, D.FIO AS DRIVER_FIO, D.ADDRESS AS DRIVER_ADDRESS, D.TAB_NUM AS DRIVER_TAB_NUM, "
               "D.DOCUMENT AS DRIVER_DOCUMENT, D.WORKSTATUS AS DRIVER_WORKSTATUS, "
               "D.DOCUMENT_SERIAL AS DRIVER_DOCUMENT_SERIAL, D.DOCUMENT_NUM AS DRIVER_DOCUMENT_NUM, "
               "D.DOCUMENT_VYDAN AS DRIVER_DOCUMENT_VYDAN, D.DOCUMENT_DATE AS DRIVER_DOCUMENT_DATE, "
               "PM.ID AS PAYMENT_ID, PM.NAME AS PAYMENT_NAME, "
               "N.OPERATOR_ID, OPR.FIO AS OPERATOR_FIO, OPR.WORKSTATUS AS OPERATOR_WORKSTATUS, "
               "N.EVENT_TARA_ID, T.DT_EVENT AS DT_TARA, T.COUNT_WEIGHT AS TARA_COUNT, T.TARA, "
               "N.EVENT_BRUTTO_ID, B.BRUTTO, B.DIRECTION, "
               "B.TRANSPORT_ID, TR.MAIN_NUMBER, M.NAME AS MARKA_NAME, "
               "B.TRAILER_ID, TL.NUMBER AS TRAILER_NUMBER, TLM.NAME AS TRAILER_MARKA, "
               "B.CARGO_ID, C.NAME AS CARGO_NAME, C.CODE AS CARGO_CODE, C.ARTIKUL AS CARGO_ARTIKUL, "
               "C.ED AS CARGO_ED, C.PACKING AS CARGO_PACKING, "
               "B.CARGO_DANGER_ID, CD.NAME AS CARGO_DANGER_NAME, "
               "TT.ID AS TTN_ID, TT.DT_TTN, TT.NUMBER AS TTN_NUMBER, PR.TTN_FORMAT "
               "FROM EVENT_NETTO N "
               "LEFT JOIN EVENT_BRUTTO B ON B.ID = N.EVENT_BRUTTO_ID "
               "LEFT JOIN EVENT_TARA T ON T.ID = N.EVENT_TARA_ID "
               "LEFT JOIN ORGANIZATION OPO ON OPO.ID = B.ORGANIZATION_POLUCHATEL_ID "
               "LEFT JOIN DRIVER LPO ON LPO.ID = OPO.DRIVER_ID "
               "LEFT JOIN ORGANIZATION OPL ON OPL.ID = B.ORGANIZATION_PLATELSHIK_ID "
               "LEFT JOIN ORGANIZATION OOT ON OOT.ID = B.ORGANIZATION_OTPRAVITEL_ID "
               "LEFT JOIN DRIVER LOT ON LOT.ID = OOT.DRIVER_ID "
               "LEFT JOIN ORGANIZATION OTR ON OTR.ID = B.ORGANIZATION_TRANSPORT_ID "
               "LEFT JOIN DRIVER D ON D.ID = B.DRIVER_ID "
               "LEFT JOIN PAYMENT PM ON PM.ID = B.PAYMENT_ID "
               "LEFT JOIN OPERATOR OPR ON OPR.ID = N.OPERATOR_ID "
               "LEFT JOIN TRANSPORT TR ON TR.ID = B.TRANSPORT_ID "
               "LEFT JOIN MARKA M ON M.ID = TR.MARKA_ID "
               "LEFT JOIN TRAILER TL ON TL.ID = B.TRAILER_ID "
               "LEFT JOIN MARKA TLM ON TLM.ID = TL.MARKA_ID "
               "LEFT JOIN CARGO C ON C.ID = B.CARGO_ID "
               "LEFT JOIN CARGO_DANGER CD ON CD.ID = B.CARGO_DANGER_ID "
               "LEFT JOIN TTN TT ON TT.EVENT_NETTO_ID = N.ID "
               "LEFT JOIN PROGRAM PR ON PR.ID = N.PROGRAM_ID "
               "WHERE N.DT_EVENT >= :DT_EVENT AND N.PROGRAM_ID = :PROGRAM_ID AND COALESCE(N.OPERATOR_ID, 0) = :OPERATOR_ID "
               "ORDER BY N.ID");
}

QString ttnSql()
{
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
    ttnTimer_.stop();
    // nothing may hold the connection when it is removed
    for (TDataset* d : {qTara, qBrutto, qNetto, qTTN}) {
        d->close();
        d->setDatabase(QSqlDatabase());
    }
    const QString name = QZWDataBase.connectionName();
    QZWDataBase.close();
    QZWDataBase = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
    if (CryptLib == cryptLib_.get())
        CryptLib = nullptr;
    if (DM == this)
        DM = nullptr;
}

void TDM::DataModuleCreate()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QIBASE")))
        throw std::runtime_error("the Firebird database driver is not available");
    QZWDataBase = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"),
                                            QStringLiteral("QZWDataBase-") + QUuid::createUuid().toString());
    UserInfo.Grants.clear();
    ProgramInfo.Config.clear();
    cryptLib_ = std::make_unique<TCryptLib>();
    SetCryptKeys(*cryptLib_, TCryptKeySet::Common);
    CryptLib = cryptLib_.get();
    SetupDatasets();
}

void TDM::SetupDatasets()
{
    qTara = new TDataset(QStringLiteral("qTara"), this);
    qBrutto = new TDataset(QStringLiteral("qBrutto"), this);
    qNetto = new TDataset(QStringLiteral("qNetto"), this);
    qTTN = new TDataset(QStringLiteral("qTTN"), this);
    qTara->setSql(QString::fromLatin1(kTaraSql));
    qBrutto->setSql(QString::fromLatin1(kBruttoSql));
    qNetto->setSql(nettoSql());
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
    ApplyDisplayFormats();

    // the waybill follows the net grid once it stops moving
    ttnTimer_.setSingleShot(true);
    connect(&ttnTimer_, &QTimer::timeout, this, [this] { FollowNettoRow(); });
    connect(qNetto, &TDataset::currentRowChanged, this, [this] { ttnTimer_.start(TTNFollowDelayMs); });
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
    if (!QZWDataBase.isOpen())
        return;
    const QVariant id = qNetto->fieldValue(QStringLiteral("ID"));
    qTTN->setDatabase(QZWDataBase);
    qTTN->setParam(QStringLiteral("EVENT_NETTO_ID"), id.isValid() ? id : QVariant(-1));
    try {
        qTTN->open();
    } catch (const EDatabaseError&) {
        qTTN->close(); // the grid goes on; the next move tries again
    }
}

bool TDM::ConnectDB()
{
    return ConnectDatabase(QZWDataBase, DialogOwner, [this](const QString& connectionString) {
        if (SetStatusPanel)
            SetStatusPanel(2, QStringLiteral("База данных: ") + connectionString);
    });
}

bool TDM::LoadCOM(int ProgID, TDeviceList& ComThreadList, const TDeviceButtons& buttons)
{
    return ::LoadCOM(QZWDataBase, ProgID, ComThreadList, buttons);
}

bool TDM::GetProgramInfo()
{
    QSqlQuery q(QZWDataBase);
    PrepareOrThrow(q, QStringLiteral(
                          "SELECT P.ID, P.OPERATOR_ID, P.PROGRAM_TYPE, P.COMPUTER_NAME, P.DESCRIPTION, P.CONFIG, "
                          "O.LOGIN, O.FIO, O.\"PASSWORD\", O.GRANTS "
                          "FROM PROGRAM P LEFT JOIN OPERATOR O ON O.ID = P.OPERATOR_ID "
                          "WHERE P.PROGRAM_TYPE = 0 AND P.COMPUTER_NAME = :NAME"));
    q.bindValue(QStringLiteral(":NAME"), ReadWorkstationName().toUpper());
    ExecOrThrow(q);
    if (!q.next())
        return false;

    ProgramInfo.ID = q.value(0).toInt();
    ProgramInfo.Discription = q.value(4).toString();
    ProgramInfo.Config = SplitSettingsText(q.value(5).toString());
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
    BlockControl.MinWeight = SettingsIntDef(c, QStringLiteral("MIN_WEIGHT"), 0) / 1000.0;
    BlockControl.CountWeight = std::uint16_t(SettingsIntDef(c, QStringLiteral("COUNT_WEIGHT"), 1));

    if (UserInfo.ID != 0) {
        UserInfo.Login = q.value(6).toString();
        UserInfo.Password = DecryptPassword(q.value(8).toString());
        UserInfo.FIO = q.value(7).toString();
        UserInfo.Grants = SplitSettingsText(q.value(9).toString());
        UserInfo.DT = QDateTime::currentDateTime();
    }
    q.finish();
    ApplyDisplayFormats();
    return true;
}

TErrorLogin TDM::GetUserInfo(const QString& Login, const QString& Password)
{
    const TErrorLogin result = CheckOperator(QZWDataBase, Login, Password, QStringLiteral("ARM"), UserInfo);
    if (result != elNoError)
        return result;
    UserInfo.DT = QDateTime::currentDateTime();
    if (SetStatusPanel)
        SetStatusPanel(1, QStringLiteral("Пользователь: ") + Login);
    return elNoError;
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
    ttnTimer_.stop();
    for (TDataset* d : {qNetto, qBrutto, qTara}) {
        d->close();
        d->setDatabase(QZWDataBase);
        d->setParam(QStringLiteral("DT_EVENT"), UserInfo.DT);
        d->setParam(QStringLiteral("OPERATOR_ID"), UserInfo.ID);
        d->setParam(QStringLiteral("PROGRAM_ID"), ProgramInfo.ID);
        d->open();
        d->last();
    }
    // the waybill of the newest net row is there at once
    FollowNettoRow();
    if (SetStatusPanel)
        SetStatusPanel(0, QStringLiteral("Начало отчета :   ") + DateTimeToStr(UserInfo.DT));
}

void TDM::InsertTaraFoto(int eventTaraId, const QDateTime& dtFoto, const QString& autoNumber, double massa)
{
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
    ExecCommitted(QZWDataBase, QStringLiteral("EXECUTE PROCEDURE CHANGE_NETTO_VALUE(?, ?, ?)"),
                  {eventNettoId, ProgramInfo.ID, UserInfo.ID});
}
