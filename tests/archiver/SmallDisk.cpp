/*
 * Mounts a size-limited tmpfs on a folder as root, so that the server sees the same files and the
 * same lack of space. The server's process is found through the socket that listens on its port,
 * by its inode in /proc/net/tcp and then among every process's open descriptors. If that process
 * lives in another mount namespace, the mount is cloned with open_tree and attached there by a
 * forked child that entered the namespace. why_ stays empty only on full success, and here_ and
 * serverNs_ record which namespaces the destructor must detach.
 */
#include "SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef OPEN_TREE_CLONE
// Kernel flag values for headers too old to define them.
#define OPEN_TREE_CLONE 1
#endif
#ifndef OPEN_TREE_CLOEXEC
#define OPEN_TREE_CLOEXEC O_CLOEXEC
#endif
#ifndef MOVE_MOUNT_F_EMPTY_PATH
#define MOVE_MOUNT_F_EMPTY_PATH 0x00000004
#endif

namespace {

// Reads errno at the moment of the call, so it must come before any other call that may set errno.
QString errorText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// What a link in /proc says, as it says it.
QByteArray linkText(const QString& link)
{
    char buf[256];
    const ssize_t n = ::readlink(QFile::encodeName(link).constData(), buf, sizeof buf);
    // readlink adds no terminator, so only n bytes are taken; a failure gives an empty array.
    return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
}

// The socket inode of whoever listens on 127.0.0.1:port.
QString listeningInode(int port)
{
    QFile tcp("/proc/net/tcp");
    if (!tcp.open(QIODevice::ReadOnly))
        return {};
    // Port 3050 gives "0100007F:0BEA", matching the upper-case hex that /proc/net/tcp writes.
    const QString local = QStringLiteral("0100007F:%1").arg(port, 4, 16, QChar('0')).toUpper();
    tcp.readLine(); // the header
    while (!tcp.atEnd()) {
        // simplified() collapses the column padding, so f[1] is the local address, f[3] the state
        // and f[9] the inode.
        const QStringList f = QString::fromLatin1(tcp.readLine()).simplified().split(' ');
        if (f.size() > 9 && f[1] == local && f[3] == "0A")
            return f[9];
    }
    return {};
}

// The process that holds the listening socket of the server.
pid_t serverProcess(int port)
{
    const QString inode = listeningInode(port);
    if (inode.isEmpty())
        return 0;
    const QByteArray socket = QStringLiteral("socket:[%1]").arg(inode).toLatin1();
    const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool number = false;
        const pid_t p = pid.toInt(&number);
        if (!number)
            continue;
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        // Descriptor entries are links to sockets and other non-files, which QDir lists only with
        // System; an unreadable fd folder just yields no entries.
        for (const QString& fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot))
            if (linkText(fds.filePath(fd)) == socket)
                return p;
    }
    return 0;
}

QByteArray mountNamespace(pid_t pid)
{
    // Two processes share a namespace exactly when these link texts are equal.
    return linkText(QStringLiteral("/proc/%1/ns/mnt").arg(pid));
}

// Runs f in a child that has entered the server's mount namespace (a process
// with threads cannot enter one itself); the child's exit code, or errno of
// what failed there.
template <typename F>
int inNamespaceOf(pid_t server, F f)
{
    const QByteArray ns = QFile::encodeName(QStringLiteral("/proc/%1/ns/mnt").arg(server));
    // Opened before the fork, so the child only has to call setns.
    const int nsFd = ::open(ns.constData(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0)
        return errno;
    const pid_t child = ::fork();
    if (child == 0) {
        // only system calls here: the parent has threads
        if (::setns(nsFd, CLONE_NEWNS) != 0)
            ::_exit(errno);
        ::_exit(f());
    }
    ::close(nsFd);
    // The close above may have replaced errno, so a failed fork can report a different value.
    if (child < 0)
        return errno;
    int status = 0;
    // Retried on EINTR so a signal cannot leave the child unreaped.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal is reported as EIO. Exit codes keep only their low byte, which
    // holds errno values.
    return WIFEXITED(status) ? WEXITSTATUS(status) : EIO;
}

} // namespace

SmallDisk::SmallDisk(const QString& folder, qint64 bytes, int serverPort, bool readOnly) : folder_(folder)
{
    if (::geteuid() != 0) {
        why_ = QStringLiteral("a small file system for the full-disk cases is mounted as root only (CI runs as root)");
        return;
    }
    QDir().mkpath(folder_);
    const QByteArray path = QFile::encodeName(folder_);
    // For example, 1048576 bytes gives "size=1048576".
    const QByteArray options = QByteArray("size=") + QByteArray::number(bytes);
    if (::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0),
                options.constData()) != 0) {
        why_ = QStringLiteral("cannot mount a tmpfs on %1: %2").arg(folder_, errorText());
        return;
    }
    // Set right after mounting, so the destructor detaches this mount even when a later step fails
    // and mounted() is false.
    here_ = true;

    const pid_t server = serverProcess(serverPort);
    if (server == 0) {
        why_ = QStringLiteral("no process listens on the server's port %1").arg(serverPort);
        return;
    }
    const QByteArray serverNs = mountNamespace(server);
    if (serverNs.isEmpty()) {
        why_ = QStringLiteral("the server's mount namespace cannot be read: %1").arg(errorText());
        return;
    }
    // Same namespace: the single mount already serves both, and serverNs_ stays 0.
    if (serverNs == mountNamespace(::getpid()))
        return; // it sees this mount already

    // a copy of this very mount (the same file system), moved into the
    // server's namespace
    const int tree = int(::syscall(SYS_open_tree, AT_FDCWD, path.constData(), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC));
    // The clone is a detached copy on the same file system, held only by this descriptor.
    if (tree < 0) {
        why_ = QStringLiteral("this kernel cannot hand a mount to the server's namespace (open_tree: %1)").arg(errorText());
        return;
    }
    const char* where = path.constData();
    // The forked child inherits tree, because O_CLOEXEC acts only on exec; with an empty path,
    // move_mount attaches that copy at the same path inside the server's namespace.
    const int moved = inNamespaceOf(server, [&] {
        return ::syscall(SYS_move_mount, tree, "", AT_FDCWD, where, MOVE_MOUNT_F_EMPTY_PATH) == 0 ? 0 : errno;
    });
    ::close(tree);
    if (moved != 0) {
        why_ = QStringLiteral("cannot mount into the server's namespace: %1")
                   .arg(QString::fromLocal8Bit(std::strerror(moved)));
        return;
    }
    // Recorded only once the move succeeded, so the destructor never unmounts in a namespace it
    // did not mount in.
    serverNs_ = server;
}

SmallDisk::~SmallDisk()
{
    const QByteArray path = QFile::encodeName(folder_);
    const char* where = path.constData();
    // MNT_DETACH lets the unmount go through even while files on it are still open; the server's
    // copy is released first, then this process's.
    if (serverNs_ != 0)
        inNamespaceOf(serverNs_, [&] { return ::umount2(where, MNT_DETACH) == 0 ? 0 : errno; });
    if (here_)
        ::umount2(where, MNT_DETACH);
}
