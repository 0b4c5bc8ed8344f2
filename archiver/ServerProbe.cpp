/*
 * Checks whether the database server accepts an attachment by running this same program as a child
 * and giving up on it when a bound passes. Start hands the child the connection name and user on
 * its command line and the password on its standard input, then arms a single-shot timer.
 * Whichever comes first of the child's finish, its failed start or the timer calls end, which runs
 * once, kills a child still running and turns what the child printed into a ServerAnswer for done.
 * The child, in ProbeChildMain, prints one "V " line holding its failure as JSON, which failureOf
 * rebuilds. ServerAnswers wraps one probe in a local event loop for callers that must block.
 */
#include "archiver/ServerProbe.h"

#include "common/ConnectFailure.h"
#include "platform/ui/MessageBox.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

// Builds "server:database", with "localhost" for an empty server: an empty server and "/db/x.fdb"
// give "localhost:/db/x.fdb". The same string goes to the child and into the failure text.
QString connectionName(const fbsvc::ServiceLogin& login, const QString& database)
{
    return (login.server.isEmpty() ? QStringLiteral("localhost") : login.server) + u':' + database;
}

// JSON numbers are doubles, so codes and OS errors travel as doubles. The keys here must match the
// ones failureOf reads.
QJsonObject failureJson(const TConnectFailure& f)
{
    QJsonObject o;
    o[QLatin1String("fault")] = int(f.fault);
    QJsonArray codes, osErrors;
    for (qint64 c : f.codes)
        codes << double(c);
    for (long e : f.osErrors)
        osErrors << double(e);
    o[QLatin1String("codes")] = codes;
    o[QLatin1String("osErrors")] = osErrors;
    o[QLatin1String("osTexts")] = QJsonArray::fromStringList(f.osTexts);
    o[QLatin1String("serverText")] = f.serverText;
    return o;
}

// A missing key reads as 0, an empty array or an empty string. So a child that printed "{}" comes
// back with fault 0 and no codes.
TConnectFailure failureOf(const QJsonObject& o)
{
    TConnectFailure f;
    f.fault = TConnectFault(o.value(QLatin1String("fault")).toInt());
    for (const QJsonValue& v : o.value(QLatin1String("codes")).toArray())
        f.codes << qint64(v.toDouble());
    for (const QJsonValue& v : o.value(QLatin1String("osErrors")).toArray())
        f.osErrors << long(v.toDouble());
    for (const QJsonValue& v : o.value(QLatin1String("osTexts")).toArray())
        f.osTexts << v.toString();
    f.serverText = o.value(QLatin1String("serverText")).toString();
    return f;
}

QString notAsked(const QString& program, const QString& what)
{
    return QStringLiteral("Не удалось проверить, отвечает ли сервер базы данных: %1 (программа %2).").arg(what, program);
}

} // namespace

// The bound is rounded up to whole seconds: 20000 ms gives 20, 20001 gives 21 and 1 gives 1, so
// the text never says 0 s.
QString HangText(int timeoutMs, const QString& database)
{
    return QStringLiteral("Сервер базы данных не ответил за %1 с на подключение к базе данных %2: сервер, вероятно, "
                          "завис, и ни одна программа комплекса не подключится к базе данных, пока он не будет "
                          "перезапущен. Перезапустите сервер Firebird (service firebird3.0 restart).")
        .arg((timeoutMs + 999) / 1000)
        .arg(database);
}

// Only a failed start ends the probe from errorOccurred, since Qt emits no finished then. The
// timer sets timedOut_ before ending, so verdict can tell a hang from the other ways a child is
// still running.
ServerProbe::ServerProbe(QObject* parent) : QObject(parent)
{
    bound_.setSingleShot(true);
    connect(&bound_, &QTimer::timeout, this, [this] {
        timedOut_ = true;
        end();
    });
    connect(&child_, &QProcess::finished, this, [this] { end(); });
    connect(&child_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            end();
    });
}

ServerProbe::~ServerProbe()
{
    // an attachment that never returns: only the child's end ends it
    if (child_.state() != QProcess::NotRunning) {
        child_.kill();
        child_.waitForFinished(-1);
    }
}

// Every field a run reads is reset here, so one object can be started again, even from inside its
// own done callback.
void ServerProbe::Start(const QString& program, const fbsvc::ServiceLogin& login, const QString& database,
                        int timeoutMs, std::function<void(ServerAnswer, const QString&)> done)
{
    done_ = std::move(done);
    program_ = program;
    database_ = database;
    name_ = connectionName(login, database);
    user_ = login.user;
    timeoutMs_ = timeoutMs;
    timedOut_ = false;
    ended_ = false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WB_RESTORE_PARENT"), QString::number(::getpid()));
    child_.setProcessEnvironment(env);
    child_.start(program, {QString::fromLatin1(kProbeChildArgument), name_, login.user});
    if (!child_.waitForStarted())
        return; // errorOccurred ends it
    // the password never shows on a command line
    child_.write(login.password.toUtf8() + '\n');
    // Closing the channel after the single line gives the child's getline an end of input, so it
    // never waits for more.
    child_.closeWriteChannel();
    // The bound counts from a started child holding its password, not from the call to start.
    bound_.start(timeoutMs);
}

bool ServerProbe::Running() const { return !ended_ && child_.state() != QProcess::NotRunning; }

// ended_ is set first: waitForFinished emits finished synchronously, and end then returns at once
// instead of calling done.
void ServerProbe::Stop()
{
    ended_ = true;
    bound_.stop();
    if (child_.state() != QProcess::NotRunning) {
        child_.kill();
        child_.waitForFinished(-1);
    }
}

// kill and waitForFinished in verdict emit finished inside end, and the timer and finished can
// both fire. The ended_ guard keeps done to a single call.
void ServerProbe::end()
{
    if (ended_)
        return;
    ended_ = true;
    bound_.stop();
    QString why;
    // done_ is moved into a local before the call. A Start made inside the callback can then set a
    // fresh done_, and deleting this object leaves the running function alive.
    const ServerAnswer answer = verdict(&why);
    // the callback may start the next probe, or delete this one
    if (auto done = std::move(done_))
        done(answer, why);
}

ServerAnswer ServerProbe::verdict(QString* why)
{
    // A child still running here was caught by the bound: it is killed and waited for, giving
    // Silent with the hang text. Without timedOut_ the answer is NotAsked with why left empty.
    if (child_.state() != QProcess::NotRunning) {
        child_.kill();
        child_.waitForFinished(-1);
        if (!timedOut_)
            return ServerAnswer::NotAsked;
        *why = HangText(timeoutMs_, database_);
        return ServerAnswer::Silent;
    }
    if (child_.error() == QProcess::FailedToStart) {
        *why = notAsked(program_, QStringLiteral("проверка не запустилась: ") + child_.errorString());
        return ServerAnswer::NotAsked;
    }
    // The last line starting "V " wins: from "note\nV {...}\n" only the JSON is kept. Any other
    // output of the child is ignored.
    QByteArray verdict;
    for (const QByteArray& line : child_.readAllStandardOutput().split('\n')) {
        if (line.startsWith("V "))
            verdict = line.mid(2);
    }
    const QJsonDocument doc = QJsonDocument::fromJson(verdict);
    // A crash, a nonzero exit or output that is not a JSON object all mean the child could not
    // tell. ProbeChildMain exits 2 on wrong arguments and 1 when its output failed.
    if (child_.exitStatus() == QProcess::CrashExit || child_.exitCode() != 0 || !doc.isObject()) {
        *why = notAsked(program_, child_.exitStatus() == QProcess::CrashExit
                                      ? QStringLiteral("проверка завершилась аварийно")
                                      : QStringLiteral("проверка не сказала, чем закончилась"));
        return ServerAnswer::NotAsked;
    }
    const TConnectFailure f = failureOf(doc.object());
    // Fault None gives Answered with why empty, NoServer gives NoServer, and any other fault gives
    // Refused. The text for the last two names the connection and the user.
    if (f.fault == TConnectFault::None)
        return ServerAnswer::Answered;
    *why = ConnectFailureText(f, name_, user_);
    return f.fault == TConnectFault::NoServer ? ServerAnswer::NoServer : ServerAnswer::Refused;
}

// Start can call done before it returns, when the child fails to start. The ended flag then skips
// the loop, which would otherwise wait for a quit already spent.
ServerAnswer ServerAnswers(const QString& program, const fbsvc::ServiceLogin& login, const QString& database,
                           int timeoutMs, QString* why)
{
    why->clear();
    // While the program is ending no child is started: NotAsked, with why empty.
    if (ui::programEnding())
        return ServerAnswer::NotAsked;
    ServerProbe probe;
    QEventLoop loop;
    ServerAnswer answer = ServerAnswer::NotAsked;
    bool ended = false;
    probe.Start(program, login, database, timeoutMs, [&](ServerAnswer a, const QString& w) {
        answer = a;
        *why = w;
        ended = true;
        loop.quit();
    });
    // When runWait returns false, the probe is stopped, so done never fires later into these
    // locals. The answer is NotAsked with no text.
    if (!ended && !ui::runWait(loop, "server-answer")) {
        probe.Stop();
        why->clear();
        return ServerAnswer::NotAsked;
    }
    return answer;
}

// argv[1] is the hidden argument, argv[2] the connection name and argv[3] the user. Any other
// count prints the usage and exits 2.
int ProbeChildMain(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "%s %s DATABASE USER (the password on the standard input)\n", argv[0],
                     kProbeChildArgument);
        return 2;
    }
    std::string password;
    // One line is read, matching the parent's single write; getline drops its newline.
    std::getline(std::cin, password);
    // The password is decoded as UTF-8 to match the parent's toUtf8. The name is decoded as a file
    // name and the user in the local 8-bit encoding.
    const TConnectFailure f = TryAttach(QFile::decodeName(argv[2]), QString::fromLocal8Bit(argv[3]),
                                        QString::fromUtf8(password.c_str()), {});
    const QByteArray json = QJsonDocument(failureJson(f)).toJson(QJsonDocument::Compact);
    // The "V " prefix lets the parent pick this line out of anything else the child writes to its
    // output.
    std::printf("V %s\n", json.constData());
    // The exit is 0 only when the verdict line reached stdout, since the parent takes a nonzero
    // exit as NotAsked.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
