#pragma once
// Small pieces the programs' dialogs share.
#include <QString>

class IniFile;
class QLabel;
class QLineEdit;
class QWidget;

// A line edit that turns what is typed into upper case.
void MakeUpperCaseEdit(QLineEdit* edit);
// The pale information banner at the top of a dialog.
QLabel* InfoBanner(const QString& text, QWidget* parent);
// Asks for a folder, starting at the one in edit; the choice goes into edit.
void ChooseFolderInto(QLineEdit* edit, QWidget* parent);

// A window's placement under a section of the settings file (Left, Top,
// Width, Height, State 2 when maximised; without withSize Left and Top
// alone). A placement off every screen comes back to the centre; one smaller
// than the window's minimum is ignored.
void SaveWindowPlacement(IniFile& ini, const QString& section, const QWidget* window, bool withSize = true);
void RestoreWindowPlacement(const IniFile& ini, const QString& section, QWidget* window, bool withSize = true);
