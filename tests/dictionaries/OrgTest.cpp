// The organisations and their staff, with the job-title list file, on a real
// database.
#include "DictFixture.h"

#include "dictionaries/AddEdtDriverU.h"
#include "dictionaries/AddEdtOrgU.h"
#include "dictionaries/DictGrid.h"
#include "dictionaries/DriverU.h"
#include "dictionaries/OrgU.h"
#include "dictionaries/Pickers.h"

#include <QAction>
#include <QBrush>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSqlQuery>
#include <QToolButton>

using namespace dicttest;

namespace {

// Each test gets a job-title file path in the fixture's temporary folder, registered before any
// staff dialog opens; TearDown clears it and the pickers before the base teardown.
class OrgTest : public DictTest {
protected:
    void SetUp() override
    {
        DictTest::SetUp();
        titles_ = dir_.filePath("WorkStatus.txt");
        TfrmAddEditDriver::SetWorkStatusPath(titles_);
    }
    void TearDown() override
    {
        TfrmAddEditDriver::SetWorkStatusPath(QString());
        SetPickers(nullptr);
        DictTest::TearDown();
    }
    int org(const QString& name, const QString& inn = {})
    {
        // Stores NULL rather than an empty string when no INN is given.
        const int id = insertOrganization(name);
        db.exec("UPDATE ORGANIZATION SET INN = ? WHERE ID = ?", {inn.isEmpty() ? QVariant() : inn, id});
        return id;
    }
    QStringList shown(TDictList& l, const char* field)
    {
        // Reads one field from every record the list's model currently holds, in model order, so
        // the result reflects both sorting and the search filter.
        QStringList out;
        for (int r = 0; r < l.Data()->recordCount(); ++r)
            out << l.Data()->value(r, field).toString();
        return out;
    }
    QVariant value(const char* table, const char* column, int id)
    {
        // Column and table are pasted into the query text and only the ID is bound; callers pass
        // fixed names.
        return db.scalar(QString("SELECT %1 FROM %2 WHERE ID = ?").arg(column, table), {id});
    }
    // The staff dialog of one organisation's list, for an add or an edit.
    void staffDialog(int organization, int member, std::function<void(TfrmAddEditDriver&)> steps)
    {
        // Opens the staff list filtered to one organisation; a positive member is located and
        // edited, otherwise a new member is added.
        TfrmDriver l(nullptr);
        l.OrganizationID = organization;
        l.show();
        if (member > 0) {
            // An ASSERT failing inside a void helper only returns from the helper, so nothing is
            // triggered and the calling test goes on.
            ASSERT_TRUE(l.LocateID(member));
        }
        // The steps are registered before the trigger that opens the dialog; the handler hands the
        // dialog's own result back.
        dialogs_->then([&](QDialog& d) {
            steps(static_cast<TfrmAddEditDriver&>(d));
            return d.result();
        });
        (member > 0 ? l.tbEditDriver : l.tbAddDriver)->trigger();
    }
    QByteArray titlesFile()
    {
        QFile f(titles_);
        // A missing file yields a marker instead of empty bytes, so a missing file and an empty
        // file fail differently.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void writeTitles(const QByteArray& bytes)
    {
        QFile f(titles_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QString titles_;
};

} // namespace

TEST_F(OrgTest, ATitleClickSortsAndSearchesByThatColumn)
{
    org(u("Бета"), "300");
    org(u("Альфа"), "200");
    org(u("Гамма"), "100");
    TfrmOrg l(nullptr);
    l.OpenOrganization();
    l.show();
    // Opens sorted by NAME.
    EXPECT_EQ(shown(l, "NAME"), (QStringList{u("Альфа"), u("Бета"), u("Гамма")}));
    // The search filters on the sort column: only Гамма contains мм.
    type(l.edFindOrg, u("мм"));
    EXPECT_EQ(shown(l, "NAME"), QStringList{u("Гамма")});
    // Cleared so the INN ordering below is checked over all three rows.
    l.edFindOrg->clear();

    QHeaderView* h = l.DBGrid->horizontalHeader();
    const int inn = l.DBGrid->columnOfField("INN");
    // Clicks five pixels inside the INN header section, at half its height, as the operator would.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(inn) + 5, h->height() / 2));
    EXPECT_EQ(l.SortName, "INN");
    EXPECT_EQ(l.lbSearch->text(), u("Поиск по \"ИНН\" :"));
    const auto colour = [&](int c) { return l.Data()->headerData(c, Qt::Horizontal, Qt::ForegroundRole); };
    // The sort column's header turns blue; the other headers carry no foreground at all.
    EXPECT_EQ(colour(inn).value<QBrush>().color(), QColor(Qt::blue));
    EXPECT_FALSE(colour(l.DBGrid->columnOfField("NAME")).isValid());
    // INN values 100, 200 and 300 give Гамма, Альфа, Бета.
    EXPECT_EQ(shown(l, "NAME"), (QStringList{u("Гамма"), u("Альфа"), u("Бета")}));
    // The search now matches INN: of 100, 200 and 300 only 200 contains 20.
    type(l.edFindOrg, "20");
    EXPECT_EQ(shown(l, "NAME"), QStringList{u("Альфа")});
}

TEST_F(OrgTest, ANewOrganisationHasNoResponsiblePersonToChooseAndStoresZero)
{
    TfrmOrg l(nullptr);
    l.OpenOrganization();
    l.show();
    // Typed before adding, to show the search text does not seed the new name.
    type(l.edFindOrg, u("Новая"));
    bool pickerEnabled = true;
    dialogs_->then([&](QDialog& d) {
        auto& e = static_cast<TfrmAddEditOrg&>(d);
        // Sampled while the dialog is open: a new organisation has no staff to choose a
        // responsible person from.
        pickerEnabled = e.btnLico->isEnabled();
        EXPECT_TRUE(e.edName->text().isEmpty()); // the search text is not copied
        type(e.edName, u("Новая"));
        QTest::mouseClick(e.btOk, Qt::LeftButton);
        return d.result();
    });
    l.tbAddOrg->trigger();
    EXPECT_FALSE(pickerEnabled);
    const int id = db.scalar("SELECT ID FROM ORGANIZATION WHERE NAME = ?", {u("Новая")}).toInt();
    // A new organisation with nobody responsible stores 0, unlike the -1 a cleared person gets
    // below.
    EXPECT_EQ(value("ORGANIZATION", "DRIVER_ID", id).toInt(), 0);
    // The list moves to the newly inserted row.
    EXPECT_EQ(l.CurrentID(), id);
}

TEST_F(OrgTest, TheResponsiblePersonIsChosenAmongTheStaffAndCanBeCleared)
{
    const int o = org(u("Склад"));
    const int p = insertDriver(u("Кладовщик"), o);
    db.exec("UPDATE ORGANIZATION SET DRIVER_ID = ? WHERE ID = ?", {p, o});
    // Records what the organisation dialog passes to the driver picker and always cancels the
    // choice by returning nullopt.
    struct Pickers : TDictPickers {
        int id = 0, organizationId = 0;
        QString caption;
        std::optional<TDriverChoice> Driver(QWidget*, const QString& c, int i, int orgId) override
        {
            caption = c;
            id = i;
            organizationId = orgId;
            return std::nullopt;
        }
    } pickers;
    // Installed before the list opens; TearDown resets it to nullptr.
    SetPickers(&pickers);
    TfrmOrg l(nullptr);
    l.OpenOrganization();
    l.show();
    ASSERT_EQ(l.Data()->fieldValue("LICO_FIO").toString(), u("Кладовщик"));
    dialogs_->then([&](QDialog& d) {
        auto& e = static_cast<TfrmAddEditOrg&>(d);
        EXPECT_EQ(e.lblLico->text(), u("Кладовщик"));
        e.btnLico->click();
        // The menu's first action clears the person, and the label shows the not-specified text
        // before saving.
        e.btnLico->menu()->actions().first()->trigger();
        EXPECT_EQ(e.lblLico->text(), u("Не указан"));
        QTest::mouseClick(e.btOk, Qt::LeftButton);
        return d.result();
    });
    l.tbEditOrg->trigger();
    EXPECT_EQ(pickers.caption, u("Выбрать ответственного за груз"));
    EXPECT_EQ(pickers.id, p);
    EXPECT_EQ(pickers.organizationId, o);
    // A cleared person is saved as -1.
    EXPECT_EQ(value("ORGANIZATION", "DRIVER_ID", o).toInt(), -1);
    // The list reloads, so the joined name is now NULL.
    EXPECT_TRUE(l.Data()->fieldValue("LICO_FIO").isNull());
}

TEST_F(OrgTest, TheStaffListShowsAndKeepsItsOwnOrganisationsStaff)
{
    const int x = org("X");
    const int y = org("Y");
    const int x1 = insertDriver("x1", x);
    insertDriver("x2", x);
    insertDriver("y1", y);
    TfrmOrg l(nullptr);
    l.OpenOrganization();
    l.show();
    ASSERT_TRUE(l.LocateID(x));
    // The staff list is itself a modal dialog, so its nested add and edit dialogs are driven from
    // inside this handler.
    dialogs_->then([&](QDialog& d) {
        auto& staff = static_cast<TfrmDriver&>(d);
        EXPECT_EQ(staff.windowTitle(), u("Персонал организации"));
        EXPECT_TRUE(staff.btOk->isHidden());
        EXPECT_EQ(shown(staff, "FIO"), (QStringList{"x1", "x2"}));
        // a member added here belongs to X
        dialogs_->then([&](QDialog& e) {
            type(static_cast<TfrmAddEditDriver&>(e).edFIO, "x3");
            QTest::mouseClick(static_cast<TfrmAddEditDriver&>(e).btOk, Qt::LeftButton);
            return e.result();
        });
        staff.tbAddDriver->trigger();
        // another workstation moves x1 to Y meanwhile; an edit here does not move it back
        db.exec("UPDATE DRIVER SET ORGANIZATION_ID = ? WHERE ID = ?", {y, x1});
        EXPECT_TRUE(staff.LocateID(x1));
        dialogs_->then([&](QDialog& e) {
            auto& ed = static_cast<TfrmAddEditDriver&>(e);
            ed.edTabNum->setText("77");
            QTest::mouseClick(ed.btOk, Qt::LeftButton);
            return e.result();
        });
        staff.tbEditDriver->trigger();
        return d.result();
    });
    l.tbtPersonal->trigger();
    // The added member took X from the staff list's OrganizationID.
    EXPECT_EQ(db.scalar("SELECT ORGANIZATION_ID FROM DRIVER WHERE FIO = 'x3'").toInt(), x);
    // x1 stays with Y although the open list belongs to X, while its edited TAB_NUM is saved.
    EXPECT_EQ(value("DRIVER", "ORGANIZATION_ID", x1).toInt(), y);
    EXPECT_EQ(value("DRIVER", "TAB_NUM", x1).toString(), "77");
}

TEST_F(OrgTest, DeletingAnOrganisationRemovesWhatItsWarningNamesAndKeepsTheRest)
{
    const int o = org("Gone");
    const int keep = org("Kept");
    const int staff = insertDriver("staff of Gone", o);
    const int named = insertDriver("named by a kept weighing", o);
    const int v = insertVehicle("A100");
    db.exec("UPDATE TRANSPORT SET ORGANIZATION_ID = ?, DRIVER_ID = ? WHERE ID = ?", {o, staff, v});

    // Each call adds a tare, a gross with its netto, and a TTN for the vehicle, returning the
    // gross ID; the gross names the given recipient and driver.
    const auto weighing = [&](int poluchatel, int driver) {
        const int tara = saveTara(v, 10);
        dbtest::Gross g;
        g.transport = v;
        g.brutto = 30;
        g.poluchatel = poluchatel;
        g.driver = driver;
        const auto [netto, brutto] = saveBruttoNetto(g, tara, 10);
        insertTtn(netto);
        return brutto;
    };
    // Gone's weighing names no driver; Kept's names a member of Gone's staff, and that reference
    // is what keeps the member below.
    const int goneBrutto = weighing(o, -1);
    const int keptBrutto = weighing(keep, named);

    TfrmOrg l(nullptr);
    l.OpenOrganization();
    l.show();
    ASSERT_TRUE(l.LocateID(o));
    // Yes is queued before the delete so the warning lets it through.
    boxes_->answer(ui::Yes);
    l.tbDelOrg->trigger();
    EXPECT_EQ(boxes_->last().text, u("После удалении организации из базы данных пропадут все взвешивания и ТТН "
                                     "связанные с ней. Удалить эту организацию?"));
    EXPECT_EQ(boxes_->last().icon, ui::Icon::Warning);

    // Of the two weighings only Kept's remains: one gross, one netto and one TTN.
    EXPECT_EQ(db.count("ORGANIZATION", QString("ID = %1").arg(o)), 0);
    EXPECT_EQ(db.count("EVENT_BRUTTO", QString("ID = %1").arg(goneBrutto)), 0);
    EXPECT_EQ(db.count("EVENT_BRUTTO", QString("ID = %1").arg(keptBrutto)), 1);
    EXPECT_EQ(db.count("EVENT_NETTO"), 1);
    EXPECT_EQ(db.count("TTN"), 1);
    EXPECT_EQ(db.count("EVENT_TARA"), 2); // tares name no organisation
    // the vehicle stays, without its owner and the owner's driver
    EXPECT_EQ(value("TRANSPORT", "ORGANIZATION_ID", v).toInt(), -1);
    EXPECT_EQ(value("TRANSPORT", "DRIVER_ID", v).toInt(), -1);
    // its staff go, except one that a remaining weighing names
    EXPECT_EQ(db.count("DRIVER", QString("ID = %1").arg(staff)), 0);
    // The member named by Kept's weighing stays, detached with -1 rather than deleted.
    EXPECT_EQ(value("DRIVER", "ORGANIZATION_ID", named).toInt(), -1);
    // After the delete the current row is the remaining organisation.
    EXPECT_EQ(l.CurrentID(), keep);
}

TEST_F(OrgTest, TheFullNameTakesNoMoreThanItsColumnHolds)
{
    const int o = org("X");
    // Seventy characters, six over the limit.
    const QString longName = QString(70, QChar(0x0416)); // Ж
    staffDialog(o, 0, [&](TfrmAddEditDriver& d) {
        type(d.edFIO, longName);
        // The field stops taking characters at 64, so the six extra key presses are dropped.
        EXPECT_EQ(d.edFIO->text().size(), 64);
        QTest::mouseClick(d.btOk, Qt::LeftButton);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    // The limit is enforced in the field, so saving shows no message box.
    EXPECT_TRUE(boxes_->empty());
    EXPECT_EQ(db.count("DRIVER", "ORGANIZATION_ID = " + QString::number(o)), 1);
}

TEST_F(OrgTest, TheDocumentDateIsWrittenDayFirstAndReadTolerantly)
{
    const int o = org("X");
    struct Case {
        const char* stored;
        QDate shown; // invalid: the date edit stays empty
        const char* savedBack; // nullptr: NULL
    } cases[] = {
        {"05.03.2020", QDate(2020, 3, 5), "05.03.2020"},
        {"2020-03-05", QDate(2020, 3, 5), "05.03.2020"},
        {"", QDate(), nullptr},
        {"не дата", QDate(), nullptr},
        {"31.02.2020", QDate(), nullptr},
    };
    // Each case gets its own member, so nothing saved in one case reaches the next.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const int m = insertDriver(QString("m%1").arg(++n), o);
        // Stored as text exactly as given, bypassing the dialog's own formatting.
        db.exec("UPDATE DRIVER SET DOCUMENT_DATE = ? WHERE ID = ?", {u(c.stored), m});
        for (int pass = 0; pass < 2; ++pass) { // a second opening shows what the first one saved
            staffDialog(o, m, [&](TfrmAddEditDriver& d) {
                // An empty, unparsable or impossible date such as 31.02.2020 leaves the date edit
                // empty rather than showing a default.
                EXPECT_EQ(d.dtpDocDate->isEmpty(), !c.shown.isValid());
                if (c.shown.isValid()) {
                    EXPECT_EQ(d.dtpDocDate->date(), c.shown);
                }
                QTest::mouseClick(d.btOk, Qt::LeftButton);
            });
            // Both day-first and ISO input are saved back day-first; anything unreadable is saved
            // as NULL and stays NULL on the second pass.
            const QVariant saved = value("DRIVER", "DOCUMENT_DATE", m);
            if (c.savedBack)
                EXPECT_EQ(saved.toString(), c.savedBack);
            else
                EXPECT_TRUE(saved.isNull());
        }
    }
}

TEST_F(OrgTest, AJobTitleIsAddedToTheListFileInTheFilesOwnEncoding)
{
    const int o = org("X");
    struct Case {
        const char* name;
        QByteArray before; // empty: no file
        QByteArray after;
    } cases[] = {
        {"windows-1251", QByteArray::fromHex("e2eee4e8f2e5ebfc0d0afdeaf1efe5e4e8f2eef00d0a"),
         QByteArray::fromHex("e2eee4e8f2e5ebfc0d0ae3f0f3e7f7e8ea0d0afdeaf1efe5e4e8f2eef00d0a")},
        {"UTF-8", QByteArray::fromHex("d0b2d0bed0b4d0b8d182d0b5d0bbd18c0d0ad18dd0bad181d0bfd0b5d0b4d0b8d182d0bed1800d0a"),
         QByteArray::fromHex("d0b2d0bed0b4d0b8d182d0b5d0bbd18c0d0ad0b3d180d183d0b7d187d0b8d0ba0d0ad18dd0bad181d0bfd0b5d0b4d0b8d182"
                             "d0bed1800d0a")},
        {"UTF-8 with BOM and LF",
         QByteArray::fromHex("efbbbfd0b2d0bed0b4d0b8d182d0b5d0bbd18c0ad18dd0bad181d0bfd0b5d0b4d0b8d182d0bed1800a"),
         QByteArray::fromHex("efbbbfd0b2d0bed0b4d0b8d182d0b5d0bbd18c0ad0b3d180d183d0b7d187d0b8d0ba0ad18dd0bad181d0bfd0b5d0b4"
                             "d0b8d182d0bed1800a")},
        // no file: the built-in titles and the new one, in windows-1251
        {"missing", QByteArray(),
         QByteArray::fromHex("e2eee4e8f2e5ebfc0d0ae2eee4e8f2e5ebfc2dfdeaf1efe5e4e8f2eef00d0ae3f0f3e7f7e8ea0d0afdeaf1efe5e4e8"
                             "f2eef00d0a")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own file state; removing an absent file does no harm.
        QFile::remove(titles_);
        // Empty before bytes mean no file at all, so nothing is written.
        if (!c.before.isEmpty())
            writeTitles(c.before);
        const QString fio = QString("f%1").arg(++n);
        staffDialog(o, 0, [&](TfrmAddEditDriver& d) {
            if (!c.before.isEmpty()) {
                // A file holding two titles gives the combo exactly those two, and the second must
                // decode correctly in every encoding.
                ASSERT_EQ(d.edWorkStatus->count(), 2);
                EXPECT_EQ(d.edWorkStatus->itemText(1), u("экспедитор"));
            }
            type(d.edFIO, fio);
            // Padded with spaces; the stored WORKSTATUS is compared after trimming.
            d.edWorkStatus->setEditText(u("  грузчик "));
            QTest::mouseClick(d.btOk, Qt::LeftButton);
        });
        // The whole file must match byte for byte, so its encoding, byte-order mark and line ends
        // must all be kept.
        EXPECT_EQ(titlesFile().toHex(), c.after.toHex());
        EXPECT_EQ(db.scalar("SELECT WORKSTATUS FROM DRIVER WHERE FIO = ?", {fio}).toString().trimmed(), u("грузчик"));
    }
}

TEST_F(OrgTest, AJobTitleThatDiffersOnlyInCaseIsNotAddedAndARefusedSaveStillAddsANewOne)
{
    const int o = org("X");
    insertDriver("taken", o);
    const QByteArray before = QByteArray::fromHex("e2eee4e8f2e5ebfc0d0afdeaf1efe5e4e8f2eef00d0a");
    writeTitles(before);
    staffDialog(o, 0, [&](TfrmAddEditDriver& d) {
        type(d.edFIO, "new one");
        // Differs from an existing title only in letter case, so the file must stay exactly as
        // written.
        d.edWorkStatus->setEditText(u("ВОДИТЕЛЬ"));
        QTest::mouseClick(d.btOk, Qt::LeftButton);
    });
    EXPECT_EQ(titlesFile(), before);

    bool open = false;
    staffDialog(o, 0, [&](TfrmAddEditDriver& d) {
        // A name already stored, so saving is refused with a message and the dialog stays open.
        type(d.edFIO, "taken");
        d.edWorkStatus->setEditText(u("грузчик"));
        QTest::mouseClick(d.btOk, Qt::LeftButton);
        open = d.isVisible();
        // Rejected by hand, since the refused save left the dialog open.
        d.reject();
    });
    EXPECT_TRUE(open);
    ASSERT_FALSE(boxes_->empty());
    EXPECT_EQ(boxes_->last().text, u("Ф.И.О. уже существует в базе данных."));
    EXPECT_EQ(boxes_->last().buttons, ui::Ok);
    // Although the member was not saved, the new title still went into the file.
    EXPECT_EQ(titlesFile(), QByteArray::fromHex("e2eee4e8f2e5ebfc0d0ae3f0f3e7f7e8ea0d0afdeaf1efe5e4e8f2eef00d0a"));
    // Still only the one row named taken.
    EXPECT_EQ(db.count("DRIVER", "FIO = 'taken'"), 1);
}

TEST_F(OrgTest, AJobTitleFileThatCannotBeReadOrWrittenIsNeverReported)
{
    const int o = org("X");
    // a path whose parent is a file
    QFile blocker(dir_.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The parent of this path is a regular file, so the title file can be neither read nor
    // created.
    TfrmAddEditDriver::SetWorkStatusPath(dir_.filePath("blocker/WorkStatus.txt"));
    staffDialog(o, 0, [&](TfrmAddEditDriver& d) {
        // An unreadable file falls back to the three built-in titles.
        ASSERT_EQ(d.edWorkStatus->count(), 3); // the built-in titles
        type(d.edFIO, "someone");
        d.edWorkStatus->setEditText(u("грузчик"));
        QTest::mouseClick(d.btOk, Qt::LeftButton);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    // Neither the failed read nor the failed write shows a box, and the member is still saved.
    EXPECT_TRUE(boxes_->empty());
    EXPECT_EQ(db.count("DRIVER", "FIO = 'someone'"), 1);
}
