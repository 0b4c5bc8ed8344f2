#pragma once
// What the dictionary lists take from the program that shows them. A program
// fills it once at start-up; the operator's rights come from UserInfo and the
// workstation's settings from ProgramInfo (common/SharedRecords.h).
#include <QSqlDatabase>
#include <QString>

#include <functional>

struct TDictContext {
    // The program's database connection. Every save and deletion of a list
    // is committed on it at once.
    std::function<QSqlDatabase()> Database;
    // The pattern of the masses in the vehicle list ("0.00 т"); "0.000 т"
    // when unset.
    std::function<QString()> MassaPattern;
    // The plate that the open weighing dialog's weight frame recognised; a
    // vehicle added from the list while it is not empty starts with it.
    std::function<QString()> RecognisedPlate;
};

TDictContext& DictContext();
