#pragma once
// Display formats inside inserts use the patterns the templates were written
// with ("0.000 т", "dd.mm.yyyy hh:nn"). By default they go through the
// programs' formatting module (common/Formats), so reports and grids agree; a
// program may install a formatter of its own.
#include <QString>
#include <QVariant>

#include <functional>

namespace reportengine {

using DisplayFormatter = std::function<QString(const QString& pattern, const QVariant& value)>;

// Replaces the formatter for every report (an empty one restores the built-in).
void setDisplayFormatter(DisplayFormatter formatter);

// Formats a value with a pattern through the installed formatter.
QString formatValue(const QString& pattern, const QVariant& value);

// The text of a value without a pattern: numbers in general form with the
// default locale's decimal point, dates as dd.MM.yyyy, date-times with the
// time, null as an empty text.
QString defaultText(const QVariant& value);

// Whether a value holds a number (of any width).
bool isNumeric(const QVariant& value);

// The default formatter: the programs' formatting module.
QString formatFloat(const QString& pattern, double value);
QString formatDateTime(const QString& pattern, const QDateTime& value);

} // namespace reportengine
