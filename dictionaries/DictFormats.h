#pragma once
// Cell texts of the dictionary grids.
#include <QString>
#include <QVariant>

QString PriceText(const QVariant& v);    // "0.00 р"
QString PercentText(const QVariant& v);  // "0.00 %"
QString DateTimeText(const QVariant& v); // "dd.mm.yyyy hh:nn"
QString DirectionText(const QVariant& v); // "Ввоз продукции", "Вывоз продукции"
