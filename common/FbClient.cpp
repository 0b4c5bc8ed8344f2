#include "common/FbClient.h"

#include <QRegularExpression>
#include <QSqlDriver>

#include <ibase.h>

#include <vector>

namespace {

QString statusText(const ISC_STATUS* status)
{
    QStringList parts;
    char buffer[1024];
    const ISC_STATUS* p = status;
    while (fb_interpret(buffer, sizeof buffer, &p))
        parts << QString::fromUtf8(buffer);
    return parts.join(u'\n');
}

} // namespace

unsigned FbAttachment(const QSqlDatabase& db)
{
    const QVariant h = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    if (!h.isValid() || h.metaType().sizeOf() != int(sizeof(FB_API_HANDLE)))
        return 0;
    return *static_cast<const FB_API_HANDLE*>(h.constData());
}

void FbCancelStatement(unsigned attachment)
{
    if (attachment == 0)
        return;
    ISC_STATUS_ARRAY status;
    FB_API_HANDLE handle = attachment;
    fb_cancel_operation(status, &handle, fb_cancel_raise);
}

QString FbStatementPlan(const QSqlDatabase& db, const QString& sql, QString* error)
{
    FB_API_HANDLE attachment = FbAttachment(db);
    if (attachment == 0) {
        if (error)
            *error = QStringLiteral("not connected");
        return {};
    }
    static const QRegularExpression named(QStringLiteral(":[A-Za-z_][A-Za-z0-9_]*"));
    QString text = sql;
    text.replace(named, QStringLiteral("?"));
    const QByteArray utf8 = text.toUtf8();

    ISC_STATUS_ARRAY status;
    isc_tr_handle transaction = 0;
    isc_stmt_handle statement = 0;
    QString plan;
    const auto fail = [&] {
        if (error)
            *error = statusText(status);
    };
    if (isc_start_transaction(status, &transaction, 1, &attachment, 0, nullptr)) {
        fail();
        return {};
    }
    if (isc_dsql_allocate_statement(status, &attachment, &statement)) {
        fail();
    } else if (isc_dsql_prepare(status, &transaction, &statement, 0, utf8.constData(), 3, nullptr)) {
        fail();
    } else {
        const char items[] = {isc_info_sql_get_plan};
        std::vector<char> buffer(32000);
        if (isc_dsql_sql_info(status, &statement, sizeof items, items, short(buffer.size()), buffer.data())) {
            fail();
        } else if (buffer[0] == isc_info_sql_get_plan) {
            const int length = isc_vax_integer(buffer.data() + 1, 2);
            plan = QString::fromUtf8(buffer.data() + 3, length).trimmed();
        }
    }
    ISC_STATUS_ARRAY ignored;
    if (statement)
        isc_dsql_free_statement(ignored, &statement, DSQL_drop);
    isc_rollback_transaction(ignored, &transaction);
    return plan;
}
