// The menu "Справочники" of the real main window opens the real lists.
#include "arm/DMU.h"
#include "ArmOnDatabase.h"
#include "arm/KvArmU.h"
#include "common/DBConnection.h"
#include "common/ProgramSettings.h"
#include "dictionaries/DictListU.h"
#include "dictionaries/TransportU.h"
#include "support/MessageRecorder.h"
#include "support/TempDatabase.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds QStrings from UTF-8 literals so the Cyrillic captions compare exactly.
QString u(const char* s) { return QString::fromUtf8(s); }

} // namespace

TEST(DictionaryMenuTest, EachCommandBrowsesItsListOnTheWorkstationsConnection)
{
    QTemporaryDir dir;
    TempDatabase db;
    db.exec("INSERT INTO ORGANIZATION (ID, NAME, DRIVER_ID) VALUES (1, 'Org', 0)");
    db.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME) VALUES (1, 0, 'P')");
    db.exec("INSERT INTO TRANSPORT (ID, MAIN_NUMBER) VALUES (1, 'A1')");
    // A tara of 12.34 for vehicle 1 gives the transport list a value to format.
    db.exec("EXECUTE PROCEDURE SAVE_TARA(1, 0, 1, 12.34, 1)");
    db.exec("INSERT INTO MARKA (ID, NAME) VALUES (1, 'MAN')");
    db.exec("INSERT INTO TRAILER (ID, NUMBER, MARKA_ID) VALUES (1, 'T1', 1)");
    std::unique_ptr<TKvArm> w;
    ASSERT_TRUE(OpenArmOnDatabase(dir, db, w));
    // DISCRETE=0 makes the transport list show 12.3 for the 12.34 tara.
    ProgramInfo.Config = QStringList{"DISCRETE=0"};
    ProgramInfo.ID = 1;
    UserInfo.DT = QDateTime::currentDateTime().addSecs(-3600);
    w->SetupGrids();
    DM->OpenReport(); // the grids the commands refresh afterwards
    // Collects every message box; any one of them fails the test at the end.
    MessageRecorder boxes;
    DialogDriver dialogs;

    struct Case {
        // Pointer to the menu action member, so one loop can trigger each command.
        QAction* TKvArm::*item;
        const char* list;
        const char* caption;
    } cases[] = {
        {&TKvArm::mmOrg, "TfrmOrg", "Справочник \"Организации\""},
        {&TKvArm::mmCargo, "TfrmCargo", "Справочник \"Продукция\""},
        {&TKvArm::mmCargoDanger, "TfrmCargoDanger", "Справочник \"Классы опасности\""},
        {&TKvArm::mmCar, "TfrmTransport", "Справочник \"Транспортные средства\""},
        {&TKvArm::mmTrailer, "TfrmTrailer", "Справочник \"Прицепы\""},
        {&TKvArm::mmMarka, "TfrmMarka", "Справочник \"Марки ТС\""},
        {&TKvArm::mmPayment, "TfrmPayment", "Справочник \"Способы оплаты\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        bool seen = false;
        // The handler is queued before the trigger because the list opens modally and is only
        // reachable from inside. Rejecting it returns control to the loop.
        dialogs.then([&](QDialog& d) {
            seen = true;
            auto& l = static_cast<TDictList&>(d);
            EXPECT_STREQ(d.metaObject()->className(), c.list);
            EXPECT_EQ(d.windowTitle(), u(c.caption));
            // The OK button is hidden because the command only browses the list.
            EXPECT_TRUE(l.btOk->isHidden());
            EXPECT_FALSE(l.IsEmpty()); // open on the data module's connection
            if (auto* t = qobject_cast<TfrmTransport*>(&d)) {
                EXPECT_EQ(t->TransportAction, taAll);
                EXPECT_EQ(t->edTara->text(), u("12.3 т")); // the workstation's display step
            }
            d.reject();
            return d.result();
        });
        (w.get()->*c.item)->trigger();
        EXPECT_TRUE(seen);
    }
    for (const auto& m : boxes.calls())
        ADD_FAILURE() << m.text.toStdString();
    // The window is destroyed before the ini path is cleared.
    w.reset();
    setProgramIniPath(QString());
}
