#pragma once
#include "platform/reportengine/PreparedReport.h"

#include <QString>

class QWidget;

namespace reportengine {

// Prints to the printer the factory gives (the default printer), asking with
// the print dialog first when `showDialog`. Cancelling the dialog is no failure.
bool printPrepared(const PreparedReport& report, bool showDialog, const QString& documentName,
                   QWidget* parent, QString* error);

} // namespace reportengine
