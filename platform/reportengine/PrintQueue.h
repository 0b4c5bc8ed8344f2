#pragma once
// What the printing system (CUPS) does with a print, asked of the scheduler
// itself. Qt hands the spooled pages to CUPS when painting ends and drops
// the scheduler's answer, so a queue that refuses jobs or a scheduler that
// is down would pass as printed; these checks turn them into the user's
// words: what happened and what mends it.
//
// The CUPS client library is the one Qt's printing already loaded; without
// it every check passes (there is no CUPS to ask).
#include <QString>

namespace reportengine {

// The leads of the causes below; the failure message shows a detail that
// begins with one of them under its first line.
inline const QString kPrintServiceDown = QStringLiteral("Служба печати не отвечает");
inline const QString kPrintRefused = QStringLiteral("Печать отклонена");
inline const QString kPrintHeld = QStringLiteral("Документ не напечатан");

// True when the detail is one of the printing system's causes (above).
bool isPrintQueueCause(const QString& detail);

// Whether the scheduler answers; `cause` gets the text of kPrintServiceDown
// (which scheduler, how to start it) when it does not.
bool printServiceAnswers(QString* cause);

// Before a job: empty when the queue takes jobs, else why it would not
// (the scheduler does not answer, the queue refuses jobs, no such queue).
QString queueRefusal(const QString& printerName);

// The scheduler's answer to the hand-over of a job, read right after Qt
// made it. Call markBeforeHandOver() just before the painter ends: it leaves
// a known answer in this thread, so what handOverOutcome() reads is the
// hand-over's own. Empty when the job was taken and the printer is not
// stopped; else what happened and what to do.
void markBeforeHandOver(const QString& printerName);
QString handOverOutcome(const QString& printerName);

} // namespace reportengine
