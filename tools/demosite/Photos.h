#pragma once
// Snapshots for the demo site's weighings: drawn pictures of a truck with
// its plate, as a camera would store them, with their photo rows.
#include <QSqlDatabase>
#include <QString>

// Writes photos of the latest 200 tares and 200 grosses that have none yet
// (the cameras may have taken some) into dir and their rows into TARA_FOTO
// and BRUTTO_FOTO; returns how many were made.
int MakeDemoPhotos(QSqlDatabase& db, const QString& dir);
