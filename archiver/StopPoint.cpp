/*
 * Calls the test hook at each step, then raises SIGKILL when WB_STOWBASE_KILL_AT names that step.
 */
#include "archiver/StopPoint.h"

#include <QByteArray>

#include <csignal>

std::function<void(const char*)> StopHook;

void StopPoint(const char* step)
{
    if (StopHook)
        StopHook(step);
    static const QByteArray chosen = qgetenv("WB_STOWBASE_KILL_AT");
    if (!chosen.isEmpty() && chosen == step)
        ::raise(SIGKILL);
}
