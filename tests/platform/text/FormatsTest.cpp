/*
 * These tests pin the text formatting and parsing helpers: FormatFloat, the three StrToFloat entry
 * points, RoundHalfAway, RoundTo2, FormatDateTime and DateTimeToStr. Plain TEST cases expect the
 * default locale to be C, with a point as decimal separator. The FormatsRussian fixture switches
 * the default to Russian for one test and sets it back to C afterwards. Each test walks a table of
 * cases and puts the pattern or input in the failure message.
 */
#include "platform/text/Formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The expectations below show this locale writes a comma for the decimal separator and a no-break
// space between digit groups.
const QLocale Russian(QLocale::Russian, QLocale::Russia);
// Russian group separators are U+00A0, not a plain space, so expected strings are built with this
// constant.
const QString Nbsp = QString(QChar(0x00A0));

// Pins the default locale for one test and restores the point afterwards.
class FormatsRussian : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(Russian); }
    // This resets to C rather than to the earlier default, because every plain test relies on C
    // being the default.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// The pattern is UTF-8 bytes, and each loop converts it with fromUtf8 because patterns carry
// Cyrillic units and captions.
struct FloatCase {
    const char* pattern;
    double value;
    QString expected;
};

} // namespace

// Halves round away from zero on the decimal value, so 12.345 gives 12.35. A ';' pattern has
// positive, negative and zero sections, and a value that rounds to zero takes the zero section. An
// empty pattern gives the shortest form, with an 'E' exponent.
TEST(FormatFloatTest, PatternsUnderThePointLocale)
{
    const FloatCase cases[] = {
        {"0.000 т", 12.3456, "12.346 т"},
        {"0.0", 12.3456, "12.3"},
        {"0.00", 12.345, "12.35"}, // the double lies just below the half
        {"0.00", 1.005, "1.01"},
        {"0.00", -2.675, "-2.68"},
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"00.0", 1.25, "01.3"},
        {"0.00 руб.", 1234.5, "1234.50 руб."},
        {"0.00 р", 0.0, "0.00 р"},
        {"0.00 %", 12.5, "12.50 %"},
        {"0.00 м3", 3.14159, "3.14 м3"},
        {"0.00 Мб", 1023.999, "1024.00 Мб"},
        {"000000", 42, "000042"},
        {"0000000", 12345678, "12345678"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"#,##0.00", 123.4, "123.40"},
        {"#,##0", 999.5, "1,000"},
        {"#,##0.00", -1234.5, "-1,234.50"},
        {"#.##", 0.0, ""},
        {"#.##", 0.5, ".5"},
        {"0.##", 5.0, "5"},
        {"0.##", 5.1, "5.1"},
        {"0.000", -0.0004, "0.000"}, // rounds to zero: no minus sign
        {"0.00;(0.00);ноль", -5, "(5.00)"},
        {"0.00;(0.00);ноль", 0.0, "ноль"},
        {"0.00;(0.00);ноль", -0.001, "ноль"},
        {"0.00;(0.00);ноль", 7, "7.00"},
        {"0.00;;ноль", -5, "-5.00"},
        {"0.00;(0.00)", 0.0, "0.00"},
        {"\"Итого: \"0.00", 5, "Итого: 5.00"},
        {"'#;0'0", 5, "#;05"},
        {"0", 123456789012345678.0, "123456789012346000"},
        {"", 12.5, "12.5"},
        {"", 0.1 + 0.2, "0.3"},
        {"", -1e-7, "-1E-7"},
        {"", 0.0, "0"},
        {"0.00", std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {"0.00", -std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const FloatCase& c : cases)
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.pattern), c.value), c.expected)
            << c.pattern << " of " << c.value;
}

// Under a Russian default, the pattern's '.' and ',' are written as the locale's separators. A
// third argument overrides the locale for that one call.
TEST_F(FormatsRussian, FormatFloatUsesTheLocaleSeparators)
{
    const FloatCase cases[] = {
        {"0.000 т", 12.3456, "12,346 т"},
        {"0.00 руб.", 0.5, "0,50 руб."},
        {"#,##0.00", 1234567.891, "1" + Nbsp + "234" + Nbsp + "567,89"},
        {"0.##", 5.0, "5"},
    };
    for (const FloatCase& c : cases)
        EXPECT_EQ(FormatFloat(QString::fromUtf8(c.pattern), c.value), c.expected) << c.pattern;
    // a caller that needs a point whatever the system says
    EXPECT_EQ(FormatFloat("0.00", 1234.5, QLocale::c()), "1234.50");
}

// In the C locale, only the point form with an optional exponent is read, and surrounding spaces
// are allowed. Grouping, a comma decimal, inf, nan and trailing units all fail.
TEST(FormatsStrToFloat, ReadsTheLocaleFormOnly)
{
    const struct {
        QString text;
        bool ok;
        double value;
    } cases[] = {
        {"12.5", true, 12.5},
        {" -0.25 ", true, -0.25},
        {"+3", true, 3},
        {"5.", true, 5},
        {".5", true, 0.5},
        {"1e3", true, 1000},
        {"2.5E-2", true, 0.025},
        {"12,5", false, 0},
        {"1,000", false, 0},
        {"", false, 0},
        {".", false, 0},
        {"-", false, 0},
        {"1.2.3", false, 0},
        {"1e", false, 0},
        {"abc", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"12.5 т", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The -99 sentinel proves that a failed TryStrToFloat leaves its output untouched.
        double v = -99;
        // All three entry points must agree. TryStrToFloat returns false, StrToFloat throws
        // EConvertError and StrToFloatDef returns the given default.
        EXPECT_EQ(TryStrToFloat(c.text, v), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value);
            EXPECT_DOUBLE_EQ(StrToFloat(c.text), c.value);
        } else {
            EXPECT_DOUBLE_EQ(v, -99) << "a failed read changed the output";
            EXPECT_THROW(StrToFloat(c.text), EConvertError);
            EXPECT_DOUBLE_EQ(StrToFloatDef(c.text, 7.5), 7.5);
        }
    }
}

// The reader follows the default locale: under Russian, "12,5" parses and "12.5" falls back to the
// default.
TEST_F(FormatsRussian, StrToFloatReadsBackWhatFormatFloatWrote)
{
    EXPECT_DOUBLE_EQ(StrToFloat("12,5"), 12.5);
    EXPECT_DOUBLE_EQ(StrToFloatDef("12.5", -1), -1);
    // Each value has at most three decimals, so the "0.000" text holds it exactly and reads back
    // within EXPECT_DOUBLE_EQ's tolerance.
    for (double w : {0.0, 0.02, 12.346, 59.999, 120.5}) {
        const QString text = FormatFloat("0.000", w);
        EXPECT_DOUBLE_EQ(StrToFloat(text), w) << text.toStdString();
    }
}

// Rounding works on the shortest decimal form, so 1.005 gives 1.01 even though the stored double
// lies below 1.005. For -0.0004, the result is zero, and EXPECT_DOUBLE_EQ treats -0 and 0 as
// equal.
TEST(FormatsRounding, HalvesOnTheDecimalValue)
{
    const struct {
        double value;
        int decimals;
        double away;
    } away[] = {
        {12.345, 2, 12.35}, {-12.345, 2, -12.35}, {1.005, 2, 1.01}, {0.5, 0, 1},
        {2.5, 0, 3}, {12.3456, 3, 12.346}, {-0.0004, 3, 0}, {99.995, 2, 100},
    };
    for (const auto& c : away)
        EXPECT_DOUBLE_EQ(RoundHalfAway(c.value, c.decimals), c.away) << c.value;

}

// RoundTo2 works on the binary value, ties to even. The expected values come
// from Python's decimal module on the double's exact value:
//   from decimal import Decimal, ROUND_HALF_EVEN
//   float((Decimal(x) * 100).to_integral_value(rounding=ROUND_HALF_EVEN) / 100)
TEST(FormatsRounding, RoundTo2OnTheBinaryValueHalvesToEven)
{
    // Compare with RoundHalfAway: here 1.005 gives 1.0 and 2.675 gives 2.67, because the stored
    // doubles lie below the half.
    const struct {
        double value;
        double rounded;
    } cases[] = {
        {0.125, 0.12},   {0.375, 0.38},     {-0.125, -0.12},  {123456789.125, 123456789.12}, // exact halves
        {2.675, 2.67},   {-2.675, -2.67},   {1.005, 1.0},     {4.35, 4.35}, // doubles just below
        {0.005, 0.01},   {-0.005, -0.01},   {12.345, 12.35},  {2.665, 2.67},   {0.135, 0.14},
        {99.995, 100.0}, // just above
        {1.2351, 1.24},  {12.344, 12.34},   {0.1 + 0.2, 0.3}, {100, 100},      {2.0, 2.0},
        {0.0, 0.0},      {1e-9, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RoundTo2(c.value), c.rounded) << c.value;
}

// "mm" means minutes only right after an hour, and months otherwise. "yyy" writes four digits. An
// am/pm marker switches to a 12-hour clock. Quoted text is literal, "/" is the locale's date
// separator, and an invalid QDateTime gives "".
TEST(FormatDateTimeTest, PatternsUnderThePointLocale)
{
    // Every field differs, and 45 ms shows that "zzz" pads to three digits while "z" does not.
    const QDateTime dt(QDate(2025, 3, 5), QTime(14, 7, 9, 45));
    // Hour 0 shows as 12 under an am/pm marker.
    const QDateTime midnight(QDate(2025, 12, 31), QTime(0, 5, 0));
    const struct {
        const char* pattern;
        QDateTime value;
        QString expected;
    } cases[] = {
        {"dd.mm.yyyy hh:nn", dt, "05.03.2025 14:07"},
        {"dd.mm.yyyy HH:NN", dt, "05.03.2025 14:07"},
        {"dd.mm.yyy HH:NN", dt, "05.03.2025 14:07"},
        {"dd.mm.yyyy hh:nn:ss", dt, "05.03.2025 14:07:09"},
        {"yymmddhhnnsszzz", dt, "250305140709045"},
        {"d.m.yy h:n:s z", dt, "5.3.25 14:7:9 45"},
        {"hh:mm", dt, "14:07"}, // minutes: only letters break the link to the hour
        {"hh dd mm", dt, "14 05 03"},
        {"dd mmm yyyy", dt, "05 Mar 2025"},
        {"dddd, d mmmm", dt, "Wednesday, 5 March"},
        {"ddd", dt, "Wed"},
        {"h:nn am/pm", dt, "2:07 pm"},
        {"hh AM/PM", dt, "02 PM"},
        {"h a/p", midnight, "12 a"},
        {"h:nn ampm", midnight, "12:05 AM"},
        {"hh:nn 'hh' \"mm\"", dt, "14:07 hh mm"},
        {"dd/mm/yyyy", dt, "05/03/2025"},
        {"Смена: hh", dt, "Смена: 14"},
        {"dd.mm.yyyy", QDateTime(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.pattern), c.value), c.expected) << c.pattern;
}

// "d mmmm" takes the genitive month name ("марта"), "/" becomes the Russian ".", and DateTimeToStr
// drops the time when it is exactly midnight.
TEST_F(FormatsRussian, FormatDateTimeUsesTheLocaleNamesAndSeparators)
{
    const QDateTime dt(QDate(2025, 3, 5), QTime(14, 7, 9));
    EXPECT_EQ(FormatDateTime("dd mmm yyyy hh:nn:ss", dt), "05 мар. 2025 14:07:09");
    EXPECT_EQ(FormatDateTime("d mmmm yyyy", dt), "5 марта 2025");
    EXPECT_EQ(FormatDateTime("dddd", dt), "среда");
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy", dt), "05.03.2025");
    EXPECT_EQ(DateTimeToStr(dt), "05.03.2025 14:07:09");
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2025, 3, 5), QTime(0, 0))), "05.03.2025");
}
