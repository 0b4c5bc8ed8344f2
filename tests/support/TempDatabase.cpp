/*
 * Gives a test its own database file, copied from the template into a temporary folder, and one
 * connection to it through Qt's QIBASE driver, opened on first use. exec, tryExec and scalar each
 * run one statement in a transaction of its own and commit it. LocalServer reads the port and
 * password of the separately started Firebird server from the environment, asks fbsvcmgr whether
 * it answers, and makes database files with the project's script.
 */
#include "support/TempDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QUuid>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

TempDatabase::TempDatabase() : dir_(std::make_unique<QTemporaryDir>())
{
    path_ = dir_->filePath("test.fdb");
    // A failed copy records a test failure and goes on.
    if (!QFile::copy(WB_TEMPLATE_DB, path_))
        ADD_FAILURE() << "cannot copy the template database " << WB_TEMPLATE_DB;
    // The copy is made owner-readable and writable whatever the template's permissions.
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
}

TempDatabase::~TempDatabase()
{
    close();
}

QSqlDatabase TempDatabase::openConnection(const QString& databaseName, const QString& password)
{
    // A UUID name per connection, so connections never replace one another in Qt's registry.
    const QString name = QUuid::createUuid().toString();
    QSqlDatabase db = QSqlDatabase::addDatabase("QIBASE", name);
    db.setDatabaseName(databaseName);
    db.setUserName("SYSDBA");
    db.setPassword(password);
    db.setConnectOptions("ISC_DPB_LC_CTYPE=UTF8");
    // A failure is reported, and the connection is returned all the same, not open.
    if (!db.open())
        ADD_FAILURE() << "cannot open " << databaseName.toStdString() << ": "
                      << db.lastError().text().toStdString();
    return db;
}

QSqlDatabase& TempDatabase::db()
{
    if (!db_.isValid())
        db_ = openConnection(path_);
    return db_;
}

namespace {
bool run(QSqlDatabase& db, const QString& sql, std::initializer_list<QVariant> params, QSqlQuery* out,
         QString* error)
{
    // The transaction begins before prepare; on any failure it is rolled back, so none stays open.
    // On success it stays open, so the caller can read rows before committing.
    db.transaction();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        *error = q.lastError().databaseText() + " / " + q.lastError().text();
        db.rollback();
        return false;
    }
    for (const QVariant& p : params)
        q.addBindValue(p);
    if (!q.exec()) {
        *error = q.lastError().databaseText() + " / " + q.lastError().text();
        db.rollback();
        return false;
    }
    if (out)
        *out = std::move(q);
    return true;
}
} // namespace

void TempDatabase::exec(const QString& sql, std::initializer_list<QVariant> params)
{
    QString error;
    if (!run(db(), sql, params, nullptr, &error)) {
        ADD_FAILURE() << sql.toStdString() << "\n" << error.toStdString();
        return;
    }
    db().commit();
}

QString TempDatabase::tryExec(const QString& sql, std::initializer_list<QVariant> params)
{
    // An empty error text on failure becomes "failed", so a failure always gives a non-empty
    // string.
    QString error;
    if (!run(db(), sql, params, nullptr, &error))
        return error.isEmpty() ? QStringLiteral("failed") : error;
    db().commit();
    return {};
}

QVariant TempDatabase::scalar(const QString& sql, std::initializer_list<QVariant> params)
{
    QString error;
    QSqlQuery q;
    if (!run(db(), sql, params, &q, &error)) {
        ADD_FAILURE() << sql.toStdString() << "\n" << error.toStdString();
        return {};
    }
    QVariant v;
    // Only the first column of the first row; with no row the QVariant stays invalid. finish()
    // releases the result before the commit.
    if (q.next())
        v = q.value(0);
    q.finish();
    db().commit();
    return v;
}

int TempDatabase::count(const QString& table, const QString& where)
{
    // Table and condition are pasted into the SQL, not bound. Example: count("T", "ID=1") runs
    // "SELECT COUNT(*) FROM T WHERE ID=1".
    return scalar("SELECT COUNT(*) FROM " + table + (where.isEmpty() ? QString() : " WHERE " + where)).toInt();
}

void TempDatabase::close()
{
    // db_ is reset before removeDatabase, because Qt expects no handle to a connection to be alive
    // when it is removed.
    if (!db_.isValid())
        return;
    const QString name = db_.connectionName();
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

bool LocalServer::available()
{
    return !password().isEmpty();
}

QString LocalServer::password()
{
    const char* p = std::getenv("FB_SERVER_PASSWORD");
    return p ? QString::fromLocal8Bit(p) : QString();
}

QString LocalServer::trouble()
{
    // a process of its own: a server that accepts and never answers cannot
    // hold the test longer than the wait
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ISC_USER", "SYSDBA");
    env.insert("ISC_PASSWORD", password());
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("fbsvcmgr", {QStringLiteral("localhost/%1:service_mgr").arg(port()), "-info_server_version"});
    const QString where = QStringLiteral("the project's Firebird server on port %1 (log: %2)")
                              .arg(port())
                              .arg(WB_BINARY_DIR "/fbserver/log");
    // A server that hangs is given 15 s, then the probe is killed and reported as not answering.
    if (!p.waitForFinished(15000)) {
        p.kill();
        p.waitForFinished();
        return where + " does not answer";
    }
    if (p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return {};
    const QString said = QString::fromLocal8Bit(p.readAll()).trimmed();
    // Connection failures mean the server has ended; any other output is an error it gave.
    if (said.contains("Failed to establish a connection") || said.contains("Connection refused"))
        return where + " is gone: " + said;
    return where + " answers with an error: " + said;
}

int LocalServer::port()
{
    const char* p = std::getenv("FB_SERVER_PORT");
    const int n = p ? std::atoi(p) : 0;
    // An unset, non-numeric or non-positive FB_SERVER_PORT gives 3050.
    return n > 0 ? n : 3050;
}

QString LocalServer::createDatabase(const QString& folder, const QString& schema)
{
    const QString path = QDir(folder).filePath("server.fdb");
    QProcess p;
    p.start(WB_SOURCE_DIR "/tools/create-db", {path, schema});
    // Waits up to 120 s; a non-zero exit code fails the test and gives an empty path.
    p.waitForFinished(120000);
    if (p.exitCode() != 0) {
        ADD_FAILURE() << "create-db failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return path;
}
