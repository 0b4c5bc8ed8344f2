#pragma once
// A query read as the report walks its rows: rows are fetched one by one,
// only the current and the previous row are held, so a query of a million
// rows takes no more memory than one of ten. It runs on a program's
// Firebird connection through the client library, in a read-only snapshot
// transaction of its own, and only a plain SELECT is ever executed (the
// server's own statement type decides; see SqlGuard.h for the text checks).
#include "platform/reportengine/DataSource.h"

#include <QSqlDatabase>

class QSqlDriver;

#include <functional>
#include <map>
#include <memory>

namespace reportengine {

namespace fb {
class Transaction;
class Statement;
} // namespace fb

class SqlDataSource : public DataSource {
public:
    // Values of the named parameters (":NAME" in the text), asked when the query opens.
    using ParamValue = std::function<QVariant(const QString& name)>;

    SqlDataSource(const QSqlDatabase& db, const QString& sql, ParamValue params = {});
    ~SqlDataSource() override;

    // Several queries of one report share one snapshot.
    void shareTransaction(std::shared_ptr<fb::Transaction> transaction) { shared_ = std::move(transaction); }
    void setFieldFormat(const QString& field, const QString& pattern);
    // The text shown for a field's value (a code shown as a word, say).
    void setFieldText(const QString& field, std::function<QString(const QVariant&)> text);
    // The names of the columns without running the query (for the designer).
    QStringList describe(QString* error);

    QStringList fieldNames() const override { return fields_; }
    // Rows fetched so far.
    int rowCount() const override { return fetched_; }
    // Only the current row and the one before it can be read.
    QVariant value(int row, int field) const override;
    QString displayText(int row, int field) const override;
    bool hasRow(int row) override;
    bool isSequential() const override { return true; }
    bool open(QString* error) override;
    bool reopen(QString* error) override { return open(error); }
    void moveTo(int row) override;
    void close() override;

private:
    QSqlDatabase db_;
    QString sql_;
    ParamValue params_;
    std::shared_ptr<fb::Transaction> shared_;
    std::shared_ptr<fb::Transaction> own_;
    std::unique_ptr<fb::Statement> statement_;
    QStringList fields_;
    std::map<QString, QString> formats_;
    std::map<QString, std::function<QString(const QVariant&)>> texts_;
    std::vector<QString> fieldFormat_;
    std::vector<std::function<QString(const QVariant&)>> fieldText_;
    int fetched_ = 0;
    bool atEnd_ = true;
    QString error_;
};

namespace fb {

// The Firebird client's attachment of a Qt connection; 0 when the
// connection is not a Firebird one or is closed.
unsigned attachmentOf(const QSqlDatabase& db);
unsigned attachmentOf(const QSqlDriver* driver);

// The server's type of a statement (isc_info_sql_stmt_*), prepared in a
// read-only transaction of its own; -1 with the server's text on failure.
int statementType(unsigned attachment, const QString& sql, QString* error);

class Transaction {
public:
    // A read-only snapshot on the connection; null with the reason on failure.
    static std::shared_ptr<Transaction> start(const QSqlDatabase& db, QString* error);
    static std::shared_ptr<Transaction> start(unsigned attachment, QString* error);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    unsigned* attachment() { return &db_; }
    unsigned* handle() { return &tr_; }

private:
    Transaction() = default;
    unsigned db_ = 0;
    unsigned tr_ = 0;
};

} // namespace fb

} // namespace reportengine
