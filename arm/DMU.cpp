#include "arm/DMU.h"

#include "common/CryptKeys.h"
#include "common/CryptLib.h"
#include "common/DBConnection.h"

#include <QUuid>
#include <stdexcept>

TDM* DM = nullptr;

TDM::TDM(QObject* owner) : QObject(owner)
{
    DataModuleCreate();
}

TDM::~TDM()
{
    const QString name = QZWDataBase.connectionName();
    QZWDataBase.close();
    QZWDataBase = QSqlDatabase();
    if (!name.isEmpty())
        QSqlDatabase::removeDatabase(name);
    if (CryptLib == cryptLib_.get())
        CryptLib = nullptr;
    if (DM == this)
        DM = nullptr;
}

void TDM::DataModuleCreate()
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QIBASE")))
        throw std::runtime_error("the Firebird database driver is not available");
    QZWDataBase = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"),
                                            QStringLiteral("QZWDataBase-") + QUuid::createUuid().toString());
    cryptLib_ = std::make_unique<TCryptLib>();
    SetCryptKeys(*cryptLib_, TCryptKeySet::Common);
    CryptLib = cryptLib_.get();
}

bool TDM::ConnectDB()
{
    return ConnectDatabase(QZWDataBase, DialogOwner, [this](const QString& connectionString) {
        if (SetStatusPanel)
            SetStatusPanel(2, QStringLiteral("База данных: ") + connectionString);
    });
}
