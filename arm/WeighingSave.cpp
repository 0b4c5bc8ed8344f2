/*
 * Writes one weighing per call through a stored procedure, each call in its own transaction on
 * DM->QZWDataBase. Run first makes sure of the connection: it reopens it when it is closed, and
 * probes it after a failed call. Next it settles a pending_ record left by an unanswered commit by
 * looking up that record's key in keyTable_. Only then does it start a new transaction. failed_
 * and pending_ carry over between calls, so only a retry on the same object benefits from them.
 */
#include "arm/WeighingSave.h"

#include "arm/DMU.h"
#include "common/DBConnection.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

// Empty by default. When set, it runs after the outputs are read and before the commit, inside the
// try, so an EDatabaseError it throws rolls the call back.
std::function<void()> TWeighingSave::BeforeCommit;

namespace {

// Records the error so that LastDBError holds its text, then throws; it never returns.
[[noreturn]] void fail(const QSqlError& error)
{
    RecordDBError(error);
    throw EDatabaseError(LastDBError);
}

// Opens the connection afresh: the server went away or shut the database.
void reopen(QSqlDatabase& db)
{
    db.close();
    if (!OpenConnection(db)) // its cause is in LastDBError
        throw EDatabaseError(LastDBError);
}

} // namespace

TWeighingSave::TWeighingSave(const char* procedure, std::vector<const char*> inputs, const char* keyOutput,
                             const char* keyTable)
    : procedure_(QLatin1String(procedure)), inputs_(std::move(inputs)), keyOutput_(QLatin1String(keyOutput)),
      keyTable_(QLatin1String(keyTable))
{
}

// An open connection with no earlier failure is used as it is, without a query. After a failure it
// is probed with a one-row query on Firebird's RDB$DATABASE system table.
void TWeighingSave::EnsureConnection()
{
    QSqlDatabase& db = DM->QZWDataBase;
    if (!db.isOpen()) {
        reopen(db);
        return;
    }
    if (!failed_)
        return;
    // after a failure the connection may be gone: a cheap question tells
    QSqlQuery probe(db);
    probe.setForwardOnly(true);
    const bool alive = probe.exec(QStringLiteral("SELECT 1 FROM RDB$DATABASE")) && probe.next();
    probe.finish();
    if (!alive)
        reopen(db);
}

// True when a row with that ID exists, which means the commit took effect although its answer was
// lost.
bool TWeighingSave::Committed(int key)
{
    QSqlQuery q(DM->QZWDataBase);
    q.setForwardOnly(true);
    PrepareOrThrow(q, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE ID = ?").arg(keyTable_));
    q.addBindValue(key);
    ExecOrThrow(q);
    const bool found = q.next() && q.value(0).toInt() > 0;
    q.finish();
    return found;
}

// For example, if a commit failed after the procedure returned key 57, pending_ holds those
// outputs. The next Run counts ID 57 in keyTable_; if the row is found, it returns the old outputs
// without calling the procedure again; if not, it drops them and calls the procedure anew.
QSqlRecord TWeighingSave::Run(const Values& values)
{
    EnsureConnection();
    if (!pending_.isEmpty()) {
        // the last call may have been committed although its answer was lost
        const int key = pending_.value(keyOutput_).toInt();
        if (Committed(key)) {
            const QSqlRecord done = pending_;
            pending_ = QSqlRecord();
            failed_ = false;
            return done;
        }
        pending_ = QSqlRecord();
    }

    QSqlDatabase& db = DM->QZWDataBase;
    // One rollback and reopen are tried; a second failure to start a transaction throws.
    if (!db.transaction()) {
        // a transaction left behind by a lost connection
        db.rollback();
        reopen(db);
        if (!db.transaction())
            fail(db.lastError());
    }
    // With inputs A and B the text becomes EXECUTE PROCEDURE P (:A, :B). An input that is missing
    // from values is bound as a null QVariant.
    QStringList names;
    for (const char* input : inputs_)
        names << QLatin1Char(':') + QLatin1String(input);
    QSqlRecord out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    try {
        PrepareOrThrow(q, QStringLiteral("EXECUTE PROCEDURE %1 (%2)").arg(procedure_, names.join(QStringLiteral(", "))));
        for (const char* input : inputs_) {
            const auto v = values.find(input);
            q.bindValue(QLatin1Char(':') + QLatin1String(input), v == values.end() ? QVariant() : v->second);
        }
        ExecOrThrow(q);
        // A call that returns no output row counts as a failure.
        if (!q.next())
            fail(q.lastError());
        out = q.record();
        q.finish();
        if (BeforeCommit)
            BeforeCommit();
    } catch (const EDatabaseError&) {
        q.finish();
        db.rollback();
        failed_ = true;
        throw;
    }
    // The outputs are kept in pending_ so that the next Run can check whether this commit actually
    // happened.
    if (!db.commit()) {
        const QSqlError error = db.lastError();
        db.rollback();
        pending_ = out;
        failed_ = true;
        fail(error);
    }
    failed_ = false;
    return out;
}
