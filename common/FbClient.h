#pragma once
// What Qt's Firebird driver does not offer, from the client library itself:
// stopping the statement another thread runs, and the server's plan of a
// statement.
#include <QSqlDatabase>
#include <QString>

// The client library's handle of an open Qt connection (0 when it has none).
unsigned FbAttachment(const QSqlDatabase& db);

// Asks the server to stop the statement running on that attachment; safe
// from any thread. The statement fails with "operation was cancelled".
void FbCancelStatement(unsigned attachment);

// The plan the server chooses for a statement ("PLAN SORT (T INDEX (...))"),
// without running it. Named parameters (":NAME") may stand in it. Empty with
// the server's text in *error when the statement does not prepare.
QString FbStatementPlan(const QSqlDatabase& db, const QString& sql, QString* error = nullptr);
