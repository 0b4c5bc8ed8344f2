#pragma once
// The record of a restore in progress, kept beside its target so that an
// archiver that is killed, or a computer that loses power, at any moment
// leaves the old database or the new one in place, and the next start of the
// archiver (or its next restore) finishes or undoes what was begun.
//
// A restore writes the new database into a file beside the target
// (".NAME.restoring-..."). The target is closed to connections (full shutdown)
// only for the swap: the target is renamed aside (".NAME.replaced-..."), the
// new file takes its name, the folder is synced after each rename. The
// journal ".NAME.restore-journal" names these files, the engine's lock
// folder, the archiver's process and the step reached:
//   Restoring: the new file is not yet whole; undo (remove it, bring the
//              target back online when the journal says the archiver shut it);
//   Swapping:  the new file is whole and synced; finish the renames.
#include "platform/fbservices/Services.h"

#include <QString>
#include <QStringList>

#include <optional>

// This process as the journal and the scratch names tell it: its id with the
// moment it started (a process id alone is reused, after a restart soon).
QString ThisProcessMark();
// Whether the process of a mark still runs.
bool ProcessMarkRuns(const QString& mark);

// Writes a file's data through to the disk.
bool SyncFile(const QString& path);
// Makes the renames and removals in a folder durable.
bool SyncFolder(const QString& folder);

struct RestoreJournal {
    enum Step { Restoring, Swapping };

    QString target;     // the database file being replaced or created
    QString fresh;      // the new database beside it
    QString replaced;   // where the old target goes during the swap; empty: no old target
    QString lockFolder; // the lock folder of the engine that restores, when it is a child's
    QString process;    // the archiver's mark (ThisProcessMark)
    Step step = Restoring;
    bool shutByArchiver = false; // the archiver has shut (or is shutting) the target down

    // ".NAME.restore-journal" beside target.
    static QString PathFor(const QString& target);
    // A journal for target with fresh and replaced names of this process.
    static RestoreJournal Begin(const QString& target, const QString& lockFolder);

    // The first write: false (and why) when a journal for the target exists
    // already (another restore of it runs, or one that did could not be
    // finished).
    bool Create(QString* error) const;
    // Every later step: the whole record replaces the old one.
    bool Update(QString* error) const;
    void Remove() const;

    static std::optional<RestoreJournal> Read(const QString& path);
};

// The name of a lock folder for a child's engine under the temporary folder,
// carrying this process's mark (mkdtemp pattern).
QString LockFolderPattern();

// Finishes or undoes every interrupted restore beside the databases of
// folder whose archiver no longer runs (bringing back online a target that
// archiver shut down, through login), then removes what such restores left
// there and the lock folders they left under the temporary folder. What was
// done, one line each for the log; empty when nothing was left.
QStringList FinishInterruptedRestores(const QString& folder, const fbsvc::ServiceLogin& login);
