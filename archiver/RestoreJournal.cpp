/*
 * Keeps the record of a restore or repair beside its target, and decides after an interruption
 * which files that record names and whether they are still the ones made. Journals are written as
 * key=value text under a private temporary name, synced, then linked or renamed onto
 * ".NAME.restore-journal" through a FolderHandle, and the folder is synced after. Read parses that
 * text back and refuses torn text, files of other users and any name the archiver would not make
 * itself. Process marks (pid, start time, boot id) tie journals, scratch names and lock folders to
 * one running process, so ProcessMarkRuns and SweepLockFolders can tell leftovers from live work.
 * JudgeOldFile and the identity checks pair an inode with header fields, because an inode alone
 * may be reused.
 */
#include "archiver/RestoreJournal.h"

#include "platform/files/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

// Matches a mark as ThisProcessMark builds it: pid, start time and an optional 32-digit boot id.
// It has no capture group, so the patterns that embed it wrap it in their own capture.
const char* const kProcessMarkPattern = "\\d+-\\d+(?:-[0-9a-f]{32})?";

namespace {

const QString kJournalSuffix = QStringLiteral(".restore-journal");
// NewLockFolder builds its names from this prefix, so kLockName must keep the same prefix or
// SweepLockFolders never finds them.
const QString kLockPrefix = QStringLiteral("restore-lock-");
// what the previous version made under the temporary folder
const QRegularExpression kOldLockName(QStringLiteral("^wb-restore-lock-(\\d+-\\d+)-[A-Za-z0-9]{6}$"));
// The capture is the whole process mark, which sweepIn hands to ProcessMarkRuns; the six trailing
// characters are the ones mkdtemp fills in for XXXXXX.
const QRegularExpression kLockName(QStringLiteral("^restore-lock-(%1)-[A-Za-z0-9]{6}$").arg(QLatin1String(kProcessMarkPattern)));
// Read refuses to read a journal larger than this, and the empty text it is left with then fails
// to parse.
constexpr qint64 kJournalLimit = 64 * 1024;

QString errnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Empty when ProcessStart gives 0, so a process whose start cannot be read never equals a mark's
// start field, which the pattern requires to be digits.
QString startTimeOf(qint64 pid)
{
    const quint64 start = safefiles::ProcessStart(pid);
    return start ? QString::number(start) : QString();
}

// Eight lowercase hex digits taken from a new UUID, the tail that MarkOfRestoreFile's [0-9a-f]{8}
// expects.
QString randomPart() { return QUuid::createUuid().toString(QUuid::Id128).left(8); }

// This boot of the computer: the kernel's boot id, 32 hex digits; empty
// where there is none.
QString bootId()
{
    // Computed once per process. The kernel file holds a dashed UUID, so the dashes are dropped to
    // get the 32 hex digits that marks carry; any other text gives empty, and marks are then made
    // without the boot part.
    static const QString id = [] {
        QString text = QString::fromLatin1(safefiles::ReadSmallFile("/proc/sys/kernel/random/boot_id", 64))
                           .trimmed()
                           .remove(u'-')
                           .toLower();
        static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
        return hex.match(text).hasMatch() ? text : QString();
    }();
    return id;
}

// Only the two modes a closed target is recorded in have text. Any other mode gives empty, and
// journalText then leaves the whole old-* record out.
QString modeText(fbsvc::DatabaseMode mode)
{
    switch (mode) {
    case fbsvc::DatabaseMode::FullShutdown:
        return QStringLiteral("full");
    case fbsvc::DatabaseMode::SingleMaintenance:
        return QStringLiteral("single");
    default:
        return {};
    }
}

// Builds the text that Read parses: one key=value line per field, values in UTF-8, with optional
// keys left out rather than written blank.
QByteArray journalText(const RestoreJournal& j)
{
    QByteArray t;
    auto put = [&t](const char* key, const QString& value) {
        t += key;
        t += '=';
        t += value.toUtf8();
        t += '\n';
    };
    // first: a journal that has it and lacks the last line was cut short
    put("operation", j.repair ? QStringLiteral("repair") : QStringLiteral("restore"));
    // full paths, as the previous version wrote them
    put("target", j.target());
    put("fresh", j.freshPath());
    put("replaced", j.replacedPath());
    put("process", j.process);
    put("step", j.step == RestoreJournal::Swapping ? QStringLiteral("swapping") : QStringLiteral("restoring"));
    put("shut", j.shutByArchiver ? QStringLiteral("1") : QStringLiteral("0"));
    if (!j.freshId.isEmpty())
        put("fresh-id", j.freshId);
    if (!j.freshCreated.isEmpty())
        put("fresh-created", j.freshCreated);
    if (!j.archive.isEmpty())
        put("archive", j.folder + u'/' + j.archive);
    if (!j.archiveId.isEmpty())
        put("archive-id", j.archiveId);
    // The old-* lines come together or not at all, matching Read, which accepts the record only
    // with old-id, old-mode and old-next all present and valid.
    if (!j.oldId.isEmpty() && !modeText(j.oldMode).isEmpty()) {
        put("old-id", j.oldId);
        put("old-mode", modeText(j.oldMode));
        put("old-next", QString::number(j.oldNext));
        if (!j.oldCreated.isEmpty())
            put("old-created", j.oldCreated);
        if (!j.oldGuid.isEmpty())
            put("old-guid", j.oldGuid);
        if (j.oldPages >= 0)
            put("old-pages", QString::number(j.oldPages));
    }
    // the last line: a journal without it was cut short
    put("end", QStringLiteral("1"));
    return t;
}

// Tells the caller why (the system's error number on path); false.
bool tell(QString* error, int* code, int why, const QString& path)
{
    if (error)
        *error = errnoText(why) + QStringLiteral(": ") + path;
    if (code)
        *code = why;
    return false;
}

// Writes the journal whole into a new file of its own name beside it, synced,
// which then takes the journal's name: only where no journal is yet (create),
// or over the one there. The folder is synced after.
bool writeJournal(const RestoreJournal& j, bool create, QString* error, int* code)
{
    // Every step below goes through this one handle, so the temporary name and the journal's name
    // resolve in the same folder even if its path is changed meanwhile.
    const FolderHandle dir(j.folder);
    if (!dir.ok())
        return tell(error, code, dir.errorCode(), dir.path());
    // The mark and the random part keep two writers from sharing a temporary name, and O_EXCL
    // fails rather than reuse a name that already exists.
    const QString temp = j.fileName() + QStringLiteral(".new-") + ThisProcessMark() + u'-' + randomPart();
    const QByteArray from = QFile::encodeName(temp);
    const QByteArray to = QFile::encodeName(j.fileName());
    const QByteArray bytes = journalText(j);
    const int fd = ::openat(dir.fd(), from.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // The file is synced before it gets the journal's name, so that name never points at bytes
    // that may not be on disk. errno is taken at once, before close can change it.
    const bool written = fd >= 0 && safefiles::WriteAll(fd, bytes.constData(), bytes.size()) && ::fsync(fd) == 0;
    int why = errno;
    if (fd >= 0)
        ::close(fd);
    if (!written) {
        // Only a file this call created is removed; when openat itself failed, nothing of ours is
        // under the name.
        if (fd >= 0)
            ::unlinkat(dir.fd(), from.constData(), 0);
        return tell(error, code, why, dir.filePath(temp));
    }
    bool made = false;
    if (create) {
        // made only where no journal is yet, and whole at once
        made = ::linkat(dir.fd(), from.constData(), dir.fd(), to.constData(), 0) == 0;
        why = errno;
        // renameat2 with RENAME_NOREPLACE likewise refuses to take a name that exists.
        if (!made && (why == EPERM || why == ENOTSUP || why == EOPNOTSUPP)) {
            // a file system without hard links
            made = ::renameat2(dir.fd(), from.constData(), dir.fd(), to.constData(), RENAME_NOREPLACE) == 0;
            why = errno;
        }
        ::unlinkat(dir.fd(), from.constData(), 0);
    } else {
        // Update replaces the old journal in one rename, so a reader sees either the old record or
        // the new one, never a mix.
        made = ::renameat(dir.fd(), from.constData(), dir.fd(), to.constData()) == 0;
        why = errno;
        if (!made)
            ::unlinkat(dir.fd(), from.constData(), 0);
    }
    if (!made)
        return tell(error, code, why, dir.filePath(j.fileName()));
    // Syncing the folder makes the new entry itself durable; without it a power loss could leave
    // the old entry or none.
    if (!dir.sync())
        return tell(error, code, errno, dir.path());
    return true;
}

// Compares by device and inode rather than by path text, so a folder spelled another way or
// reached through a link still counts as the handle's folder.
bool sameFolder(const QString& a, const FolderHandle& dir)
{
    struct stat st {};
    return ::stat(QFile::encodeName(a).constData(), &st) == 0 && SameFile(st, dir.self());
}

// A name the journal holds for a file of its target's folder (a full path
// as it is written, or a bare name): the bare name when it lies in folder.
std::optional<QString> nameInFolder(const QString& value, const FolderHandle& dir)
{
    // Empty stays empty (field absent), and a bare name is taken as it is. An absolute path counts
    // only when its folder is the handle's folder. Anything else, a relative path with a slash
    // included, gives nullopt, which Read treats as a foreign name. Example:
    // "/data/db/.x.restoring-1-2-abcdef01", with /data/db as the handle's folder, gives
    // ".x.restoring-1-2-abcdef01".
    if (value.isEmpty())
        return QString();
    if (!value.contains(u'/'))
        return value;
    const QFileInfo fi(value);
    if (!fi.isAbsolute() || !sameFolder(fi.absolutePath(), dir))
        return std::nullopt;
    return fi.fileName();
}

} // namespace

// ------------------------------------------------------------------ process marks

QString ThisProcessMark()
{
    // Fixed for the process's life, so every journal, scratch name and lock folder it makes
    // carries the same mark. Example: pid 4312, start 98765 and boot id B give "4312-98765-B".
    static const QString mark = [] {
        QString m = QStringLiteral("%1-%2").arg(::getpid()).arg(startTimeOf(::getpid()));
        if (!bootId().isEmpty())
            m += u'-' + bootId();
        return m;
    }();
    return mark;
}

bool ProcessMarkRuns(const QString& mark)
{
    // This process is taken to run without looking it up.
    if (mark == ThisProcessMark())
        return true;
    // A mark of any other shape counts as not running, so sweepIn removes what it names.
    static const QRegularExpression parts(QStringLiteral("^(\\d+)-(\\d+)(?:-([0-9a-f]{32}))?$"));
    const QRegularExpressionMatch m = parts.match(mark);
    if (!m.hasMatch())
        return false;
    // a process of another boot is gone, whatever runs under its numbers now
    if (m.hasCaptured(3) && m.captured(3) != bootId())
        return false;
    // Within one boot, a pid together with its start time names one process. Pid 0, or a start
    // time that no longer matches, means the process is gone, even if its id has been reused.
    const qint64 pid = m.captured(1).toLongLong();
    return pid > 0 && startTimeOf(pid) == m.captured(2);
}

// ------------------------------------------------------------------ folder handle

FolderHandle::FolderHandle(const QString& path) : path_(QDir::cleanPath(path))
{
    // On failure fd_ is -1 and error_ keeps errno from open or fstat, which ok(), error() and
    // errorCode() report. self_ is the folder's own stat, used to compare folders and owners.
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0 || ::fstat(fd_, &self_) != 0) {
        error_ = errno;
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
}

FolderHandle::~FolderHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString FolderHandle::error() const { return errnoText(error_) + QStringLiteral(": ") + path_; }

bool FolderHandle::entry(const QString& name, struct stat* st) const
{
    // An empty name is refused before the call; AT_SYMLINK_NOFOLLOW makes a link report itself
    // rather than its target.
    return !name.isEmpty() && ::fstatat(fd_, QFile::encodeName(name).constData(), st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool FolderHandle::remove(const QString& name) const
{
    return ::unlinkat(fd_, QFile::encodeName(name).constData(), 0) == 0;
}

bool FolderHandle::sync() const { return ::fsync(fd_) == 0; }

bool FolderHandle::trusted(const struct stat& st) const
{
    // Accepts a file owned by the effective user or by the folder's owner; the group and mode are
    // not looked at.
    return st.st_uid == ::geteuid() || st.st_uid == self_.st_uid;
}

// ------------------------------------------------------------------ journal

QString RestoreJournal::IdOf(const struct stat& file)
{
    // Device and inode as decimal numbers, e.g. "2049:131074"; IsRecorded reads back only the part
    // after the last colon.
    return QStringLiteral("%1:%2").arg(quint64(file.st_dev)).arg(quint64(file.st_ino));
}

bool RestoreJournal::IsRecorded(const struct stat& file, const QString& id)
{
    bool ok = false;
    // Only the inode is compared; an id that does not end in a number matches nothing.
    const quint64 inode = id.section(u':', -1).toULongLong(&ok);
    return ok && quint64(file.st_ino) == inode;
}

QString RestoreJournal::ArchiveIdOf(const struct stat& file)
{
    // Inode, size, then write time as seconds.nanoseconds, e.g. "131074:5242880:12.5", the exact
    // shape that Read's archiveIdForm accepts. Any rewrite changes the size or the time even when
    // the inode stays.
    return QStringLiteral("%1:%2:%3.%4")
        .arg(quint64(file.st_ino))
        .arg(qint64(file.st_size))
        .arg(qint64(file.st_mtim.tv_sec))
        .arg(qint64(file.st_mtim.tv_nsec));
}

std::optional<QString> RestoreJournal::CreationStampAt(const FolderHandle& dir, const QString& name,
                                                       const struct stat& expected)
{
    // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps a fifo placed under the name from blocking
    // the open.
    const int fd = ::openat(dir.fd(), QFile::encodeName(name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    unsigned char page[64] {};
    // The opened file must still be the entry the caller saw, so a file swapped in between the
    // caller's stat and this open gives nullopt.
    const bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && SameFile(st, expected);
    const ssize_t got = same ? ::pread(fd, page, sizeof page, 0) : -1;
    ::close(fd);
    if (got < 0)
        return std::nullopt;
    // ODS 12 (Firebird 3): a header page (type 1), the version at 18 with
    // Firebird's flag, the creation date and time at 44
    quint16 ods = 0;
    std::memcpy(&ods, page + 18, sizeof ods);
    // A short read or any other header gives an empty stamp rather than nullopt: the file could be
    // read but holds no such database.
    if (got < 52 || page[0] != 1 || ods != 0x800C)
        return QString();
    // Eight bytes become sixteen lowercase hex digits, the form Read requires for fresh-created.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(page) + 44, 8).toHex());
}

bool RestoreJournal::IsOwnNewFile(const FolderHandle& dir, const struct stat& file, bool hasTarget,
                                  const struct stat& target) const
{
    if (!S_ISREG(file.st_mode))
        return false;
    // With both freshId and freshCreated recorded, the answer here is final either way; only an
    // incomplete record falls through to the owner test below.
    switch (NewFileAt(dir, fresh, file)) {
    case Identity::Same:
        return true;
    case Identity::Other:
        return false;
    case Identity::Untold:
        break;
    }
    // without its whole record the inode alone does not tell it: the child's
    // file is this user's; the server's (the repair's) the folder's owner's
    // or that of the database it replaces
    return (freshId.isEmpty() || IsRecorded(file, freshId)) &&
           (dir.trusted(file) || (hasTarget && file.st_uid == target.st_uid));
}

RestoreJournal::Identity RestoreJournal::NewFileAt(const FolderHandle& dir, const QString& name,
                                                   const struct stat& file) const
{
    // Cheapest checks first: no recorded id tells nothing, a wrong type or inode rules the file
    // out at once, and only then is the header page read. A stamp that cannot be read counts as
    // Other, not Untold.
    if (freshId.isEmpty())
        return Identity::Untold;
    if (!S_ISREG(file.st_mode) || !IsRecorded(file, freshId))
        return Identity::Other;
    if (freshCreated.isEmpty())
        return Identity::Untold;
    const std::optional<QString> stamp = CreationStampAt(dir, name, file);
    return stamp && *stamp == freshCreated ? Identity::Same : Identity::Other;
}

RestoreJournal::Identity RestoreJournal::ArchiveAt(const struct stat& file) const
{
    if (archiveId.isEmpty())
        return Identity::Untold;
    // The archive must be a regular file of this user whose inode, size and write time all still
    // equal the recorded id, so any write after recording makes it Other.
    return S_ISREG(file.st_mode) && file.st_uid == ::geteuid() && ArchiveIdOf(file) == archiveId ? Identity::Same
                                                                                                 : Identity::Other;
}

OldFileVerdict JudgeOldFile(const RestoreJournal& j, quint64 inode, qint64 size, const fbsvc::DatabaseHeader& header)
{
    using fbsvc::DatabaseMode;
    OldFileVerdict v;
    bool known = false;
    // Only the inode part of oldId is compared, as in IsRecorded; a recorded id that is not a
    // number counts as another file.
    const quint64 recorded = j.oldId.section(u':', -1).toULongLong(&known);
    if (!j.oldId.isEmpty() && (!known || recorded != inode)) {
        v.since = SinceClosed::Other;
        return v;
    }
    const DatabaseMode now = header.mode;
    // Returned before pages is set, so pages stays -1 when the header was not read.
    if (now == DatabaseMode::Unknown) {
        v.since = SinceClosed::Unread;
        return v;
    }
    // Example: size 8388608 with page size 8192 gives 1024 pages; a page size of 0 leaves -1. In
    // the chain below, a changed creation stamp or GUID outranks every mode, an online target is
    // Reopened even with an incomplete record, and Used is judged only with a whole record,
    // skipping the transaction or page test when either is -1.
    if (header.pageSize > 0)
        v.pages = size / header.pageSize;
    // the same inode may have come to another database since (the file
    // removed, another made): its header tells
    if ((!j.oldCreated.isEmpty() && header.created != j.oldCreated) || (!j.oldGuid.isEmpty() && header.guid != j.oldGuid))
        v.since = SinceClosed::Other;
    else if (now == DatabaseMode::Online || now == DatabaseMode::MultiMaintenance)
        v.since = SinceClosed::Reopened;
    else if (!j.OldRecorded())
        v.since = SinceClosed::Unrecorded;
    else if (now != j.oldMode || (j.oldNext >= 0 && header.nextTransaction != j.oldNext) ||
             (j.oldPages >= 0 && v.pages != j.oldPages))
        v.since = SinceClosed::Used;
    else
        v.since = SinceClosed::Unchanged;
    // mayGo needs Unchanged, and so OldRecorded, as well as a full shutdown, so a target left in
    // single maintenance is never let go.
    v.mayGo = v.since == SinceClosed::Unchanged && now == DatabaseMode::FullShutdown;
    return v;
}

bool IsRepairArchiveName(const QString& name)
{
    // Groups of two, two, two, four, two and two digits, then ".FBK" in capitals; ".fbk" does not
    // match.
    static const QRegularExpression form(QStringLiteral("^\\d{2}_\\d{2}_\\d{2}_\\d{4}_\\d{2}_\\d{2}\\.FBK$"));
    return form.match(name).hasMatch();
}

// Target "base.fdb" gives ".base.fdb.restore-journal".
QString RestoreJournal::JournalName(const QString& targetName) { return u'.' + targetName + kJournalSuffix; }

QString RestoreJournal::TargetOfJournal(const QString& journalName)
{
    // The bare dot plus the suffix, with no target name between them, gives empty.
    if (!journalName.startsWith(u'.') || !journalName.endsWith(kJournalSuffix) ||
        journalName.size() <= kJournalSuffix.size() + 1)
        return {};
    // ".base.fdb.restore-journal" gives "base.fdb".
    return journalName.mid(1, journalName.size() - kJournalSuffix.size() - 1);
}

QString MarkOfRestoreFile(const QString& name, const QString& targetName, const char* kind)
{
    // The target name is escaped, so its dots match only dots; the pattern is built on each call
    // because it depends on the target. Example: ".base.fdb.restoring-4312-98765-a1b2c3d4" with
    // "base.fdb" and kind "restoring" gives "4312-98765".
    const QRegularExpression re(QStringLiteral("^\\.%1\\.%2-(%3)-[0-9a-f]{8}$")
                                    .arg(QRegularExpression::escape(targetName), QLatin1String(kind),
                                         QLatin1String(kProcessMarkPattern)));
    const QRegularExpressionMatch m = re.match(name);
    return m.hasMatch() ? m.captured(1) : QString();
}

RestoreJournal RestoreJournal::Begin(const QString& target)
{
    RestoreJournal j;
    const QFileInfo fi(target);
    j.folder = QDir::cleanPath(fi.absolutePath());
    j.name = fi.fileName();
    j.process = ThisProcessMark();
    j.fresh = QStringLiteral(".%1.restoring-%2-%3").arg(j.name, j.process, randomPart());
    struct stat st {};
    // A replaced name is given only when something exists at the target; lstat counts a dangling
    // link too. An empty replaced tells later steps that there is no old target to keep.
    if (::lstat(QFile::encodeName(j.target()).constData(), &st) == 0)
        j.replaced = QStringLiteral(".%1.replaced-%2-%3").arg(j.name, j.process, randomPart());
    return j;
}

QString RestoreJournal::ScratchName() const
{
    // The same form as fresh with a new random part, so MarkOfRestoreFile reads it as this
    // process's "restoring" file and a recovery removes it like the new file.
    return QStringLiteral(".%1.restoring-%2-%3").arg(name, process, randomPart());
}

bool RestoreJournal::Create(QString* error, int* code) const { return writeJournal(*this, true, error, code); }

bool RestoreJournal::Update(QString* error, int* code) const { return writeJournal(*this, false, error, code); }

bool RestoreJournal::Remove(QString* error) const
{
    const FolderHandle dir(folder);
    struct stat st {};
    if (!dir.ok()) {
        if (error)
            *error = dir.error();
        return false;
    }
    // A journal that is already gone counts as removed.
    if (!dir.entry(fileName(), &st))
        return true;
    // only the journal this program wrote
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || !dir.remove(fileName())) {
        if (error)
            *error = errnoText(errno) + QStringLiteral(": ") + dir.filePath(fileName());
        return false;
    }
    // Until the folder is synced, a restart could find the journal again and act on it.
    if (!dir.sync()) {
        if (error)
            *error = errnoText(errno) + QStringLiteral(": ") + dir.path();
        return false;
    }
    return true;
}

std::optional<RestoreJournal> RestoreJournal::Read(const QString& folder, const QString& journalName, QString* why,
                                                   bool* damaged)
{
    if (damaged)
        *damaged = false;
    const QString targetName = TargetOfJournal(journalName);
    const FolderHandle dir(folder);
    // The name must be a journal's name before anything is opened.
    if (!dir.ok() || targetName.isEmpty()) {
        *why = dir.ok() ? QStringLiteral("это не запись о восстановлении") : dir.error();
        return std::nullopt;
    }
    // A link fails here with ELOOP, which is reported in its own words; O_NONBLOCK keeps a fifo
    // from blocking the open.
    const int fd = ::openat(dir.fd(), QFile::encodeName(journalName).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = errno == ELOOP ? QStringLiteral("это ссылка, а не файл") : errnoText(errno);
        return std::nullopt;
    }
    struct stat st {};
    QByteArray text;
    // Text is read only from a regular file of this user within the size limit; a larger file
    // leaves text empty and fails below as unparseable.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size <= kJournalLimit) {
        text = safefiles::ReadUpTo(fd, qsizetype(st.st_size));
    }
    ::close(fd);
    if (!S_ISREG(st.st_mode)) {
        *why = QStringLiteral("это не обычный файл");
        return std::nullopt;
    }
    if (st.st_uid != ::geteuid()) {
        *why = QStringLiteral("её записал другой пользователь (uid %1)").arg(st.st_uid);
        return std::nullopt;
    }

    RestoreJournal j;
    j.folder = dir.path();
    j.name = targetName;
    QString target, fresh, replaced, archive;
    bool stepKnown = false;
    bool shutKnown = false;
    bool ended = false;
    bool newer = false; // written by this version, which ends it with "end"
    QString oldMode, oldNext;
    // Lines without "=" are skipped, a repeated key keeps its last value, and unknown keys are
    // ignored.
    for (const QByteArray& raw : text.split('\n')) {
        const int eq = raw.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = raw.left(eq);
        const QString value = QString::fromUtf8(raw.mid(eq + 1));
        if (key == "target")
            target = value;
        else if (key == "fresh")
            fresh = value;
        else if (key == "replaced")
            replaced = value;
        else if (key == "process")
            j.process = value;
        else if (key == "step") {
            // An unknown step leaves stepKnown false, which makes the whole journal damaged rather
            // than guessing a step.
            stepKnown = value == QLatin1String("restoring") || value == QLatin1String("swapping");
            j.step = value == QLatin1String("swapping") ? Swapping : Restoring;
        } else if (key == "fresh-id") {
            j.freshId = value;
        } else if (key == "fresh-created") {
            j.freshCreated = value;
        } else if (key == "archive") {
            archive = value;
        } else if (key == "archive-id") {
            j.archiveId = value;
        } else if (key == "shut") {
            shutKnown = value == QLatin1String("1") || value == QLatin1String("0");
            j.shutByArchiver = value == QLatin1String("1");
        } else if (key == "operation") {
            // Only a journal carrying this key must also end with "end"; one without it skips that
            // check.
            newer = true;
            j.repair = value == QLatin1String("repair");
        } else if (key == "old-id") {
            j.oldId = value;
        } else if (key == "old-mode") {
            oldMode = value;
        } else if (key == "old-next") {
            oldNext = value;
        } else if (key == "old-created") {
            j.oldCreated = value;
        } else if (key == "old-guid") {
            j.oldGuid = value;
        } else if (key == "old-pages") {
            bool ok = false;
            const qint64 pages = value.toLongLong(&ok);
            j.oldPages = ok && pages >= 0 ? pages : -1;
        } else if (key == "end") {
            ended = value == QLatin1String("1");
        }
        // "lock": the previous version's lock folder; its lock folders are
        // found by their names, never by a path read here
    }
    // the record of the closed target counts whole or not at all
    bool nextKnown = false;
    // "-1" parses and counts as known; an absent or garbled value does not.
    j.oldNext = oldNext.toLongLong(&nextKnown);
    j.oldMode = oldMode == QLatin1String("full")     ? fbsvc::DatabaseMode::FullShutdown
                : oldMode == QLatin1String("single") ? fbsvc::DatabaseMode::SingleMaintenance
                                                     : fbsvc::DatabaseMode::Unknown;
    // A record that is partly there means a torn write and damage; one that is wholly absent means
    // the target was never recorded.
    const bool oldTold = !j.oldId.isEmpty() || !oldMode.isEmpty() || !oldNext.isEmpty();
    const bool oldWhole = !j.oldId.isEmpty() && j.oldMode != fbsvc::DatabaseMode::Unknown && nextKnown;
    static const QRegularExpression stampForm(QStringLiteral("^[0-9a-f]{16}$"));
    static const QRegularExpression archiveIdForm(QStringLiteral("^\\d+:\\d+:\\d+\\.\\d+$"));
    // A creation stamp needs its inode beside it and must be 16 hex digits; an archive id needs
    // the archive's name and the ArchiveIdOf shape.
    const bool freshWhole = j.freshCreated.isEmpty() || (!j.freshId.isEmpty() && stampForm.match(j.freshCreated).hasMatch());
    const bool archiveWhole =
        j.archiveId.isEmpty() || (!archive.isEmpty() && archiveIdForm.match(j.archiveId).hasMatch());
    if (!stepKnown || !shutKnown || fresh.isEmpty() || j.process.isEmpty() || (newer && !ended) ||
        (oldTold && !oldWhole) || !freshWhole || !archiveWhole) {
        *why = QStringLiteral("её содержимое не разобрать");
        if (damaged)
            *damaged = true;
        return std::nullopt;
    }
    // old-created, old-guid or old-pages found without the three core fields are dropped, so the
    // result holds the whole record or none of it.
    if (!oldWhole) {
        j.oldId.clear();
        j.oldMode = fbsvc::DatabaseMode::Unknown;
        j.oldNext = -1;
        j.oldCreated.clear();
        j.oldGuid.clear();
        j.oldPages = -1;
    }
    // every name must be one the archiver makes for this target, in this folder
    const std::optional<QString> freshName = nameInFolder(fresh, dir);
    const std::optional<QString> replacedName = nameInFolder(replaced, dir);
    const std::optional<QString> archiveName = nameInFolder(archive, dir);
    // A recorded target must carry the journal's own target name and lie in this folder.
    const bool targetHere = target.isEmpty() || (QFileInfo(target).fileName() == targetName &&
                                                 nameInFolder(target, dir).has_value());
    // the repair's archive: its own form of name, beside its database
    const bool archiveHere =
        archive.isEmpty() || (j.repair && archiveName && IsRepairArchiveName(*archiveName));
    // The new file must carry this journal's process mark, and so must the replaced name when
    // there is one. A journal naming other files gives nullopt without being marked damaged.
    if (!targetHere || !freshName || !replacedName || !archiveHere ||
        MarkOfRestoreFile(*freshName, targetName, "restoring") != j.process ||
        (!replacedName->isEmpty() && MarkOfRestoreFile(*replacedName, targetName, "replaced") != j.process)) {
        QStringList named{target, fresh, replaced, archive};
        named.removeAll(QString());
        *why = QStringLiteral("она называет файлы, которых архиватор для %1 не создаёт: %2")
                   .arg(dir.filePath(targetName), named.join(QStringLiteral(", ")));
        return std::nullopt;
    }
    j.fresh = *freshName;
    j.replaced = *replacedName;
    j.archive = archiveName.value_or(QString());
    return j;
}

// ------------------------------------------------------------------ lock folders

QString NewLockFolder(QString* why)
{
    QString error;
    // The lock folder goes inside this user's private folder, not a shared temporary one.
    const QString own = safefiles::PrivateFolder(QStringLiteral("stowbase"), &error);
    if (own.isEmpty()) {
        if (why)
            *why = error;
        return {};
    }
    // The name carries the process mark so SweepLockFolders can tell whether its maker still runs;
    // mkdtemp replaces the six X's and creates the folder with mode 0700.
    QByteArray pattern = QFile::encodeName(own + u'/' + kLockPrefix + ThisProcessMark() + QStringLiteral("-XXXXXX"));
    if (!::mkdtemp(pattern.data())) {
        if (why)
            *why = errnoText(errno) + QStringLiteral(": ") + QFile::decodeName(pattern);
        return {};
    }
    return QFile::decodeName(pattern);
}

namespace {

// Removes, in the folder open as fd, the folders of this user whose names
// match pattern and whose archiver no longer runs.
void sweepIn(int fd, const QRegularExpression& pattern)
{
    // A folder whose mark still runs is kept, and a matching entry that is not a directory, is a
    // link, or belongs to another user is left alone.
    for (const QByteArray& name : safefiles::EntryNames(fd)) {
        const QRegularExpressionMatch m = pattern.match(QFile::decodeName(name));
        if (!m.hasMatch() || ProcessMarkRuns(m.captured(1)))
            continue;
        struct stat st {};
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == ::geteuid())
            safefiles::RemoveTreeAt(fd, name);
    }
}

} // namespace

void SweepLockFolders()
{
    const QString own = safefiles::PrivateFolder(QStringLiteral("stowbase"));
    if (!own.isEmpty()) {
        const int fd = ::open(QFile::encodeName(own).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        // The private folder is swept only when it is this user's and no group or other user may
        // write to it.
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0)
            sweepIn(fd, kLockName);
        if (fd >= 0)
            ::close(fd);
    }
    // the previous version's, in the shared temporary folder
    const int temp = ::open(QFile::encodeName(safefiles::TempFolder()).constData(),
                            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (temp >= 0) {
        // Only names of kOldLockName's form are removed here, and sweepIn still checks each
        // entry's owner, since this folder is shared.
        sweepIn(temp, kOldLockName);
        ::close(temp);
    }
}

QString RecoveryFolderOf(const QString& database)
{
    const QFileInfo fi(database);
    // The file's canonical path comes first, so a database reached through a link is looked up
    // where the real file lies. Failing that, the canonical path of its folder is used, and
    // failing both, the folder as given.
    const QString real = fi.canonicalFilePath();
    if (!real.isEmpty())
        return QFileInfo(real).absolutePath();
    const QString folder = QFileInfo(fi.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? fi.absolutePath() : folder;
}
