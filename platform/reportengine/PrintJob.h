#pragma once
// A print that the user stops prints nothing. Qt's printers cannot abort a
// job (the PDF and CUPS engines refuse QPrinter::abort()): the CUPS engine
// spools the pages to a temporary file of its own and hands that file to
// CUPS when painting ends, whatever came before. So a stopped job's spool
// file is removed before painting ends (CUPS is then handed nothing), and a
// printer that prints to a file has that file removed after.
//
// A job that goes to CUPS is checked at both ends: the queue must take jobs
// before anything is painted, and the scheduler's answer to the hand-over
// (which Qt drops) is read when painting ends (PrintQueue.h). A scheduler
// that does not answer just before the hand-over is handed nothing.
#include <QSet>
#include <QString>

class QPagedPaintDevice;
class QPainter;

namespace reportengine {

class PrintJob {
public:
    // Before the painter begins on the device.
    explicit PrintJob(QPagedPaintDevice& device);
    // Before the painter begins: false with the cause when the job would
    // go nowhere (the printing system does not answer or refuses jobs), or
    // with kPrintStopped when the program ends while it is asked.
    bool ready(QString* error) const;
    // Once the painter has begun: notes the spool file the printer opened.
    void begun();
    // Ends the painter so that nothing is printed.
    void abandon(QPainter& painter);
    // Ends the painter, handing the pages over; false with what happened
    // when the printer or the printing system did not take them, or did not
    // answer before (then nothing is handed over).
    bool finish(QPainter& painter, QString* error);

private:
    QPagedPaintDevice& device_;
    QSet<QString> before_; // files open before printing began
    QString spool_;
};

} // namespace reportengine
