#include "support/PrivateServer.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

PrivateServer::PrivateServer(const QString& folder, const QString& mode) : folder_(folder), mode_(mode) {}

PrivateServer::~PrivateServer()
{
    if (started_)
        stop();
}

bool PrivateServer::run(const QString& command, QString* output)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("WB_FBSERVER_DIR"), folder_);
    if (!mode_.isEmpty())
        env.insert(QStringLiteral("WB_FBSERVER_MODE"), mode_);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(WB_SOURCE_DIR "/tools/fbserver"), {command});
    // the script's own waits are bounded (30 s to start, 10 s to stop)
    const bool finished = p.waitForFinished(120000);
    *output = QString::fromLocal8Bit(p.readAll());
    if (!finished) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PrivateServer::start(QString* error)
{
    QString output;
    if (!run(QStringLiteral("start"), &output)) {
        if (error)
            *error = output;
        return false;
    }
    static const QRegularExpression portLine(QStringLiteral("^FB_SERVER_PORT=(\\d+)$"),
                                             QRegularExpression::MultilineOption);
    static const QRegularExpression passwordLine(QStringLiteral("^FB_SERVER_PASSWORD=(\\S+)$"),
                                                 QRegularExpression::MultilineOption);
    port_ = portLine.match(output).captured(1).toInt();
    password_ = passwordLine.match(output).captured(1);
    started_ = port_ > 0 && !password_.isEmpty();
    if (!started_ && error)
        *error = output;
    return started_;
}

qint64 PrivateServer::pid() const
{
    QFile f(folder_ + QStringLiteral("/server.pid"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
}

bool PrivateServer::pause()
{
    const qint64 p = pid();
    paused_ = p > 0 && ::kill(pid_t(p), SIGSTOP) == 0;
    return paused_;
}

bool PrivateServer::resume()
{
    const qint64 p = pid();
    const bool resumed = p > 0 && ::kill(pid_t(p), SIGCONT) == 0;
    if (resumed)
        paused_ = false;
    return resumed;
}

bool PrivateServer::addAlias(const QString& name, const QString& file)
{
    QFile conf(folder_ + QStringLiteral("/root/databases.conf"));
    if (!conf.open(QIODevice::Append))
        return false;
    return conf.write((name + QStringLiteral(" = ") + file + u'\n').toUtf8()) > 0;
}

bool PrivateServer::stop(QString* error)
{
    if (paused_)
        resume();
    QString output;
    const bool stopped = run(QStringLiteral("stop"), &output);
    if (!stopped && error)
        *error = output;
    started_ = false;
    return stopped;
}

void PrivateServer::serveThisProcess() const
{
    qputenv("FB_SERVER_PORT", QByteArray::number(port_));
    qputenv("FB_SERVER_PASSWORD", password_.toLocal8Bit());
}
