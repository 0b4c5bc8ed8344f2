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
// it is the site's database and stays as it is (JudgeOldFile). The new file
// is recorded once it is whole: its inode and the moment its database was
// created, from its header page. A file is told by its inode together with
// its header, never by the inode alone: a file made anew may get the inode
// of one removed.
//
// The repair also records its temporary archive (in the target's folder),
// and once it is whole, its identity: the recovery removes it only when the
// repaired database took the target's place and the file is still that
// archive; otherwise it keeps it and says where it is.
//
// Every name the journal holds is one the archiver can make itself from the
// target's name and the process mark (the repair's archive: its own form of
// name, in the target's folder); a journal naming anything else is not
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
    // Whether a file is the one the journal recorded.
    enum class Identity {
        Same,
        Other,
        Untold, // the journal lacks what tells it (written by an earlier version)
    };

    QString folder;     // the target's folder
    QString name;       // the target's file name
    QString fresh;      // the new database's file name, in folder
    QString replaced;   // the old target's second name during the swap; empty: no old target
    QString process;    // the archiver's mark (ThisProcessMark)
    QString freshId;    // "device:inode" of the new file once it is whole; empty before
    QString freshCreated; // the new file's creation stamp (CreationStampAt) with freshId; empty: not recorded
    // The repair's temporary archive, in folder (empty: none recorded), and
    // once whole its identity (ArchiveIdOf; empty before).
    QString archive;
    QString archiveId;
    Step step = Restoring;
    bool shutByArchiver = false; // the archiver has closed (or is closing) the target
    bool repair = false;         // the repair's (its texts say so)
    // The target as the archiver closed it: "device:inode", the mode it left
    // it in (FullShutdown or SingleMaintenance; Unknown: not recorded) and
    // its next transaction then (-1: not known, as in the repair's
    // maintenance, where its own backup moves it on); from its header, the
    // moment its database was created and its GUID (empty: not recorded, or
    // none), and its size in pages (-1: not recorded).
    QString oldId;
    fbsvc::DatabaseMode oldMode = fbsvc::DatabaseMode::Unknown;
    qint64 oldNext = -1;
    QString oldCreated, oldGuid;
    qint64 oldPages = -1;

    // The record of the closed target is whole: its inode, its mode and the
    // moment its database was created (a journal of an earlier version may
    // lack the last).
    bool OldRecorded() const
    {
        return !oldId.isEmpty() && oldMode != fbsvc::DatabaseMode::Unknown && !oldCreated.isEmpty();
    }

    QString target() const { return folder + u'/' + name; }
    QString freshPath() const { return folder + u'/' + fresh; }
    QString replacedPath() const { return replaced.isEmpty() ? QString() : folder + u'/' + replaced; }
    QString fileName() const { return JournalName(name); }
    // Another name of the new file's form, for a scratch file of this
    // restore in folder (the repair's copy of its database): what an
    // interrupted restore leaves under it is removed as its new file is.
    QString ScratchName() const;
    // The new file (at fresh) as it stands: the one this restore made, when
    // its identity is known; otherwise (not yet whole, or a journal of an
    // earlier version) one of its user's or the server's.
    bool IsOwnNewFile(const FolderHandle& dir, const struct stat& file, bool hasTarget,
                      const struct stat& target) const;
    // Whether the entry name of dir (file: its entry) is the new file this
    // restore made, by its inode and its header's creation stamp.
    Identity NewFileAt(const FolderHandle& dir, const QString& name, const struct stat& file) const;
    // Whether file, at the archive's name, is the repair's archive as it was
    // recorded whole.
    Identity ArchiveAt(const struct stat& file) const;
    static QString IdOf(const struct stat& file);
    // Whether file has the inode recorded as id (IdOf). The device number
    // is left out: every file the journal names lies in its folder, on one
    // file system, whose device number may be another after a restart (LVM
    // volumes, NVMe namespaces, btrfs subvolumes). An inode alone does not
    // tell a file: its header must agree too.
    static bool IsRecorded(const struct stat& file, const QString& id);
    // The identity of a whole archive: its inode, size and the time it was
    // last written.
    static QString ArchiveIdOf(const struct stat& file);
    // The creation stamp of the database in the entry name of dir, read from
    // its header page (no server needed: fixed when the database is made).
    // nullopt when the file cannot be read or is no longer expected; empty
    // when it holds no Firebird 3 header.
    static std::optional<QString> CreationStampAt(const FolderHandle& dir, const QString& name,
                                                  const struct stat& expected);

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

// What became of the database file the archiver closed (now at an entry
// with inode and size, its header as the server read it: mode Unknown when
// it could not be read) since the journal recorded it.
enum class SinceClosed {
    Unchanged,  // the same file and database, in the mode it was closed in, no transaction since, as many pages
    Unrecorded, // closed, but the journal holds no whole record of what the archiver closed
    Reopened,   // open to connections again
    Used,       // the same database in another mode, with transactions since, or of another size
    Other,      // another file, or another database on a reused inode
    Unread,     // its header could not be read
};
struct OldFileVerdict {
    SinceClosed since = SinceClosed::Unread;
    qint64 pages = -1; // its size in pages, when its header was read
    // As the archiver closed it for the swap (fully): it may be replaced by
    // the new file, and once replaced it may go. Never without a whole record.
    bool mayGo = false;
};
// The one rule for the swap's last look, the old file after the rename and
// every recovery, with no server: the caller reads the header.
OldFileVerdict JudgeOldFile(const RestoreJournal& j, quint64 inode, qint64 size, const fbsvc::DatabaseHeader& header);

// The repair's temporary archive name of its own form (HH_mm_ss_yyyy_MM_dd.FBK).
bool IsRepairArchiveName(const QString& name);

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
