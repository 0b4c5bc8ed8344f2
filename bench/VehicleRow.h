#pragma once
// The benches' vehicle chooser: the vehicle with its stored tare and gross,
// read through the data module's connection as the vehicle list reads it.
#include "arm/DMU.h"
#include "dictionaries/Pickers.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <optional>

inline std::optional<TTransportChoice> VehicleRow(int id)
{
    QSqlQuery q(DM->QZWDataBase);
    q.prepare("SELECT T.ID, T.MAIN_NUMBER, T.ORGANIZATION_ID, T.DRIVER_ID, T.TRAILER_ID, T.EVENT_TARA_ID, ET.TARA, "
              "T.EVENT_BRUTTO_ID, EB.BRUTTO, EB.DIRECTION BRUTTO_DIRECTION FROM TRANSPORT T "
              "LEFT JOIN EVENT_TARA ET ON ET.ID = T.EVENT_TARA_ID LEFT JOIN EVENT_BRUTTO EB ON EB.ID = T.EVENT_BRUTTO_ID "
              "WHERE T.ID = ?");
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return std::nullopt;
    TTransportChoice c;
    static_cast<TTransportRow&>(c) = TTransportRow::FromRecord(q.record());
    return c;
}
