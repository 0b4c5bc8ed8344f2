#pragma once
// The workstation's data module: the database connection, the workstation and
// operator records, the grid datasets and the cipher.
#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

class TCryptLib;

class TDM : public QObject {
    Q_OBJECT
public:
    // Raises std::exception when the module cannot be made (no database driver).
    explicit TDM(QObject* owner = nullptr);
    ~TDM() override;

    QSqlDatabase QZWDataBase;

    // Status panels of the main window (0 report start, 1 operator, 2 database).
    std::function<void(int panel, const QString& text)> SetStatusPanel;
    QWidget* DialogOwner = nullptr;

    // The connection loop; true when the database is connected.
    bool ConnectDB();

private:
    void DataModuleCreate();
    std::unique_ptr<TCryptLib> cryptLib_;
};

extern TDM* DM;
