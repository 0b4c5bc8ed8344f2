#pragma once
// The report generator's data module: the connection, this computer's
// report-generator row, and the operator check with the right REPORT.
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
    // Raises std::exception when the module cannot be made (no database driver).
    explicit TDM(QObject* owner = nullptr);
    // Takes a connection that is already open (tests, tools).
    TDM(QObject* owner, const QSqlDatabase& connected);
    ~TDM() override;

    QSqlDatabase QZWDataBase;

    // Status panels of the main window (0 operator, 1 database).
    std::function<void(int panel, const QString& text)> SetStatusPanel;
    QWidget* DialogOwner = nullptr;

    // The connection loop of Report.ini; true when connected.
    bool ConnectDB();
    // This computer's report-generator row (and its bound operator); false when none.
    bool GetProgramInfo();
    // The login check with the right REPORT; UserInfo changes only on elNoError.
    TErrorLogin GetUserInfo(const QString& Login, const QString& Password);
    bool CheckAccess(const QString& right) const;

private:
    void DataModuleCreate();
    std::unique_ptr<TCryptLib> cryptLib_;
    bool ownConnection_ = false;
};

extern TDM* DM;

// The photo folder of a report generator's settings text: DIRECTORY_FOTO
// ending with a delimiter; only when USE_CAMERA is on.
QString PhotoFolderOf(const QStringList& config);
