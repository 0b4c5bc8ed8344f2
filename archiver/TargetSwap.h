#pragma once
// What the archiver does to the database file it replaces, in one place for
// the restore, the repair and the recovery after an interruption: closing it
// to connections, the one swap that puts the new file in its place, the undo
// of a restore that did not get that far.
#include "archiver/RestoreJournal.h"
#include "archiver/RestoreOutcome.h"
#include "platform/fbservices/Services.h"

#include <functional>
#include <optional>

// Closes the journal's target to connections in mode (full shutdown: for
// the swap, and for the repair from before its backup), recording first
// that the archiver does so, and after it what it closed (the file's
// identity, its mode and its next transaction, from its header). The mode
// is read back: the server's answer alone is not trusted. Nobody is thrown
// out: a program still attached makes it fail (Refused).
// A target that another program has shut down fully is taken as closed, and
// the archiver will never open it; one that another program put into a
// maintenance mode is refused. False with why in out.
bool CloseTarget(const fbsvc::ServiceLogin& login, RestoreJournal& j, fbsvc::DatabaseMode mode,
                 RestoreOutcome& out);

// Whether the journal's target is still the database the archiver closed,
// as it closed it: the same file and database, fully shut down, with no
// transaction since and as many pages (what the header tells, not its bytes
// nor the file's times, which a server may write on its own). False with
// why in out: Refused when someone used it (opened it, wrote, closed it
// again, put another file there), NotRun or Failed when the server does
// not tell.
bool TargetAsClosed(const fbsvc::ServiceLogin& login, const RestoreJournal& j, RestoreOutcome& out);

// Why the archiver leaves alone a target that another program closed into
// mode (full shutdown or a maintenance mode), with what to do.
QString OtherShutdownCause(const QString& target, fbsvc::DatabaseMode mode);

// Puts the journal's new file in the place of its target: the new file is
// written through to the disk, the target gets a second name, the new file
// is renamed over it, the second name goes, the journal goes, the folder
// written through after each step; so the target's path names a database
// at every moment. Just before the rename the target must still be as the
// archiver closed it (TargetAsClosed); after it, the old file goes only if
// it still is (both by JudgeOldFile, as every recovery decides): one that someone opened and wrote in between is kept beside
// the new one, told in out.recovered (out.oldKept). A new target (none before) is never put over a file that
// appeared there meanwhile. Called with the journal at Restoring once the
// target is closed, or at Swapping by the recovery: then the target (or its
// second name, when the target's name was taken away) must still be as the
// archiver left it: the same file, fully shut down, with no transaction
// since; one that someone used meanwhile holds what the archive lacks, and
// stays as it is, the new file dropped. What was done goes to
// out.recovered, a failure to out. A failure after the new file took the
// target's place (the folder could not be written through) leaves the
// journal at Swapping, for the next start to finish.
// serverAnswers, when given, is asked (within a bound of its own) before the
// first question to the server after the rename: one that hangs then would
// hold the program for good. False leaves the journal for later, as a
// server that does not answer does.
bool SwapIn(const fbsvc::ServiceLogin& login, RestoreJournal& j, RestoreOutcome& out,
            const std::function<bool(QString* why)>& serverAnswers = {});

// Undoes a restore that did not reach its swap: the new file goes, a target
// the archiver closed is opened again, then the journal goes. False when
// something stays to do (the journal stays for the next start).
// recovering: what was done is told in out.recovered.
bool UndoRestore(const fbsvc::ServiceLogin& login, RestoreJournal& j, RestoreOutcome& out, bool recovering);

// Finishes or undoes every interrupted restore beside the databases of
// folder whose archiver no longer runs, then removes what such restores, and
// the previous version's, left there (never a file whose database is
// missing beside it: it may be the only copy; nor an old database that is
// another file than its database: it may hold what that one lacks) and the
// engines' lock folders of archivers that are gone. A repair's temporary
// archive that its journal names goes once the repaired database is in
// place and the file is still that archive; otherwise the log says where it
// is. What was done, one line each for the log; empty when nothing was left. alarms, when given, also
// gets the lines about files whose database is missing: the site must hear
// of them at once.
// noServer, when given, tells whether a restore was left for later because
// the server did not answer (it is finished once the server answers).
QStringList FinishInterruptedRestores(const QString& folder, const fbsvc::ServiceLogin& login,
                                      QStringList* alarms = nullptr, bool* noServer = nullptr);

// The journal of an interrupted restore or repair of database that this
// archiver may finish (its own, or one whose archiver no longer runs):
// while there is one, the database may stay closed until it is finished.
std::optional<RestoreJournal> UnfinishedRestoreOf(const QString& database);
