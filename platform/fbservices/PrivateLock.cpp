#include "platform/fbservices/PrivateLock.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <ibase.h>

#include <cstdlib>

namespace fbservices {

namespace {
constexpr const char* kMarker = "WB_PRIVATE_FIREBIRD_LOCK";
}

PrivateLockFolder::PrivateLockFolder()
{
    const QByteArray inherited = qgetenv(kMarker);
    if (!inherited.isEmpty() && inherited == qgetenv("FIREBIRD_LOCK") && QDir(QFile::decodeName(inherited)).exists()) {
        path_ = QFile::decodeName(inherited);
        return;
    }
    QByteArray name = QFile::encodeName(QDir::tempPath() + QStringLiteral("/wb-fblock-XXXXXX"));
    if (mkdtemp(name.data())) {
        path_ = QFile::decodeName(name);
        made_ = true;
        setenv("FIREBIRD_LOCK", name.constData(), 1);
        setenv(kMarker, name.constData(), 1);
    }
}

PrivateLockFolder::~PrivateLockFolder()
{
    if (path_.isEmpty())
        return;
    // the engine lets go of its files first: removed under a live engine,
    // its shutdown would complain into the machine's Firebird log
    fb_shutdown(0, fb_shutrsn_app_stopped);
    if (made_)
        QDir(path_).removeRecursively();
}

void SetChildLockFolder(QProcessEnvironment& env, const QString& folder)
{
    env.insert(QStringLiteral("FIREBIRD_LOCK"), folder);
    env.insert(QString::fromLatin1(kMarker), folder);
}

} // namespace fbservices
