#pragma once
// The dictionaries' toolbar pictures, drawn at run time.
#include <QIcon>

enum class TDictIcon {
    Add,
    Edit,
    Delete,
    Refresh,
    Columns,
    Staff,
    FillTara,   // every vehicle takes its last tare
    DropTara,   // every vehicle's stored tare is cleared
    AllTrans,   // filter: every vehicle
    TaraTrans,  // filter: vehicles with a stored tare
    BruttoTrans, // filter: vehicles with a stored gross
    Book,       // the information panel of a select-only list
};

QIcon DictIcon(TDictIcon icon);
