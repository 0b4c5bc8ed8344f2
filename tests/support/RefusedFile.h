#pragma once
// A file that the project's Firebird server (running as this user) may not
// open for writing: without its permissions, or, for root, who may open any
// file, marked immutable.
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Sets or clears the immutable flag. False when the file system has no such
// flag.
inline bool SetImmutable(const QString& path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

// False when this file system cannot keep the server out of the file.
inline bool RefuseToServer(const QString& path)
{
    if (::geteuid() == 0)
        return SetImmutable(path, true);
    return QFile::setPermissions(path, QFileDevice::Permissions());
}

// Undoes RefuseToServer, so that the file's folder can go.
inline void AdmitServer(const QString& path)
{
    if (::geteuid() == 0)
        SetImmutable(path, false);
    else
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
