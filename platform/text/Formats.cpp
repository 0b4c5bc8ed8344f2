/*
 * Formats numbers and date-times from patterns, and parses numbers, taking separators, names and
 * default formats from the given QLocale. toFixed first rounds a number to decimal digits held as
 * strings: 15 significant digits, with halves rounded away from zero. A number pattern is split
 * into positive, negative and zero sections, each scanned into tokens and then applied; an empty
 * pattern falls back to a 15-digit general form. Date-time patterns are read left to right without
 * regard to case, and runs of letters are expanded from the value and the locale. Parsing accepts
 * only a plain signed decimal with the locale's point and an optional exponent.
 */
#include "platform/text/Formats.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

// ---- decimal rounding ------------------------------------------------------

struct Fixed {
    std::string intDigits; // no leading zeros; empty for zero
    std::string fracDigits; // exactly the requested count
    bool isZero() const
    {
        return intDigits.empty() && fracDigits.find_first_not_of('0') == std::string::npos;
    }
};

// |value| (finite) with `decimals` fraction digits, rounded on its 15
// significant decimal digits, halves away from zero.
Fixed toFixed(double value, int decimals)
{
    char buf[64];
    // Printing with %.14e rounds to 15 significant digits first. That is why 1.005, which is
    // stored slightly below 1.005, yields the digits 100500000000000 and then rounds up.
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    // d.dddddddddddddde[+-]xx
    std::string digits;
    digits += buf[0];
    digits.append(buf + 2, 14);
    const int exponent = std::atoi(buf + 17);

    // A negative point means leading zeros are prepended. For example, 0.00123 has exponent -3 and
    // gets two zeros, so the digits read 00123... with point 0.
    int point = exponent + 1; // digits before the decimal point
    if (point < 0) {
        digits.insert(0, std::size_t(-point), '0');
        point = 0;
    }
    // Large numbers get zeros up to the point. At least one digit is always kept after the wanted
    // decimals, so that rest[0] below exists.
    if (point > int(digits.size()))
        digits.append(std::size_t(point - int(digits.size())), '0');
    if (int(digits.size()) < point + decimals + 1)
        digits.append(std::size_t(point + decimals + 1 - int(digits.size())), '0');

    // With 9.995 and 2 decimals, keep is 999 and rest starts with 5. The carry turns every 9 into
    // 0 and prepends 1, giving 1000, which splits into integer 10 and fraction 00.
    std::string keep = digits.substr(0, std::size_t(point + decimals));
    const std::string rest = digits.substr(std::size_t(point + decimals));
    // halves away from zero
    if (rest[0] >= '5') {
        int i = int(keep.size()) - 1;
        for (; i >= 0 && keep[std::size_t(i)] == '9'; --i)
            keep[std::size_t(i)] = '0';
        if (i >= 0)
            ++keep[std::size_t(i)];
        else
            keep.insert(keep.begin(), '1');
    }
    Fixed out;
    // intLen includes any digit added by the carry, since the fraction always has exactly
    // `decimals` digits.
    const std::size_t intLen = keep.size() - std::size_t(decimals);
    out.intDigits = keep.substr(0, intLen);
    out.fracDigits = keep.substr(intLen);
    const std::size_t first = out.intDigits.find_first_not_of('0');
    out.intDigits = first == std::string::npos ? std::string() : out.intDigits.substr(first);
    return out;
}

// The rounded digits are written out as decimal text and parsed back with from_chars, which gives
// the double nearest to that decimal. Decimals outside 0..15 are clamped. A result that rounds to
// zero comes back as +0.0, also for negative input. Infinities and NaN pass through unchanged.
double roundedValue(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    decimals = std::clamp(decimals, 0, 15);
    const Fixed f = toFixed(value, decimals);
    if (f.isZero())
        return 0.0;
    std::string text = (value < 0 ? "-" : "") + (f.intDigits.empty() ? std::string("0") : f.intDigits);
    if (decimals > 0)
        text += "." + f.fracDigits;
    double result = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), result);
    return result;
}

// ---- number patterns -------------------------------------------------------

struct Token {
    enum Kind { Digit, Point, Literal } kind;
    QChar placeholder; // '0' or '#'
    QString text; // literal
};

// One ';'-separated part of a number pattern: its tokens plus counts of digit placeholders. empty
// is true when the section's text is empty, and FormatFloat uses it to choose fallbacks.
struct Section {
    std::vector<Token> tokens;
    bool thousands = false;
    int intPlaces = 0; // placeholders before the decimal point
    int minInt = 0; // from the first '0' before the point
    int fracPlaces = 0;
    int minFrac = 0; // up to the last '0' after the point
    bool empty = true;
};

// Semicolons inside double or single quotes don't split, and the quote characters stay in the
// section text for scanSection. At most three sections are made; text from a third semicolon on is
// dropped. An empty pattern gives one empty section.
QStringList splitSections(const QString& pattern)
{
    QStringList sections{QString()};
    QChar quote;
    for (QChar ch : pattern) {
        if (!quote.isNull()) {
            if (ch == quote)
                quote = QChar();
        } else if (ch == u'"' || ch == u'\'') {
            quote = ch;
        } else if (ch == u';') {
            if (sections.size() == 3)
                break;
            sections.append(QString());
            continue;
        }
        sections.last().append(ch);
    }
    return sections;
}

// A comma anywhere only turns on grouping and adds no token. A second '.' and any other character
// become literals, and a quote with no closing partner runs to the end. For "#,##0.0#": intPlaces
// is 4, the first '0' is at index 3 so minInt is 1, fracPlaces is 2 and minFrac is 1.
Section scanSection(const QString& text)
{
    Section s;
    s.empty = text.isEmpty();
    bool pointSeen = false;
    int firstZero = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (ch == u'"' || ch == u'\'') {
            const qsizetype close = text.indexOf(ch, i + 1);
            const qsizetype end = close < 0 ? text.size() : close;
            s.tokens.push_back({Token::Literal, QChar(), text.mid(i + 1, end - i - 1)});
            i = end;
        } else if (ch == u'0' || ch == u'#') {
            s.tokens.push_back({Token::Digit, ch, QString()});
            if (pointSeen) {
                ++s.fracPlaces;
                if (ch == u'0')
                    s.minFrac = s.fracPlaces;
            } else {
                if (ch == u'0' && firstZero < 0)
                    firstZero = s.intPlaces;
                ++s.intPlaces;
            }
        } else if (ch == u'.' && !pointSeen) {
            pointSeen = true;
            s.tokens.push_back({Token::Point, QChar(), QString()});
        } else if (ch == u',') {
            s.thousands = true;
        } else {
            s.tokens.push_back({Token::Literal, QChar(), QString(ch)});
        }
    }
    s.minInt = firstZero < 0 ? 0 : s.intPlaces - firstZero;
    return s;
}

// Integer digits are padded with zeros up to minInt, and trailing fraction zeros are trimmed down
// to minFrac, so '#' places show digits only when the value needs them. A requested minus sign
// comes before everything, literals included.
QString applySection(const Section& s, const Fixed& f, bool minus, const QLocale& locale)
{
    std::string intDigits = f.intDigits;
    if (int(intDigits.size()) < s.minInt)
        intDigits.insert(0, std::size_t(s.minInt - int(intDigits.size())), '0');
    std::string frac = f.fracDigits;
    while (int(frac.size()) > s.minFrac && frac.back() == '0')
        frac.pop_back();

    const int len = int(intDigits.size());
    const QString group = locale.groupSeparator();
    QString out;
    if (minus)
        out += u'-';
    auto putInt = [&](int j) {
        out += QChar(char16_t(intDigits[std::size_t(j)]));
        const int fromRight = len - 1 - j;
        if (s.thousands && fromRight > 0 && fromRight % 3 == 0)
            out += group;
    };
    // Integer digits are right-aligned to the placeholders, and digits beyond the placeholder
    // count all come out at the first one. Example: "#,##0.0#" with 1234567.5 gives len 7 and
    // offset -3. So 123 is written at the first '#' and 4567 at the rest, with group separators
    // after 1 and 4 (6 and 3 digits from the right). The fraction 50 is trimmed to 5, giving
    // 1,234,567.5 in a locale using ',' and '.'.
    const int offset = s.intPlaces - len; // negative: more digits than places
    int intSeen = 0;
    int fracSeen = 0;
    bool pointSeen = false;
    for (const Token& t : s.tokens) {
        switch (t.kind) {
        case Token::Literal:
            out += t.text;
            break;
        case Token::Point:
            // A pattern with no integer placeholders, such as ".00", still shows the whole integer
            // part before the point. The point itself appears only when a fraction digit remains.
            if (s.intPlaces == 0)
                for (int j = 0; j < len; ++j)
                    putInt(j);
            if (!frac.empty())
                out += locale.decimalPoint();
            pointSeen = true;
            break;
        case Token::Digit:
            if (!pointSeen) {
                if (intSeen == 0)
                    for (int j = 0; j < -offset; ++j)
                        putInt(j);
                const int j = intSeen - offset;
                // With fewer digits than places, the leading places map to j < 0 and print
                // nothing. Padding to minInt is what makes '0' places show zeros.
                if (j >= 0 && j < len)
                    putInt(j);
                ++intSeen;
            } else {
                if (fracSeen < int(frac.size()))
                    out += QChar(char16_t(frac[std::size_t(fracSeen)]));
                ++fracSeen;
            }
            break;
        }
    }
    return out;
}

// Zero is written as "0". Values from 1e-5 up to 1e15 are written in fixed form with 14 minus the
// exponent as decimals, which keeps 15 significant digits; trailing zeros are dropped, so 1/3
// gives 0.333333333333333. Other values use the mantissa without trailing zeros, then 'E' and an
// exponent with no padding or '+', as in 1.5E20 or 1E-7.
QString generalFormat(double value, const QLocale& locale)
{
    // 15 significant digits, fixed unless the number is very large or small
    const double a = std::fabs(value);
    QString text;
    if (a == 0.0) {
        text = QStringLiteral("0");
    } else if (a >= 1e-5 && a < 1e15) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.14e", a);
        const int exponent = std::atoi(buf + 17);
        const int decimals = std::clamp(14 - exponent, 0, 20);
        const Fixed f = toFixed(a, decimals);
        std::string frac = f.fracDigits;
        while (!frac.empty() && frac.back() == '0')
            frac.pop_back();
        text = QString::fromStdString(f.intDigits.empty() ? "0" : f.intDigits);
        if (!frac.empty())
            text += locale.decimalPoint() + QString::fromStdString(frac);
    } else {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.14e", a);
        std::string mantissa(buf, 16);
        while (mantissa.back() == '0')
            mantissa.pop_back();
        if (mantissa.back() == '.')
            mantissa.pop_back();
        QString m = QString::fromStdString(mantissa);
        m.replace(u'.', locale.decimalPoint());
        text = m + u'E' + QString::number(std::atoi(buf + 17));
    }
    return value < 0 ? u'-' + text : text;
}

// ---- date patterns ---------------------------------------------------------

QString separatorOf(const QString& qtFormat, const QString& fallback)
{
    // Returns the first character outside single quotes that is neither a letter nor a space, such
    // as '.' for a format like dd.MM.yyyy. Returns the fallback when there is none.
    bool quoted = false;
    for (QChar ch : qtFormat) {
        if (ch == u'\'')
            quoted = !quoted;
        else if (!quoted && !ch.isLetter() && !ch.isSpace())
            return QString(ch);
    }
    return fallback;
}

QString longTimeFormat(const QLocale& locale)
{
    // the long form carries a time zone that no screen here wants
    QString f = locale.timeFormat(QLocale::LongFormat);
    // Removes each whole-word run of 't' (Qt's time-zone field) together with the blanks before
    // it.
    f.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b")));
    return f.trimmed();
}

QString number(int n, int digits)
{
    // Pads with zeros to at least `digits`; a longer number is not cut.
    return QString::number(n).rightJustified(digits, u'0');
}

QString expand(const QString& qtFormat, const QDateTime& value, const QLocale& locale, bool dateOnly)
{
    // dateOnly chooses whether the Qt format is applied to the date part or the time part.
    return dateOnly ? locale.toString(value.date(), qtFormat) : locale.toString(value.time(), qtFormat);
}

QString formatDateTime(const QString& pattern, const QDateTime& value, const QLocale& locale)
{
    const QDate date = value.date();
    const QTime time = value.time();
    QString out;
    // lastToken is the last letter seen. An 'M' that follows an 'H', with only non-letters between
    // them as in h:mm, therefore means minutes.
    QChar lastToken = u' ';
    const qsizetype n = pattern.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar starter = pattern[i];
        QChar token = starter.toUpper();
        if (token >= u'A' && token <= u'Z') {
            if (token == u'M' && lastToken == u'H')
                token = u'N';
            lastToken = token;
        }
        qsizetype count = 1;
        // Counts repeats of exactly the starting character, so a change of case inside a run
        // starts a new field.
        auto takeCount = [&] {
            while (i + count < n && pattern[i + count] == starter)
                ++count;
        };
        switch (token.unicode()) {
        case u'Y':
            takeCount();
            // One or two y's give the year modulo 100; more give four digits.
            out += count <= 2 ? number(date.year() % 100, 2) : number(date.year(), 4);
            break;
        case u'M':
            takeCount();
            if (count <= 2)
                out += number(date.month(), int(count));
            else
                out += locale.monthName(date.month(), count == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            break;
        case u'D':
            takeCount();
            // One or two d's give the day number, three the short weekday name and four the long
            // one. Five give the locale's short date, and more give the long date.
            if (count <= 2)
                out += number(date.day(), int(count));
            else if (count <= 4)
                out += locale.dayName(date.dayOfWeek(), count == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            else
                out += expand(locale.dateFormat(count == 5 ? QLocale::ShortFormat : QLocale::LongFormat), value,
                              locale, true);
            break;
        case u'H': {
            takeCount();
            // a following am/pm marker (before the next hour) asks for 12 hours
            bool twelve = false;
            bool quoted = false;
            QChar quote;
            // Looks ahead for an am/pm marker before the next hour field, skipping quoted text. An
            // 'a' that starts none of the three markers ends the search, and the hour stays in
            // 24-hour form.
            for (qsizetype p = i + count; p < n; ++p) {
                const QChar c = pattern[p];
                if (quoted) {
                    if (c == quote)
                        quoted = false;
                    continue;
                }
                if (c == u'"' || c == u'\'') {
                    quoted = true;
                    quote = c;
                } else if (c == u'h' || c == u'H') {
                    break;
                } else if (c == u'a' || c == u'A') {
                    const QStringView rest = QStringView(pattern).mid(p);
                    twelve = rest.startsWith(u"am/pm", Qt::CaseInsensitive)
                        || rest.startsWith(u"a/p", Qt::CaseInsensitive)
                        || rest.startsWith(u"ampm", Qt::CaseInsensitive);
                    break;
                }
            }
            int h = time.hour();
            if (twelve)
                h = h == 0 ? 12 : (h > 12 ? h - 12 : h);
            out += number(h, int(std::min<qsizetype>(count, 2)));
            break;
        }
        case u'N':
            takeCount();
            out += number(time.minute(), int(std::min<qsizetype>(count, 2)));
            break;
        case u'S':
            takeCount();
            out += number(time.second(), int(std::min<qsizetype>(count, 2)));
            break;
        case u'Z':
            takeCount();
            // Z gives milliseconds, up to three digits.
            out += number(time.msec(), int(std::min<qsizetype>(count, 3)));
            break;
        case u'T':
            takeCount();
            // One t gives the locale's short time; more give the long time without the time zone.
            out += count == 1 ? expand(locale.timeFormat(QLocale::ShortFormat), value, locale, false)
                              : expand(longTimeFormat(locale), value, locale, false);
            break;
        case u'C':
            takeCount();
            out += expand(locale.dateFormat(QLocale::ShortFormat), value, locale, true);
            // A time of exactly midnight, to the millisecond, shows the date alone.
            if (time != QTime(0, 0))
                out += u' ' + expand(longTimeFormat(locale), value, locale, false);
            break;
        case u'A': {
            const QStringView rest = QStringView(pattern).mid(i);
            const bool pm = time.hour() >= 12;
            if (rest.startsWith(u"am/pm", Qt::CaseInsensitive)) {
                // am/pm and a/p copy the pattern's own letters, so the case of the output follows
                // the pattern: "AM/PM" at 15:00 gives PM. count skips the whole marker, so its m
                // is not read as a month or minute.
                out += rest.mid(pm ? 3 : 0, 2);
                count = 5;
            } else if (rest.startsWith(u"a/p", Qt::CaseInsensitive)) {
                out += rest.mid(pm ? 2 : 0, 1);
                count = 3;
            } else if (rest.startsWith(u"ampm", Qt::CaseInsensitive)) {
                out += pm ? locale.pmText() : locale.amText();
                count = 4;
            } else {
                // Any other 'a' is written as it stands.
                out += starter;
            }
            break;
        }
        case u'/':
            // '/' and ':' become the locale's date and time separators.
            out += separatorOf(locale.dateFormat(QLocale::ShortFormat), QStringLiteral("/"));
            break;
        case u':':
            out += separatorOf(locale.timeFormat(QLocale::ShortFormat), QStringLiteral(":"));
            break;
        case u'"':
        case u'\'': {
            // Quoted text is copied without its quotes; an unclosed quote takes the rest of the
            // pattern.
            const qsizetype close = pattern.indexOf(starter, i + 1);
            const qsizetype end = close < 0 ? n : close;
            out += pattern.mid(i + 1, end - i - 1);
            count = end - i + 1;
            break;
        }
        default:
            // Other characters are copied as they stand, including letters that start no field.
            out += starter;
            break;
        }
        i += count;
    }
    return out;
}

// After trimming, accepts an optional sign, digits with at most one locale decimal point, and an
// optional exponent that must have digits. Group separators or any trailing text make it fail. At
// least one mantissa digit is needed, so "." fails while ".5" passes. The text is rebuilt in ASCII
// for from_chars; for example, "-1,5e3" with ',' as the point gives -1500.
bool parseNumber(const QString& text, double& value, const QLocale& locale)
{
    const QString point = locale.decimalPoint();
    const QString t = text.trimmed();
    std::string ascii;
    qsizetype i = 0;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
        ascii += char(t[i++].unicode());
    int digits = 0;
    bool pointSeen = false;
    while (i < t.size()) {
        const QChar c = t[i];
        if (c >= u'0' && c <= u'9') {
            ascii += char(c.unicode());
            ++digits;
            ++i;
        } else if (!pointSeen && QStringView(t).mid(i).startsWith(point)) {
            ascii += '.';
            pointSeen = true;
            i += point.size();
        } else {
            break;
        }
    }
    if (digits == 0)
        return false;
    if (i < t.size() && (t[i] == u'e' || t[i] == u'E')) {
        ascii += 'e';
        ++i;
        if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
            ascii += char(t[i++].unicode());
        int expDigits = 0;
        while (i < t.size() && t[i] >= u'0' && t[i] <= u'9') {
            ascii += char(t[i++].unicode());
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    if (i != t.size())
        return false;
    const char* begin = ascii.data();
    // from_chars does not accept a leading '+'.
    if (*begin == '+')
        ++begin;
    double result = 0.0;
    const auto [end, ec] = std::from_chars(begin, ascii.data() + ascii.size(), result);
    // Values outside the range of double, such as 1e400, make from_chars report an error, and the
    // parse fails.
    if (ec != std::errc() || end != ascii.data() + ascii.size())
        return false;
    value = result;
    return true;
}

} // namespace

// Sections are positive;negative;zero. The zero section, or the positive one when there is none,
// serves exact zero and also values that round to zero in the chosen section's decimals. With
// "0.00;(0.00);-", both 0 and -0.001 give "-".
QString FormatFloat(const QString& pattern, double value, const QLocale& locale)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");

    const QStringList texts = splitSections(pattern);
    const Section positive = scanSection(texts[0]);
    if (positive.empty)
        return generalFormat(value, locale);
    const Section negative = scanSection(texts.value(1));
    const Section zero = scanSection(texts.value(2));
    const Section& zeroSection = zero.empty ? positive : zero;

    if (value == 0.0)
        return applySection(zeroSection, toFixed(0.0, zeroSection.fracPlaces), false, locale);

    // A negative section writes no sign itself; its literals supply any sign. Without a negative
    // section, the positive one is used and a minus is put in front.
    const bool useNegative = value < 0 && !negative.empty;
    const Section& section = useNegative ? negative : positive;
    const Fixed f = toFixed(value, section.fracPlaces);
    if (f.isZero())
        return applySection(zeroSection, toFixed(0.0, zeroSection.fracPlaces), false, locale);
    return applySection(section, f, value < 0 && !useNegative, locale);
}

QString FormatDateTime(const QString& pattern, const QDateTime& value, const QLocale& locale)
{
    // An invalid date-time gives an empty string.
    if (!value.isValid())
        return QString();
    return formatDateTime(pattern, value, locale);
}

QString DateTimeToStr(const QDateTime& value, const QLocale& locale)
{
    return FormatDateTime(QStringLiteral("c"), value, locale);
}

bool TryStrToFloat(const QString& text, double& value, const QLocale& locale)
{
    return parseNumber(text, value, locale);
}

double StrToFloat(const QString& text, const QLocale& locale)
{
    double value = 0.0;
    // Failure throws EConvertError; TryStrToFloat and StrToFloatDef report the same failure
    // without throwing.
    if (!parseNumber(text, value, locale))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(text).toStdString());
    return value;
}

double StrToFloatDef(const QString& text, double def, const QLocale& locale)
{
    double value = 0.0;
    return parseNumber(text, value, locale) ? value : def;
}

double RoundHalfAway(double value, int decimals)
{
    return roundedValue(value, decimals);
}

// nearbyint rounds halves according to the current floating-point rounding mode, which by default
// rounds to even, unlike RoundHalfAway: 0.125 gives 0.12 here but 0.13 there. No 15-digit step
// comes first either, so 1.005, stored just below 1.005, gives 1.00 here but 1.01 from
// RoundHalfAway.
double RoundTo2(double x)
{
    // a double's 53 bits times 100 need 58: exact in the 64 of extended precision
    static_assert(std::numeric_limits<long double>::digits >= 60);
    const long double hundredths = std::nearbyint(static_cast<long double>(x) * 100.0L);
    return static_cast<double>(hundredths / 100.0L);
}
