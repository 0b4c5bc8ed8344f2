#pragma once
// Small pieces the programs' dialogs share.
#include <QString>

class QLabel;
class QLineEdit;
class QWidget;

// A line edit that turns what is typed into upper case.
void MakeUpperCaseEdit(QLineEdit* edit);
// The pale information banner at the top of a dialog.
QLabel* InfoBanner(const QString& text, QWidget* parent);
