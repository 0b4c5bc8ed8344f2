#pragma once
// Test seam: the environment variable WB_STOWBASE_KILL_AT=STEP ends the
// program at that step of a restore with SIGKILL, as kill -9 or a power cut
// would, so that tests see what the next start finds. Steps: "restore" (the
// child restores), "shutdown" (the target has just been shut down), "backup"
// (the repair's child has copied the closed database and backs it up),
// "archive" (a backup's or the repair's archive is written under its
// partial name, not yet in its place), "swapping" (the new file written
// through and the journal at its last step, the target not yet looked at
// for the last time), "swap" (the target looked at and given its second
// name, the new file not yet renamed over it), "cleanup" (the new file in
// place, the old one and the journal not yet removed). Without the variable
// it does nothing.
#include <functional>

void StopPoint(const char* step);

// Tests of this process run their own code at each step (what somebody
// else does at that moment).
extern std::function<void(const char* step)> StopHook;
