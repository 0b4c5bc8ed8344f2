#pragma once
// The template folder "Makets" beside the program and its template lists.
#include <QList>
#include <QString>

class QListWidget;

// The folder with a trailing delimiter.
QString MaketsPath();
// Tests point the program at a folder of their own (empty: beside the program).
void SetMaketsPath(const QString& folder);

struct TMaketFile {
    QString name; // shown: the file name without its extension
    QString path; // the file as it is on disk
};

// The templates of a folder whose names end with the extension (".frn"),
// matched without regard to case (a template copied from a Windows computer
// may end in ".FRN"), sorted by name;
// each keeps its real file name.
QList<TMaketFile> ListMakets(const QString& folder, const QString& extension);

// Fills a list box with them (the path in each item's user data) and selects
// the first.
void FillMaketList(QListWidget* list, const QString& folder, const QString& extension);
// The file of the selected item; empty when nothing is selected.
QString SelectedMaketFile(const QListWidget* list);
