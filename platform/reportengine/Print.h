#pragma once
#include "platform/reportengine/PreparedReport.h"
#include "platform/reportengine/WorkProgress.h"

#include <QString>

class QWidget;

namespace reportengine {

// Prints to the printer the factory gives (the default printer). With
// `showDialog` the print dialog asks first, also when there is no default
// printer (the user picks one there) and when the printing system does not
// answer (the dialog then says so and prints to a file only); cancelling it
// is no failure. Without the dialog, no printer is a failure, and `copies`
// copies are printed. A print to a printer whose printing system does not
// answer is a failure, and so is a CUPS queue that refuses the job or a
// printer that is stopped (PrintQueue.h). `progress` hears of each page
// printed; when it says stop, the printer's job is aborted, which is no
// failure either; nor is the end of the program while the printing system is
// asked.
bool printPrepared(const PreparedReport& report, bool showDialog, const QString& documentName,
                   QWidget* parent, QString* error, int copies = 1, const WorkProgress& progress = {});

// printPrepared with a progress window over `parent` whose button stops it:
// a long document shows how far it is. The window is made once the printer
// is chosen, so it never stands over the print dialog.
bool printWithProgress(const PreparedReport& report, bool showDialog, const QString& documentName,
                       QWidget* parent, QString* error, int copies);

} // namespace reportengine
