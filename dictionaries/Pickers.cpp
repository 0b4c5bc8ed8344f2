#include "dictionaries/Pickers.h"

#include "dictionaries/DictContext.h"

#include <QVariant>

namespace {

TDictPickers* replacement = nullptr;

int intOf(const QSqlRecord& r, const char* field)
{
    return r.value(QLatin1String(field)).toInt();
}

QString textOf(const QSqlRecord& r, const char* field)
{
    return r.value(QLatin1String(field)).toString();
}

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
    t.Tara = r.value(QStringLiteral("TARA")).toDouble();
    t.TaraDT = r.value(QStringLiteral("TARA_DT_EVENT")).toDateTime();
    t.EventBruttoID = optionalId(r, "EVENT_BRUTTO_ID");
    t.Brutto = r.value(QStringLiteral("BRUTTO")).toDouble();
    t.BruttoDT = r.value(QStringLiteral("BRUTTO_DT_EVENT")).toDateTime();
    t.BruttoDirection = optionalId(r, "BRUTTO_DIRECTION");
    t.Row = r;
    return t;
}

TDictPickers& Pickers()
{
    static TDictPickers real;
    return replacement ? *replacement : real;
}

TDictPickers* SetPickers(TDictPickers* pickers)
{
    TDictPickers* previous = replacement;
    replacement = pickers;
    return previous;
}

// The lists themselves arrive next; until then the real pickers choose nothing.
std::optional<TTransportChoice> TDictPickers::Transport(QWidget*, const QString&, int, TTransportAction)
{
    return std::nullopt;
}
std::optional<TCargoChoice> TDictPickers::Cargo(QWidget*, const QString&, int) { return std::nullopt; }
std::optional<TCargoDangerChoice> TDictPickers::CargoDanger(QWidget*, const QString&, int) { return std::nullopt; }
std::optional<TPaymentChoice> TDictPickers::Payment(QWidget*, const QString&, int) { return std::nullopt; }
std::optional<TMarkaChoice> TDictPickers::Marka(QWidget*, const QString&, int) { return std::nullopt; }
std::optional<TTrailerChoice> TDictPickers::Trailer(QWidget*, const QString&, int) { return std::nullopt; }
std::optional<TOrgChoice> TDictPickers::Org(QWidget*, const QString&, int) { return std::nullopt; }
std::optional<TDriverChoice> TDictPickers::Driver(QWidget*, const QString&, int, int) { return std::nullopt; }
