#include "platform/reportengine/PartialFile.h"

#include "platform/files/SafeFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reportengine {
namespace {

// ".NAME-XXXXXX.pdf": six hex digits (earlier ones wrote fewer)
bool isPartialName(const QByteArray& name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+-[0-9a-f]{1,6}\\.pdf$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(QFile::decodeName(name)).hasMatch();
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes the partial files of the folder that no writer holds.
void removeAbandoned(int dirFd)
{
    for (const QByteArray& name : safefiles::EntryNames(dirFd)) {
        if (!isPartialName(name))
            continue;
        struct stat st {};
        if (::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
            || st.st_uid != ::geteuid())
            continue;
        const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat opened {};
        struct stat now {};
        // a running writer holds it; once locked here, no writer takes it,
        // and it goes only while the name still leads to what was locked
        if (::fstat(fd, &opened) == 0 && sameFile(opened, st) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(dirFd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, opened))
            ::unlinkat(dirFd, name.constData(), 0);
        ::close(fd); // lets the lock go
    }
}

} // namespace

PartialFile::PartialFile(const QString& target) : target_(target)
{
    const QFileInfo fi(target);
    auto fail = [&](int code) {
        error_ = QStringLiteral("Не удалось создать файл %1: %2").arg(target, qt_error_string(code));
    };
    dirFd_ = ::open(QFile::encodeName(fi.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd_ < 0) {
        fail(errno);
        return;
    }
    removeAbandoned(dirFd_);
    int why = EEXIST;
    for (int attempt = 0; attempt < 100 && why == EEXIST; ++attempt) {
        const QByteArray name = QFile::encodeName(
            QStringLiteral(".%1-%2.pdf")
                .arg(fi.completeBaseName())
                .arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16, QLatin1Char('0')));
        // created as any file of the user's is (the umask decides), as the
        // document would have been
        const int fd = ::openat(dirFd_, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            why = errno;
            continue;
        }
        // another print's clean-up may have taken it between its making and
        // the lock: then it is not ours, and another name is made
        struct stat opened {};
        struct stat named {};
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0
            && ::fstatat(dirFd_, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named)) {
            fd_ = fd;
            name_ = name;
            return;
        }
        ::close(fd);
        why = EEXIST;
    }
    fail(why);
}

PartialFile::~PartialFile()
{
    if (!name_.isEmpty())
        ::unlinkat(dirFd_, name_.constData(), 0);
    if (fd_ >= 0)
        ::close(fd_);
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
    return true;
}

} // namespace reportengine
