// A mail server for the demo site: SMTP with implicit TLS on a free loopback
// port, a certificate for "localhost" made at start, the login the demo
// workstation uses; every letter it receives is written to the folder as
// NNN.eml and named on standard output.
//
//   mail-sink --dir build/demo/mail [--user vesovaya@demo.local --password demo]
//
// On start it writes, into the folder, ca.pem (the CA to trust) and port.
#include "support/SmtpTestServer.h"
#include "support/TestCertificates.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString dir, user, password;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--dir")
            dir = args[i + 1];
        else if (args[i] == "--user")
            user = args[i + 1];
        else if (args[i] == "--password")
            password = args[i + 1];
    }
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
        std::fprintf(stderr, "mail-sink: --dir names the folder for the letters\n");
        return 2;
    }
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    std::signal(SIGINT, [](int) { stopRequested = 1; });

    TestCertificates certs({QStringLiteral("localhost"), QStringLiteral("IP:127.0.0.1")});
    if (!certs.ok()) {
        std::fprintf(stderr, "mail-sink: cannot make a certificate\n");
        return 1;
    }
    SmtpTestServer server(certs, {user, password, {}, false, {}});
    if (!server.listening()) {
        std::fprintf(stderr, "mail-sink: cannot listen\n");
        return 1;
    }
    const QDir out(dir);
    if (!writeFile(out.filePath("ca.pem"), certs.caPem()) ||
        !writeFile(out.filePath("port"), QByteArray::number(server.port()) + '\n')) {
        std::fprintf(stderr, "mail-sink: cannot write into %s\n", qPrintable(dir));
        return 1;
    }
    std::printf("mail-sink: SMTP with TLS on localhost:%d, letters go to %s\n", server.port(), qPrintable(dir));
    std::fflush(stdout);

    size_t written = 0;
    while (!stopRequested) {
        const std::vector<ReceivedLetter> letters = server.letters();
        for (; written < letters.size(); ++written) {
            const QString name = QStringLiteral("%1.eml").arg(written + 1, 3, 10, QChar('0'));
            writeFile(out.filePath(name), letters[written].data);
            std::printf("mail-sink: %s: %s\n", qPrintable(name), letters[written].header("Subject").toUtf8().constData());
            std::fflush(stdout);
        }
        QThread::msleep(200);
    }
    return 0;
}
