#pragma once
// A window's placement in the program's settings file: position, size and
// whether it was maximised, under a section of its own.
#include <QString>

class QWidget;

void SaveFormPlacement(const QWidget* form, const QString& section);
// False when the section holds no usable placement (the form stays as it is).
// A placement off every screen comes back to the primary screen's centre.
bool RestoreFormPlacement(QWidget* form, const QString& section);
