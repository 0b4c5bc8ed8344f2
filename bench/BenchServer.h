#pragma once
// The project's own server that a benchmark works through (tools/fbserver):
// its port and SYSDBA password from the environment.
#include <QString>

#include <cstdio>
#include <cstdlib>

struct BenchServer {
    QString port;
    QString password;
};

// False, having said what to do, when the environment does not name it.
inline bool benchServerFromEnv(BenchServer* server)
{
    server->port = QString::fromLocal8Bit(std::getenv("FB_SERVER_PORT"));
    server->password = QString::fromLocal8Bit(std::getenv("FB_SERVER_PASSWORD"));
    if (server->port.isEmpty() || server->password.isEmpty()) {
        std::fprintf(stderr, "set FB_SERVER_PORT and FB_SERVER_PASSWORD (eval \"$(tools/fbserver start)\")\n");
        return false;
    }
    return true;
}
