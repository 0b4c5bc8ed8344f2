/*
 * Owns the report generator's database connection and publishes itself through the global DM and
 * its crypt library through CryptLib; each global is cleared on destruction only while it still
 * points here. One constructor makes its own uniquely named Firebird connection and removes it on
 * destruction, while the other borrows an open one and leaves it alone. GetProgramInfo fills
 * ProgramInfo and, when the row has a bound operator, UserInfo; GetUserInfo fills UserInfo through
 * the operator check instead.
 */
#include "report/DMU.h"

#include "common/CryptKeys.h"
#include "common/CryptLib.h"
#include "common/DBConnection.h"
#include "common/OperatorCheck.h"
#include "common/SettingsText.h"

#include <QSqlQuery>
#include <QUuid>

#include <stdexcept>

TDM* DM = nullptr;

QString PhotoFolderOf(const QStringList& config)
{
    // With the camera off the folder is empty; with it on, "D:/Foto" becomes "D:/Foto/".
    if (!IsFlagOn(config, QStringLiteral("USE_CAMERA")))
        return {};
    QString dir = SettingsValue(config, QStringLiteral("DIRECTORY_FOTO"));
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

TDM::TDM(QObject* owner) : QObject(owner)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QIBASE")))
        throw std::runtime_error("the Firebird database driver is not available");
    DataModuleCreate();
    // A fresh UUID in the name lets several modules hold their own connections side by side.
    QZWDataBase = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"),
                                            QStringLiteral("QZWDataBase-") + QUuid::createUuid().toString());
    ownConnection_ = true;
}

TDM::TDM(QObject* owner, const QSqlDatabase& connected) : QObject(owner)
{
    DataModuleCreate();
    QZWDataBase = connected;
}

TDM::~TDM()
{
    const QString name = QZWDataBase.connectionName();
    if (ownConnection_)
        QZWDataBase.close();
    // The handle is dropped before removeDatabase, because Qt expects no QSqlDatabase to refer to
    // a connection when it is removed.
    QZWDataBase = QSqlDatabase();
    if (ownConnection_)
        QSqlDatabase::removeDatabase(name);
    if (CryptLib == cryptLib_.get())
        CryptLib = nullptr;
    if (DM == this)
        DM = nullptr;
}

void TDM::DataModuleCreate()
{
    DM = this;
    // Both records are reset whenever a module is made, so no earlier login or computer row
    // carries over.
    UserInfo = RUserInfo();
    ProgramInfo = RProgramInfo();
    cryptLib_ = std::make_unique<TCryptLib>();
    SetCryptKeys(*cryptLib_, TCryptKeySet::Common);
    CryptLib = cryptLib_.get();
}

bool TDM::ConnectDB()
{
    return ConnectDatabase(QZWDataBase, DialogOwner, [this](const QString& connectionString) {
        if (SetStatusPanel)
            SetStatusPanel(1, QStringLiteral("База данных: ") + connectionString);
    });
}

bool TDM::GetProgramInfo()
{
    QSqlQuery q(QZWDataBase);
    PrepareOrThrow(q, QStringLiteral("SELECT P.ID, P.OPERATOR_ID, P.PROGRAM_TYPE, P.COMPUTER_NAME, P.DESCRIPTION, "
                                     "P.CONFIG, O.LOGIN, O.FIO, O.\"PASSWORD\", O.GRANTS "
                                     "FROM PROGRAM P LEFT JOIN OPERATOR O ON O.ID = P.OPERATOR_ID "
                                     "WHERE P.PROGRAM_TYPE = 1 AND P.COMPUTER_NAME = :COMPUTER_NAME"));
    // Only the first row for this uppercased computer name and program type 1 is used. The LEFT
    // JOIN leaves the operator columns null when no operator is bound.
    q.bindValue(QStringLiteral(":COMPUTER_NAME"), ReadWorkstationName().toUpper());
    ExecOrThrow(q);
    if (!q.next()) {
        q.finish();
        return false;
    }
    ProgramInfo.ID = q.value(0).toInt();
    ProgramInfo.Discription = q.value(4).toString();
    ProgramInfo.Config = SplitSettingsText(q.value(5).toString());
    ProgramInfo.UseCamera = IsFlagOn(ProgramInfo.Config, QStringLiteral("USE_CAMERA"));
    ProgramInfo.DirFoto = PhotoFolderOf(ProgramInfo.Config);
    // A null OPERATOR_ID gives ID 0, and the operator fields then keep their reset values.
    UserInfo.ID = q.value(1).isNull() ? 0 : q.value(1).toInt();
    if (UserInfo.ID != 0) {
        UserInfo.Login = q.value(6).toString();
        UserInfo.Password = DecryptPassword(q.value(8).toString());
        UserInfo.FIO = q.value(7).toString();
        UserInfo.Grants = SplitSettingsText(q.value(9).toString());
    }
    q.finish();
    return true;
}

TErrorLogin TDM::GetUserInfo(const QString& Login, const QString& Password)
{
    const TErrorLogin result = CheckOperator(QZWDataBase, Login, Password, QStringLiteral("REPORT"), UserInfo);
    if (result == elNoError && SetStatusPanel)
        SetStatusPanel(0, QStringLiteral("Пользователь: ") + Login);
    return result;
}

bool TDM::CheckAccess(const QString& right) const
{
    return IsRightYes(UserInfo.Grants, right);
}
