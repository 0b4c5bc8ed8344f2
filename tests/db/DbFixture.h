#pragma once
// A fresh database with one operator and one workstation, and short helpers
// that call the weighing procedures the way the dialogs do.
#include "support/TempDatabase.h"

#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

namespace dbtest {

// The values of a gross weighing that the gross dialog passes on; -1 is none.
struct Gross {
    int transport = -1;
    int trailer = -1;
    int poluchatel = -1;
    int otpravitel = -1;
    int platelshik = -1;
    int orgTransport = -1;
    int driver = -1;
    int cargo = 0;
    int payment = -1;
    int danger = -1;
    int direction = 0;
    int countWeight = 1;
    double brutto = 0;
    double price = 0;
    double loss = 0;
    double volume = 0;
};

class DbFixture : public ::testing::Test {
protected:
    static constexpr int Program = 1;
    static constexpr int Operator = 1;

    void SetUp() override;

    TempDatabase db;

    // EXECUTE PROCEDURE with bound inputs; the outputs as one record. A
    // failure fails the test.
    QSqlRecord call(const QString& procedure, std::initializer_list<QVariant> params);
    // The server's error text, or empty when the call succeeded (committed).
    QString tryCall(const QString& procedure, std::initializer_list<QVariant> params);

    // An insert that gives no ID; returns the key the database chose.
    int insertVehicle(const QString& number);
    int insertOrganization(const QString& name);
    int insertDriver(const QString& fio, int organization);
    int insertCargo(const QString& name);

    int saveTara(int transport, double tara);
    int saveBrutto(const Gross& g);
    // EVENT_NETTO_ID, EVENT_BRUTTO_ID
    std::pair<int, int> saveBruttoNetto(const Gross& g, int taraId, double tara, bool passBack = false,
                                        bool weighTwice = false);
    // EVENT_NETTO_ID, EVENT_TARA_ID
    std::pair<int, int> saveTaraNetto(const Gross& g, int bruttoId, double tara, bool passBack = false,
                                      bool weighTwice = false);

    QVariant vehicleTara(int transport);
    QVariant vehicleBrutto(int transport);
    // a waybill for a net result, returns its ID
    int insertTtn(int nettoId);

private:
    QString run(const QString& procedure, std::initializer_list<QVariant> params, QSqlRecord* out);
    int lastId(const QString& generator);
};

} // namespace dbtest
