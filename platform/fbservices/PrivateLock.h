#pragma once
// The embedded engine of a test or benchmark process keeps its lock tables
// and shared memory in a folder of this process's own, which the programs it
// starts inherit (FIREBIRD_LOCK). A Firebird server's lock folder stays the
// server's alone: the many short-lived test processes, some of them killed on
// purpose, never touch its shared memory. A database file open in the server
// is then refused to an embedded engine ("Database already opened with engine
// instance, incompatible with current"), never shared behind its back.
#include <QString>
#include <QStringList>

class QProcessEnvironment;

namespace fbservices {

class PrivateLockFolder {
public:
    // Sets FIREBIRD_LOCK for this process before its first attachment. A
    // process started by one that made such a folder keeps its parent's: the
    // two may open one database file.
    PrivateLockFolder();
    // Shuts the engine of this process down, then removes a folder it made.
    ~PrivateLockFolder();
    PrivateLockFolder(const PrivateLockFolder&) = delete;
    PrivateLockFolder& operator=(const PrivateLockFolder&) = delete;

    const QString& path() const { return path_; }

private:
    QString path_;
    bool made_ = false;
};

// Gives a child process started with env the private folder folder, made
// (and removed) by this process: the child's PrivateLockFolder takes it.
void SetChildLockFolder(QProcessEnvironment& env, const QString& folder);

// Makes folder the root of the embedded engine of a child process (FIREBIRD):
// this computer's configuration (its firebird.conf included), plugins,
// messages and character sets, followed by settings of its own, one
// "Key = value" each. False (and why) when it could not; the child then
// keeps the computer's root.
bool MakeChildEngineRoot(const QString& folder, const QStringList& settings, QString* error);
void SetChildEngineRoot(QProcessEnvironment& env, const QString& folder);

} // namespace fbservices
