#include "common/SingleCopy.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include "platform/ui/MessageBox.h"

#include <unistd.h>

TSingleCopy::TSingleCopy() = default;
TSingleCopy::~TSingleCopy() { Release(); }

QString TSingleCopy::LockPath(const QString& title)
{
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = QDir::tempPath() + QStringLiteral("/weighbridge-%1").arg(::getuid());
    else
        dir += QStringLiteral("/weighbridge");
    QDir().mkpath(dir);
    if (QFileInfo(dir).ownerId() != ::getuid()) // someone else's folder: never trust it
        dir = QDir::homePath() + QStringLiteral("/.cache/weighbridge");
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray hash = QCryptographicHash::hash(title.toUtf8(), QCryptographicHash::Sha1).toHex();
    return dir + QStringLiteral("/copy-") + QString::fromLatin1(hash) + QStringLiteral(".lock");
}

bool TSingleCopy::Acquire(const QString& title)
{
    Release();
    auto lock = std::make_unique<QLockFile>(LockPath(title));
    lock->setStaleLockTime(0); // only a dead owner makes a lock stale
    if (!lock->tryLock(0))
        return false;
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
