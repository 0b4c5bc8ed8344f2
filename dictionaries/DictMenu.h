#pragma once
// The workstation's menu "Справочники": each command opens its list to browse
// and edit it (the selection button hidden), modally.
#include <QString>

class QWidget;

enum class TDictionary { Org, Cargo, CargoDanger, Transport, Trailer, Marka, Payment };

// A list that cannot be opened shows the server's text and nothing else.
void BrowseDictionary(QWidget* owner, TDictionary which, const QString& caption);
