/*
 * Gives the process its own Firebird lock folder and prepares settings for child processes'
 * engines. The constructor either reuses a folder inherited through FIREBIRD_LOCK and a marker
 * variable, or creates a fresh temporary folder and exports it in both variables. The destructor
 * shuts the embedded engine down first, and only afterwards removes a folder that it created
 * itself. SetChildLockFolder passes the same folder to a child's environment. MakeChildEngineRoot
 * fills a folder with links to the engine's plugins and messages, copies of its character sets,
 * and a firebird.conf. SetChildEngineRoot then points the child's FIREBIRD variable at that
 * folder.
 */
#include "platform/fbservices/PrivateLock.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <firebird/Interface.h>
#include <ibase.h>

#include <cstdlib>

namespace fbservices {

namespace {
constexpr const char* kMarker = "WB_PRIVATE_FIREBIRD_LOCK";
}

PrivateLockFolder::PrivateLockFolder()
{
    const QByteArray inherited = qgetenv(kMarker);
    // An inherited folder is reused only when the marker matches FIREBIRD_LOCK and the directory
    // still exists. made_ stays false, so this object never removes a folder that belongs to its
    // parent.
    if (!inherited.isEmpty() && inherited == qgetenv("FIREBIRD_LOCK") && QDir(QFile::decodeName(inherited)).exists()) {
        path_ = QFile::decodeName(inherited);
        return;
    }
    QByteArray name = QFile::encodeName(QDir::tempPath() + QStringLiteral("/wb-fblock-XXXXXX"));
    // mkdtemp replaces the XXXXXX in the buffer and creates the directory. If it fails, path_
    // stays empty, the environment is left unchanged, and the destructor does nothing.
    if (mkdtemp(name.data())) {
        path_ = QFile::decodeName(name);
        made_ = true;
        // Both variables are exported, so this process's engine and any child started with the
        // inherited environment use this folder, and the child recognises it through the marker.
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
    // Only a folder created by this object is removed; an inherited one is left for its owner.
    if (made_)
        QDir(path_).removeRecursively();
}

void SetChildLockFolder(QProcessEnvironment& env, const QString& folder)
{
    env.insert(QStringLiteral("FIREBIRD_LOCK"), folder);
    env.insert(QString::fromLatin1(kMarker), folder);
}

bool MakeChildEngineRoot(const QString& folder, const QStringList& settings, QString* error)
{
    using Firebird::IConfigManager;
    IConfigManager* config = Firebird::fb_get_master_interface()->getConfigManager();
    auto dir = [config](unsigned code) { return QFile::decodeName(config->getDirectory(code)); };
    const QDir root(folder);
    const QString conf = dir(IConfigManager::DIR_CONF);
    const QString intl = dir(IConfigManager::DIR_INTL);
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!QDir().mkpath(root.filePath(QStringLiteral("intl"))))
        return fail(QStringLiteral("cannot create ") + folder);
    // The plugins, plugins.conf and firebird.msg are symbolic links to the engine's own files, so
    // they are not copied.
    if (!QFile::link(dir(IConfigManager::DIR_PLUGINS), root.filePath(QStringLiteral("plugins"))) ||
        !QFile::link(QDir(conf).filePath(QStringLiteral("plugins.conf")), root.filePath(QStringLiteral("plugins.conf"))) ||
        !QFile::link(QDir(dir(IConfigManager::DIR_MSG)).filePath(QStringLiteral("firebird.msg")),
                     root.filePath(QStringLiteral("firebird.msg"))))
        return fail(QStringLiteral("cannot link the engine's files into ") + folder);
    // the character sets are found in copies only, not through links
    const QDir intlDir(intl);
    for (const QString& name : intlDir.entryList(QDir::Files)) {
        if (!QFile::copy(intlDir.filePath(name), root.filePath(QStringLiteral("intl/") + name)))
            return fail(QStringLiteral("cannot copy ") + intlDir.filePath(name));
    }
    QFile file(root.filePath(QStringLiteral("firebird.conf")));
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString() + QStringLiteral(": ") + file.fileName());
    // The generated firebird.conf first includes the system configuration, if there is one, and
    // then writes each given setting on its own line.
    QByteArray text;
    const QString system = QDir(conf).filePath(QStringLiteral("firebird.conf"));
    if (QFile::exists(system))
        text += "include " + QFile::encodeName(system) + '\n';
    for (const QString& setting : settings)
        text += setting.toUtf8() + '\n';
    // A write shorter than the text counts as a failure.
    if (file.write(text) != text.size())
        return fail(file.errorString() + QStringLiteral(": ") + file.fileName());
    return true;
}

void SetChildEngineRoot(QProcessEnvironment& env, const QString& folder)
{
    env.insert(QStringLiteral("FIREBIRD"), folder);
}

} // namespace fbservices
