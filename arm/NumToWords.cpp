/*
 * Spells masses and amounts in Russian words, one three-digit group at a time. groupToWords spells
 * a group from 0 to 999 from the hundreds, tens, teens and units tables; the caller supplies
 * feminine or masculine units, and groupForm picks the group word's case form. wholeToWords splits
 * a whole number below 10^12 into billions, millions, thousands and units and passes each non-zero
 * group to a group speller. TonnToString and MoneyToString round first, handle the sign, zero and
 * numbers too large for words, then build on it. MoneyScaled, SplitMoney and KopecksText prepare
 * amounts for these and for the kopeck digits.
 */
#include "arm/NumToWords.h"

#include "platform/text/Formats.h"

#include <cmath>

namespace {

const char16_t* const kFeminineUnits[9] = {u"одна ",  u"две ",   u"три ",    u"четыре ", u"пять ",
                                           u"шесть ", u"семь ",  u"восемь ", u"девять "};
const char16_t* const kMasculineUnits[9] = {u"один ",  u"два ",  u"три ",    u"четыре ", u"пять ",
                                            u"шесть ", u"семь ", u"восемь ", u"девять "};
const char16_t* const kTen = u"десять ";
const char16_t* const kTens[8] = {u"двадцать ",   u"тридцать ",   u"сорок ",       u"пятьдесят ",
                                  u"шестьдесят ", u"семьдесят ",  u"восемьдесят ", u"девяносто "};
const char16_t* const kTeens[9] = {u"одиннадцать ",  u"двенадцать ",  u"тринадцать ",
                                   u"четырнадцать ", u"пятнадцать ",  u"шестнадцать ",
                                   u"семнадцать ",   u"восемнадцать ", u"девятнадцать "};
const char16_t* const kHundreds[9] = {u"сто ",      u"двести ",   u"триста ",   u"четыреста ", u"пятьсот ",
                                      u"шестьсот ", u"семьсот ",  u"восемьсот ", u"девятьсот "};
const char16_t* const kGroupWords[3][3] = {
    {u"тысяча ", u"тысячи ", u"тысяч "},
    {u"миллион ", u"миллиона ", u"миллионов "},
    {u"миллиард ", u"миллиарда ", u"миллиардов "},
};

const char16_t* const kZero = u"ноль ";
const char16_t* const kMinus = u"минус ";

// 1 for 1, 21, 101...; 2 for 2-4, 22-24...; 3 for the rest and 11-19.
int groupForm(int n)
{
    // For example, 112 gives r 12 and form 3 ("тысяч"); 22 gives d 2 and form 2; 0 and 100 fall
    // through to form 3.
    const int r = n % 100;
    const int d = r % 10;
    if (r >= 11 && r <= 19)
        return 3;
    if (d == 1)
        return 1;
    if (d >= 2 && d <= 4)
        return 2;
    return 3;
}

QString groupToWords(int n, int kind, const char16_t* const* units)
{
    QString s;
    // The whole group is kept because n is cut down below, while the case form depends on its last
    // two digits.
    const int group = n;
    if (n / 100 > 0)
        s += QString::fromUtf16(kHundreds[n / 100 - 1]);
    n %= 100;
    // A group such as 200 leaves 0 here and adds no units word.
    if (n >= 1 && n <= 9) {
        s += QString::fromUtf16(units[n - 1]);
    } else if (n == 10) {
        s += QString::fromUtf16(kTen);
    } else if (n >= 11 && n <= 19) {
        s += QString::fromUtf16(kTeens[n - 11]);
    } else if (n >= 20) {
        // For example, 47 takes kTens[2] then units[6].
        s += QString::fromUtf16(kTens[n / 10 - 2]);
        if (n % 10 > 0)
            s += QString::fromUtf16(units[n % 10 - 1]);
    }
    // wgUnits and any kind outside the range get no group word.
    if (kind >= wgThousands && kind <= wgBillions)
        s += QString::fromUtf16(kGroupWords[kind - wgThousands][groupForm(group) - 1]);
    return s;
}

// Whole numbers below 10^12 in groups of three digits.
template <typename GroupWords>
QString wholeToWords(qint64 whole, GroupWords groupWords)
{
    QString s;
    // For example, money 1002003 skips the billions (g 0), then adds one million, two thousand
    // (feminine) and three. A whole of 0 yields an empty string, which the callers handle
    // themselves.
    const qint64 divisors[] = {1'000'000'000LL, 1'000'000LL, 1'000LL, 1LL};
    const int kinds[] = {wgBillions, wgMillions, wgThousands, wgUnits};
    for (int i = 0; i < 4; ++i) {
        const qint64 g = whole / divisors[i];
        if (g > 0) {
            // Below 10^12 the billions group is at most 999, so the narrowing to int keeps it.
            s += groupWords(int(g), kinds[i]);
            whole -= g * divisors[i];
        }
    }
    return s;
}

constexpr qint64 kWordsLimit = 1'000'000'000'000LL; // a billions group holds at most 999

} // namespace

QString TonnGroupToWords(int n, int kind)
{
    return groupToWords(n, kind, kFeminineUnits);
}

QString MoneyGroupToWords(int n, int kind)
{
    // Only the thousands take the feminine units ("одна тысяча", "две тысячи"); every other group
    // takes the masculine.
    return groupToWords(n, kind, kind == wgThousands ? kFeminineUnits : kMasculineUnits);
}

QString TonnFractionToWords(int hundredths)
{
    // Zero-padded to two digits: 5 gives ",05".
    return QStringLiteral(",%1").arg(hundredths, 2, 10, QLatin1Char('0'));
}

QString TonnToString(double massa)
{
    if (!std::isfinite(massa))
        return QString();
    // hundredths as the figures show them, halves away from zero
    const qint64 hundredths = qint64(std::llround(std::fabs(RoundHalfAway(massa, 2)) * 100.0));
    const qint64 whole = hundredths / 100;
    // The minus is only written when the rounded value is not zero, so -0.001 reads as "ноль ,00".
    const bool negative = massa < 0 && hundredths != 0;
    QString s = negative ? QString::fromUtf16(kMinus) : QString();
    if (whole == 0)
        s += QString::fromUtf16(kZero);
    else if (whole >= kWordsLimit)
        s += QString::number(whole) + u' ';
    else
        s += wholeToWords(whole, TonnGroupToWords);
    return s + TonnFractionToWords(int(hundredths % 100));
}

QString MoneyToString(qint64 amount)
{
    const bool negative = amount < 0;
    // whole kopecks first, halves away from zero, so 0.9999 is one rouble
    const quint64 magnitude = negative ? quint64(0) - quint64(amount) : quint64(amount);
    // The amount is scaled by 10000: adding 50 and dividing by 100 rounds to kopecks, and dividing
    // by 100 again gives roubles. For example, 9999 gives 100 kopecks, one rouble; 12345600 gives
    // 1234 roubles.
    const quint64 kopecks = (magnitude + 50) / 100;
    const qint64 whole = qint64(kopecks / 100);
    // Under one rouble returns empty, with no minus.
    if (whole == 0)
        return QString();
    QString s = negative ? QString::fromUtf16(kMinus) : QString();
    if (whole >= kWordsLimit)
        return s + QString::number(whole) + u' ';
    return s + wholeToWords(whole, MoneyGroupToWords);
}

qint64 MoneyScaled(double value)
{
    if (!std::isfinite(value))
        return 0;
    // For example, 1234.56 gives 12345600. Non-finite input gives 0.
    return qint64(std::llround(RoundHalfAway(value, 4) * 10000.0));
}

TMoneyParts SplitMoney(double value)
{
    TMoneyParts p;
    if (!std::isfinite(value))
        return p;
    // For example, 1234.5 gives 123450 kopecks: Rubles 1234, Kopecks 50. Non-finite input leaves
    // every part at zero.
    const qint64 kopecks = qint64(std::llround(std::fabs(RoundHalfAway(value, 2)) * 100.0));
    p.Rubles = kopecks / 100;
    p.Kopecks = int(kopecks % 100);
    p.Negative = value < 0 && kopecks != 0;
    return p;
}

QString KopecksText(double value)
{
    // The sign is dropped: -0.05 and 0.05 both give "05".
    return QStringLiteral("%1").arg(SplitMoney(value).Kopecks, 2, 10, QLatin1Char('0'));
}
