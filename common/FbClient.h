#pragma once
// What Qt's Firebird driver does not offer, from the client library itself:
// stopping the statement another thread runs, and the server's plan of a
// statement.
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <map>
#include <memory>

// The client library's handle of an open Qt connection (0 when it has none).
unsigned FbAttachment(const QSqlDatabase& db);

// Asks the server to stop the statement running on that attachment; safe
// from any thread. The statement fails with "operation was cancelled".
void FbCancelStatement(unsigned attachment);
// Whether a failure's text is that of a cancelled statement.
bool FbCancelled(const QString& error);
// Takes a cancel request that reached the attachment after its statement
// ended (a harmless call on it fails instead of the next real one).
void FbTakeCancel(unsigned attachment);

// The plan the server chooses for a statement ("PLAN SORT (T INDEX (...))"),
// without running it. Named parameters (":NAME") may stand in it. Empty with
// the server's text in *error when the statement does not prepare.
QString FbStatementPlan(const QSqlDatabase& db, const QString& sql, QString* error = nullptr);

// The statement with its named parameters (":NAME", without regard to case)
// as question marks, and their values in the order they stand.
QString FbPositionalSql(const QString& sql, const std::map<QString, QVariant>& named, QVariantList* values);

// A SELECT of integers read straight from the client library, some ten
// times faster than through Qt's driver for long lists of keys. Its
// statements share one read-only snapshot transaction, so a count and the
// keys it counts agree. Parameters by position: integers, doubles,
// date-times, dates, times, texts or NULL. For one thread at a time.
class TFbIntegerCursor {
public:
    explicit TFbIntegerCursor(unsigned attachment);
    ~TFbIntegerCursor(); // closes the statement, ends the transaction
    TFbIntegerCursor(const TFbIntegerCursor&) = delete;
    TFbIntegerCursor& operator=(const TFbIntegerCursor&) = delete;

    // The integer columns of the first row (none when there is no row);
    // NULL gives 0.
    bool row(const QString& sql, const QVariantList& params, QVector<int>* values);
    // Runs a SELECT of one integer column.
    bool open(const QString& sql, const QVariantList& params);
    // Appends up to max values of the open SELECT; fewer at its end (then
    // atEnd()). False on failure.
    bool fetch(int max, QVector<int>* out);
    bool atEnd() const { return atEnd_; }
    // The server's text of the last failure.
    const QString& error() const { return error_; }

private:
    struct Statement;
    bool begin();
    // columns: how many integer columns it must give (-1: one to four)
    bool run(const QString& sql, const QVariantList& params, Statement& s, int columns);
    void close(Statement& s);

    unsigned attachment_;
    unsigned transaction_ = 0;
    std::unique_ptr<Statement> cursor_;
    bool atEnd_ = false;
    QString error_;
};

// A SELECT prepared once on an attachment and run many times, each time in a
// read-only read-committed transaction of its own (so every run sees what is
// committed by then, and holds nothing back on the server). Values come as
// Qt's Firebird driver gives them: integers, doubles, date-times, dates,
// times, texts (also text blobs), NULL as an invalid QVariant. For one
// thread at a time.
class TFbStatement {
public:
    explicit TFbStatement(unsigned attachment);
    ~TFbStatement();
    TFbStatement(const TFbStatement&) = delete;
    TFbStatement& operator=(const TFbStatement&) = delete;

    bool prepare(const QString& sql);
    // Runs it and appends its rows to *rows.
    bool run(const QVariantList& params, QVector<QVector<QVariant>>* rows);
    const QString& error() const { return error_; }

private:
    struct Data;
    std::unique_ptr<Data> d_;
    QString error_;
};
