#pragma once
// What the printing system (CUPS) does with a print, asked of the scheduler
// itself. Qt hands the spooled pages to CUPS when painting ends and drops
// the scheduler's answer, so a queue that refuses jobs or a scheduler that
// is down would pass as printed; these checks turn them into the user's
// words: what happened and what mends it.
//
// A scheduler may also take connections and never answer (hung, or
// overloaded), and the CUPS client then waits a minute a request, Qt's
// lookups several requests in a row. So each question here goes to the
// scheduler on a thread of its own and is waited for at most
// kPrintServiceAnswerMs, the window going on meanwhile (input held back)
// and a stop signal ending the wait; Qt's own calls into the printing
// system (the default printer, the printers of the print dialog, the
// hand-over) are made only once the scheduler has just answered, else
// inside WithoutPrintService, where they fail at once.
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

// How long a question to the scheduler is waited for; a scheduler that
// takes longer is told as one that does not answer.
inline constexpr int kPrintServiceAnswerMs = 3000;

// True when the detail is one of the printing system's causes (above).
bool isPrintQueueCause(const QString& detail);

// Whether the scheduler answers. When it does not, `cause` gets the text of
// kPrintServiceDown (which scheduler, how to start it) ending in
// `consequence` (empty: the document is not printed); when the program ends
// meanwhile, kPrintStopped.
bool printServiceAnswers(QString* cause, const QString& consequence = {});

// Before a job: empty when the queue takes jobs, else why it would not
// (the scheduler does not answer, the queue refuses jobs, no such queue),
// or kPrintStopped when the program ends meanwhile.
QString queueRefusal(const QString& printerName);

// Just before the painter ends, which hands the job to the scheduler: false
// with the cause (as printServiceAnswers) when the scheduler does not answer
// now; the job is then abandoned inside WithoutPrintService. True leaves a
// known answer in this thread, so that what handOverOutcome() reads is the
// hand-over's own.
bool readyForHandOver(QString* cause);
// The scheduler's answer to the hand-over, read right after Qt made it.
// Empty when the job was taken and the printer is not stopped; else what
// happened and what to do.
QString handOverOutcome(const QString& printerName);

// While it lives, the CUPS client of this thread, and so Qt's printing on
// it, reaches no scheduler: its calls fail at once, as with a scheduler that
// is not running. Then the print dialog lists no printer (only the print to
// a file) and a job abandoned is handed to no one.
class WithoutPrintService {
public:
    WithoutPrintService();
    ~WithoutPrintService();
    WithoutPrintService(const WithoutPrintService&) = delete;
    WithoutPrintService& operator=(const WithoutPrintService&) = delete;

private:
    QByteArray server_; // what the client used before, to use again
};

} // namespace reportengine
