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

QString connectionName(const fbsvc::ServiceLogin& login, const QString& database)
{
    return (login.server.isEmpty() ? QStringLiteral("localhost") : login.server) + u':' + database;
}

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

ServerAnswer ServerAnswers(const QString& program, const fbsvc::ServiceLogin& login, const QString& database,
                           int timeoutMs, QString* why)
{
    why->clear();
    const QString name = connectionName(login, database);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WB_RESTORE_PARENT"), QString::number(::getpid()));
    child.setProcessEnvironment(env);
    QEventLoop loop;
    bool timedOut = false;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(&bound, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    QObject::connect(&child, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&child, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart)
            loop.quit();
    });
    child.start(program, {QString::fromLatin1(kProbeChildArgument), name, login.user});
    bool ending = false;
    if (child.waitForStarted()) {
        // the password never shows on a command line
        child.write(login.password.toUtf8() + '\n');
        child.closeWriteChannel();
        bound.start(timeoutMs);
        ending = !ui::runWait(loop, "server-answer");
    }
    if (child.state() != QProcess::NotRunning) {
        // an attachment that never returns: only the child's end ends it
        child.kill();
        child.waitForFinished(-1);
        if (ending || !timedOut)
            return ServerAnswer::NotAsked;
        *why = QStringLiteral("Сервер базы данных не ответил за %1 с на подключение к базе данных %2: сервер, "
                              "вероятно, завис, и ни одна программа комплекса не подключится к базе данных, пока он "
                              "не будет перезапущен. Перезапустите сервер Firebird (service firebird3.0 restart).")
                   .arg((timeoutMs + 999) / 1000)
                   .arg(database);
        return ServerAnswer::Silent;
    }
    if (child.error() == QProcess::FailedToStart) {
        *why = notAsked(program, QStringLiteral("проверка не запустилась: ") + child.errorString());
        return ServerAnswer::NotAsked;
    }
    QByteArray verdict;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("V "))
            verdict = line.mid(2);
    }
    const QJsonDocument doc = QJsonDocument::fromJson(verdict);
    if (child.exitStatus() == QProcess::CrashExit || child.exitCode() != 0 || !doc.isObject()) {
        *why = notAsked(program, child.exitStatus() == QProcess::CrashExit
                                     ? QStringLiteral("проверка завершилась аварийно")
                                     : QStringLiteral("проверка не сказала, чем закончилась"));
        return ServerAnswer::NotAsked;
    }
    const TConnectFailure f = failureOf(doc.object());
    if (f.fault == TConnectFault::None)
        return ServerAnswer::Answered;
    *why = ConnectFailureText(f, name, login.user);
    return f.fault == TConnectFault::NoServer ? ServerAnswer::NoServer : ServerAnswer::Refused;
}

int ProbeChildMain(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "%s %s DATABASE USER (the password on the standard input)\n", argv[0],
                     kProbeChildArgument);
        return 2;
    }
    std::string password;
    std::getline(std::cin, password);
    const TConnectFailure f = TryAttach(QFile::decodeName(argv[2]), QString::fromLocal8Bit(argv[3]),
                                        QString::fromUtf8(password.c_str()), {});
    const QByteArray json = QJsonDocument(failureJson(f)).toJson(QJsonDocument::Compact);
    std::printf("V %s\n", json.constData());
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
