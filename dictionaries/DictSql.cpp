/*
 * Thin helpers over the dictionaries' connection. DictDatabase asks DictContext for it, and
 * RunCommitted hands that connection to work inside InTransaction. ExecSql prepares, binds and
 * runs one statement and returns its first value, and NextId builds its generator query on
 * ExecSql. ShowDBError puts a server message in an error box under the application's title.
 */
#include "dictionaries/DictSql.h"

#include "common/DBConnection.h"
#include "dictionaries/DictContext.h"
#include "platform/ui/AppTitle.h"
#include "platform/ui/MessageBox.h"

#include <QSqlError>
#include <QSqlQuery>

QSqlDatabase DictDatabase()
{
    const TDictContext& c = DictContext();
    // With no Database callback set in the context, the result is a default-constructed
    // QSqlDatabase, which is invalid.
    return c.Database ? c.Database() : QSqlDatabase();
}

void RunCommitted(const std::function<void(QSqlDatabase& db)>& work)
{
    QSqlDatabase db = DictDatabase();
    InTransaction(db, [&] { work(db); });
}

QVariant ExecSql(QSqlDatabase& db, const QString& sql, const QVariantList& params)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    PrepareOrThrow(q, sql);
    for (const QVariant& p : params)
        q.addBindValue(p);
    ExecOrThrow(q);
    QVariant first;
    // Only a statement that gives rows and returned at least one yields a value; an UPDATE, or a
    // SELECT with no rows, returns an invalid QVariant.
    if (q.isSelect() && q.next())
        first = q.value(0);
    q.finish();
    return first;
}

int NextId(QSqlDatabase& db, const char* generator)
{
    return ExecSql(db, QStringLiteral("SELECT GEN_ID(%1, 1) FROM RDB$DATABASE").arg(QLatin1String(generator))).toInt();
}

QVariant TextOrNull(const QString& text)
{
    // A typed null string, so the bound parameter is NULL but still a string: "" binds NULL, "A"
    // binds "A".
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

void ShowDBError(const QString& text, QWidget* parent)
{
    ui::showMessage(text, ui::applicationTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, parent);
}
