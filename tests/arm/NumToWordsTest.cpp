// Masses and money in words, as the coupons and waybills print them.
#include "arm/NumToWords.h"

#include <gtest/gtest.h>

namespace {

// The cases are written as UTF-8 literals; u turns each into a QString for comparison.
QString u(const char* s) { return QString::fromUtf8(s); }

} // namespace

TEST(NumToWords, Tonnes)
{
    // Tonnes use the forms одна and две for 1 and 2 and show the fraction as two digits after "
    // ,". Rounding carries into the whole part: 0.995 gives одна ,00, and 999.995 gives одна
    // тысяча ,00.
    const struct {
        double massa;
        const char* words;
    } cases[] = {
        {0, "ноль ,00"},
        {0.5, "ноль ,50"},
        {0.75, "ноль ,75"},
        {1, "одна ,00"},
        {2, "две ,00"},
        {5, "пять ,00"},
        {10, "десять ,00"},
        {11, "одиннадцать ,00"},
        {21.5, "двадцать одна ,50"},
        {25.48, "двадцать пять ,48"},
        {100, "сто ,00"},
        {999.99, "девятьсот девяносто девять ,99"},
        {1000, "одна тысяча ,00"},
        {1002, "одна тысяча две ,00"},
        {2000, "две тысячи ,00"},
        {5000, "пять тысяч ,00"},
        {11000, "одиннадцать тысяч ,00"},
        {12000, "двенадцать тысяч ,00"},
        {14000, "четырнадцать тысяч ,00"},
        {21000, "двадцать одна тысяча ,00"},
        {22000, "двадцать две тысячи ,00"},
        {24000, "двадцать четыре тысячи ,00"},
        {111111, "сто одиннадцать тысяч сто одиннадцать ,00"},
        {1000000, "одна миллион ,00"},
        {2500000, "две миллиона пятьсот тысяч ,00"},
        {1000000000, "одна миллиард ,00"},
        {12345678912.5, "двенадцать миллиардов триста сорок пять миллионов шестьсот семьдесят восемь тысяч "
                        "девятьсот двенадцать ,50"},
        // rounded to the hundredths the figures show, halves away from zero
        {12.345, "двенадцать ,35"},
        {12.344, "двенадцать ,34"},
        {0.995, "одна ,00"},
        {0.999, "одна ,00"},
        {20.996, "двадцать одна ,00"},
        {999.995, "одна тысяча ,00"},
        {0.004, "ноль ,00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TonnToString(c.massa), u(c.words)) << c.massa;
}

TEST(NumToWords, Money)
{
    // MoneyToString takes the integer that MoneyScaled makes. A sum under one rouble gives an
    // empty string. The forms differ from tonnes: один and два, yet одна тысяча.
    const struct {
        double value;
        const char* words;
    } cases[] = {
        {0, ""},
        {0.99, ""},
        {1, "один "},
        {2, "два "},
        {5, "пять "},
        {11, "одиннадцать "},
        {21, "двадцать один "},
        {22, "двадцать два "},
        {1000, "одна тысяча "},
        {2001, "две тысячи один "},
        {1234.56, "одна тысяча двести тридцать четыре "},
        {11000, "одиннадцать тысяч "},
        {21000, "двадцать одна тысяча "},
        {24000, "двадцать четыре тысячи "},
        {1000000, "один миллион "},
        {21000000, "двадцать один миллион "},
        {2000000000, "два миллиарда "},
        {305000040, "триста пять миллионов сорок "},
        // whole kopecks first: the fraction that rounds up makes a rouble
        {0.995, "один "},
        {0.9999, "один "},
        {19.996, "двадцать "},
        {0.994, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MoneyToString(MoneyScaled(c.value)), u(c.words)) << c.value;
    // 12345600 is 1234.56 at the scale of 10000, the same scale the rouble check below multiplies
    // by.
    EXPECT_EQ(MoneyToString(12345600), u("одна тысяча двести тридцать четыре "));
}

TEST(NumToWords, KopecksFollowTheSameRounding)
{
    // 2.675 is stored in binary just under 2.675, yet its kopecks read 68. 0.994 stays at 0
    // roubles 99 kopecks. SplitMoney, KopecksText and the words must all round alike.
    const struct {
        double value;
        qint64 rubles;
        const char* kopecks;
    } cases[] = {
        {0, 0, "00"},     {1234.56, 1234, "56"}, {1234.5, 1234, "50"}, {0.05, 0, "05"},
        {0.995, 1, "00"}, {19.996, 20, "00"},    {2.675, 2, "68"},     {0.994, 0, "99"},
    };
    for (const auto& c : cases) {
        const TMoneyParts p = SplitMoney(c.value);
        EXPECT_EQ(p.Rubles, c.rubles) << c.value;
        EXPECT_EQ(KopecksText(c.value), u(c.kopecks)) << c.value;
        // the words say the roubles the digits say
        EXPECT_EQ(MoneyToString(p.Rubles * 10000), MoneyToString(MoneyScaled(c.value))) << c.value;
    }
}

TEST(NumToWords, OutsideTheUsualRange)
{
    // A negative amount gets a leading word. -0.001 rounds to zero and loses its sign.
    EXPECT_EQ(TonnToString(-2.5), u("минус две ,50"));
    EXPECT_EQ(MoneyToString(MoneyScaled(-21)), u("минус двадцать один "));
    EXPECT_EQ(TonnToString(-0.001), u("ноль ,00"));
    // beyond the billions the figures stand for themselves
    EXPECT_EQ(TonnToString(1e12), u("1000000000000 ,00"));
    EXPECT_EQ(MoneyToString(MoneyScaled(2e12)), u("2000000000000 "));
}
