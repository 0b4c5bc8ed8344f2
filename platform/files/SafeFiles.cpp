/*
 * Carries out the safefiles helpers with POSIX calls on open descriptors, so that a check and the
 * step it guards act on the same object. Folders are opened with O_NOFOLLOW and checked with
 * fstat, and entries are examined with fstatat and removed with unlinkat relative to an open
 * folder. PrivateFolder tries its candidate folders in a fixed order, each through takePrivate.
 * RemoveTreeAt checks the owner and identity of the top entry, then hands the opened folder to
 * removeInside, which recurses and closes it. ReadUpTo and WriteAll loop over short transfers and
 * EINTR, and PutInPlaceAt is the flush, rename and flush sequence used for atomic replacement.
 */
#include "platform/files/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safefiles {

namespace {

QString errnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// A temporary folder we can make files in.
bool usableFolder(const QByteArray& path)
{
    // An empty or relative value fails before any system call. The folder needs both write and
    // search rights, since making a file in it takes both.
    struct stat st {};
    return !path.isEmpty() && path.startsWith('/') && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(path.constData(), W_OK | X_OK) == 0;
}

// Makes path (0700) when missing and checks it through a handle: a real
// folder of this user; group and other rights are taken away.
bool takePrivate(const QString& path, QString* why)
{
    const QByteArray name = QFile::encodeName(path);
    // EEXIST is let through because an existing entry is verified below through a handle. Any
    // other error, such as a missing parent, fails here.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        *why = errnoText(errno) + QStringLiteral(": ") + path;
        return false;
    }
    // With O_NOFOLLOW a link in the last component fails with ELOOP, and with O_DIRECTORY a file
    // fails with ENOTDIR. Both get the same fixed message; other errors get the system's text.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = (errno == ELOOP || errno == ENOTDIR ? QStringLiteral("не папка или ссылка") : errnoText(errno)) +
               QStringLiteral(": ") + path;
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    // A folder of another user is refused even when its rights are already narrow.
    if (ok && st.st_uid != ::geteuid()) {
        *why = QStringLiteral("папка другого пользователя: ") + path;
        ok = false;
    }
    // fchmod is called only when some group or other bit is set, so 0755 becomes 0700 and 0700 is
    // left untouched. The descriptor is closed on every path after a successful open.
    if (ok && (st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        *why = errnoText(errno) + QStringLiteral(": ") + path;
        ok = false;
    }
    ::close(fd);
    return ok;
}

// Empties the folder open as dirFd and always closes dirFd, so the caller hands over the
// descriptor and must not close it again.
bool removeInside(int dirFd)
{
    bool ok = true;
    for (const QByteArray& name : EntryNames(dirFd)) {
        struct stat st {};
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // An entry that vanished since the listing counts as removed. Any other fstatat
            // failure makes the result false, but the loop goes on with the remaining entries.
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int sub = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // swapped for a link since fstatat: the link itself goes below
            if (sub >= 0) {
                // removeInside closes sub. Its call comes before "&& ok", so an earlier failure
                // never skips the subfolder.
                ok = removeInside(sub) && ok;
                if (::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                    ok = false;
                continue;
            }
        }
        if (::unlinkat(dirFd, name.constData(), 0) != 0 && errno != ENOENT)
            ok = false;
    }
    ::close(dirFd);
    return ok;
}

} // namespace

QString TempFolder()
{
    // An unset or unusable TMPDIR falls back to /tmp. A usable one is normalized, e.g. "/var/tmp/"
    // becomes "/var/tmp".
    const QByteArray env = qgetenv("TMPDIR");
    if (usableFolder(env))
        return QDir::cleanPath(QFile::decodeName(env));
    return QStringLiteral("/tmp");
}

void RepairTempEnvironment()
{
    // An unset TMPDIR stays unset; only a set but unusable one is overwritten.
    if (qEnvironmentVariableIsSet("TMPDIR") && !usableFolder(qgetenv("TMPDIR")))
        ::setenv("TMPDIR", "/tmp", 1);
}

bool IsPrivateFolder(const QString& path)
{
    struct stat st {};
    // lstat means a link never counts as a folder. The 022 mask tests only the group and other
    // write bits, so a 0755 folder counts as private and a 0775 one does not.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

QString PrivateFolder(const QString& name, QString* error)
{
    QString why;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The runtime folder must itself be private before name is made inside it.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && IsPrivateFolder(runtime)) {
        const QString path = QDir::cleanPath(runtime) + u'/' + name;
        if (takePrivate(path, &why))
            return path;
    }
    // Example: name "app" for user 1000 with the default temporary folder gives "/tmp/app-1000".
    const QString shared = TempFolder() + u'/' + name + u'-' + QString::number(::geteuid());
    if (takePrivate(shared, &why))
        return shared;
    const QString home = QDir::homePath() + QStringLiteral("/.cache");
    // The result of mkpath is not checked, because takePrivate reports a missing folder through
    // mkdir's error.
    QDir().mkpath(home);
    const QString own = home + u'/' + name;
    QString whyHome;
    if (takePrivate(own, &whyHome))
        return own;
    // why holds only the reason from the temporary-folder attempt, since that attempt overwrites
    // the runtime one's.
    if (error)
        *error = why + QStringLiteral("; ") + whyHome;
    return {};
}

bool RemoveTreeAt(int dirFd, const QByteArray& name)
{
    struct stat st {};
    // A missing entry counts as already removed. The owner test below applies to links too,
    // because fstatat did not follow them.
    if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (st.st_uid != ::geteuid())
        return false;
    if (S_ISDIR(st.st_mode)) {
        const int sub = ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
            // the folder we opened must be the one we checked
            struct stat opened {};
            // The inode, device and owner of the opened folder are compared with what fstatat saw,
            // so a folder swapped in between is left alone.
            if (::fstat(sub, &opened) != 0 || opened.st_ino != st.st_ino || opened.st_dev != st.st_dev ||
                opened.st_uid != ::geteuid()) {
                ::close(sub);
                return false;
            }
            const bool inside = removeInside(sub);
            // True only when the contents went and the folder itself went too, or the folder was
            // already gone at unlinkat.
            return ::unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0 ? inside : errno == ENOENT && inside;
        }
    }
    // This is reached for files, links, and a folder that could not be opened as one. unlinkat
    // without AT_REMOVEDIR removes the entry itself and fails on a real folder.
    return ::unlinkat(dirFd, name.constData(), 0) == 0 || errno == ENOENT;
}

bool RemoveTree(const QString& path)
{
    const QFileInfo info(path);
    // The parent is opened following links; only the last component is never followed. For a bare
    // name, QFileInfo::path gives "." (the current folder).
    const int dirFd = ::open(QFile::encodeName(info.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    const bool ok = RemoveTreeAt(dirFd, QFile::encodeName(info.fileName()));
    ::close(dirFd);
    return ok;
}

QByteArray ReadUpTo(int fd, qsizetype max)
{
    // The buffer is allocated at full size and cut to what arrived, e.g. max 4096 with a 120-byte
    // file gives 120 bytes.
    QByteArray out(max, '\0');
    qsizetype got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, size_t(out.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        // End of file, or an error other than EINTR, stops the loop and keeps what was read. An
        // error shows only as a short result.
        if (n <= 0)
            break;
        got += n;
    }
    out.truncate(got);
    return out;
}

QByteArray ReadSmallFile(const char* path, qsizetype max)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const QByteArray out = ReadUpTo(fd, max);
    ::close(fd);
    return out;
}

bool WriteAll(int fd, const char* data, qsizetype size)
{
    for (qsizetype done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes zero bytes would otherwise loop forever, so it becomes a failure
            // with ENOSPC.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

bool PutInPlaceAt(int fromDir, const QByteArray& from, int toDir, const QByteArray& to, PutStep* failed)
{
    const auto fail = [failed](PutStep step) {
        if (failed)
            *failed = step;
        return false;
    };
    // With O_NOFOLLOW a link named from is refused rather than its target flushed.
    const int fd = ::openat(fromDir, from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(PutStep::Open);
    const bool flushed = ::fsync(fd) == 0;
    // errno is saved because close may change it, so a failed Flush reports fsync's error.
    const int why = errno;
    ::close(fd);
    if (!flushed) {
        errno = why;
        return fail(PutStep::Flush);
    }
    if (::renameat(fromDir, from.constData(), toDir, to.constData()) != 0)
        return fail(PutStep::Rename);
    // Flushing the folder makes the rename itself durable.
    if (::fsync(toDir) != 0)
        return fail(PutStep::FlushFolder);
    return true;
}

bool PutInPlace(const QString& from, const QString& to)
{
    const QFileInfo target(to);
    const int dirFd = ::open(QFile::encodeName(target.absolutePath()).constData(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    // Both names are resolved in the target's folder, so from must lie in the same folder as to.
    const bool ok = PutInPlaceAt(dirFd, QFile::encodeName(QFileInfo(from).fileName()), dirFd,
                                 QFile::encodeName(target.fileName()));
    // errno is saved across close so that the caller sees the error of the failed step.
    const int why = errno;
    ::close(dirFd);
    errno = why;
    return ok;
}

QList<QByteArray> EntryNames(int dirFd)
{
    QList<QByteArray> names;
    // A fresh descriptor is opened because closedir closes the one given to fdopendir, and reading
    // moves its position.
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << QByteArray(entry->d_name);
    }
    ::closedir(dir); // closes listFd
    return names;
}

quint64 ProcessStart(qint64 pid)
{
    const QByteArray text = ReadSmallFile(QByteArray("/proc/" + QByteArray::number(pid) + "/stat").constData());
    // the program's name in brackets may hold spaces and brackets itself
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return 0;
    // close + 2 skips the ')' and the space after it.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // fields[0] is the state; the start time is the 22nd field of the line
    if (fields.size() <= 19 || fields[0] == "Z" || fields[0] == "X")
        return 0;
    // After the split, index 0 is field 3 of the line, so index 19 is field 22. A zombie (Z) or
    // dead (X) process gives 0.
    return fields[19].toULongLong();
}

int CreateExclusive(const QString& path, mode_t mode, QString* error)
{
    // O_EXCL with O_CREAT fails with EEXIST on any existing name, a link included, so nothing
    // already there is opened.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          mode);
    if (fd < 0 && error)
        *error = errnoText(errno) + QStringLiteral(": ") + path;
    return fd;
}

} // namespace safefiles
