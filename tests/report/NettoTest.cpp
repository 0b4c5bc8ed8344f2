// The weighings tab: the filters checked, turned into the net query and run
// on a real database; the rows the report receives; the query's text for
// the worked examples; a template's tail that tries to do more than read.
#include "ReportFixture.h"

#include "report/CheckOrgU.h"
#include "report/ComboEditU.h"
#include "report/NettoSource.h"
#include "report/NettoSql.h"
#include "report/NettoU.h"
#include "report/WaitU.h"
#include "dictionaries/Pickers.h"
#include "platform/reportengine/Export.h"
#include "platform/reportengine/Helpers.h"
#include "platform/text/Formats.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>

#include <functional>
#include <set>

namespace {

// What the ShowReport hook saw of the last prepared report. The hook resets it on each call, so
// `shown` stays false when a run stops before the report is handed over. It also stays false when
// a test resets it itself.
struct Received {
    bool shown = false;
    std::vector<int> ids;
    QString sum;
    QString dtBegin, dtEnd;
};

// Each test gets a seeded database and a single template, Список.frn. The frame under test is
// built lazily by frame(), and a test that resets `frame_` gets a new one on its next call.
class NettoTest : public ReportFixture {
public:
    void SetUp() override
    {
        // The base set-up comes first, so seeding and writing the template work on what it
        // prepared.
        ReportFixture::SetUp();
        seed();
        writeMaket(u("Список.frn"), listTemplate());
    }
    void TearDown() override
    {
        // The frame is destroyed before the base tear-down, while what the fixture set up is still
        // in place.
        frame_.reset();
        ReportFixture::TearDown();
    }
    // Builds the frame on first use and replaces its report display with a hook that records,
    // instead of showing. A test resets `frame_` to get a frame that reads its settings and
    // template list anew.
    TfrNetto& frame()
    {
        if (!frame_) {
            frame_ = std::make_unique<TfrNetto>(nullptr);
            frame_->ShowReport = [this](reportengine::Report& r, QWidget*) {
                // Cleared at every call, so nothing from an earlier report leaks into this one.
                received_ = Received{};
                received_.shown = true;
                // A report that fails to prepare still counts as shown, but it contributes no rows
                // or texts.
                if (!r.prepare())
                    return false;
                // Collects the memo texts from every page. IDs are appended in page order, so a
                // case can compare the whole row sequence. For the sum and the two period texts,
                // the last one found wins.
                for (const auto& page : r.prepared().pages) {
                    for (const auto& item : page.find("MemoID"))
                        received_.ids.push_back(item.text.toInt());
                    for (const auto& item : page.find("MemoSum"))
                        received_.sum = item.text;
                    for (const auto& item : page.find("Memo_DTBEGIN"))
                        received_.dtBegin = item.text;
                    for (const auto& item : page.find("Memo_DTEND"))
                        received_.dtEnd = item.text;
                }
                return true;
            };
        }
        return *frame_;
    }
    // Turns one end of the period on and sets its separate date and time widgets from the same
    // seed time string.
    void setPeriod(QCheckBox* box, QDateEdit* date, QTimeEdit* time, const char* when)
    {
        box->setChecked(true);
        date->setDate(seedTime(when).date());
        time->setTime(seedTime(when).time());
    }
    // Checks exactly the organisations given in a filter's dialog and
    // confirms it.
    void chooseOrgs(TfrmCheckOrg* dialog, const std::set<int>& ids)
    {
        // Every organisation not in `ids` is unchecked, so the dialog's earlier marks do not
        // matter.
        for (int i = 0; i < dialog->CheckListBox->count(); ++i) {
            QListWidgetItem* item = dialog->CheckListBox->item(i);
            item->setCheckState(ids.count(TfrmCheckOrg::ItemID(item)) ? Qt::Checked : Qt::Unchecked);
        }
        // OK is what writes the marks back to the frame's edit; without it the filter would stay
        // unchanged.
        dialog->btnOkClick();
    }

    std::unique_ptr<TfrNetto> frame_;
    Received received_;
};

} // namespace

// Each case sets one filter on a fresh frame, runs the report, and compares the row IDs and the
// net total with the expected ones. An empty ID list means the run must end in the "no rows"
// message instead.
TEST_F(NettoTest, FiltersGiveTheRowsAndTotalsTheReportReceives)
{
    struct Case {
        const char* name;
        std::function<void(NettoTest&, TfrNetto&)> set;
        std::vector<int> ids;
        const char* sum; // inbound subtracted unless the case says otherwise
    };
    // The seeded nets follow from the sums below: weighings 1 to 5 weigh 10, 20, 30, 40 and 50,
    // and 1 and 4 are inbound. With inbound subtracted, "start only" gives 30 - 40 + 50 = 40 for
    // {3, 4, 5}, and "payment 1" gives 20 - 40 = -20 for {2, 4}. With no rewrite, all five give
    // 150.
    const Case cases[] = {
        {"no filter", [](NettoTest&, TfrNetto&) {}, {1, 2, 3, 4, 5}, "50.000"},
        {"start only, on a weighing's time", [](NettoTest& t, TfrNetto& f) { t.setPeriod(f.cbDTBegin, f.dtpDateBegin, f.dtpTimeBegin, "2026-03-03 10:00"); }, {3, 4, 5}, "40.000"},
        {"end only, on a weighing's time", [](NettoTest& t, TfrNetto& f) { t.setPeriod(f.cbDTEnd, f.dtpDateEnd, f.dtpTimeEnd, "2026-03-02 09:00"); }, {1, 2}, "10.000"},
        {"start equal to end",
         [](NettoTest& t, TfrNetto& f) {
             // Start and end on the same minute still keep weighing 3, so both bounds take a
             // weighing on that exact time.
             t.setPeriod(f.cbDTBegin, f.dtpDateBegin, f.dtpTimeBegin, "2026-03-03 10:00");
             t.setPeriod(f.cbDTEnd, f.dtpDateEnd, f.dtpTimeEnd, "2026-03-03 10:00");
         },
         {3}, "30.000"},
        {"cargo 1", [](NettoTest&, TfrNetto& f) { f.edCargo->Tag = 1; }, {1, 3}, "20.000"},
        {"cargo 0 is the default row", [](NettoTest&, TfrNetto& f) { f.edCargo->Tag = 0; }, {5}, "50.000"},
        {"vehicle 0 adds no condition", [](NettoTest&, TfrNetto& f) { f.edTransport->Tag = 0; }, {1, 2, 3, 4, 5}, "50.000"},
        {"vehicle 2", [](NettoTest&, TfrNetto& f) { f.edTransport->Tag = 2; }, {2, 5}, "70.000"},
        {"hazard class 1", [](NettoTest&, TfrNetto& f) { f.edCargoDanger->Tag = 1; }, {3}, "30.000"},
        {"payment 1", [](NettoTest&, TfrNetto& f) { f.edPayment->Tag = 1; }, {2, 4}, "-20.000"},
        {"inbound", [](NettoTest&, TfrNetto& f) { f.cbDirection->setCurrentIndex(1); }, {1, 4}, "-50.000"},
        {"outbound", [](NettoTest&, TfrNetto& f) { f.cbDirection->setCurrentIndex(2); }, {2, 3, 5}, "100.000"},
        {"no sign rewrite", [](NettoTest&, TfrNetto& f) { f.cbInMinus->setChecked(false); }, {1, 2, 3, 4, 5}, "150.000"},
        {"outbound subtracted",
         [](NettoTest&, TfrNetto& f) {
             // Inbound counted as positive and outbound subtracted: 10 - 20 - 30 + 40 - 50 = -50.
             f.cbInMinus->setChecked(false);
             f.cbOutMinus->setChecked(true);
         },
         {1, 2, 3, 4, 5}, "-50.000"},
        {"both subtracted", [](NettoTest&, TfrNetto& f) { f.cbOutMinus->setChecked(true); }, {1, 2, 3, 4, 5}, "-150.000"},
        {"owners 3, 5, 7 of ten (IN; none (-1) matches too)", [](NettoTest& t, TfrNetto& f) { t.chooseOrgs(f.frmTransportOrg, {3, 5, 7}); }, {1, 2, 3, 4}, "0.000"},
        {"all owners but 3, 5, 7 (NOT IN; none never matches)",
         [](NettoTest& t, TfrNetto& f) { t.chooseOrgs(f.frmTransportOrg, {1, 2, 4, 6, 8, 9, 10}); }, {5}, "50.000"},
        {"consignees 3 and 9: none of them (-1) matches IN too",
         [](NettoTest& t, TfrNetto& f) { t.chooseOrgs(f.frmGruzopoluchatel, {3, 9}); }, {3, 4, 5}, "40.000"},
        {"consignor 4", [](NettoTest& t, TfrNetto& f) { t.chooseOrgs(f.frmGruzootpravitel, {4}); }, {3, 4}, "-10.000"},
        {"loading point 3: rows without a waybill match neither form",
         [](NettoTest& t, TfrNetto& f) { t.chooseOrgs(f.frmPunktPogruzki, {3}); }, {5}, "50.000"},
        {"unloading point: all but one checked, no waybill rows drop out",
         [](NettoTest& t, TfrNetto& f) { t.chooseOrgs(f.frmPunktRazgruski, {1, 2, 3, 4, 5, 6, 7, 8, 9}); }, {}, nullptr},
    };
    // Each case starts from scratch. Sign and direction settings survive a new frame through the
    // settings file (see SettingsOfTheTabAreKeptBetweenRuns), so the file is removed. Recorded
    // message boxes and received rows are also cleared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame_.reset();
        QFile::remove(programIniPath()); // no settings of the case before
        boxes_.clear();
        received_ = Received{};
        TfrNetto& f = frame();
        c.set(*this, f);
        f.sbStartReportClick();
        // With no matching rows, the report is never handed over, and exactly one information box
        // carries the "no rows" text.
        if (c.ids.empty()) {
            EXPECT_FALSE(received_.shown);
            ASSERT_EQ(boxes_.calls().size(), 1u);
            EXPECT_EQ(boxes_.last().text, u("По вашему запросу в базе данных нет ни одной записи."));
            EXPECT_EQ(boxes_.last().icon, ui::Icon::Information);
            continue;
        }
        // A successful run shows no box and leaves no wait form behind.
        EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : boxes_.last().text.toStdString());
        EXPECT_EQ(received_.ids, c.ids);
        EXPECT_EQ(received_.sum, QString::fromLatin1(c.sum));
        EXPECT_EQ(WaitForm, nullptr);
    }
}

namespace {

// Answers the four filter pickers as an operator would: each call is
// recorded, and the next answer is a chosen ID or nothing (the list left).
class ScriptedPickers : public TDictPickers {
public:
    // One opening of a picker: its caption and the ID it was opened with, which is the filter's
    // current row (-1 when the filter is "any").
    struct Call {
        QString caption;
        int id;
    };
    std::vector<Call> calls;
    // The next answer; empty stands for the operator leaving the list without a choice.
    std::optional<int> answer;

    // The vehicle filter must open the list in its all-vehicles mode. The shown number is built
    // from the ID, so the edit's text can be checked.
    std::optional<TTransportChoice> Transport(QWidget*, const QString& caption, int id, TTransportAction mode) override
    {
        calls.push_back({caption, id});
        EXPECT_EQ(mode, taAll);
        if (!answer)
            return std::nullopt;
        TTransportChoice c;
        c.ID = *answer;
        c.MainNumber = u("Х%1ХХ").arg(*answer);
        return c;
    }
    std::optional<TCargoChoice> Cargo(QWidget*, const QString& caption, int id) override
    {
        calls.push_back({caption, id});
        if (!answer)
            return std::nullopt;
        TCargoChoice c;
        c.ID = *answer;
        c.CargoName = u("продукция %1").arg(*answer);
        return c;
    }
    std::optional<TCargoDangerChoice> CargoDanger(QWidget*, const QString& caption, int id) override
    {
        calls.push_back({caption, id});
        if (!answer)
            return std::nullopt;
        TCargoDangerChoice c;
        c.ID = *answer;
        c.CargoDangerName = u("класс %1").arg(*answer);
        return c;
    }
    std::optional<TPaymentChoice> Payment(QWidget*, const QString& caption, int id) override
    {
        calls.push_back({caption, id});
        if (!answer)
            return std::nullopt;
        TPaymentChoice c;
        c.ID = *answer;
        c.PaymentName = u("оплата %1").arg(*answer);
        return c;
    }
};

} // namespace

// Each filter's button opens its list with the filter's row current; a
// choice filters the report, leaving the list changes nothing, and the flat
// button beside the edit puts it back to any.
TEST_F(NettoTest, FilterPickersChooseTheRowsAndTheFlatButtonResets)
{
    // Installed for this test only. Restore's destructor removes the pickers at scope exit,
    // including when an ASSERT returns early from the test.
    ScriptedPickers pickers;
    SetPickers(&pickers);
    struct Restore {
        ~Restore() { SetPickers(nullptr); }
    } restore;
    struct Case {
        const char* name;
        // Member pointers to the filter's edit and its reset button, so one table drives all four
        // filters.
        TComboEdit* TfrNetto::*edit;
        QToolButton* TfrNetto::*reset;
        const char* caption;
        int choose;
        const char* chosenText;
        const char* anyText;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {"vehicle", &TfrNetto::edTransport, &TfrNetto::btnTransport, "Выбрать автомобиль", 2, "Х2ХХ", kAnyTransport, {2, 5}},
        {"cargo", &TfrNetto::edCargo, &TfrNetto::btnCargo, "Выбрать продукцию", 1, "продукция 1", kAnyCargo, {1, 3}},
        {"hazard class", &TfrNetto::edCargoDanger, &TfrNetto::btnCargoDanger, "Выбрать класс опасности", 1, "класс 1",
         kAnyCargoDanger, {3}},
        {"payment", &TfrNetto::edPayment, &TfrNetto::btnPayment, "Выбрать способ оплаты", 1, "оплата 1", kAnyPayment, {2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame_.reset();
        pickers.calls.clear();
        TfrNetto& f = frame();
        // The edit this case works on, taken from the fresh frame through the member pointer.
        TComboEdit* edit = f.*c.edit;

        // The first opening comes from "any" (ID -1). The answer sets both the edit's Tag and its
        // text, and the report then keeps only the matching weighings.
        pickers.answer = c.choose;
        edit->Button->click();
        ASSERT_EQ(pickers.calls.size(), 1u);
        EXPECT_EQ(pickers.calls[0].caption, u(c.caption));
        EXPECT_EQ(pickers.calls[0].id, -1);
        EXPECT_EQ(edit->Tag, c.choose);
        EXPECT_EQ(edit->text(), u(c.chosenText));
        f.sbStartReportClick();
        EXPECT_EQ(received_.ids, c.ids);

        // Opened again with no answer: the list starts on the chosen ID, and the edit keeps both
        // Tag and text.
        pickers.answer.reset();
        edit->Button->click();
        ASSERT_EQ(pickers.calls.size(), 2u);
        EXPECT_EQ(pickers.calls[1].id, c.choose) << "the list opens on the chosen row";
        EXPECT_EQ(edit->Tag, c.choose) << "leaving the list keeps the choice";
        EXPECT_EQ(edit->text(), u(c.chosenText));

        (f.*c.reset)->click();
        // The reset button brings the edit back to Tag -1 with the "any" text, and all five
        // weighings come back.
        EXPECT_EQ(edit->Tag, -1);
        EXPECT_EQ(edit->text(), u(c.anyText));
        f.sbStartReportClick();
        EXPECT_EQ(received_.ids, (std::vector<int>{1, 2, 3, 4, 5}));
    }
}

// Without a period, the template's period memos receive fixed texts. With one, they receive the
// formatted date and time, and a midnight start prints without a time. Weighing 5 falls outside
// this period.
TEST_F(NettoTest, PeriodTextsReachTheTemplateMemos)
{
    TfrNetto& f = frame();
    f.sbStartReportClick();
    EXPECT_EQ(received_.dtBegin, u("C начала работы комплекса"));
    EXPECT_EQ(received_.dtEnd, u("До конца работы комплекса"));
    setPeriod(f.cbDTBegin, f.dtpDateBegin, f.dtpTimeBegin, "2026-03-01 00:00");
    setPeriod(f.cbDTEnd, f.dtpDateEnd, f.dtpTimeEnd, "2026-03-04 11:30");
    f.sbStartReportClick();
    EXPECT_EQ(received_.dtBegin, DateTimeToStr(seedTime("2026-03-01 00:00")));
    EXPECT_EQ(received_.dtEnd, DateTimeToStr(seedTime("2026-03-04 11:30")));
    EXPECT_FALSE(received_.dtBegin.contains(':')) << "midnight leaves the time out";
    EXPECT_EQ(received_.ids, (std::vector<int>{1, 2, 3, 4}));
}

// The run's checks come in a fixed order, and the first failing one stops it with an error box
// under the frame's caption. Some cases also break a later check: the period case zeroes the
// owner, and the owner case zeroes the consignee. This proves that the earlier message wins.
TEST_F(NettoTest, ChecksStopTheRunInOrderWithTheirMessages)
{
    struct Case {
        const char* name;
        std::function<void(NettoTest&, TfrNetto&)> set;
        const char* message;
    };
    const Case cases[] = {
        {"start after end",
         [](NettoTest& t, TfrNetto& f) {
             t.setPeriod(f.cbDTBegin, f.dtpDateBegin, f.dtpTimeBegin, "2026-03-03 10:01");
             t.setPeriod(f.cbDTEnd, f.dtpDateEnd, f.dtpTimeEnd, "2026-03-03 10:00");
             // Tag 0 is the "no organisation chosen" state of an organisation edit (see
             // OrganisationDialogStatesSearchAndCancel).
             f.edTransportOrg->Tag = 0; // the period is checked first
         },
         "Некорректно задан временной интервал. Дата начала больше даты окончания."},
        {"no owner", [](NettoTest&, TfrNetto& f) { f.edTransportOrg->Tag = 0; f.edGruzopoluchatel->Tag = 0; }, "Не выбран ни один владелец автомобиля."},
        {"no consignee", [](NettoTest&, TfrNetto& f) { f.edGruzopoluchatel->Tag = 0; }, "Не выбран ни один грузополучатель."},
        {"no consignor", [](NettoTest&, TfrNetto& f) { f.edGruzootpravitel->Tag = 0; }, "Не выбран ни один грузоотправитель."},
        {"no loading point", [](NettoTest&, TfrNetto& f) { f.edPunktPogruzki->Tag = 0; }, "Не выбран ни один пункт погрузки."},
        {"no unloading point", [](NettoTest&, TfrNetto& f) { f.edPunktRazgruski->Tag = 0; }, "Не выбран ни один пункт разгрузки."},
        {"no template", [](NettoTest&, TfrNetto& f) { f.lbxMakets->clearSelection(); }, "Не выбран ни один макет для печати."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame_.reset();
        boxes_.clear();
        received_ = Received{};
        TfrNetto& f = frame();
        c.set(*this, f);
        f.sbStartReportClick();
        ASSERT_EQ(boxes_.calls().size(), 1u);
        EXPECT_EQ(boxes_.last().text, u(c.message));
        EXPECT_EQ(boxes_.last().icon, ui::Icon::Error);
        EXPECT_EQ(boxes_.last().caption, f.caption());
        EXPECT_FALSE(received_.shown);
        EXPECT_EQ(WaitForm, nullptr);
    }
}

// The net query is the base lines, then the conditions, then the template's tail. The start time
// goes in as the :DT_BEGIN parameter and the cargo as a bare integer, so the text does not change
// with the locale.
TEST_F(NettoTest, QueryTextOfTheWorkedExamplesIsTheSameUnderAnyLocale)
{
    const QStringList base = NettoBaseSql();
    ASSERT_EQ(base.mid(0, 6), (QStringList{"SELECT", "  EVENT_NETTO.ID,", "  EVENT_NETTO.DT_EVENT,",
                                           "  EVENT_NETTO.REAL_NETTO,", "  EVENT_NETTO.NETTO,", "  EVENT_NETTO.PRICE,"}));
    // The base ends with an empty line, and it carries no WHERE of its own.
    EXPECT_TRUE(base.last().isEmpty());
    EXPECT_FALSE(base.join('\n').contains("WHERE"));

    TfrNetto& f = frame();
    // With the sign rewrite off, the select lines stay as in the base, so the base can be compared
    // directly.
    f.cbInMinus->setChecked(false);
    // no filter and a template tail: the base, then the tail
    f.sbStartReportClick();
    // The lines actually used by the run: the base, followed by the ORDER BY tail from the list
    // template.
    EXPECT_EQ(f.QueryLines(), base + QStringList{"ORDER BY EVENT_NETTO.ID"});

    // start only and cargo 5, under two locales
    for (const char* locale : {"ru_RU", "en_US"}) {
        SCOPED_TRACE(locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        setPeriod(f.cbDTBegin, f.dtpDateBegin, f.dtpTimeBegin, "2026-03-03 10:00");
        f.edCargo->Tag = 5;
        const QStringList expected = base + QStringList{"WHERE", "  (EVENT_NETTO.DT_EVENT >= :DT_BEGIN)", "  AND",
                                                        "  (EVENT_BRUTTO.CARGO_ID = 5)"};
        EXPECT_EQ(f.BuildQuery(), expected);
        // Back to the C locale after each iteration, so neither locale leaks into later steps or
        // tests.
        QLocale::setDefault(QLocale::c());
    }

    // the sign rewrite replaces the fourth to sixth lines
    struct Signs {
        bool in, out;
        const char* first;
    } signs[] = {{true, true, "  (-1 * EVENT_NETTO.REAL_NETTO) REAL_NETTO,"},
                 {false, true, "  (EVENT_NETTO.REAL_NETTO * ((-2*EVENT_BRUTTO.DIRECTION)+1)) REAL_NETTO,"},
                 {true, false, "  (EVENT_NETTO.REAL_NETTO * ((2*EVENT_BRUTTO.DIRECTION)-1)) REAL_NETTO,"},
                 {false, false, "  EVENT_NETTO.REAL_NETTO,"}};
    for (const Signs& s : signs) {
        QStringList sql = base;
        RewriteSigns(sql, s.in, s.out);
        EXPECT_EQ(sql[3], QString::fromLatin1(s.first));
        EXPECT_EQ(sql.mid(6), base.mid(6));
    }
}

// OrgCondition lists the shorter of the checked and unchecked IDs, using IN for the checked ones
// and NOT IN for the unchecked ones. It puts -1 first in the list, and a tie goes to the unchecked
// ones.
TEST_F(NettoTest, OrganisationConditionTakesTheShorterListInPiecesOf300Characters)
{
    QList<int> ten{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    auto without = [&](const QList<int>& some) {
        QList<int> rest;
        for (int i : ten)
            if (!some.contains(i))
                rest << i;
        return rest;
    };
    const QString f = "EVENT_BRUTTO.ORGANIZATION_TRANSPORT_ID";
    EXPECT_EQ(OrgCondition(f, {3, 5, 7}, without({3, 5, 7})),
              "(\r\n(EVENT_BRUTTO.ORGANIZATION_TRANSPORT_ID IN (-1,3,5,7))\r\n)\r\n");
    EXPECT_EQ(OrgCondition(f, without({3, 5, 7}), {3, 5, 7}),
              "(\r\n(EVENT_BRUTTO.ORGANIZATION_TRANSPORT_ID NOT IN (-1,3,5,7))\r\n)\r\n");
    EXPECT_EQ(OrgCondition(f, {1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}),
              "(\r\n(EVENT_BRUTTO.ORGANIZATION_TRANSPORT_ID NOT IN (-1,6,7,8,9,10))\r\n)\r\n")
        << "a tie takes the unchecked ones";

    // a long list: every further 300 characters start a line with the joiner,
    // and the whole is valid SQL that the server runs
    QList<int> many, rest;
    // There are 130 checked IDs against 200 unchecked, so IN with the 130 four-digit IDs is
    // chosen. At five characters each, that is about 650 characters, which spans more than one
    // 300-character piece.
    for (int i = 1000; i < 1130; ++i)
        many << i;
    for (int i = 0; i < 200; ++i)
        rest << 5000 + i;
    const QString c = OrgCondition("EVENT_BRUTTO.ORGANIZATION_TRANSPORT_ID", many, rest);
    const QStringList lines = c.split("\r\n");
    // The lines are "(", the first piece, at least one "OR" piece, ")", and the empty string after
    // the final CRLF. So ")" is the second to last line.
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines.first(), "(");
    EXPECT_EQ(lines[lines.size() - 2], ")");
    EXPECT_TRUE(lines[2].startsWith("  OR (EVENT_BRUTTO.ORGANIZATION_TRANSPORT_ID IN (-1,"));
    EXPECT_TRUE(lines[lines.size() - 3].startsWith("  OR ("));
    QStringList sql = NettoBaseSql();
    AddCondition(sql, c);
    // An empty error string means the server accepted the assembled statement.
    EXPECT_EQ(db_.tryExec(SqlText(sql)), QString());
}

// Template tails that try to write or run more than a read are each refused with a single error
// box. The rows and the cargo dictionary must be unchanged afterwards.
TEST_F(NettoTest, HostileTailsAreRefusedAndChangeNothing)
{
    const int netto = db_.count("EVENT_NETTO");
    const int cargo = db_.count("CARGO");
    const char* tails[] = {
        "//; DELETE FROM CARGO WHERE ID > 0",
        "//UNION ALL SELECT * FROM RDB$DATABASE; EXECUTE BLOCK AS BEGIN DELETE FROM EVENT_NETTO; END",
        "EXECUTE PROCEDURE DELETE_OLD('2100-01-01')",
        "//; EXECUTE PROCEDURE DELETE_OLD('2100-01-01')",
        "//ORDER BY 1 WITH LOCK",
    };
    for (const char* tail : tails) {
        SCOPED_TRACE(tail);
        writeMaket(u("Список.frn"), listTemplate(QString::fromLatin1(tail)));
        frame_.reset();
        boxes_.clear();
        received_ = Received{};
        frame().sbStartReportClick();
        ASSERT_EQ(boxes_.calls().size(), 1u) << "only the error, no 'no rows' after it";
        EXPECT_EQ(boxes_.last().text, u("Ошибка при выполнение запроса."));
        EXPECT_FALSE(received_.shown);
        EXPECT_EQ(WaitForm, nullptr);
    }
    EXPECT_EQ(db_.count("EVENT_NETTO"), netto);
    EXPECT_EQ(db_.count("CARGO"), cargo);
}

// A good run comes first, so a template is already loaded. A broken file and then a removed one
// must each end in the engine's failure message, not in the earlier template's report.
TEST_F(NettoTest, TemplateFailuresNeverReuseThePreviousTemplate)
{
    writeMaket(u("Битый.frn"), "not a template");
    TfrNetto& f = frame();
    // Битый sorts before Список, so row 0 is the broken file and row 1 the good one.
    ASSERT_EQ(f.lbxMakets->count(), 2);
    // a good run first
    f.lbxMakets->setCurrentRow(1);
    ASSERT_EQ(f.lbxMakets->currentItem()->text(), u("Список"));
    f.sbStartReportClick();
    ASSERT_TRUE(received_.shown);
    // a broken file
    received_ = Received{};
    f.lbxMakets->setCurrentRow(0);
    f.sbStartReportClick();
    EXPECT_FALSE(received_.shown);
    ASSERT_EQ(boxes_.calls().size(), 1u);
    EXPECT_EQ(boxes_.last().text, reportengine::kFailureMessage);
    // a file gone since the list was read
    boxes_.clear();
    ASSERT_TRUE(QFile::remove(makets() + u("/Список.frn")));
    f.lbxMakets->setCurrentRow(1);
    f.sbStartReportClick();
    EXPECT_FALSE(received_.shown);
    ASSERT_EQ(boxes_.calls().size(), 1u);
    EXPECT_EQ(boxes_.last().text, reportengine::kFailureMessage);
}

// A tail the server rejects yields only the error box; the "no rows" message does not follow it.
TEST_F(NettoTest, QueryErrorShowsOnlyTheError)
{
    writeMaket(u("Список.frn"), listTemplate("//ORDER BY NO_SUCH_COLUMN"));
    frame().sbStartReportClick();
    ASSERT_EQ(boxes_.calls().size(), 1u);
    EXPECT_EQ(boxes_.last().text, u("Ошибка при выполнение запроса."));
    EXPECT_EQ(boxes_.last().icon, ui::Icon::Error);
    EXPECT_FALSE(received_.shown);
}

// Only .frn files are listed, whatever the case of the extension, and they are shown without it.
// Other extensions stay out. The first row is current.
TEST_F(NettoTest, TemplateListIsSortedWithTheFilesRealNames)
{
    writeMaket("b.frn", listTemplate());
    writeMaket("A.FRN", listTemplate());
    writeMaket(u("a Register.frn"), listTemplate());
    writeMaket("note.txt", "x");
    writeMaket("c.fru", "x");
    TfrNetto& f = frame();
    QStringList names;
    for (int i = 0; i < f.lbxMakets->count(); ++i)
        names << f.lbxMakets->item(i)->text();
    EXPECT_EQ(names, (QStringList{"A", "a Register", "b", u("Список")}));
    EXPECT_EQ(f.lbxMakets->currentRow(), 0);
    // the upper-case file runs by its own name
    f.sbStartReportClick();
    EXPECT_TRUE(received_.shown);
    EXPECT_TRUE(boxes_.empty());
}

// With no templates, the run stops at the template check, and the designer asks for a selection.
TEST_F(NettoTest, EmptyFolderStopsAtTheTemplateCheckAndTheDesignerNeedsASelection)
{
    QFile::remove(makets() + u("/Список.frn"));
    TfrNetto& f = frame();
    EXPECT_EQ(f.lbxMakets->count(), 0);
    f.sbStartReportClick();
    EXPECT_EQ(boxes_.last().text, u("Не выбран ни один макет для печати."));
    f.sbtnEditMaketClick();
    EXPECT_EQ(boxes_.last().text, u("Выберите макет для редактирования."));
}

TEST_F(NettoTest, NoOrganisationsStopsEveryRunAtTheOwner)
{
    // The waybills are deleted before the organisations, then the frame is built on the empty
    // dictionary.
    db_.exec("DELETE FROM TTN");
    db_.exec("DELETE FROM ORGANIZATION");
    TfrNetto& f = frame();
    // With no organisations at all, every organisation edit starts at Tag 0 with the "none chosen"
    // text. The run then stops at the owner, the first organisation check.
    for (TComboEdit* e : {f.edTransportOrg, f.edGruzopoluchatel, f.edGruzootpravitel, f.edPunktPogruzki, f.edPunktRazgruski}) {
        EXPECT_EQ(e->Tag, 0);
        EXPECT_EQ(e->text(), u("Не выбрана ни одна организация"));
    }
    f.sbStartReportClick();
    EXPECT_EQ(boxes_.last().text, u("Не выбран ни один владелец автомобиля."));
}

// The owner dialog's states: all checked gives Tag -1, none gives 0, and some gives 1. Cancel
// leaves the edit alone. Search only moves the current row.
TEST_F(NettoTest, OrganisationDialogStatesSearchAndCancel)
{
    TfrNetto& f = frame();
    TfrmCheckOrg* d = f.frmTransportOrg;
    ASSERT_EQ(d->CheckListBox->count(), 10);
    EXPECT_EQ(d->CheckListBox->item(0)->text(), u("Организация 01 (адрес 1)"));
    EXPECT_EQ(d->windowTitle(), u("Выбрать владельца автомобиля"));
    EXPECT_EQ(f.edTransportOrg->Tag, -1);

    d->mDeselectAllClick();
    d->btnOkClick();
    EXPECT_EQ(f.edTransportOrg->Tag, 0);
    EXPECT_EQ(f.edTransportOrg->text(), u("Не выбрана ни одна организация"));
    d->CheckListBox->item(2)->setCheckState(Qt::Checked);
    d->btnOkClick();
    EXPECT_EQ(f.edTransportOrg->Tag, 1);
    EXPECT_EQ(f.edTransportOrg->text(), u("Организации выбраны частично"));
    d->mSelectAllClick();
    d->btnOkClick();
    EXPECT_EQ(f.edTransportOrg->Tag, -1);
    EXPECT_EQ(f.edTransportOrg->text(), u("Любая организация"));

    // "Отмена" leaves the edit alone but keeps the marks for the next "Выбрать"
    d->CheckListBox->item(0)->setCheckState(Qt::Unchecked);
    d->reject();
    EXPECT_EQ(f.edTransportOrg->Tag, -1);
    f.sbStartReportClick();
    // After the cancel, the edit is still "any", so the unchecked first organisation does not
    // filter: all five rows come back.
    EXPECT_EQ(received_.ids.size(), 5u);
    d->btnOkClick();
    EXPECT_EQ(f.edTransportOrg->Tag, 1);
    // Nine of ten are checked, so the condition is NOT IN with the single unchecked ID 1.
    EXPECT_EQ(d->GetOrgID("F"), "(\r\n(F NOT IN (-1,1))\r\n)\r\n");

    // search: upper-cased, first match from the top; no match clears the choice
    d->edFind->setText(u("зация 07"));
    // The search is a substring match, so "зация 07" finds "Организация 07" at row 6.
    EXPECT_EQ(d->CheckListBox->currentRow(), 6);
    d->edFind->setText(u("АДРЕС 1"));
    // The upper-case text still matches "адрес 1" at row 0, the first match from the top.
    EXPECT_EQ(d->CheckListBox->currentRow(), 0);
    d->edFind->setText("zzz");
    EXPECT_TRUE(d->CheckListBox->selectedItems().isEmpty());
    EXPECT_EQ(d->CheckListBox->item(0)->checkState(), Qt::Unchecked) << "marks do not change";
}

// Direction and sign settings outlive the frame, because a new frame reads them back. The period
// switch is not kept.
TEST_F(NettoTest, SettingsOfTheTabAreKeptBetweenRuns)
{
    {
        TfrNetto& f = frame();
        f.cbDirection->setCurrentIndex(2);
        f.cbInMinus->setChecked(false);
        f.cbOutMinus->setChecked(true);
        f.cbDTBegin->setChecked(true);
        frame_.reset();
    }
    TfrNetto& f = frame();
    EXPECT_EQ(f.cbDirection->currentIndex(), 2);
    EXPECT_FALSE(f.cbInMinus->isChecked());
    EXPECT_TRUE(f.cbOutMinus->isChecked());
    EXPECT_FALSE(f.cbDTBegin->isChecked()) << "the period is not kept";
}

namespace {

// The total rows of a register's workbook and CSV: the label, then each
// value with the column heading above it; then the kinds of the values
// under "Дата и время" in the workbook's rows of weighings.
const char* const kTotalsByColumn =
    "import csv,openpyxl,sys\n"
    "def totals(rows, kind):\n"
    "    head = next(r for r in rows if 'Нетто, т' in r)\n"
    "    for r in rows:\n"
    "        if isinstance(r[0], str) and r[0].startswith(('Итого', 'Всего')):\n"
    "            print('|'.join([kind, r[0]] + ['%s=%r' % (head[i], r[i]) for i in range(1, len(r)) if r[i] not in (None, '')]))\n"
    "    return head\n"
    "rows = [list(r) for r in openpyxl.load_workbook(sys.argv[1]).active.iter_rows(values_only=True)]\n"
    "at = totals(rows, 'xlsx').index('Дата и время')\n"
    "print('dates', sorted({type(r[at]).__name__ for r in rows if isinstance(r[0], int)}))\n"
    "totals(list(csv.reader(open(sys.argv[2], encoding='utf-8-sig', newline=''), delimiter=';')), 'csv')\n";

} // namespace

// The sample templates of Makets/ make their reports from the seeded
// weighings: read back from the PDF, with their totals and the cargo chart;
// their workbooks and CSV files carry each total as a number under the
// heading of what it sums, and the times of the weighings as dates.
TEST_F(NettoTest, SampleTemplatesMakeTheirReports)
{
    // The three sample templates from the source tree are copied next to the fixture's own, and
    // the list is read again.
    const QDir samples(WB_SOURCE_DIR "/Makets");
    const QStringList files = samples.entryList({"*.frn"}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 3);
    for (const QString& name : files)
        ASSERT_TRUE(QFile::copy(samples.filePath(name), makets() + "/" + name));
    TfrNetto& f = frame();
    f.LoadMakets();
    QString pdfText, chart;
    QStringList totals;
    // Instead of showing the report, this hook exports it to PDF, workbook and CSV. It runs the
    // totals script on the workbook and CSV and reads the PDF text back. It also keeps the text of
    // the ChartNetto item.
    f.ShowReport = [&](reportengine::Report& r, QWidget*) {
        const QString pdf = dir_.filePath("sample.pdf");
        if (!r.exportPdf(pdf))
            return false;
        QString error;
        const QString xlsx = dir_.filePath("sample.xlsx"), csv = dir_.filePath("sample.csv");
        EXPECT_TRUE(exportReport(r.prepared(), reportengine::ExportFormat::Xlsx, xlsx, &error)) << error.toStdString();
        EXPECT_TRUE(exportReport(r.prepared(), reportengine::ExportFormat::Csv, csv, &error)) << error.toStdString();
        // One line per total row, from both files, plus one line with the type names found under
        // "Дата и время".
        totals = rtest::python(kTotalsByColumn, {xlsx, csv}).split('\n', Qt::SkipEmptyParts);
        QProcess p;
        p.start("pdftotext", {"-layout", pdf, "-"});
        p.waitForFinished(60000);
        pdfText = QString::fromUtf8(p.readAllStandardOutput());
        chart.clear();
        for (const auto& page : r.prepared().pages)
            for (const auto& item : page.find("ChartNetto"))
                chart = item.text;
        return true;
    };
    // For each sample: texts the PDF must contain, the heading over the count of weighings, and
    // the number of group totals.
    const struct {
        const char* name;
        QStringList shown;
        const char* count; // the heading over the count of weighings
        int groups;
    } cases[] = {
        {"Реестр взвешиваний", {u("РЕЕСТР ВЗВЕШИВАНИЙ"), u("А001АА69"), "50.000"}, "Грузополучатель", 0},
        {"Реестр по грузополучателям", {u("ПО ГРУЗОПОЛУЧАТЕЛЯМ"), "50.000"}, "Направ- ление", 5},
        {"Реестр по продукции", {u("ПО ПРОДУКЦИИ"), u("Песок"), u("Щебень"), "50.000", u("Нетто по продукции, т")},
         "Направ- ление", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pdfText.clear();
        const auto found = f.lbxMakets->findItems(u(c.name), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        f.lbxMakets->setCurrentItem(found[0]);
        f.sbStartReportClick();
        EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : boxes_.last().text.toStdString());
        for (const QString& text : c.shown)
            EXPECT_TRUE(pdfText.contains(text)) << text.toStdString() << "\n" << pdfText.toStdString();

        // inbound subtracted: -10 + 20 + 30 - 40 + 50
        const QString count = u(c.count);
        const QString last = c.groups ? u("Всего взвешиваний:") : u("Итого взвешиваний:");
        const QStringList expectedEnd = {
            "xlsx|" + last + "|" + count + u("=5|Нетто, т=50|Стоимость, руб.=500"),
            "dates ['datetime']",
            "csv|" + last + "|" + count + u("='5'|Нетто, т='50.000'|Стоимость, руб.='500.00'"),
        };
        // A group total line from either file, allowing quoted or bare numbers and a negative net.
        const QRegularExpression group(u("^(xlsx|csv)\\|Итого по группе, взвешиваний:\\|") + count
                                       + u("='?\\d+'?\\|Нетто, т='?-?\\d+(\\.000)?'?\\|Стоимость, руб\\.='?-?\\d+(\\.00)?'?$"));
        const QStringList groups = totals.filter(u("Итого по группе"));
        // Each group total appears twice, once in the workbook and once in the CSV.
        EXPECT_EQ(groups.size(), 2 * c.groups) << totals.join('\n').toStdString();
        for (const QString& line : groups)
            EXPECT_TRUE(group.match(line).hasMatch()) << line.toStdString();
        EXPECT_EQ(totals.filter(QRegularExpression(u("^dates|^(xlsx|csv)\\|(Итого|Всего) взвешиваний:"))).join('\n').toStdString(),
                  expectedEnd.join('\n').toStdString());
    }
    // the chart sums the net by cargo, inbound subtracted
    QStringList bars = chart.split('\n', Qt::SkipEmptyParts);
    for (QString& b : bars)
        b = b.section('\t', 0, 0) + '=' + b.section('\t', 2, 2);
    bars.sort();
    EXPECT_FALSE(bars.isEmpty());
    double total = 0;
    for (const QString& b : bars)
        total += b.section('=', 1).toDouble();
    EXPECT_DOUBLE_EQ(total, 50.0) << bars.join(", ").toStdString();
}
