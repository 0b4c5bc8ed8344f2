#pragma once
// The archiver's careful steps around the server's services: a restore that
// never destroys the file it replaces, and the site's command file.
#include "archiver/RestoreJournal.h"
#include "archiver/RestoreOutcome.h"
#include "platform/fbservices/Services.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What a restore works from and what it tells on the way.
struct RestorePlan {
    QString archive;
    QString target;
    int pageSize = 0;
    // The program whose child restores the archive with the embedded engine
    // (this program's executable); the repair's child also backs the
    // database up and validates the new file.
    QString program;
    // The restore's own lines as they come.
    std::function<void(const QString&)> progress;
    // Runs before an existing target is shut down for the swap, after the
    // new database is ready: the archiver closes its own connection.
    std::function<void()> beforeShutdown;
    // The archiver's own attachment to the target (its id), which the check
    // for other programs attached leaves out; 0: none.
    qint64 ownAttachment = 0;
    // True once the program ends: what is left is undone, nothing of the
    // program's is used any more.
    std::function<bool()> cancelled;
    // The repair's restore (its journal and texts say so).
    bool repair = false;
    // Whether the server answers at all, asked within a bound (SwapIn);
    // empty: not asked.
    std::function<bool(QString* why)> serverAnswers;
};

// One restore into a database file, step by step. The new database is
// written into a file beside the target, recorded in the target's restore
// journal (RestoreJournal.h), and checked: whole, online, opened by the
// server. Only then is an existing target closed to connections (which the
// server refuses while anyone is attached) and replaced (TargetSwap.h); the
// old file goes. What is left unfinished when the object goes is undone: an
// existing target stays as it was, back online when the archiver closed it.
class TargetRestore {
public:
    TargetRestore(fbsvc::ServiceLogin login, RestorePlan plan);
    ~TargetRestore();
    TargetRestore(const TargetRestore&) = delete;
    TargetRestore& operator=(const TargetRestore&) = delete;

    // Before any work: the server answers the login (a stopped server or a
    // wrong password is told at once); the target named through a link is
    // its real file; what interrupted restores left in its folder is
    // finished or undone; an existing target is neither in use by another
    // program nor closed by one, and may be replaced by this program's user;
    // the journal is written. False: refused, the outcome says why.
    bool Prepare();
    // The repair: closes the target, which must be in normal use, to every
    // connection (full shutdown, read back), so that nothing is written to
    // it until the swap. One that another program closed or put into a
    // maintenance mode is refused; a program attached makes it fail
    // (Refused, the attached programs named in the outcome's lines).
    bool CloseForBackup();
    // The repair's backup of the closed target into plan.archive, made by
    // the child from a copy of the file (RestoreChild.h); it counts only
    // while the target is as the archiver closed it (TargetAsClosed), and
    // Swap() puts the new file only over a target that still is.
    bool BackupClosedTarget(ChildService* backup);
    // The new database beside the target: restored by the child and opened
    // by the server.
    bool MakeNewFile();
    // Full validation of the new file by the child's engine, before it
    // takes the target's place.
    bool ValidateNewFile(ChildService* check);
    // Closes an existing target fully and puts the new file in its place.
    bool Swap();
    // Undoes what is unfinished now (the repair's failed backup).
    void Undo();

    const QString& target() const { return target_; }
    RestoreOutcome& outcome() { return r_; }

private:
    bool checkTargetFree();
    bool makeNewFile(QString* made);
    // The repair's archive in the journal: its name before it is written,
    // its identity once whole (only in the journal's folder).
    bool recordArchive(bool whole);
    bool cancelled();

    const fbsvc::ServiceLogin login_; // a copy: the data module may go while the child runs
    const RestorePlan plan_;
    QString target_;
    QString lockFolder_;
    RestoreJournal j_;
    RestoreOutcome r_;
    bool journalMade_ = false;
    bool finished_ = false;
};

// The whole restore of an archive into plan.target (TargetRestore).
RestoreOutcome RestoreArchive(fbsvc::ServiceLogin login, const RestorePlan& plan);

// The real file a target names: a link's file (its folder's real path and
// its name). Empty, with why, for a link that names no file, and for a path
// through a link that the kernel's protected_symlinks would not let this
// user follow (another user's link in a world-writable sticky folder such
// as /tmp, unless that user owns the folder): the program resolves links
// itself, where the kernel's guard does not reach.
QString RealTarget(const QString& target, QString* why);

// The other programs attached to database (the archiver's own attachment
// own left out), one line each: the user, the address, the program. nullopt
// with the server's text when they cannot be asked.
std::optional<QStringList> OtherAttachments(const fbsvc::ServiceLogin& login, const QString& database, qint64 own,
                                            QString* error);

// Whether this program's user may give a new file the group of folder (as the
// server, in that group, must be able to open it): empty when it may,
// otherwise why not.
QString FolderGroupRefusal(const QString& folder);

// Why writing into folder failed, from the system's error number, for the site.
QString WriteCause(int code, const QString& folder);
// The new file of a restore into target is gone before it took its place.
QString NewFileGoneCause(const QString& target);
// The new database of a restore into target could not be written through to
// the disk (code: the system's error number of the sync).
QString FlushCause(int code, const QString& target);

// Why a service run failed, in one line for the site with what to check;
// otherwise (empty unless given) when the server's own text is all there is.
// writtenFile is the file the run writes: the archive of a backup, the
// database of a restore.
QString FailureCause(const fbsvc::ServiceOutput& out, const QString& writtenFile, const QString& otherwise = {});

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
    Missing,  // no such file (or folder), or not a regular file
    Denied,   // it, or a folder on the way, is closed to this user
    ReadOnly, // on a file system mounted read-only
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
