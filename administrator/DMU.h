#pragma once
// Admin's data module: the connection (made while the module is created),
// the operator check with the right ADM, and the first-run checks.
#include "common/SharedRecords.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

class TCryptLib;
class QWidget;

class TDM : public QObject {
    Q_OBJECT
public:
    // Runs the connection loop; CloseApp tells whether the user gave up.
    // Raises std::exception when the module cannot be made.
    TDM(QWidget* owner, std::function<void(int panel, const QString& text)> status);
    // Takes a connection that is already open (tests, tools).
    TDM(QObject* owner, const QSqlDatabase& connected);
    ~TDM() override;

    QSqlDatabase QZWDataBase;
    bool CloseApp = false;
    QString FileDB;     // the connection string last read from the settings file
    QString PasswordDB; // the database password last read

    // The login check with the right ADM.
    TErrorLogin GetUserInfo(const QString& Login, const QString& Password);

    enum class TUsersState { Ok, NoUsers, NoAccess };
    // Whether operators exist and one holds ADM=YES.
    TUsersState CheckUsersState();

private:
    void DataModuleCreate();
    void Connect(QWidget* owner);

    std::unique_ptr<TCryptLib> cryptLib_;
    std::function<void(int, const QString&)> status_;
};

extern TDM* DM;

// Admin's settings file.
inline constexpr const char* kAdminIni = "Admin.ini";

// The first-run administrator's password: section "FirstRun", key
// "Password" of Admin.ini in the stored password form; "qzw" by default.
QString FirstRunPassword();

// This computer's name as the workstation and report generator look it up.
QString GetLocalComputerName();
