#pragma once
// A thread with a database connection of its own that runs queries one after
// another, so that a long query never holds up the user interface. Work is
// numbered: abandoning the numbers below one skips their queued jobs and asks
// the server to stop the statement of the one running.
#include "common/FbClient.h"

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// What a job works with, in the query thread.
class TQueryContext {
public:
    QSqlDatabase db;
    // Whether the database has an index of that name (asked once).
    bool hasIndex(const QString& name);
    // The job was abandoned: it may stop between rows or statements.
    bool abandoned() const { return abandoned_(); }
    // A statement prepared once for the connection, each run in a
    // transaction of its own (nullptr when it does not prepare, the
    // server's text in *error).
    TFbStatement* prepared(const QString& sql, QString* error);
    // The client library's handle of the connection.
    unsigned attachment() const { return attachment_; }
    // Runs the urgent jobs waiting behind this one (a long job calls it
    // between its steps).
    void serveUrgent() { if (serveUrgent_) serveUrgent_(); }

private:
    friend class TQueryThread;
    std::map<QString, bool> indexes_;
    std::map<QString, std::unique_ptr<TFbStatement>> statements_;
    unsigned attachment_ = 0;
    std::function<bool()> abandoned_;
    std::function<void()> serveUrgent_;
};

class TQueryThread {
public:
    // The parameters of the connection to copy (driver, database, user,
    // password, host, port, options); taken when the next job starts.
    explicit TQueryThread(const QString& name);
    ~TQueryThread(); // abandons everything and waits for the thread
    TQueryThread(const TQueryThread&) = delete;
    TQueryThread& operator=(const TQueryThread&) = delete;

    void setConnection(const QSqlDatabase& db);

    // A job runs in the query thread: true when it succeeded, else the
    // server's text in *error. done then runs in the query thread too, with
    // the outcome (it posts what it has to whoever waits).
    struct Job {
        int number = 0;
        bool urgent = false; // may run between the steps of a long job
        std::function<bool(TQueryContext& context, QString* error)> run;
        std::function<void(bool ok, const QString& error)> done;
    };
    void post(Job job);
    // Jobs numbered below this are skipped; the one running is stopped.
    void abandonBelow(int number);

private:
    struct Connection {
        QString driver, database, user, password, host, options;
        int port = -1;
        bool operator==(const Connection&) const = default;
    };
    void loop();
    void watch();
    bool connect(TQueryContext& context, QString* error);
    void disconnect(TQueryContext& context);
    bool stale(int number) const { return number < floor_.load(); }

    const QString name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable watchWake_;
    std::deque<Job> jobs_;
    Connection wanted_;
    Connection connected_;
    bool quit_ = false;
    bool watchQuit_ = false;
    std::atomic<int> floor_{0};
    // the attachment of the running job (0: none) and its number, under mutex_
    unsigned attachment_ = 0;
    int running_ = -1;
    bool cancelSent_ = false;
    std::thread thread_;
    // Asks the server again and again to stop an abandoned statement until
    // it has stopped (a request sent while no statement runs is lost).
    std::thread watcher_;
};
