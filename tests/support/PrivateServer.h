#pragma once
// A Firebird server of the test's own: the project's server script
// (tools/fbserver) run with its instance in a folder of the test, so that the
// test may stop it and start it again, as an outage does, without touching
// the server the other tests share.
#include <QString>

class PrivateServer {
public:
    // mode: the server's ServerMode ("Super", Debian's default); empty: the
    // project's SuperClassic.
    explicit PrivateServer(const QString& folder, const QString& mode = {});
    ~PrivateServer(); // stops it
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Starts it (again, on the same port while that is free); false with
    // what the script said.
    bool start(QString* error);
    // Stops it; once this returns, nothing answers on its port.
    bool stop(QString* error = nullptr);

    // The server's process (its pid file), 0 when not running.
    qint64 pid() const;
    // Freezes it (SIGSTOP) as a server that hangs: it takes connections and
    // answers nothing; resume lets it go on (SIGCONT). Stopping or
    // destroying it resumes it first.
    bool pause();
    bool resume();
    // A line "name = file" in its databases.conf, which it reads again when
    // the file changes.
    bool addAlias(const QString& name, const QString& file);

    int port() const { return port_; }
    const QString& password() const { return password_; }
    // Makes the tests' LocalServer (and every program this process starts)
    // use this server.
    void serveThisProcess() const;

private:
    bool run(const QString& command, QString* output);

    QString folder_, mode_;
    int port_ = 0;
    QString password_;
    bool started_ = false;
    bool paused_ = false;
};
