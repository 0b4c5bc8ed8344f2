#include "platform/reportengine/ScratchFolder.h"

#include "platform/files/SafeFiles.h"

#include <QCryptographicHash>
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

// .xlsx-<computer>-<its start>-<process>-<process's start>-<random>
constexpr char kStem[] = ".xlsx-";

// This computer, among those that may share the folder: its name.
QByteArray computerTag()
{
    return QCryptographicHash::hash(QSysInfo::machineHostName().toUtf8(), QCryptographicHash::Sha1)
        .toHex()
        .left(8);
}

// This start of the computer: process numbers and start times count from it.
QByteArray bootTag()
{
    QByteArray id = safefiles::ReadSmallFile("/proc/sys/kernel/random/boot_id").trimmed();
    id.replace('-', "");
    return id.isEmpty() ? QByteArray("0") : id.left(8);
}

QByteArray randomPart()
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray s(6, '\0');
    for (char& c : s)
        c = kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))];
    return s;
}

// Removes the scratch folders of this computer's exports that no longer run.
void removeLeftOvers(int dirFd, const QByteArray& computer, const QByteArray& boot)
{
    for (const QByteArray& name : safefiles::EntryNames(dirFd)) {
        if (!name.startsWith(kStem))
            continue;
        const QList<QByteArray> parts = name.mid(qsizetype(sizeof kStem - 1)).split('-');
        // another computer's: whether its export still runs cannot be told here
        if (parts.size() != 5 || parts[0] != computer)
            continue;
        bool pidOk = false;
        bool startOk = false;
        const qint64 pid = parts[2].toLongLong(&pidOk);
        const quint64 start = parts[3].toULongLong(&startOk);
        if (!pidOk || !startOk || pid <= 0 || start == 0)
            continue;
        // made since the computer's start by a process that is still there
        if (parts[1] == boot && safefiles::ProcessStart(pid) == start)
            continue;
        // this user's only, and never through a link
        safefiles::RemoveTreeAt(dirFd, name);
    }
}

} // namespace

ScratchFolder::ScratchFolder(const QString& target)
{
    const QFileInfo info(target);
    const QString folder = info.absolutePath();
    targetName_ = QFile::encodeName(info.fileName());
    auto fail = [&](int code) {
        error_ = QStringLiteral("Не удалось создать временную папку рядом с %1: %2")
                     .arg(target, qt_error_string(code));
    };
    dirFd_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        fail(errno);
        return;
    }
    const QByteArray computer = computerTag();
    const QByteArray boot = bootTag();
    const quint64 start = safefiles::ProcessStart(::getpid());
    // without our own start no other can be told either
    if (start != 0)
        removeLeftOvers(dirFd_, computer, boot);
    const QByteArray stem = kStem + computer + '-' + boot + '-' + QByteArray::number(qint64(::getpid())) + '-'
                            + QByteArray::number(start) + '-';
    int made = EEXIST;
    for (int attempt = 0; attempt < 100 && made == EEXIST; ++attempt) {
        name_ = stem + randomPart();
        made = ::mkdirat(dirFd_, name_.constData(), 0700) == 0 ? 0 : errno;
    }
    if (made != 0) {
        name_.clear();
        fail(made);
        return;
    }
    // the folder we made, not what another put in its place since
    const int fd = ::openat(dirFd_, name_.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
        fail(fd < 0 ? errno : EEXIST);
        if (fd >= 0)
            ::close(fd);
        return;
    }
    fd_ = fd;
    path_ = "/proc/self/fd/" + QByteArray::number(fd_);
    if (::access(path_.constData(), W_OK | X_OK) != 0) // no /proc
        path_ = QFile::encodeName(folder) + '/' + name_;
}

ScratchFolder::~ScratchFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!name_.isEmpty())
        safefiles::RemoveTreeAt(dirFd_, name_);
    if (dirFd_ >= 0)
        ::close(dirFd_);
}

bool ScratchFolder::moveToTarget(const QByteArray& name) const
{
    return safefiles::PutInPlaceAt(fd_, name, dirFd_, targetName_);
}

} // namespace reportengine
