#pragma once
// The trial restore. Debian's Firebird 3.0.11 server crashes on some damaged
// archives (a block of zeros or of 0xFF bytes in the middle) and drops every
// workstation with it. Before the server is asked, this program's own
// executable, started again as a child, restores the archive with the
// embedded engine (libEngine12, a part of the server's packages) into a
// scratch file beside the target: a damaged archive crashes the child or
// fails there, and only an archive the trial restored whole goes on to the
// server.
#include "archiver/StowOps.h"

#include <optional>

// The hidden argument that makes the program the trial's child:
//   PROGRAM --trial-restore ARCHIVE SCRATCH PAGESIZE
inline constexpr char kTrialRestoreArgument[] = "--trial-restore";

// Runs the trial of archive for a restore into target, program being this
// program's executable. Empty when the trial restored the archive whole;
// otherwise the refusal, as a restore that failed (the archive is damaged:
// Failed) or did not run (no embedded engine: NotRun). The scratch file is
// gone afterwards, also when the child crashed. The wait runs the event loop
// without user input, so the window keeps painting; when the application
// quits meanwhile the child is killed and the result is NotRun.
std::optional<RestoreOutcome> TrialRestore(const QString& program, const QString& archive, const QString& target,
                                           int pageSize);

// The child's side: restores with the embedded engine alone, with the lock
// folder its parent gives it, and writes what came of it on its standard
// output. Exits 0 when it could tell.
int TrialRestoreMain(int argc, char** argv);

// Removes the scratch files beside target left by archivers that no longer
// run (the name carries the archiver's process id).
void RemoveTrialLeftovers(const QString& target);
