#pragma once
// The archiver's careful steps around the server's services: a restore that
// never destroys the file it replaces, and the site's command file.
#include "platform/fbservices/Services.h"

#include <QString>
#include <QStringList>

#include <functional>

// What a restore into a database file came to.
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
    // became of it (FinishInterruptedRestores), for the log.
    QStringList recovered;
};

// What a restore works from and what it tells on the way.
struct RestorePlan {
    QString archive;
    QString target;
    int pageSize = 0;
    // The program whose child restores the archive with the embedded engine
    // (this program's executable). Empty: the server restores it, for an
    // archive the server has just written itself (the repair's).
    QString program;
    // The restore's own lines as they come (the child's only).
    std::function<void(const QString&)> progress;
    // Runs before an existing target is shut down for the swap, after the
    // new database is ready: the archiver closes its own connection.
    std::function<void()> beforeShutdown;
};

// Restores an archive into target. The new database is written into a file
// beside the target, recorded in the target's restore journal
// (RestoreJournal.h), and checked: whole, online, opened by the server. Only
// then is an existing target shut down (which the server refuses while
// anyone is attached; for the repair's own fresh archive, before its
// restore) and replaced by two renames, the folder synced after
// each; the old file goes. A failure leaves an existing target as it was,
// back online. login: the server's service manager, asked first whether it
// answers (a stopped server or a wrong password is told at once); then what
// interrupted restores left in the target's folder is finished or undone.
RestoreOutcome RestoreArchive(const fbsvc::ServiceLogin& login, const RestorePlan& plan);

// Why a service run failed, in one line for the site with what to check;
// empty when the server's own text is all there is. writtenFile is the file
// the run writes: the archive of a backup, the database of a restore.
QString FailureCause(const fbsvc::ServiceOutput& out, const QString& writtenFile);

// A note of the server's as the log shows it: said to be no error.
QString NoteLine(const QString& note);

// The page size for a restore into target: from the block size of its file
// system, 0 when that cannot be told.
int PageSizeFor(const QString& target);

// Whether two paths name the same file (existing files by identity, others
// by their cleaned absolute paths).
bool SamePath(const QString& a, const QString& b);

// The database file proposed for an archive: its folder and name with the
// extension replaced by ".FDB".
QString ProposedDatabaseFile(const QString& archive);

// What this program's user may do with a file, as access(2) tells. The
// program reads the archive it restores and writes the restored file beside
// the target, then replaces the target by renames in its folder: a file
// closed to its user is refused before any work starts, with the reason in
// its message.
enum class FileAccess {
    Granted,
    Missing, // no such file (or folder), or not a regular file
    Denied,  // it, or a folder on the way, is closed to this user
};
// Reading a regular file.
FileAccess ReadAccess(const QString& file);
// Creating and renaming files in the folder that holds file.
FileAccess FolderWriteAccess(const QString& file);
// The name of this program's user (as access(2) checks it).
QString ProgramUserName();

// The site's command file may run only when it belongs to this program's user
// or to root and nobody else may write it. Empty when it may; otherwise why
// not.
QString CommandFileRefusal(const QString& path);
