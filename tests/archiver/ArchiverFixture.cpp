/*
 * Prepares archiver tests on a local database server. SetUp points the program ini at the
 * fixture's folder, creates a database under its data folder and installs a message recorder that
 * answers Yes. SetUpConnected adds settings written with the archiver's keys and starts the
 * window. SetUpRestoreSite adds those settings, a service login and private temporary folders. The
 * query helpers open a fresh connection for each call, and other helpers make backups, damaged
 * copies of archives, restores and the list of leftover hidden files. TearDown frees the window,
 * server and recorder, then puts back the environment variables that useOwnTemporaryFolders
 * replaced.
 */
#include "ArchiverFixture.h"

#include "common/CryptKeys.h"
#include "common/CryptLib.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <csignal>

void ArchiverFixture::SetUp()
{
    REQUIRE_LOCAL_SERVER();
    // writeSettings and the archiver both go through programIniPath, so they share this file.
    setProgramIniPath(dir.filePath("Stowbase.ini"));
    dataDir = dir.filePath("data");
    QDir().mkpath(dataDir);
    db = LocalServer::createDatabase(dataDir);
    ASSERT_FALSE(db.isEmpty());
    // Every question the code asks during a test is answered Yes unless a test says otherwise.
    boxes = std::make_unique<MessageRecorder>(ui::Yes);
}

void ArchiverFixture::TearDown()
{
    window.reset();
    server.reset();
    boxes.reset();
    setProgramIniPath(QString());
    // Each saved variable is put back: those set before get their old value, and those unset
    // before are removed again.
    for (const SavedVariable& v : std::as_const(saved_)) {
        if (v.set)
            qputenv(v.name, v.value);
        else
            qunsetenv(v.name);
    }
    saved_.clear();
}

void ArchiverFixture::usePrivateServer()
{
    // The private server lives in serverDir. A failed start stops the test with the server's error
    // text.
    server = std::make_unique<PrivateServer>(serverDir.path());
    QString error;
    ASSERT_TRUE(server->start(&error)) << error.toStdString();
    // the fixture's database, the archiver and the test's own connections:
    // all through this server
    server->serveThisProcess();
}

// Runs the restore runner with WB_STOWBASE_KILL_AT naming a step, and waits up to 300000 ms (5
// minutes). Success means a crash exit with code SIGKILL. A normal exit means the step was never
// reached, and the merged output is shown.
void ArchiverFixture::runKilledAt(const char* step, const QStringList& arguments)
{
    QProcess runner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("WB_STOWBASE_KILL_AT", step);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    runner.setProcessEnvironment(env);
    runner.setProcessChannelMode(QProcess::MergedChannels);
    runner.start(WB_BINARY_DIR "/bin/stowbase-restore-runner", arguments);
    ASSERT_TRUE(runner.waitForFinished(300000)) << step;
    const std::string output = runner.readAll().toStdString();
    ASSERT_EQ(runner.exitStatus(), QProcess::CrashExit) << step << ": the step was not reached\n" << output;
    ASSERT_EQ(runner.exitCode(), SIGKILL) << step << "\n" << output;
}

fbsvc::ServiceLogin ArchiverFixture::serverLogin() const
{
    // The host is written as "localhost/<port>" with the local server's port.
    return {QStringLiteral("localhost/%1").arg(LocalServer::port()), QStringLiteral("SYSDBA"), LocalServer::password()};
}

void ArchiverFixture::useOwnTemporaryFolders()
{
    temp = dir.filePath("tmp");
    runtime = dir.filePath("runtime");
    QDir().mkpath(temp);
    QDir().mkpath(runtime);
    // a private folder of this user, as the session's is
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const auto& [name, value] : {std::pair{"TMPDIR", temp}, std::pair{"XDG_RUNTIME_DIR", runtime}}) {
        // The old state (set or not, and its value) is saved before overwriting, so that TearDown
        // can restore it.
        saved_.append({name, qEnvironmentVariableIsSet(name), qgetenv(name)});
        qputenv(name, QFile::encodeName(value));
    }
}

void ArchiverFixture::writeSettings(const QString& dbFile, const QString& password, int dayStored)
{
    // EncryptPassword works through the global CryptLib. A local library with the archiver's keys
    // is swapped in for the write, and the previous pointer is put back before the local one goes
    // out of scope.
    TCryptLib lib;
    SetCryptKeys(lib, TCryptKeySet::Archiver);
    TCryptLib* saved = CryptLib;
    CryptLib = &lib;
    IniFile ini(programIniPath());
    ini.writeString("DB", "DBFile", dbFile);
    ini.writeString("DB", "Password", EncryptPassword(password));
    ini.writeInteger("DB", "Port", LocalServer::port());
    ini.writeInteger("Setting", "DayStored", dayStored);
    CryptLib = saved;
}

bool ArchiverFixture::start()
{
    window = std::make_unique<TKvArchiver>();
    // The archiver sees the test's clock instead of the real time, and a request to end the
    // program only counts up ended.
    window->Now = [this] { return clock; };
    window->EndProgram = [this] { ++ended; };
    // a restore runs the program itself as a child, not this test
    window->RestoreProgram = WB_BINARY_DIR "/bin/Stowbase";
    return window->FormCreate() == TKvArchiver::StartResult::Ready;
}

void ArchiverFixture::SetUpConnected(int dayStored)
{
    ArchiverFixture::SetUp();
    // ASSERT failures and a skip in SetUp only leave SetUp itself, so the caller checks for them
    // before going on.
    if (IsSkipped() || HasFatalFailure())
        return;
    writeSettings(db, LocalServer::password(), dayStored);
    ASSERT_TRUE(start());
}

bool ArchiverFixture::SetUpRestoreSite()
{
    ArchiverFixture::SetUp();
    if (IsSkipped() || HasFatalFailure())
        return false;
    writeSettings(db, LocalServer::password());
    login = serverLogin();
    // the archiver's temporary files and its engine's lock folders land
    // where this test looks for them
    useOwnTemporaryFolders();
    return true;
}

namespace {
template <typename F>
void withConnection(const QString& db, F f)
{
    // After f, the handle is closed and emptied before removeDatabase, because Qt's removeDatabase
    // expects no QSqlDatabase object still referring to the connection.
    QSqlDatabase c = TempDatabase::openConnection(LocalServer::connectionString(db), LocalServer::password());
    f(c);
    const QString name = c.connectionName();
    c.close();
    c = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}
} // namespace

QVariant ArchiverFixture::scalar(const QString& sql, std::initializer_list<QVariant> params)
{
    QVariant v;
    withConnection(db, [&](QSqlDatabase& c) {
        QSqlQuery q(c);
        q.prepare(sql);
        for (const QVariant& p : params)
            q.addBindValue(p);
        // A failed statement is reported without stopping the test. A statement that is not a
        // SELECT, or an empty result, leaves v invalid.
        if (!q.exec())
            ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
        else if (q.isSelect() && q.next())
            v = q.value(0);
    });
    return v;
}

void ArchiverFixture::exec(const QString& sql, std::initializer_list<QVariant> params)
{
    scalar(sql, params);
}

QStringList ArchiverFixture::rows(const QString& table, const QString& database)
{
    QStringList out;
    withConnection(database.isEmpty() ? db : database, [&](QSqlDatabase& c) {
        QSqlQuery q(c);
        // Rows are sorted by the first column, so the list has a stable order for comparison.
        if (!q.exec("SELECT * FROM " + table + " ORDER BY 1")) {
            ADD_FAILURE() << q.lastError().text().toStdString();
            return;
        }
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < q.record().count(); ++i)
                fields << q.value(i).toString();
            // Each row becomes its field texts joined with '|': a row with fields a, b and c reads
            // "a|b|c".
            out << fields.join('|');
        }
    });
    return out;
}

int ArchiverFixture::addTara(const QDateTime& when)
{
    // The ID is taken from the generator first, so the test gets back the ID it inserted.
    const int id = scalar("SELECT GEN_ID(GEN_EVENT_TARA_ID, 1) FROM RDB$DATABASE").toInt();
    exec("INSERT INTO EVENT_TARA (ID, TARA, DT_EVENT, COUNT_WEIGHT) VALUES (?, 12.5, ?, 1)", {id, when});
    return id;
}

QString ArchiverFixture::log(QPlainTextEdit* memo) const
{
    return memo->toPlainText();
}

QString ArchiverFixture::backup()
{
    window->btBackupNowClick();
    // The file name comes from the test's fixed clock in the form yyyy_MM_dd-HH_mm_ss with
    // "_h.FBK" appended. On a miss, the backup log is printed.
    const QString file = dataFile(clock.toString("yyyy_MM_dd-HH_mm_ss") + "_h.FBK");
    EXPECT_TRUE(QFile::exists(file)) << log(window->mmBackupLog).toStdString();
    return file;
}

QString ArchiverFixture::editedCopy(const QString& archive, const QString& name,
                                    const std::function<void(QByteArray&)>& edit)
{
    QFile in(archive);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray bytes = in.readAll();
    // edit changes the bytes in place. The result is written under name in the data folder, and
    // its path is returned.
    edit(bytes);
    QFile out(dataFile(name));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    return out.fileName();
}

QString ArchiverFixture::cutCopy(const QString& archive)
{
    // Keeps the first half: a 1000-byte archive becomes 500 bytes.
    return editedCopy(archive, "cut.fbk", [](QByteArray& b) { b.truncate(b.size() / 2); });
}

void ArchiverFixture::restore(const QString& archive, const QString& target)
{
    window->fnGBK->setText(archive);
    window->fnGDB->setText(target);
    // Cleared first, so that afterwards the recorder holds only the restore's messages.
    boxes->clear();
    window->btRestoreClick();
}

QStringList ArchiverFixture::leftovers() const
{
    // The names start with a dot, so Hidden and System are needed for QDir to list them.
    return QDir(dataDir).entryList({".*restoring*", ".*replaced*", ".*.trial-*", ".*restore-journal*", ".*.partial-*"},
                                   QDir::Files | QDir::Hidden | QDir::System);
}
