#pragma once
// What a restore into a database file came to, and what the archiver found
// and did beside it on the way.
#include "platform/fbservices/Services.h"

#include <QString>
#include <QStringList>

// What a service run by a child of the archiver (RestoreChild.h) came to.
struct ChildService {
    // The service's output as the child had it; notStarted when the child
    // could not run it.
    fbsvc::ServiceOutput out;
    // Why it failed, when more is known than the service's output tells (a
    // copy that failed, a child that crashed or did not start); the output
    // lines that go with it are in lines.
    QString cause;
    QStringList lines;
    bool interrupted = false; // the application quit meanwhile; the child was killed
    // The repair's backup: its archive, whole, took its name, though the
    // folder could not be written through after; it stays.
    bool archiveKept = false;
    bool succeeded() const { return !interrupted && cause.isEmpty() && fbsvc::ServiceSucceeded(out); }
};

struct RestoreOutcome {
    enum Kind {
        Restored,    // the target now holds the restored database
        Failed,      // the restore reported an error or left an unfinished database
        Refused,     // the existing target is in use (or another restore of it runs)
        NotRun,      // the restore could not be started
        Interrupted, // the program quit meanwhile; nothing changed
    };
    Kind kind = NotRun;
    QStringList lines;  // what to log: the service's output and error text
    QStringList notes;  // the service's notes: information, not errors
    QString cause;      // why it failed, for the site; empty when unknown
    // What an earlier restore, interrupted, left beside the target and what
    // became of it (FinishInterruptedRestores), and what was found on the
    // way (a target given as a link), for the log.
    QStringList recovered;
    // The file restored into: the real file when the target was given as a link.
    QString target;
    // The new file took the target's place, whatever came after.
    bool swapped = false;
    // The old database, used by someone after the archiver closed it, was
    // kept beside the new one (told in recovered).
    bool oldKept = false;

    // Keeps what a service run said: its report to lines, its notes to notes.
    void add(const fbsvc::ServiceOutput& out)
    {
        lines << fbsvc::ServiceReport(out);
        notes << fbsvc::ServiceNotes(out);
    }
    // A step ended as kind, with its cause when one is given (else the cause
    // found before stays); false, for the step to return.
    bool fail(Kind k, const QString& why)
    {
        kind = k;
        if (!why.isEmpty())
            cause = why;
        return false;
    }
};
