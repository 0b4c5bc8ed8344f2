// The five simple dictionaries, each driven through its windows on a real
// database: one table of what differs between them, the same cases for all.
#include "DictFixture.h"

#include "dictionaries/CargoDangerU.h"
#include "dictionaries/CargoU.h"
#include "dictionaries/DictGrid.h"
#include "dictionaries/MarkaU.h"
#include "dictionaries/PaymentU.h"
#include "dictionaries/Pickers.h"
#include "dictionaries/TrailerU.h"

#include <QAction>

using namespace dicttest;

namespace {

// Holds everything that differs between the five dictionaries. The tests read it through c(). Two
// fields change which branch of a test runs: zeroRefused in the row-0 test, and inUse in the
// delete tests.
struct SimpleCase {
    const char* name;
    // Builds a fresh list window with no parent. It is called once per test, or once per loop
    // pass, so no list state carries from one check to the next.
    std::function<std::unique_ptr<TDictList>()> create;
    // chooses through the picker: ID and the name field of the choice
    std::function<std::optional<std::pair<int, QString>>(int id)> pick;
    const char* table;
    const char* keyColumn; // NAME or NUMBER
    const char* keyEdit;   // the edit dialog's name or number edit
    bool upper;            // that edit upper-cases what is typed
    bool minusOneListed;   // a row with ID -1 is listed
    bool presetAlways;     // the preset ID is made current also for 0 and -1
    bool prefill;          // a new row starts with the search text
    const char* rights;    // ADD_x, EDIT_x, DEL_x
    const char* zeroRefused; // the row with ID 0 is not deleted (nullptr: it is attempted)
    // The three empty-list warnings, for select, edit and delete.
    // AListEmptiedBySearchWarnsOnSelectEditAndDelete expects them in exactly that order.
    const char* selectEmpty;
    const char* editEmpty;
    const char* deleteEmpty;
    // The warning expected when the key edit holds nothing but spaces on OK.
    const char* emptyName;
    const char* failQuestion; // its first sentence
    // The Yes/No confirmation before a delete. It is also the text expected for row 0 in the
    // dictionaries whose zeroRefused is nullptr.
    const char* deleteQuestion;
    ui::Icon deleteQuestionIcon;
    // The report expected after Yes when inUse has made row 5 referenced, together with its icon
    // on the next line.
    const char* deleteFailed;
    ui::Icon deleteFailedIcon;
    // makes another table refer to the row with ID 5, so that deleting it is
    // refused (nullptr: deleting cascades instead)
    std::function<void(TempDatabase&)> inUse;
};

// Turns a list type into a factory that captures nothing. Each kCases entry can then store a
// creator without holding an instance.
template <class List>
std::function<std::unique_ptr<TDictList>()> make()
{
    return [] { return std::make_unique<List>(nullptr); };
}

// Inserts one EVENT_BRUTTO row whose named column points at ID 5, the row the delete test inserts
// as "used". For example, gross(db, "PAYMENT_ID") stores PAYMENT_ID = 5, TRANSPORT_ID = -1,
// CARGO_ID = 0 and BRUTTO = 10.
void gross(TempDatabase& db, const char* column)
{
    // Only the column name is spliced in with arg. Every value is fixed, so calling this twice on
    // one database would repeat ID 1.
    db.exec(QString("INSERT INTO EVENT_BRUTTO (ID, PROGRAM_ID, TRANSPORT_ID, CARGO_ID, %1, BRUTTO) "
                    "VALUES (1, 1, -1, 0, 5, 10)").arg(column));
}

// Entries fill SimpleCase in declaration order, so the four booleans read upper, minusOneListed,
// presetAlways, prefill. For example, Cargo is all false and Marka is all true. Cargo and
// CargoDanger pass nullptr for inUse, which routes them to the cascade test instead of the refusal
// branch.
const SimpleCase kCases[] = {
    {"Cargo", make<TfrmCargo>(),
     [](int id) -> std::optional<std::pair<int, QString>> {
         // The picker opens with the caption "pick", which the picker test compares with the
         // window title. The choice is reduced to an ID and one text, so all five cases are
         // compared the same way.
         const auto c = Pickers().Cargo(nullptr, "pick", id);
         return c ? std::optional(std::pair{c->ID, c->CargoName}) : std::nullopt;
     },
     "CARGO", "NAME", "edName", false, false, false, false, "CARGO", nullptr, "Не указана продукции для её выбора.",
     "Не указана продукция для её редактирования.", "В базе данных нет продукции для удаления.",
     "Не указано наименование продукции.", "Продукция с таким именем уже существует в базе данных.",
     "После удалении продукции из базы данных пропадут все взвешивания и ТТН связанные с ней. Удалить эту "
     "продукцию?",
     ui::Icon::Warning,
     "Произошла ошибка при удалении продукции из базы данных - возможно, эти сведения используются еще и в другом "
     "месте программы?",
     ui::Icon::Error, nullptr},
    {"Marka", make<TfrmMarka>(),
     [](int id) -> std::optional<std::pair<int, QString>> {
         const auto c = Pickers().Marka(nullptr, "pick", id);
         return c ? std::optional(std::pair{c->ID, c->MarkaName}) : std::nullopt;
     },
     "MARKA", "NAME", "edName", true, true, true, true, "TRANS", nullptr, "Не указана марка автотранспорта.",
     "Не указана марка автотранспорта для её редактирования.", "В базе данных нет ни одной марки автотранспорта.",
     "Не указано наименование марка.", "Марка автотранспорта с таким именем уже существует в базе данных.",
     "Удалить марку автотранспорта из базы данных?", ui::Icon::Question,
     "Ошибка при удалении марки автотранспорта - возможно, эти данные используются в другом месте программы.",
     ui::Icon::Warning,
     [](TempDatabase& db) { db.exec("INSERT INTO TRAILER (ID, NUMBER, MARKA_ID) VALUES (1, 'T1', 5)"); }},
    {"Trailer", make<TfrmTrailer>(),
     [](int id) -> std::optional<std::pair<int, QString>> {
         // The trailer's text field is its number, matching its keyColumn NUMBER.
         const auto c = Pickers().Trailer(nullptr, "pick", id);
         return c ? std::optional(std::pair{c->ID, c->TrailerNumber}) : std::nullopt;
     },
     "TRAILER", "NUMBER", "edNumber", true, true, true, true, "TRANS", nullptr, "Не указан прицеп.",
     "Не указан прицеп для его редактирования.", "В базе данных нет ни одного прицепа.",
     "Не указан гос. номер прицепа.", "Прицеп с таким гос. номером уже существует в базе данных.",
     "Удалить прицеп из базы данных?", ui::Icon::Question,
     "Ошибка при удалении прицепа - возможно, эти данные используются в другом месте программы.", ui::Icon::Warning,
     [](TempDatabase& db) { db.exec("INSERT INTO TRANSPORT (ID, MAIN_NUMBER, TRAILER_ID) VALUES (1, 'A1', 5)"); }},
    {"Payment", make<TfrmPayment>(),
     [](int id) -> std::optional<std::pair<int, QString>> {
         const auto c = Pickers().Payment(nullptr, "pick", id);
         return c ? std::optional(std::pair{c->ID, c->PaymentName}) : std::nullopt;
     },
     "PAYMENT", "NAME", "edName", false, true, true, true, "PAYMENT",
     "Способ оплаты \"по умолчанию\" не может быть удален из базы данных.", "Не указано событие оплаты для её выбора.",
     "Не указан способ оплаты для его редактирования.", "В базе данных нет ни одного способа оплаты.",
     "Не указан способ оплаты организации.",
     "Cпособ оплаты с таким именем уже существует в базе данных.", // a Latin "C"
     "Удалить этот способ оплаты из базы данных?", ui::Icon::Question,
     "Ошибка при удалении способа оплаты - возможно, эти данные используются в другом месте программы.",
     ui::Icon::Warning, [](TempDatabase& db) { gross(db, "PAYMENT_ID"); }},
    {"CargoDanger", make<TfrmCargoDanger>(),
     [](int id) -> std::optional<std::pair<int, QString>> {
         const auto c = Pickers().CargoDanger(nullptr, "pick", id);
         return c ? std::optional(std::pair{c->ID, c->CargoDangerName}) : std::nullopt;
     },
     "CARGO_DANGER", "NAME", "edName", true, false, false, false, "CARGO_DANGER",
     "Класс опасности \"по умолчанию\" нельзя удалить из базы данных.",
     "Не указана класс опасности для его выбора.", "Не указана класс опасности для его редактирования.",
     "В базе данных нет класса опасности для удаления.", "Не указано наименование класса опасности.",
     "Класс опасности с таким именем уже существует в базе данных.",
     "После удалении класс опасности из базы данных пропадут все взвешивания и ТТН связанные с ним. Удалить этот "
     "класс опасности?",
     ui::Icon::Warning,
     "Произошла ошибка при удалении класса опасности из базы данных - возможно, эти сведения используются еще и в "
     "другом месте программы?",
     ui::Icon::Error, nullptr},
};

// gtest prints a parameter with this in failure output. Printing only the name keeps the
// std::function members out of it.
void PrintTo(const SimpleCase& c, std::ostream* os) { *os << c.name; }

// DictTest supplies db, dialogs_, boxes_ and the typing helpers. WithParamInterface feeds in one
// SimpleCase per instantiated test.
class SimpleDictTest : public DictTest, public ::testing::WithParamInterface<SimpleCase> {
protected:
    const SimpleCase& c() const { return GetParam(); }
    // The table and key column are identifiers spliced into SQL text, not bound values, so they
    // come only from the fixed kCases strings.
    QString table() const { return QString::fromLatin1(c().table); }
    QString keyColumn() const { return QString::fromLatin1(c().keyColumn); }

    // A row of the dictionary with this key text; returns its ID.
    int insert(int id, const QString& key)
    {
        db.exec(QString("INSERT INTO %1 (ID, %2) VALUES (?, ?)").arg(table(), keyColumn()), {id, key});
        return id;
    }
    // Counts rows whose key equals this exact text, through a second connection. A row written but
    // not yet committed by the list is therefore not counted, so an expected 1 also proves the
    // commit.
    int countKey(const QString& key)
    {
        // another workstation's connection: what it sees is committed
        QSqlDatabase other = TempDatabase::openConnection(db.path());
        QSqlQuery q(other);
        q.prepare(QString("SELECT COUNT(*) FROM %1 WHERE %2 = ?").arg(table(), keyColumn()));
        q.addBindValue(key);
        q.exec();
        q.next();
        const int n = q.value(0).toInt();
        // The query is finished before its connection is closed, so no open result is left on it.
        q.finish();
        other.close();
        return n;
    }
    // Reads the key column of the list's current row, as the grid's data holds it.
    QString current(TDictList& l) { return l.FieldValue(keyColumn()).toString(); }
    // Looks the edit up by the case's object name. The tests dereference the result without a
    // check.
    QLineEdit* keyEdit(QDialog& d) { return d.findChild<QLineEdit*>(c().keyEdit); }
    // Gives the form the text is expected to take in storage. For upper-casing edits, "новый ряд"
    // becomes "НОВЫЙ РЯД"; other dictionaries keep it as typed.
    QString typed(const QString& s) const { return c().upper ? s.toUpper() : s; }
};

} // namespace

// The handler queued with dialogs_->then runs when the add dialog opens. It types a padded name
// and presses OK. The test expects no message box, one committed row, and the new row current.
TEST_P(SimpleDictTest, AddTrimsSavesAtOnceAndMakesTheRowCurrent)
{
    auto list = c().create();
    list->btOk->hide();
    dialogs_->then([&](QDialog& d) {
        // Two spaces on each side. The count below looks up the text without them, so a saved name
        // that kept the spaces would count 0.
        type(keyEdit(d), u("  новый ряд  "));
        QTest::mouseClick(d.findChild<QPushButton*>("btOk"), Qt::LeftButton);
        return d.result();
    });
    list->show();
    list->tbAdd->trigger();
    EXPECT_TRUE(boxes_->empty());
    EXPECT_EQ(countKey(typed(u("новый ряд"))), 1);
    EXPECT_EQ(current(*list), typed(u("новый ряд")));
}

TEST_P(SimpleDictTest, ABlankNameIsRefusedAndTheDialogStaysOpen)
{
    auto list = c().create();
    bool open = false;
    QWidget* focused = nullptr;
    QLineEdit* edit = nullptr;
    dialogs_->then([&](QDialog& d) {
        edit = keyEdit(d);
        type(edit, "   ");
        QTest::mouseClick(d.findChild<QPushButton*>("btOk"), Qt::LeftButton);
        // These values are read right after the click, while the dialog is still running.
        // d.reject() then ends it so that trigger() can return.
        open = d.isVisible();
        focused = d.focusWidget();
        d.reject();
        return d.result();
    });
    list->show();
    list->tbAdd->trigger();
    EXPECT_TRUE(open);
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->last().text, u(c().emptyName));
    EXPECT_EQ(boxes_->last().icon, ui::Icon::Warning);
    EXPECT_EQ(focused, edit);
    // Both an empty string and NULL are counted, so a blank that slipped through is caught
    // whichever way it was stored.
    EXPECT_EQ(db.count(table(), keyColumn() + " = ''") + db.count(table(), keyColumn() + " IS NULL"), 0);
}

// The same duplicate is tried twice, answered Yes and then No. Row 8 is made current first, so
// that after Yes the list landing on 7 shows it moved to the existing row.
TEST_P(SimpleDictTest, ADuplicateAsksThenShowsTheExistingRowOrReturnsToTheDialog)
{
    insert(7, typed(u("дубль")));
    insert(8, typed(u("другой")));
    for (const int answer : {int(ui::Yes), int(ui::No)}) {
        SCOPED_TRACE(answer == ui::Yes ? "Yes" : "No");
        boxes_->clear();
        // Queues the reply that the next message box will receive.
        boxes_->answer(answer);
        auto list = c().create();
        ASSERT_TRUE(list->LocateID(8));
        int dialogResult = -1;
        bool stillOpen = false;
        QWidget* focused = nullptr;
        QLineEdit* edit = nullptr;
        dialogs_->then([&](QDialog& d) {
            edit = keyEdit(d);
            type(edit, u("дубль"));
            QTest::mouseClick(d.findChild<QPushButton*>("btOk"), Qt::LeftButton);
            stillOpen = d.isVisible();
            focused = d.focusWidget();
            // After No the dialog is still open and must be rejected here, or trigger() would not
            // return. After Yes it has already closed, with the result Rejected.
            if (stillOpen)
                d.reject();
            dialogResult = d.result();
            return dialogResult;
        });
        list->show();
    list->tbAdd->trigger();
        ASSERT_EQ(boxes_->calls().size(), 1u);
        // Only the start is compared, because failQuestion holds just the first sentence of the
        // message.
        EXPECT_TRUE(boxes_->last().text.startsWith(u(c().failQuestion))) << boxes_->last().text.toStdString();
        EXPECT_EQ(boxes_->last().buttons, ui::Yes | ui::No);
        // Neither answer adds a second row with this key.
        EXPECT_EQ(countKey(typed(u("дубль"))), 1);
        if (answer == ui::Yes) {
            EXPECT_FALSE(stillOpen);
            EXPECT_EQ(dialogResult, QDialog::Rejected);
            EXPECT_EQ(list->CurrentID(), 7);
        } else {
            EXPECT_TRUE(stillOpen);
            EXPECT_EQ(focused, edit);
        }
    }
}

// The edit dialog opens filled with the current row's key. The test replaces it and expects row 7
// updated in place and still current.
TEST_P(SimpleDictTest, EditWritesTheCurrentRow)
{
    insert(7, typed(u("старое")));
    auto list = c().create();
    list->show();
    ASSERT_TRUE(list->LocateID(7));
    dialogs_->then([&](QDialog& d) {
        QLineEdit* e = keyEdit(d);
        EXPECT_EQ(e->text(), typed(u("старое")));
        // The edit starts with the old text, so it is cleared before the new text is typed in.
        e->clear();
        type(e, u("новое"));
        QTest::mouseClick(d.findChild<QPushButton*>("btOk"), Qt::LeftButton);
        return d.result();
    });
    list->tbEdit->trigger();
    EXPECT_EQ(countKey(typed(u("старое"))), 0);
    EXPECT_EQ(db.scalar(QString("SELECT %1 FROM %2 WHERE ID = 7").arg(keyColumn(), table())).toString(),
              typed(u("новое")));
    EXPECT_EQ(list->CurrentID(), 7);
}

// One list goes through three phases: No keeps the row, Yes deletes it, and, for dictionaries with
// inUse, a referenced row is refused.
TEST_P(SimpleDictTest, DeleteAsksFirstAndReportsARefusal)
{
    insert(7, typed(u("лишний")));
    auto list = c().create();

    // No keeps the row
    boxes_->answer(ui::No);
    ASSERT_TRUE(list->LocateID(7));
    list->tbDel->trigger();
    ASSERT_EQ(boxes_->calls().size(), 1u);
    EXPECT_EQ(boxes_->last().text, u(c().deleteQuestion));
    EXPECT_EQ(boxes_->last().icon, c().deleteQuestionIcon);
    EXPECT_EQ(boxes_->last().defaultButton, ui::No);
    EXPECT_EQ(db.count(table(), "ID = 7"), 1);

    boxes_->answer(ui::Yes);
    list->tbDel->trigger();
    // Read through the separate connection, so 0 also means the delete was committed.
    EXPECT_EQ(countKey(typed(u("лишний"))), 0);
    EXPECT_NE(list->CurrentID(), 7);

    // Cargo and CargoDanger stop here. Their delete cascades and is checked in the last test.
    if (!c().inUse)
        return;
    const int used = insert(5, typed(u("нужный")));
    // inUse makes another table refer to ID 5. Reload then brings row 5, inserted after the list
    // was built, into the list.
    c().inUse(db);
    list->Reload();
    ASSERT_TRUE(list->LocateID(used));
    boxes_->clear();
    boxes_->answer(ui::Yes);
    list->tbDel->trigger();
    // Two boxes are expected: the question answered Yes, then the failure report.
    ASSERT_EQ(boxes_->calls().size(), 2u);
    EXPECT_EQ(boxes_->last().text, u(c().deleteFailed));
    EXPECT_EQ(boxes_->last().icon, c().deleteFailedIcon);
    EXPECT_EQ(db.count(table(), QString("ID = %1").arg(used)), 1);
    // The refused row stays in the table and remains current.
    EXPECT_EQ(list->CurrentID(), used);
}

TEST_P(SimpleDictTest, TheDefaultRowIsSilverAndOnlySomeListsRefuseToDeleteIt)
{
    // The schema may already hold row 0, so it is inserted only when it is absent.
    if (db.count(table(), "ID = 0") == 0)
        insert(0, typed(u("ноль")));
    insert(9, typed(u("ящик")));
    auto list = c().create();
    ASSERT_TRUE(list->LocateID(0));
    const int zeroRow = list->Data()->currentRow();
    // Silver is expected for the lists that refuse to delete row 0 (Payment and CargoDanger) and
    // also for CARGO. Marka and Trailer expect no colouring.
    const bool silver = c().zeroRefused || QString(c().table) == "CARGO";
    // rowLook is asked for both forms: the background when the row is not selected, and the
    // foreground when it is.
    EXPECT_EQ(list->DBGrid->rowLook(zeroRow, false).background.isValid(), silver);
    EXPECT_EQ(list->DBGrid->rowLook(zeroRow, true).foreground.isValid(), silver);
    boxes_->answer(ui::No);
    // The answer is No, so row 0 survives on either path. Only the message text shows which path
    // ran.
    list->tbDel->trigger();
    ASSERT_EQ(boxes_->calls().size(), 1u);
    if (c().zeroRefused)
        EXPECT_EQ(boxes_->last().text, u(c().zeroRefused));
    else
        EXPECT_EQ(boxes_->last().text, u(c().deleteQuestion));
    EXPECT_EQ(db.count(table(), "ID = 0"), 1);
}

// A long name is added before the first show. The visible column widths are then summed and must
// fit in the viewport, so no column is cut.
TEST_P(SimpleDictTest, AtFirstOpeningTheWindowWidensUntilALongNameShowsWhole)
{
    insert(11, typed(u("Щебень гранитный фр. 20-40 мм")));
    auto list = c().create();
    list->show();
    int columns = 0;
    for (int i = 0; i < list->Data()->columnCount(); ++i)
        if (!list->DBGrid->isColumnHidden(i))
            columns += list->DBGrid->columnWidth(i);
    EXPECT_GE(list->DBGrid->viewport()->width(), columns);
}

// The stored keys may be upper-cased, yet "пЕсО" must still match both sand rows, so matching
// ignores case. The quoted OR and "%" must match nothing, so the search text acts neither as SQL
// nor as a wildcard. An empty search (rows -1) must show the whole table.
TEST_P(SimpleDictTest, SearchFindsTextInsideTheKeyInAnyCase)
{
    insert(11, typed(u("Песок речной")));
    insert(12, typed(u("карьерный песок")));
    insert(13, typed(u("Щебень")));
    auto list = c().create();
    struct Search {
        const char* text;
        int rows;
    } searches[] = {{"пЕсО", 2}, {"рьерн", 1}, {"щ", 1}, {"глина", 0}, {"' OR '1'='1", 0}, {"%", 0}, {"", -1}};
    for (const Search& s : searches) {
        list->edFind->clear();
        type(list->edFind, u(s.text));
        // For example, Cargo has minusOneListed false, so the expected count is that of rows with
        // ID > -1. Marka counts every row.
        const int expected = s.rows >= 0 ? s.rows : db.count(table(), c().minusOneListed ? "" : "ID > -1");
        EXPECT_EQ(list->Data()->recordCount(), expected) << s.text;
    }
}

// The search "ZZZZ" empties the list. Enter, edit and delete must then each give one warning with
// only an OK button, in that order, and the list must not be accepted.
TEST_P(SimpleDictTest, AListEmptiedBySearchWarnsOnSelectEditAndDelete)
{
    auto list = c().create();
    type(list->edFind, "ZZZZ");
    ASSERT_TRUE(list->IsEmpty());
    key(list->edFind, Qt::Key_Return); // Enter selects while the selection button is there
    list->tbEdit->trigger();
    list->tbDel->trigger();
    ASSERT_EQ(boxes_->calls().size(), 3u);
    EXPECT_EQ(boxes_->calls()[0].text, u(c().selectEmpty));
    EXPECT_EQ(boxes_->calls()[1].text, u(c().editEmpty));
    EXPECT_EQ(boxes_->calls()[2].text, u(c().deleteEmpty));
    for (const auto& call : boxes_->calls()) {
        EXPECT_EQ(call.icon, ui::Icon::Warning);
        EXPECT_EQ(call.buttons, ui::Ok);
    }
    EXPECT_FALSE(list->result() == QDialog::Accepted);
}

// pick(22) opens the picker with row 22 preset. The handler checks the caption and the preset,
// filters to "перв" and presses Enter, which chooses row 21 and closes.
TEST_P(SimpleDictTest, ThePickerReturnsTheChosenRowAndNothingOnCancel)
{
    insert(21, typed(u("первый")));
    insert(22, typed(u("второй")));
    QString caption;
    int presetRow = -1;
    dialogs_->then([&](QDialog& d) {
        auto& l = static_cast<TDictList&>(d);
        caption = l.windowTitle();
        presetRow = l.CurrentID();
        EXPECT_FALSE(l.btOk->isHidden());
        type(l.edFind, u("перв"));
        key(l.edFind, Qt::Key_Return);
        return l.result();
    });
    const auto chosen = c().pick(22);
    EXPECT_EQ(caption, "pick");
    EXPECT_EQ(presetRow, 22);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->first, 21);
    EXPECT_EQ(chosen->second, typed(u("первый")));

    // The unary plus turns each captureless lambda into a function pointer, so both share one type
    // in the initializer list.
    for (auto leave : {+[](TDictList& l) { key(l.edFind, Qt::Key_Escape); },
                       +[](TDictList& l) { QTest::mouseClick(l.btCancel, Qt::LeftButton); }}) {
        dialogs_->then([&](QDialog& d) {
            leave(static_cast<TDictList&>(d));
            return d.result();
        });
        // Escape and Cancel each return no choice.
        EXPECT_FALSE(c().pick(21));
    }
    // Neither the choice nor a cancel deletes a row.
    EXPECT_EQ(db.count(table(), "ID IN (21, 22)"), 2);
}

// first is the row current before show, which is the fallback when a preset is not applied.
TEST_P(SimpleDictTest, APresetIdIsMadeCurrentAsEachListDoes)
{
    insert(-1, typed(u("минус")));
    if (db.count(table(), "ID = 0") == 0)
        insert(0, typed(u("ноль")));
    insert(31, typed(u("ааа первый по алфавиту")));
    EXPECT_EQ(db.count(table(), "ID = -1"), 1);
    for (const int preset : {-1, 0, 31}) {
        auto list = c().create();
        list->ID = preset;
        const int first = list->CurrentID();
        list->show();
        // Tracing the condition: preset 0 and preset 31 always become current. Preset -1 becomes
        // current only where minusOneListed and presetAlways both hold, which is Marka, Trailer
        // and Payment. In Cargo and CargoDanger the current row stays at first.
        const bool listed = preset != -1 || c().minusOneListed;
        if (listed && (preset >= 0 || c().presetAlways))
            EXPECT_EQ(list->CurrentID(), preset) << preset;
        else
            EXPECT_EQ(list->CurrentID(), first) << preset;
    }
}

// "abc" is typed into the search before add. The new row's key edit must start with it,
// upper-cased where the edit upper-cases, in the prefill lists only. In every list the search is
// emptied.
TEST_P(SimpleDictTest, ANewRowStartsWithTheSearchTextWhereTheListSaysSo)
{
    auto list = c().create();
    list->show();
    type(list->edFind, u("abc"));
    QString started;
    dialogs_->then([&](QDialog& d) {
        started = keyEdit(d)->text();
        d.reject();
        return d.result();
    });
    list->tbAdd->trigger();
    EXPECT_EQ(started, c().prefill ? typed(u("abc")) : QString());
    EXPECT_TRUE(list->edFind->text().isEmpty());
}

// Each grant is a NAME=VALUE string built from the case's rights suffix. The fourth case shows
// that a lower-case "yes" grants nothing and that EDIT=NO denies, so every button ends up
// disabled.
TEST_P(SimpleDictTest, EachButtonNeedsItsRightAndADoubleClickEditsOnlyWithIt)
{
    insert(7, typed(u("строка")));
    const QString r = QString::fromLatin1(c().rights);
    struct Case {
        QStringList grants;
        bool add, edit, del;
    } cases[] = {
        {{"ADD_" + r + "=YES"}, true, false, false},
        {{"EDIT_" + r + "=YES"}, false, true, false},
        {{"DEL_" + r + "=YES"}, false, false, true},
        {{"ADD_" + r + "=yes", "EDIT_" + r + "=NO"}, false, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.grants.join(",").toStdString());
        UserInfo.Grants = k.grants;
        auto list = c().create();
        list->btOk->hide();
        list->show();
        EXPECT_EQ(list->tbAdd->isEnabled(), k.add);
        EXPECT_EQ(list->tbEdit->isEnabled(), k.edit);
        EXPECT_EQ(list->tbDel->isEnabled(), k.del);
        // A handler is queued only when editing is allowed. It returns the dialog's result without
        // typing anything.
        if (k.edit)
            dialogs_->then([](QDialog& d) { return d.result(); });
        // The change in the shown count tells whether the double-click opened the edit dialog.
        const int before = dialogs_->shown();
        list->GridDoubleClick();
        EXPECT_EQ(dialogs_->shown() - before, k.edit ? 1 : 0);
    }
}

// Runs only where inUse is nullptr, that is Cargo and CargoDanger. Two rows each get a tare, a
// gross with a net, and a waybill. Deleting one row must remove only its gross, net and waybill.
TEST_P(SimpleDictTest, DeletingAProductOrHazardClassRemovesItsWeighingsAndWaybills)
{
    if (c().inUse)
        return; // this dictionary refuses instead
    const int gone = insert(41, typed(u("уходит")));
    const int kept = insert(42, typed(u("остаётся")));
    const bool cargo = QString(c().table) == "CARGO";
    const int v = insertVehicle("A100");
    std::vector<int> grossOf;
    for (int row : {gone, kept}) {
        const int tara = saveTara(v, 10);
        dbtest::Gross g;
        g.transport = v;
        g.brutto = 30;
        (cargo ? g.cargo : g.danger) = row;
        const auto [netto, brutto] = saveBruttoNetto(g, tara, 10);
        insertTtn(netto);
        grossOf.push_back(brutto);
    }
    auto list = c().create();
    ASSERT_TRUE(list->LocateID(gone));
    boxes_->answer(ui::Yes);
    list->tbDel->trigger();
    EXPECT_EQ(db.count(table(), QString("ID = %1").arg(gone)), 0);
    EXPECT_EQ(db.count("EVENT_BRUTTO", QString("ID = %1").arg(grossOf[0])), 0);
    EXPECT_EQ(db.count("EVENT_BRUTTO", QString("ID = %1").arg(grossOf[1])), 1);
    // The one net and the one waybill left are those of the kept row.
    EXPECT_EQ(db.count("EVENT_NETTO"), 1);
    EXPECT_EQ(db.count("TTN"), 1);
    EXPECT_EQ(db.count("EVENT_TARA"), 2); // a tare names no product
    EXPECT_EQ(db.count(table(), QString("ID = %1").arg(kept)), 1);
}

// Test names take the case name as their suffix, for example
// Dictionaries/SimpleDictTest.EditWritesTheCurrentRow/Cargo.
INSTANTIATE_TEST_SUITE_P(Dictionaries, SimpleDictTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });
