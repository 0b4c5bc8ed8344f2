#include "platform/reportengine/PartialFile.h"

#include "platform/files/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reportengine {
namespace {

const QByteArray kMark = QByteArrayLiteral("~wb-partial~");
const QByteArray kRecordEnd = QByteArrayLiteral(".rec");
constexpr qsizetype kNameMax = 255; // bytes of a name, as Linux file systems take it

// This computer: a home folder shared over the network holds the records of
// other computers too, whose processes cannot be asked here.
QByteArray thisComputer()
{
    const QByteArray id = QSysInfo::machineUniqueId();
    return id.isEmpty() ? QSysInfo::machineHostName().toUtf8() : id;
}

struct Record {
    QByteArray computer;
    QByteArray boot;
    qint64 pid = 0;
    quint64 start = 0;
    QByteArray folder; // as the system names the open folder
    QByteArray name;
    bool hasInode = false;
    quint64 inode = 0;
};

QByteArray recordText(const Record& r)
{
    return "computer " + r.computer + "\nboot " + r.boot + "\npid " + QByteArray::number(r.pid) + "\nstart "
           + QByteArray::number(r.start) + "\nfolder " + r.folder.toPercentEncoding() + "\nname "
           + r.name.toPercentEncoding() + "\n";
}

bool isPartialName(const QByteArray& name)
{
    return name.startsWith('.') && name.contains(kMark) && name.endsWith(".pdf") && !name.contains('/')
           && name.size() <= kNameMax;
}

bool parseRecord(const QByteArray& text, Record* r)
{
    bool pid = false, start = false;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype blank = line.indexOf(' ');
        if (blank < 0)
            continue;
        const QByteArray key = line.left(blank);
        const QByteArray value = line.mid(blank + 1);
        if (key == "computer")
            r->computer = value;
        else if (key == "boot")
            r->boot = value;
        else if (key == "pid")
            r->pid = value.toLongLong(&pid);
        else if (key == "start")
            r->start = value.toULongLong(&start);
        else if (key == "folder")
            r->folder = QByteArray::fromPercentEncoding(value);
        else if (key == "name")
            r->name = QByteArray::fromPercentEncoding(value);
        else if (key == "inode")
            r->inode = value.toULongLong(&r->hasInode);
    }
    return pid && start && !r->computer.isEmpty() && !r->folder.isEmpty() && isPartialName(r->name);
}

// The path the system gives the folder open as fd (links resolved), so that
// two spellings of one folder are one.
QByteArray folderOf(int fd)
{
    char buf[4096];
    const ssize_t n = ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), buf, sizeof buf);
    return n > 0 && size_t(n) < sizeof buf ? QByteArray(buf, n) : QByteArray();
}

// Each missing folder of path made for this user alone.
void makeFolders(const QString& path)
{
    QString made;
    for (const QString& part : QDir::cleanPath(path).split(u'/', Qt::SkipEmptyParts)) {
        made += u'/' + part;
        ::mkdir(QFile::encodeName(made).constData(), 0700);
    }
}

// The record folder, open; -1 with why. Nobody else may write it: a record
// planted there would have a file of ours removed.
int openRecords(QString* why)
{
    const QString path = partialPrintRecords();
    makeFolders(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = QStringLiteral("%1: %2").arg(path, qt_error_string(errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 022) != 0) {
        ::close(fd);
        *why = QStringLiteral("%1: папка другого пользователя или открыта для записи другим").arg(path);
        return -1;
    }
    return fd;
}

// The recorded file goes while its name still leads to it: the regular
// file of this user with the inode recorded, or, where the writer ended
// before it recorded one, the empty file it had just made.
void removeRecorded(int dirFd, const Record& r)
{
    struct stat st {};
    if (::fstatat(dirFd, r.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
        || st.st_uid != ::geteuid())
        return;
    if (r.hasInode ? quint64(st.st_ino) != r.inode : st.st_size != 0)
        return;
    ::unlinkat(dirFd, r.name.constData(), 0);
}

// What the ended prints of this computer left in the folder, and their records.
void removeLeftovers(int dirFd, int recordsFd, const QByteArray& folder)
{
    const QByteArray computer = thisComputer();
    const QByteArray boot = QSysInfo::bootUniqueId();
    for (const QByteArray& entry : safefiles::EntryNames(recordsFd)) {
        if (!entry.endsWith(kRecordEnd))
            continue;
        const int fd = ::openat(recordsFd, entry.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        Record r;
        const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
                          && parseRecord(safefiles::ReadUpTo(fd, 16384), &r);
        ::close(fd);
        if (!ours || r.folder != folder || r.computer != computer)
            continue;
        // a writer that runs (this process too) owns its file, made or not yet
        if (r.boot == boot && safefiles::ProcessStart(r.pid) == r.start)
            continue;
        removeRecorded(dirFd, r);
        ::unlinkat(recordsFd, entry.constData(), 0);
    }
}

// ".NAME~wb-partial~TOKEN.pdf", NAME cut where the whole would be too long.
QByteArray partialName(const QString& base, const QByteArray& token)
{
    const QByteArray rest = kMark + token + ".pdf";
    QString b = base;
    QByteArray encoded = QFile::encodeName(b);
    while (!b.isEmpty() && 1 + encoded.size() + rest.size() > kNameMax) {
        b.chop(b.size() >= 2 && b.at(b.size() - 1).isLowSurrogate() ? 2 : 1);
        encoded = QFile::encodeName(b);
    }
    return '.' + encoded + rest;
}

QByteArray randomToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

} // namespace

QString partialPrintRecords()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state) + QStringLiteral("/weighbridge/partial-prints");
}

PartialFile::PartialFile(const QString& target) : target_(target)
{
    const QFileInfo fi(target);
    auto fail = [&](const QString& why) { error_ = QStringLiteral("Не удалось создать файл %1: %2").arg(target, why); };
    dirFd_ = ::open(QFile::encodeName(fi.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        fail(qt_error_string(errno));
        return;
    }
    QString why;
    recordsFd_ = openRecords(&why);
    if (recordsFd_ < 0) {
        fail(QStringLiteral("папка записей о незавершённой печати ") + why);
        return;
    }
    const QByteArray folder = folderOf(dirFd_);
    if (folder.isEmpty()) {
        fail(qt_error_string(errno));
        return;
    }
    removeLeftovers(dirFd_, recordsFd_, folder);

    Record r;
    r.computer = thisComputer();
    r.boot = QSysInfo::bootUniqueId();
    r.pid = ::getpid();
    r.start = safefiles::ProcessStart(r.pid);
    r.folder = folder;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const QByteArray token = randomToken();
        r.name = partialName(fi.completeBaseName(), token);
        const QByteArray record = token + kRecordEnd;
        // recorded first (and on the disk), so that no partial file is
        // ever left that a later print cannot tell as its own
        const int rfd = ::openat(recordsFd_, record.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 0600);
        if (rfd < 0 && errno == EEXIST)
            continue;
        const QByteArray text = recordText(r);
        if (rfd < 0 || !safefiles::WriteAll(rfd, text.constData(), text.size()) || ::fsync(rfd) != 0
            || ::fsync(recordsFd_) != 0) {
            const int code = errno;
            if (rfd >= 0) {
                ::close(rfd);
                ::unlinkat(recordsFd_, record.constData(), 0);
            }
            fail(QStringLiteral("папка записей о незавершённой печати %1: %2")
                     .arg(partialPrintRecords(), qt_error_string(code)));
            return;
        }
        // created as any file of the user's is (the umask decides), as the
        // document would have been
        const int fd =
            ::openat(dirFd_, r.name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int code = errno;
            ::close(rfd);
            ::unlinkat(recordsFd_, record.constData(), 0);
            if (code == EEXIST)
                continue;
            fail(qt_error_string(code));
            return;
        }
        struct stat st {};
        if (::fstat(fd, &st) == 0) {
            const QByteArray inode = "inode " + QByteArray::number(quint64(st.st_ino)) + "\n";
            safefiles::WriteAll(rfd, inode.constData(), inode.size());
        }
        ::close(fd);
        ::close(rfd);
        name_ = r.name;
        record_ = record;
        return;
    }
    fail(qt_error_string(EEXIST));
}

PartialFile::~PartialFile()
{
    if (!name_.isEmpty())
        ::unlinkat(dirFd_, name_.constData(), 0);
    // the file first: a record without its file is dropped by the next print
    if (!record_.isEmpty())
        ::unlinkat(recordsFd_, record_.constData(), 0);
    if (recordsFd_ >= 0)
        ::close(recordsFd_);
    if (dirFd_ >= 0)
        ::close(dirFd_);
}

QString PartialFile::path() const
{
    return QFileInfo(target_).absolutePath() + u'/' + QFile::decodeName(name_);
}

bool PartialFile::putInPlace(QString* error)
{
    if (!safefiles::PutInPlaceAt(dirFd_, name_, dirFd_, QFile::encodeName(QFileInfo(target_).fileName()))) {
        *error = QStringLiteral("Не удалось записать файл %1: %2").arg(target_, qt_error_string(errno));
        return false;
    }
    name_.clear();
    ::unlinkat(recordsFd_, record_.constData(), 0);
    record_.clear();
    return true;
}

} // namespace reportengine
