#include "common/SingleCopy.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include "platform/files/SafeFiles.h"
#include "platform/ui/MessageBox.h"

#include <unistd.h>

namespace {
// How long a lock file may name no owner while its copy is writing it.
constexpr qint64 kUnnamedLockGraceSecs = 5;
} // namespace

TSingleCopy::TSingleCopy() = default;
TSingleCopy::~TSingleCopy() { Release(); }

QString TSingleCopy::LockPath(const QString& title)
{
    // never in a folder that another user could have made or linked
    QString dir = safefiles::PrivateFolder(QStringLiteral("weighbridge"));
    if (dir.isEmpty())
        dir = QDir::homePath();
    const QByteArray hash = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha1).toHex();
    return dir + QStringLiteral("/copy-") + QString::fromLatin1(hash) + QStringLiteral(".lock");
}

bool TSingleCopy::Acquire(const QString& title)
{
    Release();
    auto lock = std::make_unique<QLockFile>(LockPath(title));
    lock->setStaleLockTime(0); // only a dead owner makes a lock stale
    if (!lock->tryLock(0)) {
        // A copy killed between creating its lock file and writing its
        // process number leaves a file that names no owner: Qt would take it
        // as held for ever. Past the moment such a file is written in, it is
        // stale (removeStaleLockFile still refuses one that is really locked).
        qint64 pid = 0;
        QString host, app;
        if (lock->error() != QLockFile::LockFailedError || lock->getLockInfo(&pid, &host, &app))
            return false;
        const QFileInfo info(lock->fileName());
        if (!info.exists() || qAbs(info.lastModified().secsTo(QDateTime::currentDateTime())) < kUnnamedLockGraceSecs)
            return false;
        if (!lock->removeStaleLockFile() || !lock->tryLock(0))
            return false;
    }
    lock_ = std::move(lock);
    return true;
}

void TSingleCopy::Release()
{
    if (lock_) {
        lock_->unlock();
        lock_.reset();
    }
}

bool TSingleCopy::Held() const { return lock_ && lock_->isLocked(); }

bool AcquireSingleCopy(TSingleCopy& copy, const QString& title)
{
    if (copy.Acquire(title))
        return true;
    ui::showMessage(QStringLiteral("Приложение \"") + title + QStringLiteral("\" уже запущено."),
                    QStringLiteral("Предупреждение"), ui::Icon::Warning);
    return false;
}
