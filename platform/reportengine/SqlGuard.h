#pragma once
// Statements that come from a template (its own queries, or the SQL tail a
// program appends to its query) may only read: one SELECT, nothing else.
#include <QString>

class QSqlQuery;

namespace reportengine {

// The text alone: one statement (no ";"), starting with SELECT or WITH,
// comments and literals aside.
bool looksLikeSingleSelect(const QString& sql, QString* error);

// Checks the text and prepares it; the server must then report a SELECT.
// On success the query is prepared and ready for its bound values.
bool prepareSelect(QSqlQuery& query, const QString& sql, QString* error);

} // namespace reportengine
