/*
 * Assembles the net query as a list of lines, so filters can be appended and the three value
 * columns replaced by position. The base is built once and copied for each report. AddCondition
 * must run before RewriteSigns, because it detects the first condition by comparing the whole list
 * with the base. OrgCondition produces a condition of several lines for it.
 */
#include "report/NettoSql.h"

namespace {

// Gives eleven column lines for one organisation role; the alias is the one its ORGANIZATION join
// uses below. E.g. ("OPOLUCHATEL", "POLUCHATEL") gives "
// EVENT_BRUTTO.ORGANIZATION_POLUCHATEL_ID,", then "  OPOLUCHATEL.NAME ORGANIZATION_POLUCHATEL,",
// then lines such as "  OPOLUCHATEL.INN ORGANIZATION_POLUCHATEL_INN,".
QStringList orgColumns(const char* alias, const char* role)
{
    const QString a = QString::fromLatin1(alias);
    const QString r = QStringLiteral("ORGANIZATION_") + QString::fromLatin1(role);
    QStringList out{QStringLiteral("  EVENT_BRUTTO.%1_ID,").arg(r), QStringLiteral("  %1.NAME %2,").arg(a, r)};
    const struct {
        const char* column;
        const char* suffix;
    } cols[] = {{"NAME_DOC", "DOC"}, {"ADDRESS", "ADR"},   {"INN", "INN"},   {"KPP", "KPP"},   {"RCHET", "RCHET"},
                {"KCHET", "KCHET"},  {"OKPO", "OKPO"},     {"BIK", "BIK"},   {"BANK", "BANK"}};
    for (const auto& c : cols)
        out << QStringLiteral("  %1.%2 %3_%4,").arg(a, QString::fromLatin1(c.column), r, QString::fromLatin1(c.suffix));
    return out;
}

QStringList personColumns(const char* alias)
{
    const QString a = QString::fromLatin1(alias);
    return {QStringLiteral("  %1.ID %1_ID,").arg(a), QStringLiteral("  %1.FIO %1_FIO,").arg(a),
            QStringLiteral("  %1.WORKSTATUS %1_WORKSTATUS,").arg(a)};
}

QStringList build()
{
    // These first lines keep fixed positions, counting "SELECT" as index 0. RewriteSigns replaces
    // indices 3 to 5 (REAL_NETTO, NETTO, PRICE), so nothing may be inserted before them.
    QStringList s{
        "SELECT",
        "  EVENT_NETTO.ID,",
        "  EVENT_NETTO.DT_EVENT,",
        "  EVENT_NETTO.REAL_NETTO,",
        "  EVENT_NETTO.NETTO,",
        "  EVENT_NETTO.PRICE,",
        "  EVENT_NETTO.PASS_BACK,",
        "  EVENT_NETTO.OPERATOR_ID,",
        "  EVENT_NETTO.EVENT_TARA_ID,",
        "  EVENT_NETTO.EVENT_BRUTTO_ID,",
    };
    s << orgColumns("OPOLUCHATEL", "POLUCHATEL") << orgColumns("OPLATELSHIK", "PLATELSHIK")
      << orgColumns("OOTPRAVITEL", "OTPRAVITEL") << orgColumns("OTRANSPORT", "TRANSPORT");
    s << personColumns("LICO_POLUCHATEL") << personColumns("LICO_OTPRAVITEL");
    s << QStringList{
        "  EVENT_BRUTTO.DRIVER_ID,",
        "  DRIVER.FIO DRIVER_FIO,",
        "  DRIVER.WORKSTATUS DRIVER_WORKSTATUS,",
        "  DRIVER.DOCUMENT_SERIAL DRIVER_DOCUMENT_SERIAL,",
        "  DRIVER.DOCUMENT_NUM DRIVER_DOCUMENT_NUM,",
        "  EVENT_BRUTTO.PAYMENT_ID,",
        "  PAYMENT.NAME PAYMENT_NAME,",
        "  OPERATOR.FIO OPERATOR_FIO,",
        "  OPERATOR.WORKSTATUS OPERATOR_WORKSTATUS,",
        "  EVENT_TARA.DT_EVENT DT_TARA,",
        "  EVENT_TARA.COUNT_WEIGHT TARA_COUNT,",
        "  EVENT_TARA.TARA,",
        "  EVENT_BRUTTO.BRUTTO,",
        "  EVENT_BRUTTO.DIRECTION,",
        "  EVENT_BRUTTO.CARGO_PRICE_TONNA,",
        "  EVENT_BRUTTO.TRANSPORT_ID,",
        "  EVENT_BRUTTO.TRAILER_ID,",
        "  EVENT_BRUTTO.CARGO_VALUME,",
        "  EVENT_BRUTTO.CARGO_LOSS,",
        "  EVENT_BRUTTO.CARGO_ID,",
        "  EVENT_BRUTTO.DT_EVENT DT_BRUTTO,",
        "  EVENT_BRUTTO.COUNT_WEIGHT BRUTTO_COUNT,",
        "  EVENT_BRUTTO.CARGO_DANGER_ID,",
        "  TRANSPORT.MAIN_NUMBER,",
        "  TRANSPORT.MARKA_ID,",
        "  MM.NAME MARKA_NAME,",
        "  TRAILER.NUMBER TRAILER_NUMBER,",
        "  TRAILER.MARKA_ID TRAILER_MARKA_ID,",
        "  MT.NAME TRAILER_MARKA,",
        "  CARGO.NAME CARGO_NAME,",
        "  CARGO.CODE CARGO_CODE,",
        "  CARGO.ARTIKUL CARGO_ARTIKUL,",
        "  CARGO.ED CARGO_ED,",
        "  CARGO.PACKING CARGO_PACKING,",
        "  CARGO_DANGER.NAME CARGO_DANGER_NAME,",
        "  TTN.ID TTN_ID,",
        "  TTN.DT_TTN,",
        "  TTN.NUMBER TTN_NUMBER,",
        "  TTN.PUNKT_POGRUZKI_ID,",
        "  TTN.DT_DOSTAVKI,",
        "  TTN.PUNKT_RASGRUSKI_ID,",
        "  TTN.PEREADRESOVKA_ID,",
        "  TTN.VID_PEREVOZKI,",
        "  TTN.DOVER_NUM,",
        "  TTN.DOVER_DATE,",
        "  TTN.DOVER_ORGANIZATION_ID,",
        "  TTN.PRICE_TRANS_TONNA,",
    };
    const struct {
        const char* alias;
        const char* name;
    } places[] = {{"PUNKT_POGRUZKI", "PUNKT_POGRUZKI"},
                  {"PUNKT_RASGRUSKI", "PUNKT_RASGRUSKI"},
                  {"PEREADRESOVKA", "PEREADRESOVKA"},
                  {"DOV", "DOVER_ORGANIZATION"}};
    // Adds three lines per place, named after the place; the "DOV" join gives DOVER_ORGANIZATION,
    // DOVER_ORGANIZATION_DOC and DOVER_ORGANIZATION_ADR.
    for (const auto& p : places) {
        const QString a = QString::fromLatin1(p.alias), n = QString::fromLatin1(p.name);
        s << QStringLiteral("  %1.NAME %2,").arg(a, n) << QStringLiteral("  %1.NAME_DOC %2_DOC,").arg(a, n)
          << QStringLiteral("  %1.ADDRESS %2_ADR,").arg(a, n);
    }
    // Each signatory name is also the alias of its DRIVER join below, so this one list drives both
    // the columns and the joins.
    const char* signatories[] = {"GRUZ_POLUCHIL", "GRUZ_OTPUSTIL", "BUXGALTER", "GRUZ_PROIZVEL"};
    for (const char* x : signatories) {
        const QString n = QString::fromLatin1(x);
        s << QStringLiteral("  TTN.%1_ID,").arg(n);
        // Adds six lines per signatory: its id from TTN, then five columns such as "
        // BUXGALTER.FIO BUXGALTER_FIO,".
        for (const char* c : {"FIO", "WORKSTATUS", "DOCUMENT", "DOCUMENT_SERIAL", "DOCUMENT_NUM"})
            s << QStringLiteral("  %1.%2 %1_%2,").arg(n, QString::fromLatin1(c));
    }
    // Every column line above ends with a comma; dropping the final one keeps it from standing
    // before FROM.
    s.last().chop(1); // the last column takes no comma
    // All joins are LEFT, so a net weighing without its tare, gross, TTN or any named record still
    // yields a row, with nulls in those columns.
    s << QStringList{
        "FROM EVENT_NETTO",
        "  LEFT JOIN EVENT_TARA ON EVENT_TARA.ID = EVENT_NETTO.EVENT_TARA_ID",
        "  LEFT JOIN OPERATOR ON OPERATOR.ID = EVENT_NETTO.OPERATOR_ID",
        "  LEFT JOIN PROGRAM ON PROGRAM.ID = EVENT_NETTO.PROGRAM_ID",
        "  LEFT JOIN EVENT_BRUTTO ON EVENT_BRUTTO.ID = EVENT_NETTO.EVENT_BRUTTO_ID",
        "  LEFT JOIN TRANSPORT ON TRANSPORT.ID = EVENT_BRUTTO.TRANSPORT_ID",
        "  LEFT JOIN MARKA MM ON MM.ID = TRANSPORT.MARKA_ID",
        "  LEFT JOIN TRAILER ON TRAILER.ID = EVENT_BRUTTO.TRAILER_ID",
        "  LEFT JOIN MARKA MT ON MT.ID = TRAILER.MARKA_ID",
        "  LEFT JOIN CARGO ON CARGO.ID = EVENT_BRUTTO.CARGO_ID",
        "  LEFT JOIN CARGO_DANGER ON CARGO_DANGER.ID = EVENT_BRUTTO.CARGO_DANGER_ID",
        "  LEFT JOIN ORGANIZATION OPOLUCHATEL ON OPOLUCHATEL.ID = EVENT_BRUTTO.ORGANIZATION_POLUCHATEL_ID",
        "  LEFT JOIN ORGANIZATION OPLATELSHIK ON OPLATELSHIK.ID = EVENT_BRUTTO.ORGANIZATION_PLATELSHIK_ID",
        "  LEFT JOIN ORGANIZATION OOTPRAVITEL ON OOTPRAVITEL.ID = EVENT_BRUTTO.ORGANIZATION_OTPRAVITEL_ID",
        "  LEFT JOIN ORGANIZATION OTRANSPORT ON OTRANSPORT.ID = EVENT_BRUTTO.ORGANIZATION_TRANSPORT_ID",
        "  LEFT JOIN DRIVER LICO_POLUCHATEL ON LICO_POLUCHATEL.ID = OPOLUCHATEL.DRIVER_ID",
        "  LEFT JOIN DRIVER LICO_OTPRAVITEL ON LICO_OTPRAVITEL.ID = OOTPRAVITEL.DRIVER_ID",
        "  LEFT JOIN DRIVER ON DRIVER.ID = EVENT_BRUTTO.DRIVER_ID",
        "  LEFT JOIN PAYMENT ON PAYMENT.ID = EVENT_BRUTTO.PAYMENT_ID",
        "  LEFT JOIN TTN ON TTN.EVENT_NETTO_ID = EVENT_NETTO.ID",
        "  LEFT JOIN ORGANIZATION PUNKT_POGRUZKI ON PUNKT_POGRUZKI.ID = TTN.PUNKT_POGRUZKI_ID",
        "  LEFT JOIN ORGANIZATION PUNKT_RASGRUSKI ON PUNKT_RASGRUSKI.ID = TTN.PUNKT_RASGRUSKI_ID",
        "  LEFT JOIN ORGANIZATION PEREADRESOVKA ON PEREADRESOVKA.ID = TTN.PEREADRESOVKA_ID",
        "  LEFT JOIN ORGANIZATION DOV ON DOV.ID = TTN.DOVER_ORGANIZATION_ID",
    };
    for (const char* x : signatories)
        s << QStringLiteral("  LEFT JOIN DRIVER %1 ON %1.ID = TTN.%1_ID").arg(QString::fromLatin1(x));
    // Once joined, the empty line leaves a blank line between the joins and the WHERE block that
    // AddCondition appends.
    s << QString();
    return s;
}

} // namespace

QStringList NettoBaseSql()
{
    // Built on the first call only; every call returns its own list, so callers may append to it.
    static const QStringList base = build();
    return base;
}

void AddCondition(QStringList& sql, const QString& condition)
{
    // Equality with the whole base means no condition yet. The first call adds "WHERE" and later
    // ones add "  AND", e.g. base, "WHERE", "  (A)", "  AND", "  (B)".
    sql << (sql == NettoBaseSql() ? QStringLiteral("WHERE") : QStringLiteral("  AND"));
    sql << QStringLiteral("  ") + condition;
}

void RewriteSigns(QStringList& sql, bool inMinus, bool outMinus)
{
    // Needs indices 3 to 5; with neither box checked the columns stay as they are.
    if (sql.size() < 6 || (!inMinus && !outMinus))
        return;
    QString factor;
    // DIRECTION 0 or 1 becomes a factor. outMinus alone gives -2*D+1, which is 1 for 0 and -1 for
    // 1. inMinus alone gives 2*D-1, which is -1 for 0 and 1 for 1. Both together negate every row.
    if (inMinus && outMinus)
        factor = QStringLiteral("-1 * %1");
    else if (outMinus)
        factor = QStringLiteral("%1 * ((-2*EVENT_BRUTTO.DIRECTION)+1)");
    else
        factor = QStringLiteral("%1 * ((2*EVENT_BRUTTO.DIRECTION)-1)");
    const char* columns[] = {"REAL_NETTO", "NETTO", "PRICE"};
    for (int i = 0; i < 3; ++i) {
        const QString c = QString::fromLatin1(columns[i]);
        // Keeps the column's name as its alias, e.g. "  (EVENT_NETTO.NETTO *
        // ((2*EVENT_BRUTTO.DIRECTION)-1)) NETTO,", so the report reads the same fields.
        sql[3 + i] = QStringLiteral("  (") + factor.arg(QStringLiteral("EVENT_NETTO.") + c) + QStringLiteral(") ") + c +
                     QLatin1Char(',');
    }
}

QString OrgCondition(const QString& field, const QList<int>& checked, const QList<int>& unchecked)
{
    // A tie takes NOT IN with the unchecked list. E.g. checked {5,7} and unchecked {1,2,3} give IN
    // with 5 and 7.
    const bool in = checked.size() < unchecked.size();
    const QList<int>& taken = in ? checked : unchecked;
    const QString f = field + (in ? QStringLiteral(" IN ") : QStringLiteral(" NOT IN "));
    const QString joiner = in ? QStringLiteral("  OR") : QStringLiteral("  AND");
    QStringList lines{QStringLiteral("(")};
    // A leading -1 keeps every list non-empty, so an empty list still yields valid SQL such as NOT
    // IN (-1).
    QString piece = QStringLiteral("(") + f + QStringLiteral("(-1");
    for (int id : taken) {
        piece += QLatin1Char(',') + QString::number(id);
        // Once a piece passes 300 characters it is closed and a new one starts. IN pieces are
        // joined by OR and NOT IN pieces by AND, so together they still act as one list.
        if (piece.size() > 300) {
            lines << piece + QStringLiteral("))");
            piece = joiner + QStringLiteral(" (") + f + QStringLiteral("(-1");
        }
    }
    // The result is "(", each piece and ")" on lines of their own, each ended by CRLF, e.g. "(",
    // "(F IN (-1,5,7))", ")".
    lines << piece + QStringLiteral("))") << QStringLiteral(")");
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

QString SqlText(const QStringList& sql)
{
    return sql.join(QStringLiteral("\r\n"));
}

bool IsSqlTailLine(const QString& firstLine)
{
    // An empty line or a "//" comment passes; anything else is refused.
    return firstLine.isEmpty() || firstLine.startsWith(QStringLiteral("//"));
}
