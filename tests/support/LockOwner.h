#pragma once
// Whether a single-copy lock names the given process yet. A copy stopped
// before its lock names it leaves a lock that keeps the next copy out for a
// while, so tests wait for this before they stop the first copy.
#include <QLockFile>
#include <QString>

inline bool LockNamesProcess(const QString& lockPath, qint64 pid)
{
    qint64 owner = 0;
    QString host, app;
    return QLockFile(lockPath).getLockInfo(&owner, &host, &app) && owner == pid;
}
