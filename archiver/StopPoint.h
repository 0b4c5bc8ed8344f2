#pragma once
// Test seam: the environment variable WB_STOWBASE_KILL_AT=STEP ends the
// program at that step of a restore with SIGKILL, as kill -9 or a power cut
// would, so that tests see what the next start finds. Steps: "restore" (the
// child restores), "shutdown" (the target has just been shut down), "backup"
// (the repair's child has copied the closed database and backs it up),
// "archive" (a backup's or the repair's archive is written under its
// partial name, not yet in its place), "swap" (between the two renames),
// "cleanup" (the new file in place, the old one and the journal not yet
// removed). Without the variable it does nothing.
void StopPoint(const char* step);
