#pragma once
// Whether a single-copy lock names the given process yet. A copy stopped
// before its lock names it leaves a lock that keeps the next copy out for a
// while, so tests wait for this before they stop the first copy.
#include "common/SingleCopy.h"

#include <QFile>
#include <QLockFile>
#include <QString>

inline bool LockNamesProcess(const QString& lockPath, qint64 pid)
{
    qint64 owner = 0;
    QString host, app;
    return QLockFile(lockPath).getLockInfo(&owner, &host, &app) && owner == pid;
}

// The single-copy lock of a title for a program whose runtime folder
// (XDG_RUNTIME_DIR) is runtime.
inline QString LockPathIn(const QString& runtime, const QString& title)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const bool had = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    const QString path = TSingleCopy::LockPath(title);
    if (had)
        qputenv("XDG_RUNTIME_DIR", saved);
    else
        qunsetenv("XDG_RUNTIME_DIR");
    return path;
}
