/*
 * Runs the database's stored procedures for the tests and seeds the rows they need. SetUp adds the
 * operator and workstation whose IDs every save helper passes first. run wraps each EXECUTE
 * PROCEDURE in its own transaction and turns any failure into error text; call and tryCall sit on
 * top of it. The insert helpers add reference rows and read back the generated key. The save
 * helpers spread a Gross onto each procedure's positional parameters and pick the output IDs from
 * the returned record.
 */
#include "DbFixture.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace dbtest {

// These rows use the fixed Program and Operator IDs, so the IDs that each save helper passes name
// real rows.
void DbFixture::SetUp()
{
    db.exec("INSERT INTO OPERATOR (ID, LOGIN, FIO) VALUES (?, 'OP', 'Оператор')", {Operator});
    db.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME) VALUES (?, 0, 'PC1')", {Program});
}

// Builds one "?" per parameter, so three parameters give "EXECUTE PROCEDURE NAME(?, ?, ?)". A
// failed prepare or exec rolls everything back, so a refused call leaves no rows; the tests that
// count rows afterwards rely on this.
QString DbFixture::run(const QString& procedure, std::initializer_list<QVariant> params, QSqlRecord* out)
{
    QSqlDatabase& c = db.db();
    c.transaction();
    QStringList marks;
    for (size_t i = 0; i < params.size(); ++i)
        marks << "?";
    QSqlQuery q(c);
    q.setForwardOnly(true);
    QString error;
    if (!q.prepare("EXECUTE PROCEDURE " + procedure + "(" + marks.join(", ") + ")")) {
        error = q.lastError().databaseText() + " / " + q.lastError().text();
    } else {
        for (const QVariant& p : params)
            q.addBindValue(p);
        if (!q.exec())
            error = q.lastError().databaseText() + " / " + q.lastError().text();
        // (a procedure without outputs has no row to fetch: next() would
        // reach into a missing output area in the driver)
        else if (out && !q.record().isEmpty() && q.next())
            *out = q.record();
    }
    // The statement is finished before the transaction is committed or rolled back, so no open
    // result set outlives it.
    q.finish();
    if (!error.isEmpty()) {
        c.rollback();
        return error;
    }
    c.commit();
    return {};
}

// A procedure error is a non-fatal test failure naming the procedure. The returned record is then
// empty, so its value() reads give invalid variants and toInt() yields 0.
QSqlRecord DbFixture::call(const QString& procedure, std::initializer_list<QVariant> params)
{
    QSqlRecord r;
    const QString error = run(procedure, params, &r);
    if (!error.isEmpty())
        ADD_FAILURE() << procedure.toStdString() << ": " << error.toStdString();
    return r;
}

// No record is passed, so outputs are never fetched; only the error text matters.
QString DbFixture::tryCall(const QString& procedure, std::initializer_list<QVariant> params)
{
    return run(procedure, params, nullptr);
}

// GEN_ID with step 0 reads the generator's current value without advancing it. Each insert helper
// calls it right after an insert that supplies no ID and takes that value as the new key.
int DbFixture::lastId(const QString& generator)
{
    return db.scalar("SELECT GEN_ID(" + generator + ", 0) FROM RDB$DATABASE").toInt();
}

int DbFixture::insertVehicle(const QString& number)
{
    db.exec("INSERT INTO TRANSPORT (ORGANIZATION_ID, DRIVER_ID, MAIN_NUMBER, MARKA_ID, TRAILER_ID) "
            "VALUES (0, -1, ?, -1, 0)",
            {number});
    return lastId("GEN_TRANSPORT_ID");
}

int DbFixture::insertOrganization(const QString& name)
{
    db.exec("INSERT INTO ORGANIZATION (NAME, DRIVER_ID) VALUES (?, 0)", {name});
    return lastId("GEN_ORGANIZATION_ID");
}

int DbFixture::insertDriver(const QString& fio, int organization)
{
    db.exec("INSERT INTO DRIVER (FIO, ORGANIZATION_ID) VALUES (?, ?)", {fio, organization});
    return lastId("GEN_DRIVER_ID");
}

int DbFixture::insertCargo(const QString& name)
{
    db.exec("INSERT INTO CARGO (NAME, PRICE, LOSS) VALUES (?, 0, 0)", {name});
    return lastId("GEN_CARGO_ID");
}

int DbFixture::insertTtn(int nettoId)
{
    db.exec("INSERT INTO TTN (EVENT_NETTO_ID, NUMBER) VALUES (?, 'N1')", {nettoId});
    return lastId("GEN_TTN_ID");
}

int DbFixture::saveTara(int transport, double tara)
{
    // Only the EVENT_TARA_ID output is used; the other outputs are ignored.
    return call("SAVE_TARA", {Program, Operator, transport, tara, 1}).value("EVENT_TARA_ID").toInt();
}

int DbFixture::saveBrutto(const Gross& g)
{
    // The list follows the procedure's parameter order, not the field order of Gross. Two swapped
    // int arguments would still run, which is why the tests give every party a distinct ID.
    return call("SAVE_BRUTTO", {Program, Operator, g.cargo, g.transport, g.trailer, g.brutto, g.direction,
                                g.countWeight, g.poluchatel, g.otpravitel, g.platelshik, g.orgTransport,
                                g.driver, g.payment, g.price, g.loss, g.volume, g.danger})
        .value("EVENT_BRUTTO_ID")
        .toInt();
}

std::pair<int, int> DbFixture::saveBruttoNetto(const Gross& g, int taraId, double tara, bool passBack,
                                               bool weighTwice)
{
    // Both the stored tare's ID and its weight are passed; the pair returns the net ID first and
    // the new gross ID second.
    const QSqlRecord r = call("SAVE_BRUTTO_NETTO",
                              {Program, Operator, g.transport, g.trailer, g.poluchatel, g.otpravitel,
                               g.platelshik, g.orgTransport, g.driver, taraId, g.cargo, tara, g.brutto,
                               g.direction, g.countWeight, g.payment, g.price, g.loss, passBack, weighTwice,
                               g.volume, g.danger});
    return {r.value("EVENT_NETTO_ID").toInt(), r.value("EVENT_BRUTTO_ID").toInt()};
}

std::pair<int, int> DbFixture::saveTaraNetto(const Gross& g, int bruttoId, double tara, bool passBack,
                                             bool weighTwice)
{
    // Unlike the gross procedures, this one takes no direction or payment argument; the pair
    // returns the net ID first and the new tare ID second.
    const QSqlRecord r = call("SAVE_TARA_NETTO",
                              {Program, Operator, g.transport, g.trailer, g.poluchatel, g.otpravitel,
                               g.platelshik, g.orgTransport, g.driver, bruttoId, g.cargo, tara, g.brutto,
                               g.countWeight, g.price, g.loss, passBack, weighTwice, g.volume, g.danger});
    return {r.value("EVENT_NETTO_ID").toInt(), r.value("EVENT_TARA_ID").toInt()};
}

// This returns a QVariant rather than an int, so a vehicle with no stored weighing (NULL) can be
// told apart from ID 0.
QVariant DbFixture::vehicleTara(int transport)
{
    return db.scalar("SELECT EVENT_TARA_ID FROM TRANSPORT WHERE ID = ?", {transport});
}

QVariant DbFixture::vehicleBrutto(int transport)
{
    return db.scalar("SELECT EVENT_BRUTTO_ID FROM TRANSPORT WHERE ID = ?", {transport});
}

} // namespace dbtest
