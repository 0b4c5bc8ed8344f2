/*
 * Builds a gtest fixture whose SetUp opens the main window on a temporary database through
 * OpenArmOnDatabase and seeds one vehicle of one make, both with ID 1. start() must run next: it
 * adds operator 1 and workstation 1, loads them through DM, sets the period start and opens the
 * grids, and only then creates the MessageRecorder that captures message boxes. After that, tara
 * and netto write weighings through the server's stored procedures, org and person insert
 * dictionary rows and return the ID given, and standOn re-reads the grids and moves the net grid
 * to a row.
 */
#pragma once
// The main window on a fresh database with a workstation, an operator and
// dictionaries, for the documents and corrections of a net weighing.
#include "arm/DMU.h"
#include "ArmOnDatabase.h"
#include "arm/KvArmU.h"
#include "common/CryptLib.h"
#include "common/DBConnection.h"
#include "common/Dataset.h"
#include "common/ProgramSettings.h"
#include "common/SettingsText.h"
#include "common/SharedRecords.h"
#include "platform/text/Formats.h"
#include "platform/ini/IniFile.h"
#include "support/MessageRecorder.h"
#include "support/TempDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace doctest {

// Converts a UTF-8 literal, so Cyrillic names and captions in the tests reach Qt intact.
inline QString u(const char* s) { return QString::fromUtf8(s); }

// A net weighing as SAVE_BRUTTO_NETTO takes it; -1 is none.
struct TNetRow {
    // Defaults to vehicle 1, the one SetUp inserts, so netto() needs no further rows.
    int transport = 1;
    int trailer = -1;
    int poluchatel = -1;
    int otpravitel = -1;
    int platelshik = -1;
    int transportOrg = -1;
    int driver = -1;
    int cargo = 0;
    // Used twice by netto(): as the weight of the fresh tare row and as the tare argument of the
    // net.
    double tara = 10;
    double brutto = 30;
    int direction = 0;
    int payment = -1;
    double price = 0; // per tonne
    double loss = 0;  // percent
    double volume = 0;
    int cargoDanger = -1;
};

// Tests derived from this fixture share one database and one window per test; DM, ProgramInfo and
// UserInfo are globals that start() fills.
class DocFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // the program's folder: its settings file, Makets and list files
        ASSERT_TRUE(OpenArmOnDatabase(dir_, db_, w_));
        // Make 1 is the MARKA_ID of the vehicle inserted next.
        db_.exec("INSERT INTO MARKA (ID, NAME) VALUES (1, 'КамАЗ')");
        db_.exec("INSERT INTO TRANSPORT (ID, ORGANIZATION_ID, DRIVER_ID, MAIN_NUMBER, MARKA_ID, TRAILER_ID) "
                 "VALUES (1, -1, -1, 'А123ВС750', 1, -1)");
    }
    void TearDown() override
    {
        // The recorder made last in start() is released first, then the window; the settings path
        // is cleared last so the next test starts without one.
        boxes_.reset();
        w_.reset();
        setProgramIniPath(QString());
    }

    QString programDir() const { return dir_.path(); }

    // Workstation, operator with these rights, grids open since an hour ago.
    void start(const QString& config = "DISCRETE=2", const QString& grants = "ARM=YES",
               const QString& ttnFormat = QString())
    {
        // The password is stored through EncryptPassword, so GetUserInfo("OP", "pw") below can
        // match it.
        db_.exec("INSERT INTO OPERATOR (ID, LOGIN, \"PASSWORD\", FIO, GRANTS) VALUES (1, 'OP', ?, ?, ?)",
                 {EncryptPassword("pw"), u("Сидорова Анна Викторовна"), grants});
        db_.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME, DESCRIPTION, CONFIG, TTN_FORMAT) "
                 "VALUES (1, 0, 'POST-1', ?, ?, ?)",
                 {u("Весовая №1"), config, ttnFormat.isNull() ? QVariant() : QVariant(ttnFormat)});
        // Both loads must succeed before the window is set up, because the title and rights below
        // read ProgramInfo and UserInfo.
        ASSERT_TRUE(DM->GetProgramInfo());
        ASSERT_EQ(DM->GetUserInfo("OP", "pw"), elNoError);
        // Moving the period start one hour back puts every weighing the test writes from now on
        // inside the grids' period.
        UserInfo.DT = QDateTime::currentDateTime().addSecs(-3600);
        w_->setWindowTitle(ProgramInfo.Discription);
        w_->SetupGrids();
        w_->ApplyRights();
        DM->OpenReport();
        // Created after the grids are open, so only message boxes raised by the test itself are
        // recorded.
        boxes_ = std::make_unique<MessageRecorder>();
    }

    int tara(double t, int transport = 1)
    {
        // SAVE_TARA returns the new tare row's ID as a single value, which scalar() hands back.
        return db_.scalar("EXECUTE PROCEDURE SAVE_TARA(1, 1, ?, ?, 1)", {transport, t}).toInt();
    }

    // A gross with its net against a new tare; returns the net row's ID.
    int netto(const TNetRow& s = {})
    {
        // Each net gets a tare row of its own, so two calls never share a tare.
        const int taraId = tara(s.tara, s.transport);
        return db_
            .scalar("EXECUTE PROCEDURE SAVE_BRUTTO_NETTO(1, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, 0, 0, ?, ?)",
                    {s.transport, s.trailer, s.poluchatel, s.otpravitel, s.platelshik, s.transportOrg, s.driver,
                     taraId, s.cargo, s.tara, s.brutto, s.direction, s.payment, s.price, s.loss, s.volume,
                     s.cargoDanger})
            .toInt();
    }

    // The grids read again, standing on the net row.
    void standOn(int nettoId)
    {
        DM->OpenReport();
        // locate fails, and the test stops, when the row lies outside the period or the re-read
        // did not include it.
        ASSERT_TRUE(DM->qNetto->locate("ID", nettoId));
    }

    int org(int id, const QString& name, const QString& address, int contact = -1)
    {
        // The name fills both NAME and NAME_DOC; the INN is "77" followed by the ID padded to
        // eight digits, so ID 5 gives "7700000005".
        db_.exec("INSERT INTO ORGANIZATION (ID, NAME, NAME_DOC, ADDRESS, INN, DRIVER_ID) VALUES (?, ?, ?, ?, ?, ?)",
                 {id, name, name, address, QStringLiteral("77%1").arg(id, 8, 10, QChar('0')), contact});
        return id;
    }
    int person(int id, const QString& fio, int organization, const QString& status = QString())
    {
        db_.exec("INSERT INTO DRIVER (ID, FIO, WORKSTATUS, ORGANIZATION_ID) VALUES (?, ?, ?, ?)",
                 {id, fio, status, organization});
        return id;
    }

    // Holds the program's folder for the test's lifetime; it is removed when the fixture is
    // destroyed.
    QTemporaryDir dir_;
    TempDatabase db_;
    std::unique_ptr<TKvArm> w_;
    std::unique_ptr<MessageRecorder> boxes_;
};

} // namespace doctest
