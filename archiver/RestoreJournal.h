#pragma once
// The record of a restore in progress, kept beside its target so that an
// archiver that is killed, or a computer that loses power, at any moment
// leaves the old database or the new one in place, and the next start of the
// archiver (or its next restore) finishes or undoes what was begun.
//
// A restore writes the new database into a file beside the target
// (".NAME.restoring-MARK-RANDOM"). The target is closed to connections (full
// shutdown) only for the swap: the target gets a second name
// (".NAME.replaced-MARK-RANDOM", a hard link), then the new file is renamed
// over the target in one step, so the target's path always names a database;
// the folder is synced after each step. The journal ".NAME.restore-journal"
// names these files, the archiver's process and the step reached:
//   Restoring: the new file is not yet whole; undo (remove it, bring the
//              target back online when the journal says the archiver shut it);
//   Swapping:  the new file is whole and synced; finish the swap.
// Once the archiver has closed the target it records what the target was:
// its identity and the number of its next transaction as the header tells
// it. A target (or its second name) that is another file by then, or that
// has had transactions since, was used by someone after the interruption:
// it is the site's database and stays as it is.
//
// Every name the journal holds is one the archiver can make itself from the
// target's name and the process mark; a journal naming anything else is not
// acted on. The folder is reached through one handle and no name in it is
// followed through a link.
#include "platform/fbservices/Services.h"

#include <QString>
#include <QStringList>

#include <optional>

#include <sys/stat.h>

// This process as the journal and the scratch names tell it: its id with the
// moment it started and the computer's boot (a process id alone is reused,
// after a restart soon; its start time counts from the boot, so after a
// restart another process may carry the same two numbers).
QString ThisProcessMark();
// Whether the process of a mark still runs: never one of another boot. A
// mark without its boot (the previous version's) is judged by the other two.
bool ProcessMarkRuns(const QString& mark);
// A process mark in a name, as a regular expression (one capture-free part).
extern const char* const kProcessMarkPattern;

// A folder opened once; the names in it are reached through that handle,
// never through a link.
class FolderHandle {
public:
    explicit FolderHandle(const QString& path);
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const QString& path() const { return path_; }
    QString filePath(const QString& name) const { return path_ + u'/' + name; }
    // Why the folder could not be opened.
    QString error() const;
    int errorCode() const { return error_; }
    // The folder itself.
    const struct stat& self() const { return self_; }

    // The entry name itself (a link is not followed); false when there is none.
    bool entry(const QString& name, struct stat* st) const;
    // Removes the entry name (a link itself, never what it names); errno kept.
    bool remove(const QString& name) const;
    // Writes the folder's entries through to the disk; false with errno.
    bool sync() const;
    // A file of this program's user or of the folder's owner (the server's,
    // in its data folder): one that the archiver or the server made.
    bool trusted(const struct stat& st) const;

private:
    int fd_ = -1;
    int error_ = 0;
    QString path_;
    struct stat self_ {};
};

// Two entries are one file.
inline bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct RestoreJournal {
    enum Step { Restoring, Swapping };

    QString folder;     // the target's folder
    QString name;       // the target's file name
    QString fresh;      // the new database's file name, in folder
    QString replaced;   // the old target's second name during the swap; empty: no old target
    QString process;    // the archiver's mark (ThisProcessMark)
    QString freshId;    // "device:inode" of the new file once it is whole; empty before
    Step step = Restoring;
    bool shutByArchiver = false; // the archiver has closed (or is closing) the target
    bool repair = false;         // the repair's (its texts say so)
    // The target as the archiver closed it: "device:inode", the mode it left
    // it in (FullShutdown or SingleMaintenance; Unknown: not recorded) and
    // its next transaction then (-1: not known, as in the repair's
    // maintenance, where its own backup moves it on).
    QString oldId;
    fbsvc::DatabaseMode oldMode = fbsvc::DatabaseMode::Unknown;
    qint64 oldNext = -1;

    QString target() const { return folder + u'/' + name; }
    QString freshPath() const { return folder + u'/' + fresh; }
    QString replacedPath() const { return replaced.isEmpty() ? QString() : folder + u'/' + replaced; }
    QString fileName() const { return JournalName(name); }
    // Another name of the new file's form, for a scratch file of this
    // restore in folder (the repair's copy of its database): what an
    // interrupted restore leaves under it is removed as its new file is.
    QString ScratchName() const;
    // The new file as it stands: the one this restore made, when its
    // identity is known; otherwise one of its user's or the server's.
    bool IsOwnNewFile(const FolderHandle& dir, const struct stat& file, bool hasTarget,
                      const struct stat& target) const;
    static QString IdOf(const struct stat& file);

    // ".NAME.restore-journal" for the target NAME.
    static QString JournalName(const QString& targetName);
    // The target NAME of a journal's file name; empty when it is none.
    static QString TargetOfJournal(const QString& journalName);
    // A journal for target (its folder's real path and its name) with new
    // and replaced names of this process.
    static RestoreJournal Begin(const QString& target);

    // The first write: false (why, and the system's error number in code)
    // when a journal for the target exists already (EEXIST: another restore
    // of it runs, or one that did could not be finished).
    bool Create(QString* error, int* code = nullptr) const;
    // Every later step: the whole record replaces the old one.
    bool Update(QString* error, int* code = nullptr) const;
    bool Remove(QString* error = nullptr) const;

    // The journal journalName in folder, when it is one this program wrote
    // and names only what a restore of its target makes; otherwise nullopt
    // and why (in Russian); damaged: its text cannot be made out (torn).
    static std::optional<RestoreJournal> Read(const QString& folder, const QString& journalName, QString* why,
                                              bool* damaged = nullptr);
};

// The process mark in a new or replaced file's name of target NAME; empty
// when name is no such file.
QString MarkOfRestoreFile(const QString& name, const QString& targetName, const char* kind);

// A new folder for the lock tables of the restoring child's engine, in a
// folder of this program's user alone; empty with why when none can be made.
QString NewLockFolder(QString* why);
// Removes the lock folders of archivers that no longer run: those in this
// user's private folder, and those the previous version left under the
// temporary folder (real folders of this user only; nothing is followed
// through a link).
void SweepLockFolders();

// The folder whose journals concern the database file path: its real folder
// (the one a link names).
QString RecoveryFolderOf(const QString& database);
