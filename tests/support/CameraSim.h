#pragma once
// The camera simulator (tools/camerasim) as a child process for the tests.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <csignal>

// The camera simulator (tools/camerasim): a camera and, with --viinex, the
// two recognition services.
class CameraSim {
public:
    explicit CameraSim(QStringList args = {})
    {
        p_.setProgram(QStringLiteral(WB_BINARY_DIR "/bin/camera-sim"));
        p_.setArguments(args << "--interval" << "50");
        // a test that crashes takes its camera with it
        p_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        p_.start();
        p_.waitForStarted(5000);
        const int lines = args.contains("--viinex") ? 3 : 2;
        // Its RTSP server takes a while to come up on a busy machine: wait for
        // its ports generously, and say so when they never come.
        if (!QTest::qWaitFor(
                [&] {
                    out_ += p_.readAllStandardOutput();
                    return out_.count('\n') >= lines;
                },
                90000))
            ADD_FAILURE() << "camera-sim did not announce its ports: " << out_.constData();
        const QList<QByteArray> l = out_.split('\n');
        port_ = l.value(0).toInt();
        rtspPort_ = l.value(1).split(' ').value(1).toInt();
        const QList<QByteArray> v = l.value(2).split(' ');
        viinex_ = v.value(1) + "," + v.value(2);
    }
    ~CameraSim()
    {
        p_.terminate();
        if (!p_.waitForFinished(5000))
            p_.kill();
        p_.waitForFinished(5000);
    }
    QString url(const char* path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }
    // The H.264 video: rtsp://[login@]127.0.0.1:port/video
    QString rtspUrl(const QString& login = {}) const
    {
        return QStringLiteral("rtsp://") + (login.isEmpty() ? QString() : login + u'@') +
               QStringLiteral("127.0.0.1:%1/video").arg(rtspPort_);
    }
    QByteArray viinexPorts() const { return viinex_; }

private:
    QProcess p_;
    QByteArray out_;
    int port_ = 0;
    int rtspPort_ = 0;
    QByteArray viinex_;
};
