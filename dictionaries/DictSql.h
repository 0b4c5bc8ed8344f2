#pragma once
// The statements the lists and their dialogs write with: every change runs in
// one transaction of the program's connection and is committed at once, or
// rolled back whole.
#include <QSqlDatabase>
#include <QVariant>

#include <functional>

class QWidget;

// The connection of DictContext().
QSqlDatabase DictDatabase();

// Runs work in one transaction and commits it. Any failure rolls everything
// back and raises EDatabaseError with the server's text.
void RunCommitted(const std::function<void(QSqlDatabase& db)>& work);

// One statement with positional parameters ("?"); returns the first column of
// the first row when the statement gives rows. Raises EDatabaseError.
QVariant ExecSql(QSqlDatabase& db, const QString& sql, const QVariantList& params = {});

// The next value of a generator.
int NextId(QSqlDatabase& db, const char* generator);

// The program's default error box: the server's text under the
// application's title.
void ShowDBError(const QString& text, QWidget* parent);

// Text for a column that keeps an empty text as NULL.
QVariant TextOrNull(const QString& text);
