#pragma once
// A fresh database made from the creation script, in a temporary folder, for
// one test; opened with the embedded engine through Qt's Firebird driver.
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <initializer_list>
#include <memory>

class TempDatabase {
public:
    TempDatabase();
    ~TempDatabase();
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;

    const QString& path() const { return path_; }
    QString dir() const { return dir_->path(); }

    // The fixture's own connection (opened on first use).
    QSqlDatabase& db();

    // Runs one statement and commits it; a failure fails the test with the
    // server's text. Parameters bind by position.
    void exec(const QString& sql, std::initializer_list<QVariant> params = {});
    // First column of the first row (invalid QVariant when there is none).
    QVariant scalar(const QString& sql, std::initializer_list<QVariant> params = {});
    int count(const QString& table, const QString& where = {});
    // Tries a statement; returns the server's error text or an empty string.
    QString tryExec(const QString& sql, std::initializer_list<QVariant> params = {});

    void close();

    // Opens another Qt connection on a database file (embedded engine).
    static QSqlDatabase openConnection(const QString& databaseName, const QString& password = "x");

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
    QSqlDatabase db_;
};

// The project's own Firebird server over loopback TCP, as tools/test starts it
// (tools/fbserver). Its port and SYSDBA password are in FB_SERVER_PORT and
// FB_SERVER_PASSWORD; tests that need the server skip without them.
struct LocalServer {
    static bool available();
    // Why the server cannot serve a test (it has ended, or answers with an
    // error such as a damaged security database); empty when it answers.
    static QString trouble();
    static QString password();
    static int port();
    // A database file made from the creation script; the server runs as the
    // current user, so any folder of the test will do.
    static QString createDatabase(const QString& folder, const QString& schema = WB_SCHEMA_SQL);
    // "LOCALHOST/<port>:<path>"
    static QString connectionString(const QString& path)
    {
        return QStringLiteral("LOCALHOST/%1:%2").arg(port()).arg(path);
    }
};

// At the start of a test that needs the project's server: skipped without its
// settings, failed at once when it is gone, so that no program under test
// waits out its reconnection attempts and dialogs against a dead server.
#define REQUIRE_LOCAL_SERVER()                                                                     \
    do {                                                                                           \
        if (!LocalServer::available())                                                             \
            GTEST_SKIP() << "the project's Firebird server is not running (tools/test starts it)"; \
        if (const QString trouble_ = LocalServer::trouble(); !trouble_.isEmpty())                  \
            FAIL() << trouble_.toStdString();                                                      \
    } while (false)
