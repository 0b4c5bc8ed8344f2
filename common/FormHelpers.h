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

// A window's placement under a section of the settings file: its position,
// and with withSize its size and maximised state too. A placement that lies
// off every screen comes back to the centre of the primary one; a stored
// size below the window's minimum is not taken.
void SaveFormPlacement(const QWidget& form, IniFile& ini, const QString& section, bool withSize = true);
void RestoreFormPlacement(QWidget& form, const IniFile& ini, const QString& section, bool withSize = true);
