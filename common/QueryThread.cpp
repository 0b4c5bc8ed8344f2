#include "common/QueryThread.h"

#include "common/DBConnection.h"
#include "common/FbClient.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <chrono>
#include <climits>

bool TQueryContext::hasIndex(const QString& name)
{
    const auto it = indexes_.find(name);
    if (it != indexes_.end())
        return it->second;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    bool found = false;
    if (q.prepare(QStringLiteral("SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = ?"))) {
        q.addBindValue(name);
        found = q.exec() && q.next();
    }
    q.finish();
    indexes_[name] = found;
    return found;
}

TQueryThread::TQueryThread(const QString& name)
    : name_(name), thread_([this] { loop(); }), watcher_([this] { watch(); })
{
}

TQueryThread::~TQueryThread()
{
    abandonBelow(INT_MAX);
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    thread_.join(); // the watcher stops the statement meanwhile
    {
        std::lock_guard lock(mutex_);
        watchQuit_ = true;
    }
    watchWake_.notify_all();
    watcher_.join();
}

void TQueryThread::setConnection(const QSqlDatabase& db)
{
    Connection c{db.driverName(), db.databaseName(), db.userName(), db.password(), db.hostName(),
                 db.connectOptions(), db.port()};
    std::lock_guard lock(mutex_);
    wanted_ = std::move(c);
}

void TQueryThread::post(Job job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void TQueryThread::abandonBelow(int number)
{
    std::lock_guard lock(mutex_);
    if (number <= floor_.load())
        return;
    floor_ = number;
    std::erase_if(jobs_, [number](const Job& j) { return j.number < number; });
    watchWake_.notify_all();
}

void TQueryThread::watch()
{
    std::unique_lock lock(mutex_);
    while (!watchQuit_) {
        const bool stop = running_ >= 0 && stale(running_) && attachment_ != 0;
        if (stop) {
            // the server stops the statement at its next check and the job fails
            FbCancelStatement(attachment_);
            cancelSent_ = true;
            watchWake_.wait_for(lock, std::chrono::milliseconds(50));
        } else {
            watchWake_.wait(lock);
        }
    }
}

void TQueryThread::loop()
{
    TQueryContext context;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
            if (quit_)
                break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            if (stale(job.number))
                continue;
            running_ = job.number;
        }
        watchWake_.notify_all();
        const int number = job.number;
        context.abandoned_ = [this, number] { return stale(number); };
        QString error;
        bool ok = connect(context, &error);
        if (ok && stale(number))
            ok = false;
        if (ok) {
            for (int attempt = 0;; ++attempt) {
                error.clear();
                ok = job.run(context, &error);
                bool again = false;
                {
                    std::lock_guard lock(mutex_);
                    if (stale(job.number)) {
                        // an abandoned job that failed took the cancel request with it
                        if (!ok)
                            cancelSent_ = false;
                    } else if (!ok && cancelSent_ && attempt == 0) {
                        // a cancel meant for the job before hit this one
                        cancelSent_ = false;
                        again = true;
                    }
                }
                if (!again)
                    break;
            }
        }
        if (!ok && !stale(job.number))
            disconnect(context); // a lost connection is made again for the next job
        {
            std::lock_guard lock(mutex_);
            running_ = -1;
        }
        if (!stale(job.number) && job.done)
            job.done(ok, error);
    }
    disconnect(context);
}

bool TQueryThread::connect(TQueryContext& context, QString* error)
{
    Connection want;
    {
        std::lock_guard lock(mutex_);
        want = wanted_;
    }
    if (context.db.isValid() && context.db.isOpen() && want == connected_)
        return true;
    disconnect(context);
    if (want.driver.isEmpty() || want.database.isEmpty()) {
        *error = QStringLiteral("no database to read from");
        return false;
    }
    context.db = QSqlDatabase::addDatabase(want.driver, name_ + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces));
    context.db.setDatabaseName(want.database);
    context.db.setUserName(want.user);
    context.db.setPassword(want.password);
    context.db.setHostName(want.host);
    context.db.setConnectOptions(want.options);
    if (want.port >= 0)
        context.db.setPort(want.port);
    if (!context.db.open()) {
        *error = DBErrorText(context.db.lastError());
        disconnect(context);
        return false;
    }
    connected_ = want;
    std::lock_guard lock(mutex_);
    attachment_ = FbAttachment(context.db);
    cancelSent_ = false;
    return true;
}

void TQueryThread::disconnect(TQueryContext& context)
{
    {
        std::lock_guard lock(mutex_);
        attachment_ = 0;
    }
    context.indexes_.clear();
    if (!context.db.isValid())
        return;
    const QString name = context.db.connectionName();
    context.db.close();
    context.db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    connected_ = Connection();
}
