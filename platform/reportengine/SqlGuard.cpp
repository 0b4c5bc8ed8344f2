/*
 * Checks that report SQL only reads, in two stages: looksLikeSingleSelect inspects the text, and
 * prepareSelect adds the server's verdict before preparing. skipNonCode is the shared scanner that
 * both the text check and other callers use to step over comments, string literals and quoted
 * names, so keywords and semicolons inside them are never mistaken for code. prepareSelect always
 * runs the text check first, then on a Firebird connection asks the server for the statement type,
 * and only then prepares the query through Qt.
 */
#include "platform/reportengine/SqlGuard.h"

#include "platform/reportengine/SqlDataSource.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <ibase.h>

namespace reportengine {

int skipNonCode(const QString& sql, int i)
{
    const int n = int(sql.size());
    if (i >= n)
        return i;
    const QChar c = sql[i];
    if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
        // the server ends a line comment at either line break character
        while (i < n && sql[i] != QLatin1Char('\n') && sql[i] != QLatin1Char('\r'))
            ++i;
        // The line break itself is not skipped; the caller reads it as code.
        return i;
    }
    if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
        const int end = int(sql.indexOf(QLatin1String("*/"), i + 2));
        // An unclosed block comment gives -1, which the caller reports as an error.
        return end < 0 ? -1 : end + 2;
    }
    if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
        int j = i + 1;
        for (;;) {
            if (j >= n)
                return -1;
            if (sql[j] == c) {
                // A doubled quote is an escaped quote inside the literal, so 'it''s' is read as
                // one literal ending after the final quote.
                if (j + 1 < n && sql[j + 1] == c) {
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
    }
    return i;
}

bool looksLikeSingleSelect(const QString& sql, QString* error)
{
    // comments and literals become a blank, so nothing can hide in them
    QString code;
    const int n = int(sql.size());
    for (int i = 0; i < n;) {
        const int end = skipNonCode(sql, i);
        if (end < 0) {
            *error = QStringLiteral("Незакрытая строка или комментарий в запросе");
            return false;
        }
        if (end > i) {
            // A quoted name becomes the word x while comments and string literals become a blank,
            // so the code the checks read keeps only real keywords and punctuation.
            code += sql[i] == QLatin1Char('"') ? QStringLiteral(" x ") : QStringLiteral(" ");
            i = end;
            continue;
        }
        code += sql[i++];
    }
    if (code.contains(QLatin1Char(';'))) {
        *error = QStringLiteral("Запрос отчёта должен быть одним оператором SELECT");
        return false;
    }
    QString head = code.trimmed();
    // Leading parentheses are dropped so that "(SELECT ...)" is still recognised by its first
    // word.
    while (head.startsWith(QLatin1Char('(')))
        head = head.mid(1).trimmed();
    int k = 0;
    while (k < head.size() && (head[k].isLetter() || head[k] == QLatin1Char('_')))
        ++k;
    const QString first = head.left(k).toUpper();
    // WITH is let through so queries that open with a common table expression pass the text check.
    if (first != QLatin1String("SELECT") && first != QLatin1String("WITH")) {
        *error = QStringLiteral("Запрос отчёта должен быть оператором SELECT");
        return false;
    }
    // what changes the database even from a read-only transaction, or locks rows
    static const QRegularExpression forbidden(
        QStringLiteral(R"((?<![\w$])(GEN_ID\s*\(|NEXT\s+VALUE\s+FOR(?![\w$])|WITH\s+LOCK(?![\w$])))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    // The error names what was found: "gen_id (" becomes "GEN_ID" and "next   value for" becomes
    // "NEXT VALUE FOR".
    if (const auto m = forbidden.match(code); m.hasMatch()) {
        *error = QStringLiteral("Запрос отчёта не может содержать %1")
                     .arg(m.captured(1).simplified().remove(QLatin1Char('(')).trimmed().toUpper());
        return false;
    }
    return true;
}

bool prepareSelect(QSqlQuery& query, const QString& sql, QString* error)
{
    if (!looksLikeSingleSelect(sql, error))
        return false;
    // on Firebird the server says what the statement is before it ever runs
    if (const unsigned att = fb::attachmentOf(query.driver())) {
        const int type = fb::statementType(att, sql, error);
        if (type < 0)
            return false;
        if (type != isc_info_sql_stmt_select) {
            *error = QStringLiteral("Запрос отчёта должен быть оператором SELECT");
            return false;
        }
    }
    if (!query.prepare(sql)) {
        const QSqlError e = query.lastError();
        *error = e.databaseText().isEmpty() ? e.text() : e.databaseText();
        return false;
    }
    if (!query.isSelect()) {
        // The prepared query is finished before the failure is reported.
        query.finish();
        *error = QStringLiteral("Запрос отчёта должен быть оператором SELECT");
        return false;
    }
    return true;
}

} // namespace reportengine
