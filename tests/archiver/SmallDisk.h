#pragma once
// A small file system (tmpfs) on a folder, seen there by this test and by the
// project's server alike, for the full-disk cases (and, mounted read-only,
// for a folder that even a server running as root may not write). The server may run in a
// mount namespace of its own (tools/fbserver gives root's server one, whose
// mounts this process's never reach): the one file system is then mounted in
// both, so both see the same files and the same lack of space.
#include <QString>

#include <sys/types.h>

class SmallDisk {
public:
    // Mounts a file system of the given size on folder (which it creates), for
    // the server that listens on serverPort; readOnly: one nobody may write.
    SmallDisk(const QString& folder, qint64 bytes, int serverPort, bool readOnly = false);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return why_.isEmpty(); }
    // Why it could not be mounted.
    const QString& why() const { return why_; }

private:
    QString folder_;
    QString why_;
    bool here_ = false;      // mounted in this process's namespace
    pid_t serverNs_ = 0;     // the server's process, when mounted in its namespace too
};
