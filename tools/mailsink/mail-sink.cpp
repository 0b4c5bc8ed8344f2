// A mail server for the demo site: SMTP with implicit TLS on a free loopback
// port, a certificate for "localhost" made at start, the login the demo
// workstation uses; every letter it receives is written to the folder as
// NNN.eml and named on standard output. The numbers go on after the highest
// one in the folder, and each file is made new (never over another sink's or
// an earlier run's letter).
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

// The number after the highest NNN.eml in the folder.
int nextLetterNumber(const QDir& dir)
{
    int highest = 0;
    for (const QString& name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files)) {
        bool number = false;
        const int n = name.chopped(4).toInt(&number);
        if (number && n > highest)
            highest = n;
    }
    return highest + 1;
}

// Writes the letter into the first free NNN.eml from *number on, created
// exclusively; its name, or empty when it could not be written.
QString writeLetter(const QDir& dir, int* number, const QByteArray& data)
{
    for (;; ++*number) {
        const QString name = QStringLiteral("%1.eml").arg(*number, 3, 10, QChar('0'));
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (f.exists())
                continue; // taken by an earlier run or another sink
            std::fprintf(stderr, "mail-sink: cannot write %s: %s\n", qPrintable(f.fileName()),
                         qPrintable(f.errorString()));
            return {};
        }
        const bool whole = f.write(data) == data.size() && f.flush();
        ++*number;
        if (!whole) {
            std::fprintf(stderr, "mail-sink: cannot write %s: %s\n", qPrintable(f.fileName()),
                         qPrintable(f.errorString()));
            return {};
        }
        return name;
    }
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
    int number = nextLetterNumber(out);
    while (!stopRequested) {
        const std::vector<ReceivedLetter> letters = server.letters();
        for (; written < letters.size(); ++written) {
            const QString name = writeLetter(out, &number, letters[written].data);
            if (name.isEmpty())
                continue;
            std::printf("mail-sink: %s: %s\n", qPrintable(name), letters[written].header("Subject").toUtf8().constData());
            std::fflush(stdout);
        }
        QThread::msleep(200);
    }
    return 0;
}
