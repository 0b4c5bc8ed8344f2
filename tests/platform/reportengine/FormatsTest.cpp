// Inserts as written in templates, and the built-in display formats.
#include "platform/reportengine/DisplayFormat.h"
#include "platform/reportengine/Inserts.h"

#include <QDateTime>
#include <gtest/gtest.h>

using namespace reportengine;

namespace {

QString describe(const TextTemplate& t)
{
    QString out;
    for (const Insert& i : t.parts) {
        const QString fmt = i.format.isEmpty() ? QString() : "|" + i.format;
        switch (i.kind) {
        case Insert::Kind::Literal: out += "L(" + i.text + ")"; break;
        case Insert::Kind::Field: out += "F(" + i.dataset + "." + i.field + fmt + ")"; break;
        case Insert::Kind::Variable: out += "V(" + i.name + fmt + ")"; break;
        case Insert::Kind::PageNumber: out += "P" + fmt; break;
        case Insert::Kind::TotalPages: out += "T"; break;
        case Insert::Kind::LineNumber: out += "N"; break;
        case Insert::Kind::Date: out += "D" + fmt; break;
        case Insert::Kind::Time: out += "H" + fmt; break;
        case Insert::Kind::Sum:
            out += "S(" + i.argument->dataset + "." + i.argument->field + "@" + i.band + fmt + ")";
            break;
        case Insert::Kind::Count: out += "C(@" + i.band + ")"; break;
        }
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
        {"a [ b", "L(a [ b)"},
        {"[] x ]", "L([] x ])"},
        {"", ""},
    };
    for (const Case& c : cases) {
        TextTemplate t;
        QString error;
        ASSERT_TRUE(parseText(QString::fromUtf8(c.text), &t, &error)) << c.text << ": " << error.toStdString();
        EXPECT_EQ(describe(t), QString::fromUtf8(c.parts)) << c.text;
    }
}

TEST(Inserts, RefuseWhatCannotBeEvaluated)
{
    for (const char* text : {"[SUM()]", "[a.b.c]", "[COUNT(a, b)]", "[SUM(DS.X, bad name)]", "[1+2]"}) {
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
    const QDateTime t(QDate(2024, 3, 5), QTime(7, 9, 4));
    struct Case {
        const char* pattern;
        const char* text;
    };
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
    EXPECT_EQ(formatValue("0.00", QVariant(QStringLiteral("12.5"))), "12.50"); // numeric text
    EXPECT_EQ(formatValue("dd.mm.yyyy", QVariant(QDate(2024, 1, 2))), "02.01.2024");
    EXPECT_EQ(formatValue("0.00", QVariant()), "");
    EXPECT_EQ(formatValue("", QVariant(0.1 + 0.2)), "0.3");
    EXPECT_EQ(formatValue("0.00", QVariant(QStringLiteral("абв"))), "абв");

    setDisplayFormatter([](const QString& p, const QVariant& v) { return p + ":" + v.toString(); });
    EXPECT_EQ(formatValue("0.0", 5), "0.0:5");
    setDisplayFormatter({});
    EXPECT_EQ(formatValue("0.0", 5), "5.0");
}
