#include "archiver/StopPoint.h"

#include <QByteArray>

#include <csignal>

void StopPoint(const char* step)
{
    static const QByteArray chosen = qgetenv("WB_STOWBASE_KILL_AT");
    if (!chosen.isEmpty() && chosen == step)
        ::raise(SIGKILL);
}
