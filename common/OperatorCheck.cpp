/*
 * Checks an operator's login against the OPERATOR table. The row is looked up by login, its stored
 * password is decrypted and compared with the typed one, and the GRANTS text must say yes to the
 * requested right. The checks run in that order, so the first one that fails decides the error
 * returned.
 */
#include "common/OperatorCheck.h"

#include "common/CryptLib.h"
#include "common/DBConnection.h"
#include "common/SettingsText.h"

#include <QSqlQuery>

TErrorLogin CheckOperator(QSqlDatabase& db, const QString& login, const QString& password, const QString& right,
                          RUserInfo& user)
{
    QSqlQuery q(db);
    PrepareOrThrow(q, QStringLiteral("SELECT ID, \"PASSWORD\", FIO, WORKSTATUS, GRANTS FROM OPERATOR WHERE LOGIN = :LOGIN"));
    q.bindValue(QStringLiteral(":LOGIN"), login);
    ExecOrThrow(q);
    if (!q.next())
        return elUnknownUser;
    if (DecryptPassword(q.value(1).toString()) != password)
        return elInvalidPassword;
    const QStringList grants = SplitSettingsText(q.value(4).toString());
    if (!IsRightYes(grants, right))
        return elNoAccess;
    user.ID = q.value(0).toInt();
    user.WorkStatus = q.value(3).toString();
    user.FIO = q.value(2).toString();
    user.Login = login;
    user.Password = password;
    user.Grants = grants;
    q.finish();
    return elNoError;
}
