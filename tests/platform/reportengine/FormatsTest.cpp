// Inserts as written in templates, and the built-in display formats.
#include "platform/reportengine/DisplayFormat.h"
#include "platform/reportengine/Inserts.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace reportengine;

namespace {

// Renders a parsed expression as a compact string so each test case can state the expected tree in
// one line: constants bare, fields as F(dataset.field), variables as V(name).
QString describe(const Expr& e)
{
    switch (e.kind) {
    case Expr::Kind::Const:
        // Only string constants get single quotes, so a number and its text form stay distinct;
        // the doubled quote in 'it''s' shows up as 'it's', the unescaped value.
        return e.value.typeId() == QMetaType::QString ? "'" + e.value.toString() + "'" : e.value.toString();
    case Expr::Kind::Field: return "F(" + e.dataset + "." + e.field + ")";
    case Expr::Kind::Variable: return "V(" + e.name + ")";
    // Each built-in becomes one letter chosen by its enum index, so this string must follow the
    // enum's order; the cases show [Page#] as P, [TotalPages#] as T, [Line#] as N, [date] as D and
    // [Time] as H.
    case Expr::Kind::Builtin: return QString("PTNDH"[int(e.builtin)]);
    case Expr::Kind::Aggregate: {
        // Indexed by the aggregate enum, so this list must keep the enum's order.
        const QString name = QStringList{"S", "C", "MIN", "MAX", "AVG"}[int(e.aggregate)];
        // An aggregate without an argument counts rows of a band, e.g. [COUNT(MasterData1)] gives
        // C(@MasterData1); an empty band after @ means none was written.
        if (e.args.empty())
            return name + "(@" + e.band + ")";
        const Expr& a = *e.args[0];
        // A plain field argument is printed without the F() wrapper, so SUM(DBDataset."NETTO",
        // MasterData1) reads S(DBDataset.NETTO@MasterData1); any other argument is described in
        // full, as in AVG((F(DS.A)*F(DS.B))@).
        const QString arg = a.kind == Expr::Kind::Field ? a.dataset + "." + a.field : describe(a);
        return name + "(" + arg + "@" + e.band + ")";
    }
    case Expr::Kind::Unary: return e.name + "(" + describe(*e.args[0]) + ")";
    // Every binary node gets its own parentheses, which makes the parsed precedence and
    // left-to-right grouping visible, e.g. ((F(DS.A)*2)+(F(DS.B)/4)).
    case Expr::Kind::Binary: return "(" + describe(*e.args[0]) + e.name + describe(*e.args[1]) + ")";
    case Expr::Kind::Call: {
        QStringList args;
        for (const auto& a : e.args)
            args << describe(*a);
        return e.name + "(" + args.join(",") + ")";
    }
    }
    // Reached only for a kind the switch does not handle, giving an empty description.
    return {};
}

// Concatenates the descriptions of all parts of a template in order, with literal text wrapped as
// L(...).
QString describe(const TextTemplate& t)
{
    QString out;
    for (const Insert& i : t.parts) {
        const QString fmt = i.format.isEmpty() ? QString() : "|" + i.format;
        if (i.kind == Insert::Kind::Literal) {
            out += "L(" + i.text + ")";
            continue;
        }
        QString body = describe(*i.expr);
        // A format goes just inside the closing parenthesis, giving F(DBDataset.NETTO|0.000 т).
        // For binary results and one-letter built-ins it is appended after, giving ((...)-1)|0.00
        // and D|dd.mm.yyyy.
        if (body.endsWith(")") && !fmt.isEmpty() && i.expr->kind != Expr::Kind::Binary)
            body.insert(body.size() - 1, fmt);
        else
            body += fmt;
        out += body;
    }
    return out;
}

} // namespace

TEST(Inserts, ParseAsWritten)
{
    struct Case {
        const char* text;
        const char* parts;
    };
    // Beyond plain inserts these cover a quoted field name holding ], spaces around the |
    // separator, unmatched brackets kept as literal text, and an empty template yielding no parts.
    const Case cases[] = {
        {"[DBDataset.\"NETTO\"]", "F(DBDataset.NETTO)"},
        {"Нетто: [DBDataset.NETTO|0.000 т]", "L(Нетто: )F(DBDataset.NETTO|0.000 т)"},
        {"[<DBDataset_Netto.\"DT_EVENT\"> | dd.mm.yyyy hh:nn]", "F(DBDataset_Netto.DT_EVENT|dd.mm.yyyy hh:nn)"},
        {"[DS.\"A]B\"]", "F(DS.A]B)"},
        {"[DirPath][Tara.\"AUTO_NUMBER\"].jpg", "V(DirPath)F(Tara.AUTO_NUMBER)L(.jpg)"},
        {"Стр. [Page#] из [TotalPages#]", "L(Стр. )PL( из )T"},
        {"[Line#]. [date|dd.mm.yyyy] [Time]", "NL(. )D|dd.mm.yyyyL( )H"},
        {"[SUM(DBDataset.\"NETTO\", MasterData1)|0.000]", "S(DBDataset.NETTO@MasterData1|0.000)"},
        {"[sum(<DS.\"X\">)]", "S(DS.X@)"},
        {"[COUNT(MasterData1)] шт.", "C(@MasterData1)L( шт.)"},
        {"[Default Value]", "V(Default Value)"},
        // expressions
        {"[1+2]", "(1+2)"},
        {"[DS.\"A\" * 2 + DS.B / 4 - 1|0.00]", "(((F(DS.A)*2)+(F(DS.B)/4))-1)|0.00"},
        {"[IIF(<DS.\"TTN_ID\"> > 0, 'ТТН № ' + DS.\"TTN_NUMBER\", '')]",
         "IIF((F(DS.TTN_ID)>0),('ТТН № '+F(DS.TTN_NUMBER)),'')"},
        {"[not (a = 1) and b <> 'it''s' or c <= 2.5]", "((NOT((V(a)=1))AND(V(b)<>'it's'))OR(V(c)<=2.5))"},
        {"[-DS.X >= -1]", "(-(F(DS.X))>=-(1))"},
        {"[MAX(DS.\"NETTO\", MD) - MIN(DS.\"NETTO\", MD)]", "(MAX(DS.NETTO@MD)-MIN(DS.NETTO@MD))"},
        {"[AVG(DS.A * DS.B)|0.0]", "AVG((F(DS.A)*F(DS.B))@|0.0)"},
        {"[FormatFloat('0.00', DS.X) + ' т']", "(FORMATFLOAT('0.00',F(DS.X))+' т')"},
        {"[Copy(DS.\"NAME\", 1, 3)]", "COPY(F(DS.NAME),1,3)"},
        {"a [ b", "L(a [ b)"},
        {"[] x ]", "L([] x ])"},
        {"", ""},
    };
    for (const Case& c : cases) {
        TextTemplate t;
        QString error;
        // ASSERT stops at the first text that fails to parse, since comparing its description
        // would be meaningless.
        ASSERT_TRUE(parseText(QString::fromUtf8(c.text), &t, &error)) << c.text << ": " << error.toStdString();
        EXPECT_EQ(describe(t), QString::fromUtf8(c.parts)) << c.text;
    }
}

TEST(Inserts, RefuseWhatCannotBeEvaluated)
{
    // Each text must be refused and also produce a non-empty error message, so a silent failure
    // does not pass.
    for (const char* text : {"[SUM()]", "[a.b.c]", "[COUNT(a, b)]", "[SUM(DS.X, bad name)]", "[1 +]", "[IIF(1, 2)]",
                             "[NoSuchFunction(1)]", "[SUM(SUM(DS.X))]", "[(1]", "[DS.]"}) {
        TextTemplate t;
        QString error;
        EXPECT_FALSE(parseText(QString::fromUtf8(text), &t, &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
    }
}

TEST(DisplayFormat, NumbersRoundHalvesAwayFromZeroOnTheDecimalValue)
{
    struct Case {
        const char* pattern;
        double value;
        const char* text;
    };
    // 1.005 and 2.675 are stored slightly below the half, yet must round up, so rounding is
    // checked against the decimal value as written. -0.001 becomes 0.00 with no sign, and the
    // section after ; formats negatives.
    const Case cases[] = {
        {"0.000 т", 12.3456, "12.346 т"},
        {"0.00", 1.005, "1.01"},
        {"0.00", -1.005, "-1.01"},
        {"0.00", 2.675, "2.68"},
        {"0.00", -0.001, "0.00"},
        {"0", 2.5, "3"},
        {"0.0", 9.96, "10.0"},
        {"000000", 42, "000042"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {".00", 0.5, ".50"},
        {"0.##", 2.5, "2.5"},
        {"0.##", 2, "2"},
        {"0.00 руб.", 12.5, "12.50 руб."},
        {"0.00 %", 3, "3.00 %"},
        {"0.00;(0.00)", -4.5, "(4.50)"},
        {"\"№\" 0", 7, "№ 7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatFloat(QString::fromUtf8(c.pattern), c.value), QString::fromUtf8(c.text)) << c.pattern;
}

TEST(DisplayFormat, DatesTakeMinutesAfterHours)
{
    // Month, day, hour, minute and second are all single-digit, so padded and unpadded tokens give
    // different text.
    const QDateTime t(QDate(2024, 3, 5), QTime(7, 9, 4));
    struct Case {
        const char* pattern;
        const char* text;
    };
    // mm right after hh reads as minutes (hh:mm gives 07:09), elsewhere as month. Letters match in
    // either case, and 'T' is copied literally.
    const Case cases[] = {
        {"dd.mm.yyyy hh:nn", "05.03.2024 07:09"},
        {"dd.mm.yyyy HH:NN", "05.03.2024 07:09"},
        {"hh:mm", "07:09"},
        {"d.m.yy h:n:s", "5.3.24 7:9:4"},
        {"dd.mm.yyyy", "05.03.2024"},
        {"yyyy-mm-dd'T'hh:nn:ss", "2024-03-05T07:09:04"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatDateTime(QString::fromUtf8(c.pattern), t), QString::fromUtf8(c.text)) << c.pattern;
}

TEST(DisplayFormat, ValuesPickTheirFormatterAndAProgramMayReplaceIt)
{
    // Text that holds a number is formatted as that number.
    EXPECT_EQ(formatValue("0.00", QVariant(QStringLiteral("12.5"))), "12.50"); // numeric text
    EXPECT_EQ(formatValue("dd.mm.yyyy", QVariant(QDate(2024, 1, 2))), "02.01.2024");
    // A null value yields an empty string whatever the pattern.
    EXPECT_EQ(formatValue("0.00", QVariant()), "");
    // With no pattern, 0.1 + 0.2 must print as 0.3 rather than its full binary expansion.
    EXPECT_EQ(formatValue("", QVariant(0.1 + 0.2)), "0.3");
    // Text that is not a number comes back unchanged.
    EXPECT_EQ(formatValue("0.00", QVariant(QStringLiteral("абв"))), "абв");

    // The installed formatter receives the pattern and the value and takes over formatting from
    // the built-in one.
    setDisplayFormatter([](const QString& p, const QVariant& v) { return p + ":" + v.toString(); });
    EXPECT_EQ(formatValue("0.0", 5), "0.0:5");
    // Passing an empty function restores the built-in formatting, which the next check confirms
    // with 5.0.
    setDisplayFormatter({});
    EXPECT_EQ(formatValue("0.0", 5), "5.0");
}
