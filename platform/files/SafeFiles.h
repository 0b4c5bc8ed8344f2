#pragma once
// Files in folders that other users may write (/tmp, a shared data folder):
// nothing there is followed through a link, nothing of another user's is
// taken for ours, and what we make is made exclusively.
#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

namespace safefiles {

// The temporary folder: TMPDIR when it names a folder we may write, else /tmp.
QString TempFolder();

// Points TMPDIR at /tmp when it is set but names no such folder. Called first in
// main: Qt gives an empty temporary path for such a TMPDIR, and its runtime
// folder, its temporary files and our locks would land in "/".
void RepairTempEnvironment();

// True when path is a real folder (not a link) of this user that nobody else
// may write.
bool IsPrivateFolder(const QString& path);

// A folder of this user alone, made (0700) when missing: name under
// XDG_RUNTIME_DIR when that folder is private, else name-UID in the temporary
// folder; when another user holds that name there (or it is a link), name
// under ~/.cache. Empty, with why, when none can be had.
QString PrivateFolder(const QString& name, QString* error = nullptr);

// Removes the entry name of the folder open as dirFd, and everything under
// it when it is a folder, without following any link (a link goes itself).
// The entry must be this user's, else nothing is removed. False when
// something stayed.
bool RemoveTreeAt(int dirFd, const QByteArray& name);
// The same for a path: its folder is opened as it stands, its last part is
// never followed.
bool RemoveTree(const QString& path);

// Creates path, which must not exist yet, never through a link; the file
// descriptor (close-on-exec), or -1 with why.
int CreateExclusive(const QString& path, mode_t mode, QString* error = nullptr);

// Reads up to max bytes from fd, from where it stands (EINTR retried).
QByteArray ReadUpTo(int fd, qsizetype max);
// Up to max bytes of the file at path (a small file of the system's); empty
// when it cannot be opened.
QByteArray ReadSmallFile(const char* path, qsizetype max = 4096);
// Writes all size bytes to fd (EINTR retried); false with errno (ENOSPC when
// the file took no more) when it could not.
bool WriteAll(int fd, const char* data, qsizetype size);

// The steps of putting a file in place, for the one that failed.
enum class PutStep { Open, Flush, Rename, FlushFolder };

// Puts the finished file from (a name in the folder open as fromDir) in place
// as to (in the folder open as toDir, on the same file system): the file is
// flushed to the disk, renamed over to, and the folder flushed, so that after
// a power cut to names the old file or the whole new one. False with errno
// when a step failed, and that step in failed when given (after a failed
// FlushFolder the file already bears its new name).
bool PutInPlaceAt(int fromDir, const QByteArray& from, int toDir, const QByteArray& to,
                  PutStep* failed = nullptr);
// The same for two paths in one folder.
bool PutInPlace(const QString& from, const QString& to);

// The names in the folder open as dirFd, "." and ".." left out; read through
// a handle of its own, so dirFd stays as it is. Empty when it cannot be read.
QList<QByteArray> EntryNames(int dirFd);

// When process pid started, in clock ticks since the computer's start: with
// its number it names a process for as long as the computer runs. 0 when no
// such process runs (gone, or ended and not yet reaped) or there is no /proc.
quint64 ProcessStart(qint64 pid);

} // namespace safefiles
