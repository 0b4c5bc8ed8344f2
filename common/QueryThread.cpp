/*
 * Runs database jobs on a worker thread that owns its own connection, while a watcher thread
 * cancels the statement of a running job that has become stale. Callers post numbered jobs and
 * raise a floor with abandonBelow. Queued jobs below the floor are dropped, and a running one is
 * cancelled through the Firebird attachment. mutex_ guards the queue, the wanted connection, the
 * running number, the published attachment and the cancel flag shared by callers, worker and
 * watcher. The worker reconnects when setConnection changed the parameters or when a job failed
 * for a reason other than a cancel.
 */
#include "common/QueryThread.h"

#include "common/DBConnection.h"
#include "common/FbClient.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <climits>

// Results are cached per connection, a miss included. A failed query counts as "no index" until
// disconnect clears the cache.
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

TFbStatement* TQueryContext::prepared(const QString& sql, QString* error)
{
    // operator[] inserts an empty slot. A failed prepare erases it, so a later call with the same
    // SQL prepares again instead of finding null.
    auto& s = statements_[sql];
    if (!s) {
        s = std::make_unique<TFbStatement>(attachment_);
        if (!s->prepare(sql)) {
            *error = s->error();
            statements_.erase(sql);
            return nullptr;
        }
    }
    return s.get();
}

TQueryThread::TQueryThread(const QString& name)
    : name_(name), thread_([this] { loop(); }), watcher_([this] { watch(); })
{
}

// The floor goes to INT_MAX first so the watcher cancels a running job and join does not wait for
// it to finish. The watcher is stopped only after the worker has joined, for the same reason.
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

// The floor only rises; a lower or equal number changes nothing. Waking the watcher lets it cancel
// the running job if that job is now below the floor.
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
        // A cancel is sent only while a job runs, that job is stale and an attachment is
        // published. The 50 ms wait repeats the cancel until the job ends.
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
    bool serving = false;
    // Runs queued urgent jobs in place, on this connection, for the job that calls it. The serving
    // flag turns a nested call into nothing, and stale urgent jobs are skipped and get no
    // callback.
    context.serveUrgent_ = [this, &context, &serving] {
        if (serving)
            return;
        serving = true;
        for (;;) {
            Job urgent;
            {
                std::lock_guard lock(mutex_);
                const auto it = std::find_if(jobs_.begin(), jobs_.end(), [this](const Job& j) { return j.urgent && !stale(j.number); });
                if (it == jobs_.end())
                    break;
                urgent = std::move(*it);
                jobs_.erase(it);
            }
            QString error;
            const bool ok = urgent.run(context, &error);
            if (!stale(urgent.number) && urgent.done)
                urgent.done(ok, error);
        }
        serving = false;
    };
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
            if (quit_)
                break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // A job made stale while it was queued is dropped without a callback.
            if (stale(job.number))
                continue;
            running_ = job.number;
        }
        watchWake_.notify_all();
        const int number = job.number;
        // A running job can ask whether it has been abandoned.
        context.abandoned_ = [this, number] { return stale(number); };
        QString error;
        bool ok = connect(context, &error);
        if (ok && stale(number))
            ok = false;
        if (ok) {
            for (int attempt = 0;; ++attempt) {
                error.clear();
                ok = job.run(context, &error);
                // a cancel meant for the job before that hit this one: once more
                const bool again = !ok && attempt == 0 && !stale(number) && FbCancelled(error);
                if (!again)
                    break;
            }
        }
        bool cancelled = false;
        {
            std::lock_guard lock(mutex_);
            running_ = -1;
            cancelled = cancelSent_;
            cancelSent_ = false;
        }
        // a cancel request that came after the job's last statement would
        // stop the next job's first call: it is taken here instead
        if (cancelled && context.db.isOpen())
            FbTakeCancel(context.attachment_);
        // A failure that was not a cancel drops the connection, so the next job reconnects.
        if (!ok && !stale(job.number) && !FbCancelled(error))
            disconnect(context); // a lost connection is made again for the next job
        // Stale jobs get no callback, so a caller that abandoned them is never answered.
        if (!stale(job.number) && job.done)
            job.done(ok, error);
    }
    // The connection was opened on this thread and is closed on it as well.
    disconnect(context);
}

bool TQueryThread::connect(TQueryContext& context, QString* error)
{
    Connection want;
    {
        std::lock_guard lock(mutex_);
        want = wanted_;
    }
    // An open connection is reused only while the wanted parameters equal the ones it was opened
    // with.
    if (context.db.isValid() && context.db.isOpen() && want == connected_)
        return true;
    disconnect(context);
    if (want.driver.isEmpty() || want.database.isEmpty()) {
        *error = QStringLiteral("Нет подключения к базе данных.");
        return false;
    }
    // A fresh unique connection name per open avoids clashing with a name that another thread or
    // an earlier connection still holds.
    context.db = QSqlDatabase::addDatabase(want.driver, name_ + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces));
    context.db.setDatabaseName(want.database);
    context.db.setUserName(want.user);
    context.db.setPassword(want.password);
    context.db.setHostName(want.host);
    context.db.setConnectOptions(want.options);
    // A port of -1 means none was set on the source connection, so the driver default is used.
    if (want.port >= 0)
        context.db.setPort(want.port);
    if (!context.db.open()) {
        *error = ExplainConnectFailure(context.db);
        disconnect(context);
        return false;
    }
    connected_ = want;
    context.attachment_ = FbAttachment(context.db);
    std::lock_guard lock(mutex_);
    // The attachment is published only after a successful open, and a stale cancel flag from the
    // previous connection is reset.
    attachment_ = context.attachment_;
    cancelSent_ = false;
    return true;
}

void TQueryThread::disconnect(TQueryContext& context)
{
    {
        std::lock_guard lock(mutex_);
        // The attachment is withdrawn first, so the watcher never cancels on a connection that is
        // closing.
        attachment_ = 0;
    }
    context.indexes_.clear();
    // Prepared statements and the index cache belong to the old attachment and are dropped before
    // it closes.
    context.statements_.clear();
    context.attachment_ = 0;
    if (!context.db.isValid())
        return;
    const QString name = context.db.connectionName();
    context.db.close();
    // The handle is released before removeDatabase, so no copy of the connection is still in use
    // when it is removed.
    context.db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    connected_ = Connection();
}
