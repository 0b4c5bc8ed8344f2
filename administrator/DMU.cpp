/*
 * Owns the administrator program's shared database session. A TDM sets the globals DM and
 * CryptLib, then either opens its own uniquely named connection or wraps one passed in, and clears
 * what it set when destroyed. GetUserInfo checks an operator for the ADM right, and
 * CheckUsersState tells whether the first-run repair is needed.
 */
#include "administrator/DMU.h"

#include "common/CryptKeys.h"
#include "common/CryptLib.h"
#include "common/DBConnection.h"
#include "common/OperatorCheck.h"
#include "common/ProgramSettings.h"
#include "common/SettingsText.h"
#include "platform/ini/IniFile.h"

#include <QSqlQuery>
#include <QUuid>
#include <QWidget>

#include <stdexcept>

TDM* DM = nullptr;

QString FirstRunPassword()
{
    const IniFile ini = programIni();
    // Without a FirstRun Password entry in the program's ini file the built-in default is
    // returned; a stored value is deciphered first.
    if (!ini.valueExists(QStringLiteral("FirstRun"), QStringLiteral("Password")))
        return QStringLiteral("qzw");
    return DecryptPassword(ini.readString(QStringLiteral("FirstRun"), QStringLiteral("Password")));
}

QString GetLocalComputerName()
{
    return ComputerName();
}

TDM::TDM(QWidget* owner, std::function<void(int, const QString&)> status) : QObject(owner), status_(std::move(status))
{
    // DataModuleCreate runs first, so DM and CryptLib already point at this module while
    // connecting.
    DataModuleCreate();
    Connect(owner);
}

TDM::TDM(QObject* owner, const QSqlDatabase& connected) : QObject(owner)
{
    DataModuleCreate();
    QZWDataBase = connected;
    FileDB = connected.databaseName();
}

TDM::~TDM()
{
    const QString name = QZWDataBase.connectionName();
    // Only connections named in Connect are closed and removed; a connection handed to the second
    // constructor stays open for its owner. The handle is cleared before removeDatabase so no
    // QSqlDatabase still refers to the removed connection.
    const bool own = name.startsWith(QLatin1String("QZWDataBase-"));
    if (own)
        QZWDataBase.close();
    QZWDataBase = QSqlDatabase();
    if (own)
        QSqlDatabase::removeDatabase(name);
    // Each global is cleared only if it still points at this instance, so a newer TDM's pointers
    // survive.
    if (CryptLib == cryptLib_.get())
        CryptLib = nullptr;
    if (DM == this)
        DM = nullptr;
}

void TDM::DataModuleCreate()
{
    DM = this;
    UserInfo = RUserInfo();
    cryptLib_ = std::make_unique<TCryptLib>();
    SetCryptKeys(*cryptLib_, TCryptKeySet::Common);
    CryptLib = cryptLib_.get();
}

void TDM::Connect(QWidget* owner)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QIBASE")))
        throw std::runtime_error("the Firebird database driver is not available");
    // A UUID suffix gives each instance its own connection name, so several TDM objects never
    // share or replace one connection.
    QZWDataBase = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"),
                                            QStringLiteral("QZWDataBase-") + QUuid::createUuid().toString());
    const bool connected = ConnectDatabase(QZWDataBase, owner, [this](const QString& connectionString) {
        FileDB = connectionString;
        PasswordDB = ReadConnectionParams().password;
        if (status_)
            status_(1, QStringLiteral("База данных - ") + connectionString);
    });
    CloseApp = !connected;
}

TErrorLogin TDM::GetUserInfo(const QString& Login, const QString& Password)
{
    const TErrorLogin result = CheckOperator(QZWDataBase, Login, Password, QStringLiteral("ADM"), UserInfo);
    if (result == elNoError && status_)
        status_(0, QStringLiteral("Пользователь : ") + Login + QStringLiteral(" (") + UserInfo.FIO + u')');
    return result;
}

TDM::TUsersState TDM::CheckUsersState()
{
    QSqlQuery q(QZWDataBase);
    q.setForwardOnly(true);
    PrepareOrThrow(q, QStringLiteral("SELECT GRANTS FROM OPERATOR"));
    ExecOrThrow(q);
    bool any = false;
    // Stops at the first operator holding ADM. An empty table gives NoUsers, and rows without ADM
    // give NoAccess.
    while (q.next()) {
        any = true;
        if (IsRightYes(SplitSettingsText(q.value(0).toString()), QStringLiteral("ADM"))) {
            q.finish();
            return TUsersState::Ok;
        }
    }
    q.finish();
    return any ? TUsersState::NoAccess : TUsersState::NoUsers;
}
