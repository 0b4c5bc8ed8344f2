#pragma once
// Numbers and dates as the programs show them ("0.000 т", "0.00 руб.",
// "dd.mm.yyyy hh:nn"). Every function takes the locale whose decimal
// separator, group separator, date and time separators and month and day
// names it uses; by default QLocale(), the system's unless a test pins it.
//
// Formatting rounds on the decimal value of a double: its 15 significant
// digits, so 1.005 shows as 1.01 although the double lies just below.
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <stdexcept>

// Raised by StrToFloat for a text that is not a number.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A number by a pattern of up to three ";"-separated sections (positive;
// negative; zero; a missing or empty section falls back to the first, the
// first then getting a leading "-" for negatives). In a section:
//   0  a digit, shown always        #  a digit, shown when significant
//   .  the first one places the locale's decimal separator (left out when no
//      fraction digit follows); later ones are literal, so "0.00 руб." ends
//      in "руб."
//   ,  anywhere: group the integer digits by thousands (locale's separator)
//   "x" or 'x'  literal text; any other character is literal as well.
// The value is rounded, halves away from zero, to as many fraction digits as
// the section has placeholders after the decimal point; a value that rounds
// to zero is shown as zero (zero section, no minus sign). An empty pattern
// gives the general form (up to 15 significant digits). Exponent forms
// ("0.0E+00") are not supported. NaN and infinities give "NAN", "INF",
// "-INF".
QString FormatFloat(const QString& pattern, double value, const QLocale& locale = QLocale());

// A date and time by a pattern; letters without regard to case:
//   d dd        day (2 digits)          ddd dddd   short / long day name
//   ddddd dddddd  the locale's short / long date
//   m mm        month, or minutes right after an h or hh (only letters count
//               as "in between": "hh:mm" gives minutes, "hh dd mm" a month)
//   mmm mmmm    short / long month name
//   yy          2-digit year            yyy yyyy   4-digit year
//   h hh        hour (12-hour when an am/pm marker follows before the next h)
//   n nn, s ss  minutes, seconds        z zzz      milliseconds (3 digits)
//   t tt        the locale's short / long time (without a time zone)
//   c           short date, then long time unless the time is midnight
//   am/pm a/p   the marker as written in the pattern ("AM/PM" gives "PM")
//   ampm        the locale's AM / PM text
//   /           the locale's date separator; ":" the locale's time separator
//   "x" or 'x'  literal text; any other character is literal.
// Month and day names are the locale's as used in a date ("05 мар. 2025").
// An invalid date-time gives an empty text.
QString FormatDateTime(const QString& pattern, const QDateTime& value, const QLocale& locale = QLocale());
// The locale's short date and long time ("c").
QString DateTimeToStr(const QDateTime& value, const QLocale& locale = QLocale());

// A number in the locale's form: optional blanks, an optional sign, digits
// with at most one decimal separator (the locale's only), an optional
// exponent (e or E), optional blanks. No group separators.
bool TryStrToFloat(const QString& text, double& value, const QLocale& locale = QLocale());
// Raises EConvertError for a text that is not a number.
double StrToFloat(const QString& text, const QLocale& locale = QLocale());
double StrToFloatDef(const QString& text, double def, const QLocale& locale = QLocale());

// value rounded to decimals (0 to 15) fraction digits, halves away from zero.
double RoundHalfAway(double value, int decimals);
// The one rounding to hundredths of the programs (a cargo's price, loss and
// volume before they reach the stored procedures): x × 100 in extended
// precision (exact for every double), to the nearest whole number with ties
// to even, then / 100. It works on the binary value, not the decimal one:
// 2.675, whose double lies just below, gives 2.67; 0.125 (exact) gives 0.12;
// 0.005 and 12.345, whose doubles lie just above, give 0.01 and 12.35.
double RoundTo2(double x);
