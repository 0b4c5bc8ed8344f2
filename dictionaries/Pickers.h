#pragma once
// The pickers: each opens its dictionary list in choosing mode, modally, with
// the row the caller holds made current, and returns the chosen row with the
// fields callers read. Nothing (std::nullopt) means the operator left the
// list without choosing (Esc, the cancel button, the close box); the caller
// then changes nothing.
//
// Callers always go through Pickers(). Tests answer a picker without a window
// by installing a subclass of TDictPickers that overrides the pickers they
// expect (SetPickers).
//
// The lists take the database connection from DictContext() (see
// DictContext.h); a program sets it once at start-up.
#include "dictionaries/TransportU.h" // TTransportAction

#include <QDateTime>
#include <QSqlRecord>
#include <QString>

#include <optional>

class QWidget;

// Every choice keeps the chosen row whole in Row (the list's columns by their
// SQL names) for the rare caller that needs a column not named here. ID
// columns read NULL as 0; a value of 0 or less means "none".

// A product (CARGO).
struct TCargoChoice {
    int ID = -1;
    QString CargoName; // NAME
    double Loss = 0;   // LOSS, percent
    double Price = 0;  // PRICE, per tonne
    QSqlRecord Row;
};

// A hazard class (CARGO_DANGER).
struct TCargoDangerChoice {
    int ID = -1;
    QString CargoDangerName; // NAME
    QSqlRecord Row;
};

// A payment method (PAYMENT).
struct TPaymentChoice {
    int ID = -1;
    QString PaymentName; // NAME
    QSqlRecord Row;
};

// A vehicle or trailer make (MARKA).
struct TMarkaChoice {
    int ID = -1;
    QString MarkaName; // NAME
    QSqlRecord Row;
};

// A trailer (TRAILER with its make).
struct TTrailerChoice {
    int ID = -1;
    int MarkaID = -1;      // MARKA_ID
    QString TrailerNumber; // NUMBER
    QString MarkaName;     // MARKA_NAME
    QSqlRecord Row;
};

// An organisation (ORGANIZATION with its person responsible for the cargo).
struct TOrgChoice {
    int ID = -1;
    QString OrgName; // NAME
    QString Adr;     // ADDRESS
    QString NameDoc; // NAME_DOC
    QString INN;
    // The responsible person (ORGANIZATION.DRIVER_ID as LICO_ID); Row tells
    // a NULL apart from 0.
    int LicoID = 0;
    QString LicoFIO;
    QSqlRecord Row;
};

// A staff member of an organisation (DRIVER).
struct TDriverChoice {
    int ID = -1;
    QString FIO;
    QString WorkStatus; // WORKSTATUS, the job title
    QSqlRecord Row;
};

// A vehicle as the vehicle list selects it, with its stored tare and gross.
struct TTransportRow {
    int ID = -1;
    QString MainNumber; // MAIN_NUMBER
    int MarkaID = 0;
    QString MarkaName;
    int OrganizationID = 0; // the owner
    QString OrganizationName;
    int DriverID = 0;
    QString DriverFIO;
    int TrailerID = 0;
    QString TrailerNumber;
    int TrailerMarkaID = 0;
    QString TrailerMarkaName;
    // The stored tare and gross weighings (EVENT_TARA_ID, EVENT_BRUTTO_ID);
    // nothing when the vehicle has none stored.
    std::optional<int> EventTaraID;
    double Tara = 0; // tonnes
    QDateTime TaraDT;
    std::optional<int> EventBruttoID;
    double Brutto = 0; // tonnes
    QDateTime BruttoDT;
    std::optional<int> BruttoDirection; // 0 inbound, 1 outbound
    QSqlRecord Row;

    // A row of any query that names its columns as the vehicle list does
    // (MAIN_NUMBER, MARKA_NAME, ORGANIZATION_ID, ..., TARA, TARA_DT_EVENT,
    // BRUTTO, BRUTTO_DT_EVENT, BRUTTO_DIRECTION); missing columns stay empty.
    static TTransportRow FromRecord(const QSqlRecord& row);
};

struct TTransportChoice : TTransportRow {
    // The vehicle had a net weighing within the workstation's minimum
    // interval and the operator chose it all the same (only in the modes
    // taTara and taBrutto).
    bool PassBack = false;
};

class TDictPickers {
public:
    virtual ~TDictPickers() = default;

    // The vehicle list in the given mode: taAll every vehicle, taTara those
    // with a stored tare, taBrutto those with a stored gross (the latter two
    // check the minimum interval between net weighings).
    virtual std::optional<TTransportChoice> Transport(QWidget* owner, const QString& caption, int id,
                                                      TTransportAction mode);
    virtual std::optional<TCargoChoice> Cargo(QWidget* owner, const QString& caption, int id);
    virtual std::optional<TCargoDangerChoice> CargoDanger(QWidget* owner, const QString& caption, int id);
    virtual std::optional<TPaymentChoice> Payment(QWidget* owner, const QString& caption, int id);
    // The following four exist only in the workstation (not in the
    // select-only lists of the report generator, where they return nothing).
    virtual std::optional<TMarkaChoice> Marka(QWidget* owner, const QString& caption, int id);
    virtual std::optional<TTrailerChoice> Trailer(QWidget* owner, const QString& caption, int id);
    virtual std::optional<TOrgChoice> Org(QWidget* owner, const QString& caption, int id);
    // The staff of one organisation.
    virtual std::optional<TDriverChoice> Driver(QWidget* owner, const QString& caption, int id, int organizationId);
};

// The pickers in use: the real lists unless a test installed others.
TDictPickers& Pickers();
// Installs other pickers (nullptr puts the real ones back); returns the
// previous replacement. The caller keeps ownership.
TDictPickers* SetPickers(TDictPickers* pickers);
