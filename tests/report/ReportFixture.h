/*
 * Gives each report test a fresh temporary database wrapped in the report data module TDM, with
 * Report.ini and a Makets template folder inside the fixture's own temporary directory. SetUp
 * points the program's ini path and template path there before TDM is built, and TearDown frees
 * TDM before clearing both paths, the reverse order. seed() fills the reference tables and turns
 * each kSeed row into linked tare, gross and net events, plus a waybill where asked. writeMaket()
 * drops template XML, such as that built by listTemplate(), into the template folder.
 */
#pragma once
// The report generator's data module on a fresh database with weighings of
// both directions, several cargoes, vehicles and organisations; Report.ini
// and the template folder are the test's own; every box is answered.
#include "common/CryptLib.h"
#include "common/ProgramSettings.h"
#include "report/DMU.h"
#include "report/MaketsU.h"
#include "support/MessageRecorder.h"
#include "support/TempDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

// Converts a UTF-8 literal, so the Cyrillic texts of the seed and of the expected messages reach
// Qt intact.
inline QString u(const char* s) { return QString::fromUtf8(s); }

// One net weighing of the seed.
struct SeedRow {
    int id;
    const char* when; // yyyy-MM-dd hh:mm
    int direction;
    int cargo, transport, danger, payment;
    int orgTransport, orgPoluchatel, orgOtpravitel;
    double netto;
    int pogruzki; // waybill loading point; 0: no waybill
};

// Rows 1 and 4 go direction 0 with nets 10 and 40 (50 in all), and rows 2, 3 and 5 go direction 1
// with 20, 30 and 50 (100), so all five sum to 150. Row 3 has no recipient and row 4 no carrier
// (-1). Only row 5 has a waybill, from loading point 3.
inline const SeedRow kSeed[] = {
    {1, "2026-03-01 08:00", 0, 1, 1, 0, 0, 3, 5, 2, 10, 0},
    {2, "2026-03-02 09:00", 1, 2, 2, 0, 1, 5, 7, 2, 20, 0},
    {3, "2026-03-03 10:00", 1, 1, 0, 1, 0, 7, -1, 4, 30, 0},
    {4, "2026-03-04 11:00", 0, 2, 1, 0, 1, -1, 3, 4, 40, 0},
    {5, "2026-03-05 12:00", 1, 0, 2, 0, 0, 9, 9, 2, 50, 3},
};

inline QDateTime seedTime(const char* text)
{
    // Parses the fixed seed format; a text that does not match gives an invalid QDateTime.
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd hh:mm"));
}

class ReportFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        setProgramIniPath(dir_.filePath("Report.ini"));
        // QFile will not create missing folders, so the template folder must exist before
        // writeMaket() writes into it.
        QDir().mkpath(makets());
        SetMaketsPath(makets());
        dm_ = std::make_unique<TDM>(nullptr, db_.db());
    }
    void TearDown() override
    {
        dm_.reset();
        SetMaketsPath(QString());
        setProgramIniPath(QString());
    }

    QString makets() const { return dir_.filePath("Makets"); }
    void writeFile(const QString& path, const QByteArray& data)
    {
        QFile f(path);
        // An ASSERT in a void helper leaves only this helper; the calling test goes on unless it
        // checks for a fatal failure.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    void writeMaket(const QString& name, const QByteArray& xml) { writeFile(makets() + "/" + name, xml); }

    void addOrganizations(int count)
    {
        // IDs run 1..count, and names are padded to two digits (1 gives "Организация 01", 10 gives
        // "Организация 10") so that sorting by name keeps ID order.
        for (int i = 1; i <= count; ++i)
            db_.exec("INSERT INTO ORGANIZATION (ID, NAME, ADDRESS) VALUES (?, ?, ?)",
                     {i, u("Организация %1").arg(i, 2, 10, QLatin1Char('0')), u("адрес %1").arg(i)});
    }

    // Ten organisations, two cargoes, two vehicles, one hazard class, one
    // payment method, and the five net weighings of kSeed.
    void seed()
    {
        addOrganizations(10);
        db_.exec("INSERT INTO CARGO (ID, NAME, PRICE, LOSS) VALUES (1, ?, 10, 0)", {u("Песок")});
        db_.exec("INSERT INTO CARGO (ID, NAME, PRICE, LOSS) VALUES (2, ?, 10, 0)", {u("Щебень")});
        db_.exec("INSERT INTO CARGO_DANGER (ID, NAME) VALUES (1, ?)", {u("КЛАСС 3")});
        db_.exec("INSERT INTO PAYMENT (ID, NAME) VALUES (1, ?)", {u("Наличный расчет")});
        db_.exec("INSERT INTO TRANSPORT (ID, MAIN_NUMBER, ORGANIZATION_ID, DRIVER_ID, MARKA_ID, TRAILER_ID) VALUES (0, 'A000AA', -1, -1, -1, -1)");
        db_.exec("INSERT INTO TRANSPORT (ID, MAIN_NUMBER, ORGANIZATION_ID, DRIVER_ID, MARKA_ID, TRAILER_ID) VALUES (1, ?, -1, -1, -1, -1)", {u("А001АА69")});
        db_.exec("INSERT INTO TRANSPORT (ID, MAIN_NUMBER, ORGANIZATION_ID, DRIVER_ID, MARKA_ID, TRAILER_ID) VALUES (2, ?, -1, -1, -1, -1)", {u("В002ВВ69")});
        for (const SeedRow& r : kSeed) {
            const QDateTime t = seedTime(r.when);
            // Every tare weighs 10 and is taken 1800 s, half an hour, before the gross: 07:30 for
            // row 1's 08:00.
            db_.exec("INSERT INTO EVENT_TARA (ID, TRANSPORT_ID, TARA, DT_EVENT, COUNT_WEIGHT) VALUES (?, ?, 10, ?, 1)",
                     {r.id, r.transport, t.addSecs(-1800)});
            // BRUTTO is 10 + netto, so gross minus the tare of 10 gives the row's net back (row 2:
            // 30 − 10 = 20). Payer, driver and trailer are -1, and the tonne price is 10.
            db_.exec("INSERT INTO EVENT_BRUTTO (ID, TRANSPORT_ID, CARGO_ID, BRUTTO, DIRECTION, DT_EVENT, COUNT_WEIGHT, "
                     "ORGANIZATION_POLUCHATEL_ID, ORGANIZATION_OTPRAVITEL_ID, ORGANIZATION_PLATELSHIK_ID, "
                     "ORGANIZATION_TRANSPORT_ID, DRIVER_ID, PAYMENT_ID, CARGO_PRICE_TONNA, CARGO_VALUME, "
                     "CARGO_DANGER_ID, CARGO_LOSS, TRAILER_ID) "
                     "VALUES (?, ?, ?, ?, ?, ?, 1, ?, ?, -1, ?, -1, ?, 10, 0, ?, 0, -1)",
                     {r.id, r.transport, r.cargo, 10 + r.netto, r.direction, t, r.orgPoluchatel, r.orgOtpravitel,
                      r.orgTransport, r.payment, r.danger});
            // Tare, gross and net events all share the row's ID, which is how the net row links to
            // both. PRICE is net times 10, so row 5 gives 500.
            db_.exec("INSERT INTO EVENT_NETTO (ID, DT_EVENT, REAL_NETTO, NETTO, PRICE, EVENT_TARA_ID, EVENT_BRUTTO_ID, "
                     "PASS_BACK) VALUES (?, ?, ?, ?, ?, ?, ?, 0)",
                     {r.id, t, r.netto, r.netto, r.netto * 10, r.id, r.id});
            // Only rows with a loading point get a waybill; in kSeed that is row 5 alone.
            if (r.pogruzki)
                db_.exec("INSERT INTO TTN (ID, EVENT_NETTO_ID, PUNKT_POGRUZKI_ID, NUMBER) VALUES (?, ?, ?, '1')",
                         {r.id, r.id, r.pogruzki});
        }
    }

    // Holds Report.ini and Makets. It is declared before db_ and dm_, so it is destroyed after
    // them.
    QTemporaryDir dir_;
    TempDatabase db_;
    std::unique_ptr<TDM> dm_;
    MessageRecorder boxes_;
};

// A template that lists the IDs and nets of "DBDataset" with their total.
inline QByteArray listTemplate(const QString& script = QStringLiteral("//ORDER BY EVENT_NETTO.ID"))
{
    // The script is HTML-escaped so that a < or & in it cannot break the XML. The MasterData band
    // prints each DBDataset row's ID and its net to three decimals, and the summary band sums the
    // nets.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<report format=\"wbreport\" version=\"1\" name=\"t\">\n <script>") +
            script.toHtmlEscaped() +
            QStringLiteral("</script>\n <page name=\"Page1\">\n"
                           "  <band type=\"MasterData\" name=\"MasterData1\" height=\"6\" dataset=\"DBDataset\">\n"
                           "   <memo name=\"MemoID\" left=\"0\" top=\"0\" width=\"20\" height=\"6\">[DBDataset.\"ID\"]</memo>\n"
                           "   <memo name=\"MemoNetto\" left=\"20\" top=\"0\" width=\"40\" height=\"6\">[DBDataset.\"NETTO\"|0.000]</memo>\n"
                           "  </band>\n"
                           "  <band type=\"ReportSummary\" name=\"Summary\" height=\"12\">\n"
                           "   <memo name=\"MemoSum\" left=\"0\" top=\"0\" width=\"60\" height=\"6\">[SUM(DBDataset.\"NETTO\")|0.000]</memo>\n"
                           "   <memo name=\"Memo_DTBEGIN\" left=\"0\" top=\"6\" width=\"90\" height=\"6\">x</memo>\n"
                           "   <memo name=\"Memo_DTEND\" left=\"90\" top=\"6\" width=\"90\" height=\"6\">x</memo>\n"
                           "  </band>\n </page>\n</report>\n"))
        .toUtf8();
}
