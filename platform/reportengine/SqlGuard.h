#pragma once
// Statements that come from a template (its own queries, or the SQL tail a
// program appends to its query) may only read: one plain SELECT, nothing
// else. The text is checked first; the server's own statement type then
// settles what text cannot (an executable procedure, a select for update).
#include <QString>

class QSqlQuery;

namespace reportengine {

// The text alone: one statement (no ";"), starting with SELECT or WITH, with
// no GEN_ID, NEXT VALUE FOR or WITH LOCK; comments and literals aside. A "--"
// comment ends at a CR as well as at an LF, as the server reads it.
bool looksLikeSingleSelect(const QString& sql, QString* error);

// Checks the text and prepares it. On a Firebird connection the server must
// report the plain select type; the query then also runs only as one.
// On success the query is prepared and ready for its bound values.
bool prepareSelect(QSqlQuery& query, const QString& sql, QString* error);

// Where the comment, string literal or quoted name that starts at `at` ends
// (`at` itself when none starts there, -1 when it is never closed).
int skipNonCode(const QString& sql, int at);

} // namespace reportengine
