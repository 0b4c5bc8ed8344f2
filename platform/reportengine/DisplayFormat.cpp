/*
 * Turns values into the text that report inserts show. Without a pattern, a value gets a fixed
 * default form. With a pattern, it goes to the formatter a program installed or, when none is
 * installed, to the shared formatting module chosen by the value's type. The installed formatter
 * lives in one function-local static: setDisplayFormatter replaces it and formatValue reads it on
 * every call, so an install affects all formatting that follows.
 */
#include "platform/reportengine/DisplayFormat.h"

#include "platform/text/Formats.h"

#include <QDateTime>
#include <QLocale>


namespace reportengine {
namespace {

DisplayFormatter& installed()
{
    // Built on first use. An empty std::function here means no formatter is installed.
    static DisplayFormatter f;
    return f;
}

} // namespace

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


void setDisplayFormatter(DisplayFormatter formatter) { installed() = std::move(formatter); }

// The programs' one formatting module does the work, so reports and grids agree.
QString formatFloat(const QString& pattern, double value)
{
    return ::FormatFloat(pattern, value);
}

QString formatDateTime(const QString& pattern, const QDateTime& value)
{
    return ::FormatDateTime(pattern, value);
}

QString defaultText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = value.toDouble();
        // Fifteen significant digits hide binary noise, so 0.1+0.2 shows as 0.3. Where that form
        // turns exponential, as 1e20 gives 1e+20, the fixed shortest form gives
        // 100000000000000000000 instead.
        QString s = QLocale::c().toString(v, 'g', 15);
        if (s.contains(QLatin1Char('e')))
            s = QLocale::c().toString(v, 'f', QLocale::FloatingPointShortest);
        // The C-locale text takes the current locale's decimal point, so 2.5 shows as 2,5 under a
        // comma locale.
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
    // An installed formatter gets every patterned value, null ones included. The built-in handling
    // below runs only when none is installed.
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
        // A bare time is joined to a fixed base date so that date-time patterns can format it.
        return formatDateTime(pattern, QDateTime(QDate(1899, 12, 30), value.toTime()));
    default:
        break;
    }
    if (isNumeric(value))
        return formatFloat(pattern, value.toDouble());
    // numbers that reach us as text (NUMERIC columns, say) still format
    bool ok = false;
    // Text that reads as a C-form number, such as " 12.50 " from a NUMERIC column, is formatted as
    // that number. Any other text comes back unchanged.
    const double d = QLocale::c().toDouble(value.toString().trimmed(), &ok);
    if (ok)
        return formatFloat(pattern, d);
    return value.toString();
}

} // namespace reportengine
