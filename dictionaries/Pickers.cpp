/*
 * Opens each dictionary list modally as a picker and turns the chosen row into a choice struct.
 * Pickers() returns the installed replacement or the real TDictPickers, and SetPickers swaps the
 * replacement. Each picker creates its list with create, sets its starting state inside choose,
 * runs it, and on acceptance reads the list's result fields and current record. A database error
 * raised during construction or preparation is shown and ends the picker with nothing.
 */
#include "dictionaries/Pickers.h"

#include "common/DBConnection.h"
#include "dictionaries/CargoDangerU.h"
#include "dictionaries/CargoU.h"
#include "dictionaries/DictContext.h"
#include "dictionaries/DictSql.h"
#include "dictionaries/PaymentU.h"
#ifndef DICT_SELECT_ONLY
#include "dictionaries/DriverU.h"
#include "dictionaries/MarkaU.h"
#include "dictionaries/OrgU.h"
#include "dictionaries/TrailerU.h"
#endif
#include "platform/ui/MessageBox.h"

#include <memory>

#include <QVariant>

namespace {

// Null means the real pickers are used; set only by SetPickers.
TDictPickers* replacement = nullptr;

int intOf(const QSqlRecord& r, const char* field)
{
    // A missing column or NULL reads as 0, which the choice structs treat as "none".
    return r.value(QLatin1String(field)).toInt();
}

QString textOf(const QSqlRecord& r, const char* field)
{
    return r.value(QLatin1String(field)).toString();
}

// Unlike intOf, this keeps "no column" and "NULL" apart from 0: both give nullopt.
std::optional<int> optionalId(const QSqlRecord& r, const char* field)
{
    const int i = r.indexOf(QLatin1String(field));
    if (i < 0 || r.isNull(i))
        return std::nullopt;
    return r.value(i).toInt();
}

} // namespace

TDictContext& DictContext()
{
    // A function-local static, created on the first call and shared by the whole program.
    static TDictContext context;
    return context;
}

TTransportRow TTransportRow::FromRecord(const QSqlRecord& r)
{
    TTransportRow t;
    t.ID = intOf(r, "ID");
    t.MainNumber = textOf(r, "MAIN_NUMBER");
    t.MarkaID = intOf(r, "MARKA_ID");
    t.MarkaName = textOf(r, "MARKA_NAME");
    t.OrganizationID = intOf(r, "ORGANIZATION_ID");
    t.OrganizationName = textOf(r, "ORGANIZATION_NAME");
    t.DriverID = intOf(r, "DRIVER_ID");
    t.DriverFIO = textOf(r, "DRIVER_FIO");
    t.TrailerID = intOf(r, "TRAILER_ID");
    t.TrailerNumber = textOf(r, "TRAILER_NUMBER");
    t.TrailerMarkaID = intOf(r, "TRAILER_MARKA_ID");
    t.TrailerMarkaName = textOf(r, "TRAILER_MARKA_NAME");
    t.EventTaraID = optionalId(r, "EVENT_TARA_ID");
    // A missing column gives an invalid QVariant, so Tara becomes 0 and TaraDT an invalid
    // date-time.
    t.Tara = r.value(QStringLiteral("TARA")).toDouble();
    t.TaraDT = r.value(QStringLiteral("TARA_DT_EVENT")).toDateTime();
    t.EventBruttoID = optionalId(r, "EVENT_BRUTTO_ID");
    t.Brutto = r.value(QStringLiteral("BRUTTO")).toDouble();
    t.BruttoDT = r.value(QStringLiteral("BRUTTO_DT_EVENT")).toDateTime();
    t.BruttoDirection = optionalId(r, "BRUTTO_DIRECTION");
    // The whole record is kept so that callers can reach unnamed columns.
    t.Row = r;
    return t;
}

TDictPickers& Pickers()
{
    static TDictPickers real;
    // The real pickers are still constructed on the first call even when a replacement is
    // installed.
    return replacement ? *replacement : real;
}

TDictPickers* SetPickers(TDictPickers* pickers)
{
    // The previous pointer is returned so that a test can restore it afterwards.
    TDictPickers* previous = replacement;
    replacement = pickers;
    return previous;
}

namespace {

// Shows a list modally; false when it was closed without choosing or could
// not be opened (the server's text is then shown).
template <class List, class Prepare>
bool choose(List& list, const QString& caption, Prepare prepare)
{
    // The title is set before preparing, so it is in place even when preparing fails.
    list.setWindowTitle(caption);
    try {
        // Preparing may query the database (OpenOrganization does), hence the catch.
        prepare();
    } catch (const EDatabaseError& e) {
        ShowDBError(e.text(), list.parentWidget());
        return false;
    }
    // Only acceptance counts as a choice; any other result is treated as leaving the list.
    return ui::execDialog(list) == QDialog::Accepted;
}

template <class List>
std::unique_ptr<List> create(QWidget* owner)
{
    try {
        // Constructing a list can raise EDatabaseError; it is shown over owner and nullptr
        // returned.
        return std::make_unique<List>(owner);
    } catch (const EDatabaseError& e) {
        ShowDBError(e.text(), owner);
        return nullptr;
    }
}

} // namespace

std::optional<TTransportChoice> TDictPickers::Transport(QWidget* owner, const QString& caption, int id,
                                                        TTransportAction mode)
{
    // The unique_ptr deletes the list when the picker returns, whatever the outcome.
    auto f = create<TfrmTransport>(owner);
    // Short-circuit: when create failed, choose is never called on a null list.
    if (!f || !choose(*f, caption, [&] {
            f->ID = id;
            f->TransportAction = mode;
        }))
        return std::nullopt;
    TTransportChoice c;
    // Only the TTransportRow base is assigned, leaving PassBack to be set below.
    static_cast<TTransportRow&>(c) = TTransportRow::FromRecord(f->CurrentRecord());
    // ID is then overwritten with the list's own result.
    c.ID = f->ID;
    c.PassBack = f->PassBack;
    return c;
}

std::optional<TCargoChoice> TDictPickers::Cargo(QWidget* owner, const QString& caption, int id)
{
    auto f = create<TfrmCargo>(owner);
    if (!f || !choose(*f, caption, [&] { f->ID = id; }))
        return std::nullopt;
    // Cargo's choice uses the list's result fields for name, loss and price rather than reading
    // the record.
    return TCargoChoice{f->ID, f->CargoName, f->Loss, f->Price, f->CurrentRecord()};
}

std::optional<TCargoDangerChoice> TDictPickers::CargoDanger(QWidget* owner, const QString& caption, int id)
{
    auto f = create<TfrmCargoDanger>(owner);
    if (!f || !choose(*f, caption, [&] { f->ID = id; }))
        return std::nullopt;
    return TCargoDangerChoice{f->ID, f->CargoDangerName, f->CurrentRecord()};
}

std::optional<TPaymentChoice> TDictPickers::Payment(QWidget* owner, const QString& caption, int id)
{
    auto f = create<TfrmPayment>(owner);
    if (!f || !choose(*f, caption, [&] { f->ID = id; }))
        return std::nullopt;
    return TPaymentChoice{f->ID, f->PaymentName, f->CurrentRecord()};
}

#ifdef DICT_SELECT_ONLY
// The report generator has only the four lists above.
std::optional<TMarkaChoice> TDictPickers::Marka(QWidget*, const QString&, int) { return std::nullopt; }
std::optional<TTrailerChoice> TDictPickers::Trailer(QWidget*, const QString&, int) { return std::nullopt; }
std::optional<TOrgChoice> TDictPickers::Org(QWidget*, const QString&, int) { return std::nullopt; }
std::optional<TDriverChoice> TDictPickers::Driver(QWidget*, const QString&, int, int) { return std::nullopt; }
#else
std::optional<TMarkaChoice> TDictPickers::Marka(QWidget* owner, const QString& caption, int id)
{
    auto f = create<TfrmMarka>(owner);
    if (!f || !choose(*f, caption, [&] { f->ID = id; }))
        return std::nullopt;
    return TMarkaChoice{f->ID, f->MarkaName, f->CurrentRecord()};
}

std::optional<TTrailerChoice> TDictPickers::Trailer(QWidget* owner, const QString& caption, int id)
{
    auto f = create<TfrmTrailer>(owner);
    if (!f || !choose(*f, caption, [&] { f->ID = id; }))
        return std::nullopt;
    return TTrailerChoice{f->ID, f->MarkaID, f->TrailerNumber, f->MarkaName, f->CurrentRecord()};
}

std::optional<TOrgChoice> TDictPickers::Org(QWidget* owner, const QString& caption, int id)
{
    auto f = create<TfrmOrg>(owner);
    if (!f || !choose(*f, caption, [&] {
            f->ID = id;
            // The organisation list does not open itself on showing, so it is opened here with ID
            // already set, which lets OpenOrganization locate it.
            f->OpenOrganization();
        }))
        return std::nullopt;
    const QSqlRecord row = f->CurrentRecord();
    TOrgChoice c;
    c.ID = f->ID;
    c.OrgName = f->OrgName;
    c.Adr = f->Adr;
    c.NameDoc = textOf(row, "NAME_DOC");
    c.INN = textOf(row, "INN");
    // A NULL LICO_ID reads as 0; Row still tells it apart.
    c.LicoID = intOf(row, "LICO_ID");
    c.LicoFIO = textOf(row, "LICO_FIO");
    c.Row = row;
    return c;
}

std::optional<TDriverChoice> TDictPickers::Driver(QWidget* owner, const QString& caption, int id, int organizationId)
{
    auto f = create<TfrmDriver>(owner);
    if (!f || !choose(*f, caption, [&] {
            f->ID = id;
            // The staff list needs its organisation before it opens, since the select filters by
            // it.
            f->OrganizationID = organizationId;
        }))
        return std::nullopt;
    // The job title is read from the list's current row, as TfrmDriver keeps no field for it.
    return TDriverChoice{f->ID, f->FIO, f->FieldValue(QStringLiteral("WORKSTATUS")).toString(), f->CurrentRecord()};
}
#endif
