#pragma once
// The restore of an archive by this program's own executable, started again
// as a child, with the embedded engine (libEngine12, a part of the server's
// packages) and nothing else: Debian's Firebird 3.0.11 crashes on some
// damaged archives (a block of zeros or of 0xFF bytes in the middle), and
// a crash of the child hurts nothing, where one of the server would drop
// every workstation. The child writes the new database file beside the
// target; the server is never sent the archive.
//
// The repair's backup and its check run the same way, each in a child of
// its own (one service per process): the database, closed to every
// connection by the server, is copied beside itself, and the child backs
// that copy up; the new database is validated before it replaces the
// database. The server and a child's engine never open one file.
#include "archiver/StowOps.h"

#include <functional>

// The hidden arguments that make the program a child:
//   PROGRAM --restore-archive ARCHIVE NEWFILE PAGESIZE
//   PROGRAM --backup-closed-database DATABASE COPY ARCHIVE
//   PROGRAM --validate-database DATABASE
// (and ServerProbe.h's, which asks whether the server answers at all)
inline constexpr char kRestoreChildArgument[] = "--restore-archive";
inline constexpr char kBackupChildArgument[] = "--backup-closed-database";
inline constexpr char kValidateChildArgument[] = "--validate-database";
// Whether argument is one of them.
bool IsChildArgument(const char* argument);

// Restores archive into the new file fresh (beside target) through the child
// program (this program's executable), its engine's lock tables in
// lockFolder. Restored when the new database is whole, online, synced to the
// disk and open to the folder's group (mode 0660, the group of its folder:
// the server's, in its data folder); otherwise why not, as a restore that
// failed (Failed: the archive, the disk, the folder) or did not run (NotRun:
// no embedded engine). Only the archive's own faults are told as such; the
// identity of the file the child made goes to freshId. progress
// gets the restore's own lines as they come. The wait runs the event loop
// without user input, so the window keeps painting; when the application
// quits meanwhile the child is killed and the result is Interrupted. The new
// file is left for the caller to remove.
RestoreOutcome RestoreInChild(const QString& program, const QString& archive, const QString& fresh,
                              const QString& target, int pageSize, const QString& lockFolder,
                              const std::function<void(const QString&)>& progress, QString* freshId);

// The repair's backup: the database file, which the server holds closed to
// every connection (full shutdown), copied into copy (a new file beside
// it, which no server knows of), brought online there and backed up into
// archive by the child's engine; the copy goes whatever came of it. The
// archive is a file of this program's user, written under a partial name
// and put in its place once whole (PartialArchive.h); what a failed backup
// wrote goes, save a whole archive that took its name (its folder could not
// be written through after).
ChildService BackupInChild(const QString& program, const QString& database, const QString& copy,
                           const QString& archive, const QString& lockFolder);
// Full validation of a database file that no server has open, by the
// child's engine.
ChildService ValidateInChild(const QString& program, const QString& database, const QString& lockFolder);

// The child's side: runs its service with the embedded engine alone, with
// the lock folder its parent gives it, writes the progress lines and then
// what came of it on its standard output. Exits 0 when it could tell.
int ChildMain(int argc, char** argv);

// Gives a database file the group of its folder and mode 0660, so that the
// server (in that group) opens it as it would a file of its own, and writes
// it through to the disk; all through one handle of the file, never through
// a link. 0 (and the file's identity in id, RestoreJournal::IdOf), or the
// system's error number with the step that failed ("open", "group", "mode",
// "sync") in step.
int OpenToFolderGroup(const QString& file, QString* step, QString* id);
