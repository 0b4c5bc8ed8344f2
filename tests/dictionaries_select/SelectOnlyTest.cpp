// The report generator's build of the lists: they only choose.
#include "dictionaries/DictFixture.h"

#include "dictionaries/CargoDangerU.h"
#include "dictionaries/CargoU.h"
#include "dictionaries/DictGrid.h"
#include "dictionaries/PaymentU.h"
#include "dictionaries/Pickers.h"
#include "dictionaries/TransportU.h"

#include <QAction>
#include <QLabel>
#include <QToolBar>

using namespace dicttest;

namespace {

// Adds nothing to DictTest; it only gives these tests a suite name of their own.
class SelectOnlyTest : public DictTest {};

// Reads the horizontal header text of each column of the list's data model, left to right, so a
// list's headings compare with one QStringList. A model with no columns gives an empty list.
QStringList titles(TDictList& l)
{
    QStringList out;
    for (int c = 0; c < l.Data()->columnCount(); ++c)
        out << l.Data()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return out;
}

} // namespace

TEST_F(SelectOnlyTest, TheFourListsHaveNothingButRefreshAndChoose)
{
    // Stops the test at once if this is not the select-only build, instead of failing every case
    // below.
    ASSERT_TRUE(TDictList::SelectOnly());
    // Each case builds its list through create, so each window is made fresh and destroyed by its
    // unique_ptr at the end of its own iteration.
    struct Case {
        std::function<std::unique_ptr<TDictList>()> create;
        const char* info;
        const char* search;
        const char* cancel;
        QStringList titles;
    } cases[] = {
        {[] { return std::make_unique<TfrmCargo>(nullptr); }, "Продукция нашего предприятия и её стоимость",
         "Поиск продукции по названию :", "Отмена",
         {u("Название продукции"), u("% засора"), u("Стоимость 1 тонны")}},
        {[] { return std::make_unique<TfrmPayment>(nullptr); }, "Справочник способов оплаты",
         "Поиск по способам оплаты :", "Отмена", {u("Способы оплаты")}},
        {[] { return std::make_unique<TfrmCargoDanger>(nullptr); }, "Класс опасности продукции нашего предприятия",
         "Поиск :", "Отмена", {u("Название класса опасности")}},
        {[] { return std::make_unique<TfrmTransport>(nullptr); }, "Траснпортные средства",
         "Поиск автомобиля по номеру :", "Закрыть",
         {u("Номер"), u("Марка"), u("Организация - владелец автомобиля"), u("Водитель"), u("Номер прицепа"),
          u("Марка прицепа")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        auto l = c.create();
        l->show();
        EXPECT_EQ(l->findChild<QLabel*>("lbInfo")->text(), u(c.info));
        EXPECT_EQ(l->lbSearch->text(), u(c.search));
        EXPECT_EQ(l->btCancel->text(), u(c.cancel));
        EXPECT_EQ(titles(*l), c.titles);
        // Equal minimum and maximum sizes mean the window cannot be resized.
        EXPECT_EQ(l->minimumSize(), l->maximumSize());
        // Separators carry no name, so only named actions are collected, and the refresh action
        // must be the only one.
        QStringList tools;
        for (QAction* a : l->TB_Main->actions())
            if (!a->isSeparator())
                tools << a->objectName();
        EXPECT_EQ(tools, QStringList{"tbRefresh"});
        // The add, edit, delete and column members must be null, not merely hidden: those buttons
        // are never built.
        EXPECT_FALSE(l->tbAdd || l->tbEdit || l->tbDel || l->tbColumns);
    }
}

TEST_F(SelectOnlyTest, TheVehicleListListsEveryVehicleAndNeverAsksAboutTheInterval)
{
    // Two vehicles are set up, and only the first gets a tara and a gross weighing. MinPassBack is
    // non-zero, and the window opens in taTara mode on that first vehicle.
    const int withTara = insertVehicle("A100");
    insertVehicle("B200");
    const int tara = saveTara(withTara, 10);
    dbtest::Gross g;
    g.transport = withTara;
    g.brutto = 20;
    saveBruttoNetto(g, tara, 10);
    ProgramInfo.MinPassBack = 30;
    TfrmTransport l(nullptr);
    l.TransportAction = taTara;
    l.ID = withTara;
    l.show();
    EXPECT_EQ(l.Data()->recordCount(), 2);
    EXPECT_EQ(l.CurrentID(), withTara);
    EXPECT_EQ(l.edTara->text(), u("10.000 т"));
    // Enter in the search field chooses. The choice is accepted without setting PassBack and
    // without any message box.
    key(l.edFind, Qt::Key_Return);
    EXPECT_EQ(l.result(), QDialog::Accepted);
    EXPECT_FALSE(l.PassBack);
    EXPECT_TRUE(boxes_->empty());
}

TEST_F(SelectOnlyTest, RowsWithIdMinusOneAreListedAndTheDefaultRowsAreSilver)
{
    // The rows with ID -1 are written straight into the tables, not through the lists.
    db.exec("INSERT INTO CARGO (ID, NAME) VALUES (-1, 'minus')");
    db.exec("INSERT INTO CARGO_DANGER (ID, NAME) VALUES (-1, 'minus')");
    TfrmCargo cargo(nullptr);
    TfrmCargoDanger danger(nullptr);
    // Both lists go through one loop as TDictList pointers; the casts give the initializer list a
    // single element type.
    for (TDictList* l : {static_cast<TDictList*>(&cargo), static_cast<TDictList*>(&danger)}) {
        EXPECT_TRUE(l->LocateID(-1));
        // This is an assert because rowLook below reads the current row, and if locating 0 failed
        // it would look at some other row.
        ASSERT_TRUE(l->LocateID(0));
        EXPECT_TRUE(l->DBGrid->rowLook(l->Data()->currentRow(), false).background.isValid());
    }
}

TEST_F(SelectOnlyTest, WithTheSelectionButtonHiddenEnterAndDoubleClickDoNothing)
{
    TfrmPayment l(nullptr);
    // With the OK button hidden, neither Enter nor a double-click may accept, so the window stays
    // open and no message appears.
    l.btOk->hide();
    l.show();
    key(l.edFind, Qt::Key_Return);
    l.GridDoubleClick();
    EXPECT_NE(l.result(), QDialog::Accepted);
    EXPECT_TRUE(l.isVisible());
    EXPECT_TRUE(boxes_->empty());
}

TEST_F(SelectOnlyTest, TheHazardClassListHasItsOwnWarningAndTheWorkstationsPickersChooseNothing)
{
    // The handler runs on the dialog that the CargoDanger picker opens. A search for text that
    // matches nothing, followed by Select, must bring the hazard-class message. Rejecting then
    // makes the picker return false.
    dialogs_->then([&](QDialog& d) {
        auto& l = static_cast<TDictList&>(d);
        type(l.edFind, "ZZZ");
        l.SelectClick();
        EXPECT_EQ(boxes_->last().text, u("Не указан класс опасности для его выбора."));
        l.reject();
        return l.result();
    });
    EXPECT_FALSE(Pickers().CargoDanger(nullptr, "pick", -1));
    // the four lists of the workstation alone are not in this build: no window opens
    EXPECT_FALSE(Pickers().Marka(nullptr, "pick", -1));
    EXPECT_FALSE(Pickers().Trailer(nullptr, "pick", -1));
    EXPECT_FALSE(Pickers().Org(nullptr, "pick", -1));
    EXPECT_FALSE(Pickers().Driver(nullptr, "pick", -1, 1));
    // Only the CargoDanger picker opened a window.
    EXPECT_EQ(dialogs_->shown(), 1);
}
