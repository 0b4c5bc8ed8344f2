// The end of the desktop session (SIGTERM; SIGINT and SIGHUP alike) ends each
// program in order at any stage of its start-up: waiting for the server,
// inside an attachment to a server that does not answer (at once, not when
// the attempt gives up), with the connection's error box up, in the
// connection dialog; and Stowbase also connected in the background with its
// command file running. Stowbase waits only for a server that does not
// answer: the other causes reach the connection dialog at once, their
// Russian sentence in the box before it. A port where something takes the
// connection and never answers as a Firebird server is named as such in
// every program.
//
// The real programs run, each copied into a folder of its own beside its
// settings file (support/ProgramRun); their boxes, dialogs and waits are
// told on the standard error (WB_UI_TRACE), so that the signal comes when
// the stage is reached.
#include "ArchiverFixture.h"

#include "common/ConnectFailure.h"
#include "common/CryptKeys.h"
#include "common/CryptLib.h"
#include "platform/ini/IniFile.h"
#include "support/LockOwner.h"
#include "support/LoopbackServer.h"
#include "support/ProgramRun.h"
#include "support/RefusedFile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTime>
#include <QtTest/QTest>

#include <csignal>

namespace {

struct Program {
    const char* name;
    const char* title; // of its single-copy lock; empty: it has none
    TCryptKeySet keys;
};
const Program kStowbase{"Stowbase", "Архиватор комплекса Korvanto 5.0", TCryptKeySet::Archiver};
const Program kArm{"Arm", "", TCryptKeySet::Common};
const Program kAdmin{"Admin", "Администратор комплекса", TCryptKeySet::Common};
const Program kReport{"Report", "Генератор отчётов", TCryptKeySet::Common};

enum class Target {
    Good,         // the test's database on the project's server
    ClosedPort,   // nobody listens on the port
    Silent,       // a server that never answers
    WrongPassword,
    NotADatabase, // a text file
    Refused,      // a database file the server may not open
    Missing,      // no file at that path
};

} // namespace

class StopSignalTest : public ArchiverFixture {
protected:
    // Section DB of the program's settings file, its password enciphered
    // with the program's keys; protocol 0, the server on this computer.
    void writeConnection(const ProgramRun& run, const Program& p, const QString& file, const QString& password,
                         int port)
    {
        TCryptLib lib;
        SetCryptKeys(lib, p.keys);
        TCryptLib* saved = CryptLib;
        CryptLib = &lib;
        QFile::remove(run.settingsFile());
        IniFile ini(run.settingsFile());
        ini.writeInteger("DB", "Protocol", 0);
        ini.writeInteger("DB", "Port", port);
        ini.writeString("DB", "DBFile", file);
        ini.writeString("DB", "Password", EncryptPassword(password));
        CryptLib = saved;
    }
};

TEST_F(StopSignalTest, EachProgramEndsInOrderAtEachStageOfItsStartUp)
{
    SilentServer silent;
    ASSERT_TRUE(silent.listening());
    const int closedPort = ClosedLoopbackPort();
    const QString text = dataFile("notes.fdb");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a database\n");
    }
    const QString locked = dataFile("locked.fdb");
    ASSERT_TRUE(QFile::copy(db, locked));
    const bool refused = RefuseToServer(locked);
    const QString missing = dataFile("absent.fdb");

    // a scheduled backup soon, then the command file, which stays
    const QString commandPid = dir.filePath("command.pid");
    {
        QFile f(ProgramRun(kStowbase.name, dir.path()).folder() + QStringLiteral("/backup.sh"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("echo $$ > '%1'\nexec sleep 600\n").arg(commandPid).toUtf8());
    }

    const QString login = u("Сервер базы данных не принял имя пользователя SYSDBA и пароль: пароль неверен или "
                            "такого пользователя на сервере нет. Проверьте пароль пользователя SYSDBA.");
    const QString notDb = u("Файл \"%1\" не является базой данных Firebird или повреждён.").arg(text);
    const QString refusedFile = u("Сервер базы данных не может открыть файл \"%1\" для чтения и записи: у сервера нет "
                                  "прав на этот файл или его папку, или его настройки запрещают этот путь.")
                                    .arg(locked);
    const QString noFile = u("Файла базы данных \"%1\" нет на компьютере сервера. Проверьте путь к файлу: он "
                             "указывается так, как его видит компьютер сервера.")
                               .arg(missing);
    const QString notFirebird = u("На компьютере \"%1\" соединение с портом %2 принято, но сервер Firebird на нём не "
                                  "отвечает: скорее всего, указан не тот порт или этот порт занят другой программой. "
                                  "Проверьте порт сервера базы данных (обычно 3050).");
    const QString silentLocal = notFirebird.arg("LOCALHOST").arg(silent.port());
    const QString silentStowbase = notFirebird.arg("localhost").arg(silent.port());

    const struct {
        const char* name;
        const Program& program;
        Target target;
        // WB_UI_TRACE: "1" shows the boxes; "answer" answers them, so that
        // the dialog after a box comes
        const char* trace;
        // the trace line that marks the stage; empty: connected (the program
        // has its attachment to the database)
        const char* stage;
        int signal;
        QString sentence; // the error box's first paragraph before the stage; empty: no box
    } cases[] = {
        {"Stowbase waiting for the server", kStowbase, Target::ClosedPort, "1", "ui wait\tretry", SIGTERM, {}},
        {"Stowbase inside an attachment", kStowbase, Target::Silent, "1", "ui wait\tattach", SIGTERM, {}},
        {"Stowbase with a silent server's box up", kStowbase, Target::Silent, "1", "ui box\t", SIGTERM, silentStowbase},
        {"Stowbase with its error box up", kStowbase, Target::WrongPassword, "1", "ui box\t", SIGTERM, login},
        {"Stowbase in its dialog, not a database", kStowbase, Target::NotADatabase, "answer", "ui dialog\t", SIGINT,
         notDb},
        {"Stowbase in its dialog, a file refused", kStowbase, Target::Refused, "answer", "ui dialog\t", SIGHUP,
         refusedFile},
        {"Stowbase in its dialog, no file", kStowbase, Target::Missing, "answer", "ui dialog\t", SIGTERM, noFile},
        {"Stowbase connected, its command file running", kStowbase, Target::Good, "1", "", SIGTERM, {}},
        {"Arm inside an attachment", kArm, Target::Silent, "1", "ui wait\tattach", SIGTERM, {}},
        {"Arm with a silent server's box up", kArm, Target::Silent, "1", "ui box\t", SIGTERM, silentLocal},
        {"Arm with its error box up", kArm, Target::WrongPassword, "1", "ui box\t", SIGTERM, login},
        {"Arm in its dialog", kArm, Target::NotADatabase, "answer", "ui dialog\t", SIGTERM, notDb},
        {"Admin inside an attachment", kAdmin, Target::Silent, "1", "ui wait\tattach", SIGHUP, {}},
        {"Admin with a silent server's box up", kAdmin, Target::Silent, "1", "ui box\t", SIGTERM, silentLocal},
        {"Admin with its error box up", kAdmin, Target::Missing, "1", "ui box\t", SIGTERM, noFile},
        {"Admin in its dialog", kAdmin, Target::WrongPassword, "answer", "ui dialog\t", SIGTERM, login},
        {"Report inside an attachment", kReport, Target::Silent, "1", "ui wait\tattach", SIGTERM, {}},
        {"Report with a silent server's box up", kReport, Target::Silent, "1", "ui box\t", SIGTERM, silentLocal},
        {"Report with its error box up", kReport, Target::NotADatabase, "1", "ui box\t", SIGINT, notDb},
        {"Report in its dialog", kReport, Target::Missing, "answer", "ui dialog\t", SIGTERM, noFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.target == Target::Refused && !refused) {
            std::cout << "[ NOTE ] this file system cannot keep the server out of a file; case skipped\n";
            continue;
        }
        ProgramRun run(c.program.name, dir.path());
        const int port = c.target == Target::ClosedPort ? closedPort
                         : c.target == Target::Silent   ? silent.port()
                                                        : LocalServer::port();
        const QString file = c.target == Target::NotADatabase ? text
                              : c.target == Target::Refused    ? locked
                              : c.target == Target::Missing    ? missing
                                                               : db;
        writeConnection(run, c.program, file, c.target == Target::WrongPassword ? "wrong" : LocalServer::password(),
                        port);
        const bool connected = QByteArray(c.stage).isEmpty();
        if (connected) {
            // late enough for a start-up on a loaded machine to be connected by then
            const QTime soon = QTime::currentTime().addSecs(15);
            if (soon < QTime(0, 0, 20)) {
                std::cout << "[ NOTE ] the backup would fall on tomorrow; case skipped\n";
                continue;
            }
            IniFile(run.settingsFile()).writeString("Setting", "TimeArchive", soon.toString("HH:mm:ss"));
            QFile::remove(commandPid);
        }

        run.setTrace(QString::fromLatin1(c.trace));
        ASSERT_TRUE(run.start());
        const auto reached = [&] {
            if (connected) {
                qint64 commandRuns = 0;
                QFile pidFile(commandPid);
                if (pidFile.open(QIODevice::ReadOnly))
                    commandRuns = pidFile.readAll().trimmed().toLongLong();
                return commandRuns > 0 &&
                       scalar("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = ?", {run.pid()}).toInt() >
                           0;
            }
            const QStringList told = run.told();
            return !told.isEmpty() && told.last().startsWith(QLatin1String(c.stage));
        };
        const bool atStage = QTest::qWaitFor(reached, 90000);
        EXPECT_TRUE(atStage) << run.told().join('\n').toStdString();
        const QStringList before = run.told();
        const qint64 pid = run.pid();
        qint64 commandPidValue = 0;
        if (connected) {
            QFile pidFile(commandPid);
            if (pidFile.open(QIODevice::ReadOnly))
                commandPidValue = pidFile.readAll().trimmed().toLongLong();
        }
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        const bool ended = run.stop(c.signal, 60000);
        EXPECT_TRUE(ended) << "still running after the signal";
        if (!ended) {
            run.kill();
            continue;
        }
        // inside an attachment the wait ends with the signal, not when the
        // attempt would have given up
        if (c.target == Target::Silent && QByteArray(c.stage) == "ui wait\tattach") {
            EXPECT_LT(sinceSignal.elapsed(), kStartConnectTimeout * 1000 / 2);
        }
        EXPECT_TRUE(run.endedNormally());
        EXPECT_EQ(run.exitCode(), 0) << run.otherOutput().toStdString();
        const QStringList told = run.told();

        // the start-up went where it should before the signal
        const QStringList boxes = before.filter(QRegularExpression("^ui box\t"));
        EXPECT_TRUE(before.filter(QRegularExpression("^ui wait\tretry")).isEmpty() ||
                    c.target == Target::ClosedPort)
            << "only a server that does not answer is waited for\n" << before.join('\n').toStdString();
        if (c.sentence.isEmpty()) {
            EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
        } else {
            ASSERT_EQ(boxes.size(), 1) << before.join('\n').toStdString();
            const QStringList fields = boxes[0].split(u'\t');
            ASSERT_EQ(fields.size(), 3) << boxes[0].toStdString();
            EXPECT_EQ(fields[1], u("Ошибка подключения"));
            EXPECT_EQ(fields[2].section(QStringLiteral("\\n\\n"), 0, 0), c.sentence);
        }
        // and stopped there: nothing opened after the signal
        EXPECT_EQ(told, before) << "after the signal:\n" << told.mid(before.size()).join('\n').toStdString();

        // nothing left running or held
        EXPECT_TRUE(ProcessesOf(run.exe()).isEmpty());
        if (*c.program.title) {
            EXPECT_FALSE(QFile::exists(LockPathIn(run.runtime(), u(c.program.title))));
        }
        if (connected) {
            EXPECT_EQ(scalar("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = ?", {pid}).toInt(), 0);
            EXPECT_GT(commandPidValue, 0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return ::kill(pid_t(commandPidValue), 0) != 0; }, 10000))
                << "the command file still runs";
        }
    }
    if (refused)
        AdmitServer(locked);
}
