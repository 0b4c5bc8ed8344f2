/*
 * Tests the service wrappers that back up, restore, validate, shut down and bring a database
 * online and read its header, along with the rules that judge their ServiceOutput. The rule and
 * page-size tests need no server. EmbeddedServices works on a TempDatabase with login.embedded
 * set. The ServicesTest fixture creates a database on the project's local server and fills the
 * login with that server's port and password. ServiceSucceeded decides success, and ServiceReport
 * text goes into the failure messages so the server's own words show.
 */
#include "platform/fbservices/Services.h"
#include "support/TempDatabase.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fbsvc;

// One line at most may remain once control characters are stripped and the page-size note is
// ignored, and there may be no error status. With the trailing flag set, recognised progress lines
// are allowed too, while an ERROR line or two unknown lines fail. The same two progress lines fail
// with the flag clear, because they count as two lines.
TEST(ServiceOutputRule, AtMostOneCleanLineAndNoErrorStatus)
{
    struct Case {
        const char* name;
        ServiceOutput out;
        bool success;
    } cases[] = {
        {"no output", {}, true},
        {"one line", {false, {"one line"}, {}, {}}, true},
        {"one line among control characters", {false, {"\r\n", "\tone\x01 line\r", "\x1f"}, {}, {}}, true},
        {"two lines", {false, {"one", "two"}, {}, {}}, false},
        {"the page-size note and one line",
         {false, {"gbak:Reducing the database page size from 8192 bytes to 4096 bytes ", "one"}, {}, {}},
         true},
        {"error status without output", {false, {}, "cannot open backup file", {}}, false},
        {"not started", {true, {}, "login refused", {}}, false},
        // a verbose restore: its progress lines tell of no failure
        {"verbose progress",
         {false,
          {"gbak:opened file stdin ", "gbak:\t\tbackup file is compressed ", "gbak:restoring table CARGO ",
           "gbak:   100000 records restored", "gbak:1 record restored", "gbak:finishing, closing, and going home "},
          {}, {}, true},
         true},
        {"verbose with an error line",
         {false, {"gbak:restoring table CARGO ", "gbak: ERROR:Unexpected I/O error while reading from backup file",
                  "gbak:Exiting before completion due to errors"}, {}, {}, true},
         false},
        // a line not understood is taken for an error
        {"verbose with two lines of another form", {false, {"gbak:restoring table CARGO ", "something", "else"}, {}, {}, true},
         false},
        {"quiet output is never taken for progress",
         {false, {"gbak:restoring table CARGO ", "gbak:restoring table PAYMENT "}, {}, {}, false}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServiceSucceeded(c.out), c.success) << c.name;

    // the note is no part of what a failure shows
    const QString note = "gbak:Reducing the database page size from 8192 bytes to 4096 bytes ";
    // The report strips control characters from each line and drops the empty line and the note.
    // It then appends the error status, split at its line break. ServiceNotes gives the note
    // instead.
    ServiceOutput out{false, {"\tfirst\r", note, "", "second"}, "status line 1\nstatus line 2", {}};
    EXPECT_EQ(ServiceReport(out), QStringList({"first", "second", "status line 1", "status line 2"}));
    EXPECT_EQ(ServiceNotes(out), QStringList({note}));
}

TEST(PageSize, FromTheBlockSizeOfTheFileSystem)
{
    // Per these cases, zero or a negative size gives 0 and a block below 4096 gives 4096. 12000
    // rounds up to 16384, and 65536 is held at 16384.
    const std::pair<qint64, int> cases[] = {{0, 0}, {-1, 0}, {512, 4096}, {4096, 4096},
                                            {8192, 8192}, {12000, 16384}, {65536, 16384}};
    for (const auto& [block, page] : cases)
        EXPECT_EQ(PageSizeForBlock(block), page) << block;
}

// The embedded engine of this process backs up and restores by itself: a
// server named in the login is never asked.
TEST(EmbeddedServices, RunInThisProcessAlone)
{
    TempDatabase db;
    ServiceLogin login;
    login.embedded = true;
    login.server = QStringLiteral("localhost/1"); // nobody listens there
    const QString archive = db.dir() + "/a.fbk";
    // Backup, then restore into a second file. DatabaseOnline fills why when the restored file is
    // not in normal use.
    const ServiceOutput backup = Backup(login, db.path(), archive);
    ASSERT_TRUE(ServiceSucceeded(backup)) << ServiceReport(backup).join('\n').toStdString();
    const ServiceOutput restore = Restore(login, archive, db.dir() + "/b.fdb");
    EXPECT_TRUE(ServiceSucceeded(restore)) << ServiceReport(restore).join('\n').toStdString();
    QString why;
    EXPECT_TRUE(DatabaseOnline(login, db.dir() + "/b.fdb", &why)) << why.toStdString();
}

// The server's service manager: the project's own server over loopback.
class ServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_LOCAL_SERVER();
        // An empty path means the database could not be made, and every test would then fail for
        // that reason alone.
        db = LocalServer::createDatabase(dir.path());
        ASSERT_FALSE(db.isEmpty());
        login.server = QStringLiteral("localhost/%1").arg(LocalServer::port());
        login.password = LocalServer::password();
    }
    QString file(const char* name) const { return dir.filePath(name); }
    int cargoRows(const QString& path)
    {
        // Counts CARGO rows through a connection of its own and gives -1 when the query fails.
        QSqlDatabase c = TempDatabase::openConnection(LocalServer::connectionString(path), LocalServer::password());
        int n = -1;
        {
            // The query lives in its own scope so that it is destroyed before the connection
            // closes.
            QSqlQuery q(c);
            if (q.exec("SELECT COUNT(*) FROM CARGO") && q.next())
                n = q.value(0).toInt();
        }
        const QString name = c.connectionName();
        c.close();
        // The handle is cleared before removeDatabase, because Qt warns and keeps the connection
        // while a QSqlDatabase copy of it is still alive.
        c = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return n;
    }

    QTemporaryDir dir;
    QString db;
    ServiceLogin login;
};

TEST_F(ServicesTest, BackupRestoreAndValidateRoundTrip)
{
    const ServiceOutput backup = Backup(login, db, file("a.fbk"));
    EXPECT_TRUE(ServiceSucceeded(backup)) << ServiceReport(backup).join('\n').toStdString();
    ASSERT_TRUE(QFile::exists(file("a.fbk")));

    // Equal row counts show that the restored copy holds the same CARGO data.
    const ServiceOutput restore = Restore(login, file("a.fbk"), file("b.fdb"), {false, 4096});
    EXPECT_TRUE(ServiceSucceeded(restore)) << ServiceReport(restore).join('\n').toStdString();
    EXPECT_EQ(cargoRows(file("b.fdb")), cargoRows(db));

    // without replace an existing file is refused; with it, overwritten
    EXPECT_FALSE(ServiceSucceeded(Restore(login, file("a.fbk"), file("b.fdb"), {false, 0})));
    EXPECT_TRUE(ServiceSucceeded(Restore(login, file("a.fbk"), file("b.fdb"), {true, 0})));

    const ServiceOutput check = Validate(login, file("b.fdb"));
    EXPECT_TRUE(ServiceSucceeded(check)) << ServiceReport(check).join('\n').toStdString();
    QString why;
    EXPECT_TRUE(DatabaseOnline(login, file("b.fdb"), &why)) << why.toStdString();

    // the archive is read by this program: one it cannot open starts nothing
    const ServiceOutput missing = Restore(login, file("none.fbk"), file("c.fdb"));
    // The error names the archive, and no target file is created.
    EXPECT_TRUE(missing.notStarted);
    EXPECT_TRUE(missing.errorText.contains("none.fbk")) << missing.errorText.toStdString();
    EXPECT_FALSE(QFile::exists(file("c.fdb")));
}

TEST_F(ServicesTest, FailuresCarryTheServersText)
{
    // a folder that does not exist: the server cannot write the backup
    const ServiceOutput missing = Backup(login, db, dir.filePath("none/a.fbk"));
    EXPECT_FALSE(ServiceSucceeded(missing));
    EXPECT_TRUE(ServiceReport(missing).join('\n').contains("none/a.fbk"));

    // A wrong password stops the service from starting, leaves the refusal in errorText and writes
    // no archive.
    ServiceLogin wrong = login;
    wrong.password = "not-the-password";
    const ServiceOutput refused = Backup(wrong, db, file("b.fbk"));
    EXPECT_TRUE(refused.notStarted);
    EXPECT_FALSE(refused.errorText.isEmpty());
    EXPECT_FALSE(QFile::exists(file("b.fbk")));
}

TEST_F(ServicesTest, ATruncatedArchiveLeavesAnUnfinishedDatabase)
{
    ASSERT_TRUE(ServiceSucceeded(Backup(login, db, file("a.fbk"))));
    QFile full(file("a.fbk"));
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    QFile cut(file("cut.fbk"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Only the first third of the archive is kept; 300000 bytes, for example, become 100000.
    cut.write(full.read(full.size() / 3));
    cut.close();

    // the service itself may well report nothing wrong...
    Restore(login, file("cut.fbk"), file("cut.fdb"), {false, 0});
    // ...but what it leaves is not in normal use
    QString why;
    EXPECT_FALSE(DatabaseOnline(login, file("cut.fdb"), &why));
    EXPECT_FALSE(why.isEmpty());
}

TEST_F(ServicesTest, ShutdownIsRefusedWhileAnyoneIsAttached)
{
    // A second connection stays attached, so the shutdown must be refused. That connection is then
    // closed and removed in the same order as in cargoRows.
    QSqlDatabase other = TempDatabase::openConnection(LocalServer::connectionString(db), LocalServer::password());
    ASSERT_TRUE(other.isOpen());
    EXPECT_FALSE(ServiceSucceeded(Shutdown(login, db)));
    other.close();
    const QString name = other.connectionName();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);

    EXPECT_TRUE(ServiceSucceeded(Shutdown(login, db)));
    QString why;
    // After the shutdown the database reads as offline, and Online brings it back.
    EXPECT_FALSE(DatabaseOnline(login, db, &why));
    EXPECT_TRUE(ServiceSucceeded(Online(login, db)));
    EXPECT_TRUE(DatabaseOnline(login, db, &why)) << why.toStdString();
}

TEST_F(ServicesTest, TheHeaderCountsTransactionsOfAClosedDatabase)
{
    ASSERT_TRUE(ServiceSucceeded(Shutdown(login, db)));
    const DatabaseHeader closed = HeaderOf(login, db);
    EXPECT_EQ(closed.mode, DatabaseMode::FullShutdown);
    // A shut-down database still has a positive next-transaction count in its header.
    EXPECT_GT(closed.nextTransaction, 0);
    // reading the header of a closed database moves nothing
    EXPECT_EQ(HeaderOf(login, db).nextTransaction, closed.nextTransaction);

    // opened, read by a program, closed again: the header counts on
    ASSERT_TRUE(ServiceSucceeded(Online(login, db)));
    // This attached read is the use that the larger count below must show.
    EXPECT_GT(cargoRows(db), -1);
    ASSERT_TRUE(ServiceSucceeded(Shutdown(login, db)));
    const DatabaseHeader used = HeaderOf(login, db);
    EXPECT_EQ(used.mode, DatabaseMode::FullShutdown);
    EXPECT_GT(used.nextTransaction, closed.nextTransaction);

    ASSERT_TRUE(ServiceSucceeded(Online(login, db)));
    EXPECT_EQ(HeaderOf(login, db).mode, DatabaseMode::Online);
    // A file that does not exist gives mode Unknown and a count of -1.
    EXPECT_EQ(HeaderOf(login, file("none.fdb")).mode, DatabaseMode::Unknown);
    EXPECT_EQ(HeaderOf(login, file("none.fdb")).nextTransaction, -1);
}
