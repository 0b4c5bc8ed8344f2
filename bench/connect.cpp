// What telling the cause of a connection failure costs: the programs attach
// through the client library first (its status vector names the cause) and
// then through Qt's driver. Prints, over the project's Firebird server on
// loopback TCP, the median and the slowest of N connections opened and
// closed by Qt's driver alone, by OpenConnection, and of the library's
// attachment alone; then how long a wrong password and a closed port take
// to be told (five times each).
//
// Needs the project's server (eval "$(tools/fbserver start)"; export
// FB_SERVER_PORT FB_SERVER_PASSWORD). Prints its figures; asserts nothing.
//
//   bench_connect [connections per case, default 50]
#include "BenchServer.h"
#include "common/ConnectFailure.h"
#include "common/DBConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

int closedPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

void report(const char* what, int n, const std::function<bool()>& once)
{
    std::vector<double> ms;
    int failed = 0;
    for (int i = 0; i < n; ++i) {
        QElapsedTimer t;
        t.start();
        if (!once())
            ++failed;
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-44s median %7.2f ms, slowest %7.2f ms (%d of %d failed)\n", what, ms[ms.size() / 2], ms.back(),
                failed, n);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    BenchServer fb;
    if (!benchServerFromEnv(&fb))
        return 1;
    const int port = fb.port.toInt();
    const QString& password = fb.password;
    QTemporaryDir dir;
    const QString file = dir.filePath("server.fdb");
    QProcess create;
    create.start(QStringLiteral(WB_SOURCE_DIR "/tools/create-db"), {file, QStringLiteral(WB_SOURCE_DIR "/db/schema.sql")});
    if (!create.waitForFinished(120000) || create.exitCode() != 0) {
        std::fprintf(stderr, "create-db failed: %s\n", create.readAllStandardError().constData());
        return 1;
    }
    const QString good = QStringLiteral("LOCALHOST/%1:%2").arg(port).arg(file);
    const QString refused = QStringLiteral("LOCALHOST/%1:%2").arg(closedPort()).arg(file);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("bench"));
    const auto use = [&](const QString& database, const QString& pw) { ApplyConnectionParams(db, {database, pw}); };
    std::printf("%d connections each, over loopback TCP to port %d\n", n, port);
    use(good, password);
    report("Qt's driver alone", n, [&] {
        const bool ok = db.open();
        db.close();
        return ok;
    });
    report("OpenConnection (library, then Qt's driver)", n, [&] {
        const bool ok = OpenConnection(db);
        db.close();
        return ok;
    });
    report("the library's attachment alone", n,
           [&] { return TryAttach(good, QStringLiteral("SYSDBA"), password, QStringLiteral("UTF8")).fault ==
                        TConnectFault::None; });
    // a few only: the server slows down a client that keeps failing its login
    const int failures = std::min(n, 5);
    use(good, QStringLiteral("wrong"));
    report("wrong password told", failures, [&] { return OpenConnection(db); });
    use(refused, password);
    report("closed port told", failures, [&] { return OpenConnection(db); });
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return 0;
}
