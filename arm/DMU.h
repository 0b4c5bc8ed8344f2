#pragma once
// The workstation's data module: the database connection, the workstation and
// operator records, the grid datasets with the waybill detail, the photo
// inserts and the net correction.
#include "common/KeysetDataset.h"
#include "common/SharedRecords.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class TCryptLib;
class TDeviceList;
struct TDeviceButtons;
class QWidget;

class TDM : public QObject {
    Q_OBJECT
public:
    // Raises std::exception when the module cannot be made (no database driver).
    explicit TDM(QObject* owner = nullptr);
    ~TDM() override;

    QSqlDatabase QZWDataBase;

    // Grid datasets (read in the background, a page at a time) and the
    // waybill of the current net row.
    TKeysetDataset* qTara;
    TKeysetDataset* qBrutto;
    TKeysetDataset* qNetto;
    TDataset* qTTN;

    // Status panels of the main window (0 report start, 1 operator, 2 database).
    std::function<void(int panel, const QString& text)> SetStatusPanel;
    QWidget* DialogOwner = nullptr;

    // The connection loop; true when the database is connected.
    bool ConnectDB();
    // Closes the grids (with their own connections) and the database.
    void CloseDatabase();
    // The devices of the workstation, started in the order of their ports.
    bool LoadCOM(int ProgID, TDeviceList& ComThreadList, const TDeviceButtons& buttons);
    // This computer's workstation row (and its bound operator); false when none.
    bool GetProgramInfo();
    // The login check with the right ARM; UserInfo changes only on elNoError.
    TErrorLogin GetUserInfo(const QString& Login, const QString& Password);
    // The server's clock. The procedures stamp weighings with it, so every
    // moment compared with their stamps (the period of the grids above all)
    // comes from it: a workstation's own clock may be minutes off.
    QDateTime ServerNow();
    // The server's clock for what is written or shown for a weighing (the
    // confirmations, a new waybill, the letter, the photos). When the server
    // cannot be asked, this computer's clock moved by the distance last
    // measured between the two: the work that needs the server reports the
    // failure itself.
    QDateTime ServerClock();
    bool CheckAccess(const QString& right) const;
    QString MassaToStr(double massa) const;
    // Opens the three grids from UserInfo.DT, to stand on their newest rows.
    // It returns at once; the rows come in the background and a reader of
    // a grid's dataset waits for them (a failure comes as loadFailed).
    void OpenReport();
    // Waits (the window goes on painting) until the three grids have their
    // rows; raises EDatabaseError with the server's text when one failed.
    void WaitForGrids();
    // The grid formats of the masses by the workstation's display step.
    void ApplyDisplayFormats();

    // The net grid's fields of one net row, whatever period the grid shows;
    // an empty record when there is no such row.
    QSqlRecord NettoRecord(int id);

    // Photo rows of a stored snapshot; committed at once.
    void InsertTaraFoto(int eventTaraId, const QDateTime& dtFoto, const QString& autoNumber, double massa);
    void InsertBruttoFoto(int eventBruttoId, const QDateTime& dtFoto, const QString& autoNumber, double massa);
    // Zeroes or restores a net result; committed at once.
    void pChangeNettoValue(int eventNettoId);

    // How long the waybill detail waits after the net grid stops moving.
    static int TTNFollowDelayMs;

private:
    void DataModuleCreate();
    void SetupDatasets();
    void FollowNettoRow();

    std::unique_ptr<TCryptLib> cryptLib_;
    QTimer ttnTimer_;
    QVariant ttnFollowed_; // the net row whose waybill qTTN holds
    qint64 clockSkewMs_ = 0; // the server's clock less this computer's
};

extern TDM* DM;

// The mass display step of the workstation: "0.0", "0.00" or "0.000".
QString MassaPattern(const QStringList& config);
