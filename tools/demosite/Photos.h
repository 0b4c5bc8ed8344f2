#pragma once
// Snapshots for the demo site's weighings: drawn pictures of a truck with
// its plate, as a camera would store them, with their photo rows.
#include <QSqlDatabase>
#include <QString>

// Writes the photos of every tare and gross weighing into dir and their
// rows into TARA_FOTO and BRUTTO_FOTO; returns how many were made.
int MakeDemoPhotos(QSqlDatabase& db, const QString& dir);
