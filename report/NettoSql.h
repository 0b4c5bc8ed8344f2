#pragma once
// The text of the weighings report's net query: its fixed base, one
// condition line per active filter, the sign rewrite of the three money and
// mass columns, and the condition of an organisation filter.
#include <QList>
#include <QString>
#include <QStringList>

// The base query as lines: no WHERE, an empty last line.
QStringList NettoBaseSql();

// Appends "WHERE" (while the text is still the base) or "  AND", then two
// spaces and the condition. A condition of several lines stays one piece.
void AddCondition(QStringList& sql, const QString& condition);

// Replaces the fourth to sixth lines so that totals subtract inbound and/or
// outbound cargo.
void RewriteSigns(QStringList& sql, bool inMinus, bool outMinus);

// The condition of an organisation filter: the shorter of the two lists is
// written, as IN for the checked ones or NOT IN for the unchecked ones, each
// list headed by -1 and cut into pieces of about 300 characters.
QString OrgCondition(const QString& field, const QList<int>& checked, const QList<int>& unchecked);

// The query as the server gets it.
QString SqlText(const QStringList& sql);

// Whether a template's first script line may become the query's tail: it
// must be a comment ("//..."), or empty.
bool IsSqlTailLine(const QString& firstLine);
