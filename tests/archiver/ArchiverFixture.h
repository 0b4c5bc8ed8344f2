#pragma once
// Stowbase on a database of the project's own server, with its settings file
// in a temporary folder and a clock the test sets.
#include "archiver/DMU.h"
#include "archiver/KvArchiverU.h"
#include "platform/fbservices/Services.h"
#include "support/MessageRecorder.h"
#include "support/PrivateServer.h"
#include "support/TempDatabase.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

inline QString u(const char* s) { return QString::fromUtf8(s); }

class ArchiverFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes section DB of Stowbase.ini (the password enciphered with the
    // archiver's keys) and section Setting.
    void writeSettings(const QString& dbFile, const QString& password, int dayStored = 70);
    // Creates the window and runs its start-up; false when it did not end Ready.
    bool start();
    // The fixture's SetUp, then a start on its database.
    void SetUpConnected(int dayStored = 70);
    // The fixture's SetUp for tests that restore without a window of their
    // own: the settings file, login (the server's service manager) and the
    // test's own temporary folders. False when the fixture did not set up.
    bool SetUpRestoreSite();
    fbsvc::ServiceLogin login;

    // Statements on a connection of their own, closed at once (so nothing of
    // the test holds the database); scalar gives a query's first value.
    QVariant scalar(const QString& sql, std::initializer_list<QVariant> params = {});
    void exec(const QString& sql, std::initializer_list<QVariant> params = {});
    // Every row of a table, ordered by its first column, as text; of the
    // database file database when one is given.
    QStringList rows(const QString& table, const QString& database = {});
    int addTara(const QDateTime& when);

    QString log(QPlainTextEdit* memo) const;
    QString dataFile(const QString& name) const { return dataDir + '/' + name; }

    // A manual backup of the live database; its file.
    QString backup();
    // A copy of archive in the database's folder as name, its bytes changed
    // by edit; cutCopy: its first half, as "cut.fbk".
    QString editedCopy(const QString& archive, const QString& name, const std::function<void(QByteArray&)>& edit);
    QString cutCopy(const QString& archive);
    // A restore from the restore tab, its message boxes recorded afresh.
    void restore(const QString& archive, const QString& target);
    // What a restore, repair or backup left in the database's folder (should
    // be nothing): new and replaced files, journals, a trial's scratch,
    // partial archives.
    QStringList leftovers() const;

    // Starts a Firebird server of the test's own (support/PrivateServer)
    // that this process and the programs it starts use from then on, so
    // that the test may stop, pause or configure it; TearDown stops it after
    // the window has gone. Call it before the fixture's SetUp.
    void usePrivateServer();
    QTemporaryDir serverDir;
    std::unique_ptr<PrivateServer> server;

    // The archiver's test runner (stowbase-restore-runner) with arguments,
    // killed at step (WB_STOWBASE_KILL_AT).
    void runKilledAt(const char* step, const QStringList& arguments);

    // The project's server's service manager, as the archiver logs in to it.
    fbsvc::ServiceLogin serverLogin() const;
    // Makes temp the temporary folder and runtime the folder of this user's
    // private folders (XDG_RUNTIME_DIR) of this process and the programs it
    // starts, where the archiver's sweeps look; TearDown restores them.
    void useOwnTemporaryFolders();
    QString temp, runtime;

    QTemporaryDir dir;
    QString dataDir;  // the database's folder, where the backups go
    QString db;
    QDateTime clock{QDate(2026, 12, 12), QTime(0, 59, 59)};
    std::unique_ptr<MessageRecorder> boxes;
    std::unique_ptr<TKvArchiver> window;
    int ended = 0;

private:
    struct SavedVariable {
        const char* name;
        bool set;
        QByteArray value;
    };
    QList<SavedVariable> saved_;
};
