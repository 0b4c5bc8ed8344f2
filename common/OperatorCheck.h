#pragma once
// The login check every program runs: the operator row of a login, its
// password, and the right that admits to the program ("ARM", "REPORT",
// "ADM").
#include "common/SharedRecords.h"

#include <QSqlDatabase>

// Fills user (ID, Login and Password as passed, FIO, WorkStatus, Grants) only
// on elNoError. Database errors raise EDatabaseError.
TErrorLogin CheckOperator(QSqlDatabase& db, const QString& login, const QString& password, const QString& right,
                          RUserInfo& user);
