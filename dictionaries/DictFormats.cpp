/*
 * Formatters that turn a grid cell's QVariant into display text. A null value gives an empty
 * string in every one of them.
 */
#include "dictionaries/DictFormats.h"

#include "platform/text/Formats.h"

#include <QDateTime>

QString PriceText(const QVariant& v)
{
    return v.isNull() ? QString() : FormatFloat(QStringLiteral("0.00 р"), v.toDouble());
}

QString PercentText(const QVariant& v)
{
    return v.isNull() ? QString() : FormatFloat(QStringLiteral("0.00 %"), v.toDouble());
}

QString DateTimeText(const QVariant& v)
{
    return v.isNull() ? QString() : FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), v.toDateTime());
}

QString DirectionText(const QVariant& v)
{
    if (v.isNull())
        return {};
    // A direction code other than 0 or 1 shows as an empty cell.
    switch (v.toInt()) {
    case 0:
        return QStringLiteral("Ввоз продукции");
    case 1:
        return QStringLiteral("Вывоз продукции");
    default:
        return {};
    }
}
