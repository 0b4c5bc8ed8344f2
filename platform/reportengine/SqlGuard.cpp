#include "platform/reportengine/SqlGuard.h"

#include <QSqlError>
#include <QSqlQuery>

namespace reportengine {

bool looksLikeSingleSelect(const QString& sql, QString* error)
{
    // Strip comments and literals, keeping a blank in their place.
    QString code;
    const int n = sql.size();
    for (int i = 0; i < n;) {
        const QChar c = sql[i];
        if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
            code += QLatin1Char(' ');
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const int end = sql.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0) {
                *error = QStringLiteral("Незакрытый комментарий в запросе");
                return false;
            }
            i = end + 2;
            code += QLatin1Char(' ');
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            int j = i + 1;
            for (;;) {
                if (j >= n) {
                    *error = QStringLiteral("Незакрытая строка в запросе");
                    return false;
                }
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            i = j + 1;
            code += QStringLiteral(" x ");
        } else {
            code += c;
            ++i;
        }
    }
    if (code.contains(QLatin1Char(';'))) {
        *error = QStringLiteral("Запрос отчёта должен быть одним оператором SELECT");
        return false;
    }
    QString head = code.trimmed();
    while (head.startsWith(QLatin1Char('(')))
        head = head.mid(1).trimmed();
    int k = 0;
    while (k < head.size() && (head[k].isLetter() || head[k] == QLatin1Char('_')))
        ++k;
    const QString first = head.left(k).toUpper();
    if (first != QLatin1String("SELECT") && first != QLatin1String("WITH")) {
        *error = QStringLiteral("Запрос отчёта должен быть оператором SELECT");
        return false;
    }
    return true;
}

bool prepareSelect(QSqlQuery& query, const QString& sql, QString* error)
{
    if (!looksLikeSingleSelect(sql, error))
        return false;
    if (!query.prepare(sql)) {
        const QSqlError e = query.lastError();
        *error = e.databaseText().isEmpty() ? e.text() : e.databaseText();
        return false;
    }
    // the server's own statement type settles what the text check cannot
    if (!query.isSelect()) {
        query.finish();
        *error = QStringLiteral("Запрос отчёта должен быть оператором SELECT");
        return false;
    }
    return true;
}

} // namespace reportengine
