#include "platform/reportengine/DisplayFormat.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace reportengine {
namespace {

DisplayFormatter& installed()
{
    static DisplayFormatter f;
    return f;
}

bool isNumeric(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// Rounds the shortest decimal form of a non-negative value to `decimals`
// places, halves away from zero, and returns the integer and fraction digits.
void roundDecimal(double value, int decimals, QString* intPart, QString* fracPart)
{
    QString s = QLocale::c().toString(value, 'f', QLocale::FloatingPointShortest);
    int dot = s.indexOf('.');
    QString ip = dot < 0 ? s : s.left(dot);
    QString fp = dot < 0 ? QString() : s.mid(dot + 1);
    if (fp.size() > decimals) {
        const bool up = fp.at(decimals) >= QLatin1Char('5');
        fp.truncate(decimals);
        if (up) {
            QString digits = ip + fp;
            int i = digits.size() - 1;
            for (; i >= 0; --i) {
                if (digits[i] == QLatin1Char('9')) {
                    digits[i] = QLatin1Char('0');
                } else {
                    digits[i] = QChar(digits[i].unicode() + 1);
                    break;
                }
            }
            if (i < 0)
                digits.prepend(QLatin1Char('1'));
            ip = digits.left(digits.size() - decimals);
            fp = digits.right(decimals);
        }
    }
    while (fp.size() < decimals)
        fp.append(QLatin1Char('0'));
    *intPart = ip;
    *fracPart = fp;
}

// Splits off the first ";"-section that is not inside quotes.
QStringList sections(const QString& pattern)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    out << cur;
    return out;
}

QString formatSection(const QString& pattern, double absValue)
{
    // The number is the first run of "0#.," that holds a digit placeholder;
    // everything else is literal text (quotes removed).
    int start = -1, end = -1;
    {
        QChar quote;
        for (int i = 0; i < pattern.size(); ++i) {
            const QChar c = pattern[i];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                continue;
            }
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
                continue;
            }
            if (QStringLiteral("0#.,").contains(c)) {
                int j = i;
                int lastDigit = -1;
                while (j < pattern.size() && QStringLiteral("0#.,").contains(pattern[j])) {
                    if (pattern[j] == QLatin1Char('0') || pattern[j] == QLatin1Char('#'))
                        lastDigit = j;
                    ++j;
                }
                if (lastDigit >= 0) {
                    start = i;
                    end = lastDigit + 1;
                    break;
                }
                i = j - 1;
            }
        }
    }
    auto literal = [](const QString& s) {
        QString out;
        QChar quote;
        for (QChar c : s) {
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                else
                    out += c;
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else {
                out += c;
            }
        }
        return out;
    };
    if (start < 0)
        return literal(pattern);

    const QString num = pattern.mid(start, end - start);
    const int dot = num.indexOf(QLatin1Char('.'));
    const QString intPat = dot < 0 ? num : num.left(dot);
    const QString decPat = dot < 0 ? QString() : num.mid(dot + 1);
    const int minInt = intPat.count(QLatin1Char('0'));
    const bool grouping = intPat.contains(QLatin1Char(','));
    const int minDec = decPat.count(QLatin1Char('0'));
    const int maxDec = minDec + decPat.count(QLatin1Char('#'));

    QString ip, fp;
    roundDecimal(absValue, maxDec, &ip, &fp);
    while (fp.size() > minDec && fp.endsWith(QLatin1Char('0')))
        fp.chop(1);
    while (ip.size() > 1 && ip.startsWith(QLatin1Char('0')))
        ip.remove(0, 1);
    if (ip == QLatin1String("0") && minInt == 0)
        ip.clear();
    while (ip.size() < minInt)
        ip.prepend(QLatin1Char('0'));
    const QLocale loc;
    if (grouping) {
        const QString sep = loc.groupSeparator();
        for (int i = ip.size() - 3; i > 0; i -= 3)
            ip.insert(i, sep);
    }
    QString number = ip;
    if (!fp.isEmpty())
        number += loc.decimalPoint() + fp;
    return literal(pattern.left(start)) + number + literal(pattern.mid(end));
}

} // namespace

void setDisplayFormatter(DisplayFormatter formatter) { installed() = std::move(formatter); }

QString formatFloat(const QString& pattern, double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    const QStringList secs = sections(pattern);
    if (value < 0 && secs.size() >= 2 && !secs[1].isEmpty())
        return formatSection(secs[1], -value);
    if (value == 0 && secs.size() >= 3 && !secs[2].isEmpty())
        return formatSection(secs[2], 0);
    QString s = formatSection(secs[0], std::fabs(value));
    if (value < 0) {
        // no minus for a value that rounds to zero
        bool nonZero = false;
        for (QChar c : s)
            if (c.isDigit() && c != QLatin1Char('0'))
                nonZero = true;
        if (nonZero)
            s.prepend(QLatin1Char('-'));
    }
    return s;
}

QString formatDateTime(const QString& pattern, const QDateTime& value)
{
    const QLocale loc;
    const QDate d = value.date();
    const QTime t = value.time();
    QString out;
    bool afterHour = false;
    const int n = pattern.size();
    for (int i = 0; i < n;) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const int close = pattern.indexOf(c, i + 1);
            const int stop = close < 0 ? n : close;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        const QChar lc = c.toLower();
        int run = 1;
        while (i + run < n && pattern[i + run].toLower() == lc)
            ++run;
        auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
        if (lc == QLatin1Char('y')) {
            out += run >= 3 ? QString::number(d.year()) : two(d.year() % 100);
        } else if (lc == QLatin1Char('m')) {
            if (afterHour && run <= 2) {
                out += run == 2 ? two(t.minute()) : QString::number(t.minute());
            } else if (run >= 4) {
                out += loc.monthName(d.month(), QLocale::LongFormat);
            } else if (run == 3) {
                out += loc.monthName(d.month(), QLocale::ShortFormat);
            } else {
                out += run == 2 ? two(d.month()) : QString::number(d.month());
            }
            afterHour = false;
            i += run;
            continue;
        } else if (lc == QLatin1Char('d')) {
            if (run >= 4)
                out += loc.dayName(d.dayOfWeek(), QLocale::LongFormat);
            else if (run == 3)
                out += loc.dayName(d.dayOfWeek(), QLocale::ShortFormat);
            else
                out += run == 2 ? two(d.day()) : QString::number(d.day());
        } else if (lc == QLatin1Char('h')) {
            out += run >= 2 ? two(t.hour()) : QString::number(t.hour());
            afterHour = true;
            i += run;
            continue;
        } else if (lc == QLatin1Char('n')) {
            out += run >= 2 ? two(t.minute()) : QString::number(t.minute());
        } else if (lc == QLatin1Char('s')) {
            out += run >= 2 ? two(t.second()) : QString::number(t.second());
        } else if (lc == QLatin1Char('z')) {
            out += run >= 3 ? QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0'))
                            : QString::number(t.msec());
        } else {
            out += pattern.mid(i, run);
            // separators between hours and minutes keep "h:m" meaning minutes
            if (!(afterHour && (c == QLatin1Char(':') || c == QLatin1Char(' '))))
                afterHour = false;
            i += run;
            continue;
        }
        afterHour = false;
        i += run;
    }
    return out;
}

QString defaultText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = value.toDouble();
        QString s = QLocale::c().toString(v, 'g', 15);
        if (s.contains(QLatin1Char('e')))
            s = QLocale::c().toString(v, 'f', QLocale::FloatingPointShortest);
        return s.replace(QLatin1Char('.'), QLocale().decimalPoint());
    }
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("hh:mm:ss"));
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        return value.toString();
    }
}

QString formatValue(const QString& pattern, const QVariant& value)
{
    if (pattern.isEmpty())
        return defaultText(value);
    if (installed())
        return installed()(pattern, value);
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return formatDateTime(pattern, value.toDateTime());
    case QMetaType::QDate:
        return formatDateTime(pattern, QDateTime(value.toDate(), QTime(0, 0)));
    case QMetaType::QTime:
        return formatDateTime(pattern, QDateTime(QDate(1899, 12, 30), value.toTime()));
    default:
        break;
    }
    if (isNumeric(value))
        return formatFloat(pattern, value.toDouble());
    // numbers that reach us as text (NUMERIC columns, say) still format
    bool ok = false;
    const double d = QLocale::c().toDouble(value.toString().trimmed(), &ok);
    if (ok)
        return formatFloat(pattern, d);
    return value.toString();
}

} // namespace reportengine
