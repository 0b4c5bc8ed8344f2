// User reports with their own queries, and the photo tab: the browser's
// rows, the photos of both sides, paths only from snapshot numbers, the
// zoom window and the photo report.
#include "ReportFixture.h"

#include "common/DBGrid.h"
#include "common/Dataset.h"
#include "common/PaneSplitter.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "report/ComboEditU.h"
#include "report/FotoU.h"
#include "report/PhotoFiles.h"
#include "report/UserMaketU.h"
#include "report/ViewFotoFullU.h"
#include "report/ViewFotoU.h"
#include "report/WaitU.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimeEdit>

namespace {

// Builds a one-query report template: the SQL goes HTML-escaped into the sql element so characters
// such as < or & cannot break the XML. A single master band over dataset Q prints NAME into
// MemoName, so the templates below differ only by their query.
QByteArray userTemplate(const QString& sql)
{
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<report format=\"wbreport\" version=\"1\">\n <query name=\"Q\"><sql>") +
            sql.toHtmlEscaped() +
            QStringLiteral("</sql></query>\n <page name=\"Page1\">\n"
                           "  <band type=\"MasterData\" name=\"M\" height=\"6\" dataset=\"Q\">\n"
                           "   <memo name=\"MemoName\" left=\"0\" top=\"0\" width=\"60\" height=\"6\">[Q.\"NAME\"]</memo>\n"
                           "  </band>\n </page>\n</report>\n"))
        .toUtf8();
}

class UserMaketTest : public ReportFixture {};

} // namespace

// Three templates share one folder: one reads CARGO, one names a missing column and one tries a
// DELETE. Only the reading one may produce rows, and CARGO must keep its three rows afterwards.
TEST_F(UserMaketTest, TemplatesRunTheirOwnQueriesOnTheConnection)
{
    seed();
    writeMaket(u("Продукция.fru"), userTemplate("SELECT NAME FROM CARGO ORDER BY ID"));
    writeMaket(u("Сломанный.fru"), userTemplate("SELECT NO_SUCH FROM CARGO"));
    writeMaket(u("Пишущий.fru"), userTemplate("DELETE FROM CARGO"));
    TfrUserMaket f(nullptr);
    ASSERT_EQ(f.lbxMakets->count(), 3);
    QStringList names;
    // Replaces the report window: the report is only prepared, and the texts of every MemoName
    // item on the first page are collected. Returning false lets the tab show its failure message
    // when prepare() fails.
    f.ShowReport = [&](reportengine::Report& r, QWidget*) {
        if (!r.prepare())
            return false;
        for (const auto& item : r.prepared().pages.at(0).find("MemoName"))
            names << item.text;
        return true;
    };
    f.lbxMakets->setCurrentRow(1); // Продукция
    f.sbStartReportClick();
    EXPECT_TRUE(boxes_.empty());
    // The good query shows no message box and yields the three cargo names in the ID order its
    // query asks for.
    EXPECT_EQ(names, (QStringList{u("Продукция по умолчанию"), u("Песок"), u("Щебень")}));
    // Rows 0 and 2 hold the broken and the writing templates, and each must end in the same single
    // query-error box.
    for (int row : {0, 2}) {
        boxes_.clear();
        f.lbxMakets->setCurrentRow(row);
        f.sbStartReportClick();
        ASSERT_EQ(boxes_.calls().size(), 1u);
        EXPECT_EQ(boxes_.last().text, u("Ошибка при выполнение запроса."));
    }
    // Still three rows, so the DELETE template changed nothing in CARGO.
    EXPECT_EQ(db_.count("CARGO"), 3);
    EXPECT_FALSE(f.sbtnEditMaket->isEnabled()) << "no ADM";
}

// Without a template the start button still reports a query error, while the edit button (enabled
// by the ADM grant) asks for a template to be chosen.
TEST_F(UserMaketTest, EmptyFolderGivesBothMessages)
{
    UserInfo.Grants = QStringList{"ADM=YES"};
    TfrUserMaket f(nullptr);
    EXPECT_TRUE(f.sbtnEditMaket->isEnabled());
    f.sbStartReportClick();
    EXPECT_EQ(boxes_.last().text, u("Ошибка при выполнение запроса."));
    f.sbtnEditMaketClick();
    EXPECT_EQ(boxes_.last().text, u("Выберите макет для редактирования."));
    // UserInfo is global, so the ADM grant is undone here and later tests do not inherit it.
    UserInfo = RUserInfo();
}

// PhotoFileName returns folder + number + ".jpg" only for exactly fifteen ASCII digits. Every
// other case (one digit short or over, a path, a trailing slash, empty, or full-width digits)
// gives an empty name, so no database text can point outside the folder.
TEST(PhotoFiles, OnlyFifteenDigitsNameAFile)
{
    const struct {
        const char* number;
        const char* file;
    } cases[] = {
        {"260301080000123", "/foto/260301080000123.jpg"},
        {"26030108000012", ""},
        {"2603010800001234", ""},
        {"../../etc/passwd", ""},
        {"26030108000012/", ""},
        {"", ""},
        {"２６０３０１０８００００１２３", ""}, // full-width digits
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhotoFileName("/foto/", QString::fromUtf8(c.number)), QString::fromLatin1(c.file)) << c.number;
}

namespace {

// Each photo test starts with the seeded weighings, a photo folder under the test's own directory,
// cameras on, and DirFoto pointing at that folder. DirFoto ends in "/" because PhotoFileName
// appends the number directly. The two static delays of TfrmViewFoto are zeroed, and TearDown
// resets the global ProgramInfo.
class PhotoTest : public ReportFixture {
protected:
    void SetUp() override
    {
        ReportFixture::SetUp();
        seed();
        QDir().mkpath(photos());
        ProgramInfo.UseCamera = true;
        ProgramInfo.DirFoto = photos() + "/";
        TfrmViewFoto::TaraRestMs = 0;
        TfrmViewFoto::BruttoRestMs = 0;
    }
    void TearDown() override
    {
        ProgramInfo = RProgramInfo();
        ReportFixture::TearDown();
    }
    QString photos() const { return dir_.filePath("foto"); }
    // Adds one snapshot row to TARA_FOTO or BRUTTO_FOTO for event `event`. The table and key names
    // are formatted into the SQL, while the values are bound. Unless `file` is false, a 64x48 JPEG
    // of one colour is saved under the number's name; a row with `file` false names a snapshot
    // that has no file.
    void addPhoto(const char* table, const char* key, int event, const char* number, double massa, QColor colour,
                  bool file = true)
    {
        db_.exec(QStringLiteral("INSERT INTO %1 (%2, DT_FOTO, AUTO_NUMBER, MASSA) VALUES (?, ?, ?, ?)")
                     .arg(QString::fromLatin1(table), QString::fromLatin1(key)),
                 {event, QDateTime(QDate(2026, 3, 1), QTime(8, 0, 5)), QString::fromLatin1(number), massa});
        if (file) {
            QImage img(64, 48, QImage::Format_RGB32);
            img.fill(colour);
            ASSERT_TRUE(img.save(photos() + "/" + QString::fromLatin1(number) + ".jpg", "JPG"));
        }
    }
    // Runs the browse with the tab's filters; the browser is looked at by `look`.
    void browse(TfrFoto& tab, const std::function<void(TfrmViewFoto&)>& look)
    {
        tab.ShowBrowser = [&](TfrmViewFoto& b) {
            b.FollowNow();
            look(b);
        };
        tab.sbStartReportClick();
    }
};

// Reads the ID column of every record in the dataset's order.
std::vector<int> idsOf(TDataset& q)
{
    std::vector<int> ids;
    for (int i = 0; i < q.recordCount(); ++i)
        ids.push_back(q.value(i, "ID").toInt());
    return ids;
}

} // namespace

// The five seeded weighings are IDs 1 to 5. Each case sets one filter on a fresh tab and expects
// the same IDs in the dataset and in the grid's first column, the matching record count in the
// status bar, and no wait form left afterwards.
TEST_F(PhotoTest, FiltersChooseTheWeighingsOfTheBrowser)
{
    struct Case {
        const char* name;
        std::function<void(TfrFoto&)> set;
        std::vector<int> ids;
    };
    const Case cases[] = {
        {"everything", [](TfrFoto&) {}, {1, 2, 3, 4, 5}},
        {"start only", [](TfrFoto& f) { f.cbDTBegin->setChecked(true); f.dtpDateBegin->setDate(QDate(2026, 3, 4)); f.dtpTimeBegin->setTime(QTime(0, 0)); }, {4, 5}},
        {"end only", [](TfrFoto& f) { f.cbDTEnd->setChecked(true); f.dtpDateEnd->setDate(QDate(2026, 3, 2)); f.dtpTimeEnd->setTime(QTime(9, 0)); }, {1, 2}},
        {"vehicle 0 filters for vehicle 0 here", [](TfrFoto& f) { f.edTransport->Tag = 0; }, {3}},
        {"cargo 2", [](TfrFoto& f) { f.edCargo->Tag = 2; }, {2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        // Removing the ini before each case keeps a period saved by the previous tab from
        // narrowing this one.
        QFile::remove(programIniPath()); // no period of the case before
        TfrFoto tab(nullptr);
        c.set(tab);
        std::vector<int> seen, shownIds;
        QString count;
        browse(tab, [&](TfrmViewFoto& b) {
            seen = idsOf(*b.qFoto);
            count = b.SB_Main_Panels[0]->text();
            const QAbstractItemModel* grid = b.DBG_Weights->model();
            for (int r = 0; r < grid->rowCount(); ++r)
                shownIds.push_back(grid->index(r, 0).data().toInt());
        });
        EXPECT_EQ(seen, c.ids);
        EXPECT_EQ(shownIds, c.ids) << "the grid shows the rows' values";
        EXPECT_EQ(count, u("Количество записей: %1").arg(c.ids.size()));
        EXPECT_EQ(WaitForm, nullptr);
    }
    // nothing found, and a reversed period
    QFile::remove(programIniPath());
    // Two ways the browser must stay hidden: a cargo tag that matches nothing gives the no-records
    // box, and a start after the end gives the interval box under its own caption.
    TfrFoto tab(nullptr);
    tab.edCargo->Tag = 77;
    bool shown = false;
    browse(tab, [&](TfrmViewFoto&) { shown = true; });
    EXPECT_FALSE(shown);
    EXPECT_EQ(boxes_.last().text, u("По вашему запросу в базе данных нет ни одной записи."));
    tab.cbDTBegin->setChecked(true);
    tab.cbDTEnd->setChecked(true);
    tab.dtpDateBegin->setDate(QDate(2026, 3, 5));
    tab.dtpDateEnd->setDate(QDate(2026, 3, 4));
    browse(tab, [&](TfrmViewFoto&) { shown = true; });
    EXPECT_FALSE(shown);
    EXPECT_EQ(boxes_.last().text, u("Некорректно задан временной интервал. Дата начала больше даты окончания."));
    EXPECT_EQ(boxes_.last().caption, u("Неверный параметр"));
}

// The grid's height and the tare photos' width come back as the operator
// left them, however often the browser opens and whatever its size.
TEST_F(PhotoTest, ThePanesKeepTheirSizesVisitAfterVisit)
{
    {
        // Scoped so the values are written and the file closed before the tab reads them.
        IniFile ini(programIniPath());
        ini.writeInteger("ViewFoto", "DBG_Weights.Height", 260);
        ini.writeInteger("ViewFoto", "Panel_Tara.Width", 420);
    }
    TfrFoto tab(nullptr);
    // Four visits, each in a bigger window: the first pane of each splitter must come back at the
    // saved size, and closing must write the same sizes back rather than the resized ones.
    for (int visit = 0; visit < 4; ++visit) {
        SCOPED_TRACE(visit);
        browse(tab, [&](TfrmViewFoto& b) {
            b.resize(900 + 120 * visit, 640 + 60 * visit);
            b.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&b));
            EXPECT_EQ(b.Splitter_Grid->sizes().value(0), 260);
            EXPECT_EQ(b.Splitter_Photos->sizes().value(0), 420);
            b.close();
        });
        const IniFile ini(programIniPath());
        EXPECT_EQ(ini.readInteger("ViewFoto", "DBG_Weights.Height", 0), 260);
        EXPECT_EQ(ini.readInteger("ViewFoto", "Panel_Tara.Width", 0), 420);
    }
}

TEST_F(PhotoTest, BothSidesShowTheirPhotosOneAtATime)
{
    // Event 1 has one red tare photo and green then blue gross photos. Event 2 has only a gross
    // row whose number is a relative path, with no file.
    addPhoto("TARA_FOTO", "EVENT_TARA_ID", 1, "260301073000001", 10.0, Qt::red);
    addPhoto("BRUTTO_FOTO", "EVENT_BRUTTO_ID", 1, "260301080000001", 20.5, Qt::green);
    addPhoto("BRUTTO_FOTO", "EVENT_BRUTTO_ID", 1, "260301080000002", 20.5, Qt::blue);
    addPhoto("BRUTTO_FOTO", "EVENT_BRUTTO_ID", 2, "../../../outside", 1, Qt::black, false);
    TfrFoto tab(nullptr);
    browse(tab, [&](TfrmViewFoto& b) {
        EXPECT_EQ(b.Tara.panels[0]->text(), u(" Снимок : 1 из 1"));
        EXPECT_EQ(b.Tara.panels[2]->text(), u(" Масса : 10.00 т"));
        EXPECT_EQ(b.Image_Tara->image().pixelColor(32, 24).red() > 200, true);
        EXPECT_EQ(b.Brutto.panels[0]->text(), u(" Снимок : 1 из 2"));
        // NextPhoto stops at the last photo instead of wrapping, and PriorPhoto then returns to
        // the green first one.
        b.NextPhoto(b.Brutto);
        EXPECT_EQ(b.Brutto.panels[0]->text(), u(" Снимок : 2 из 2"));
        EXPECT_GT(b.Image_Brutto->image().pixelColor(32, 24).blue(), 200);
        b.NextPhoto(b.Brutto); // the last one shows again
        EXPECT_EQ(b.Brutto.panels[0]->text(), u(" Снимок : 2 из 2"));
        b.PriorPhoto(b.Brutto);
        EXPECT_GT(b.Image_Brutto->image().pixelColor(32, 24).green(), 200);
        EXPECT_TRUE(boxes_.empty());

        // the next weighing: no tare photo, a gross row that names no snapshot
        b.qFoto->setCurrentRow(1);
        b.FollowNow();
        EXPECT_EQ(b.Tara.panels[0]->text(), u(" Снимок : 0 из 0"));
        EXPECT_EQ(b.Tara.panels[1]->text(), u(" Дата снимка : -"));
        EXPECT_TRUE(b.Image_Tara->image().isNull());
        ASSERT_EQ(boxes_.calls().size(), 1u);
        EXPECT_TRUE(boxes_.last().text.startsWith(u("Не могу открыть снимок: ")));
        EXPECT_EQ(boxes_.last().caption, u("Фотографии взвешиваний"));
        EXPECT_TRUE(b.Image_Brutto->image().isNull());

        // the zoom window of the first weighing's gross photo
        b.qFoto->setCurrentRow(0);
        b.FollowNow();
        // The driver answers the zoom dialog opened by the click below. The zoom dialog must show
        // the gross title, the right-hand image, the 64x48 size, and a scale text that follows
        // stretch and real size.
        DialogDriver dialogs;
        dialogs.then([](QDialog& d) {
            auto& z = dynamic_cast<TViewFotoFullForm&>(d);
            EXPECT_EQ(z.windowTitle(), u("Фотография при взвешивании Брутто"));
            EXPECT_EQ(z.ClickImage, TClickImage::RightImage);
            EXPECT_EQ(z.Panels[0]->text(), u("Размер снимка: 64 x 48"));
            z.PM_StretchClick();
            EXPECT_EQ(z.Panels[1]->text(), u(" Масштаб : Растянуто"));
            z.PM_RealScaleClick();
            EXPECT_EQ(z.Panels[1]->text(), u(" Масштаб : Реальный размер ( 1 : 1 )"));
            z.PM_PicturePopup();
            EXPECT_EQ(z.PM_Size->text(), u("Распахнуть на весь экран"));
            return int(QDialog::Accepted);
        });
        // Clicking the gross image must open the zoom dialog exactly once.
        emit b.Image_Brutto->clicked();
        EXPECT_EQ(dialogs.shown(), 1);
    });
}

TEST_F(PhotoTest, PhotoReportGetsTheFolderAndItsDatasets)
{
    // The master band runs over every weighing (IDs 1 to 5). The linked detail band prints
    // DirPath, the gross AUTO_NUMBER and ".jpg". Event 2's "../x" number is expected to come out
    // empty, leaving only photos() + "/.jpg", and DirPath must equal the photo folder with its
    // slash.
    addPhoto("TARA_FOTO", "EVENT_TARA_ID", 1, "260301073000001", 10.0, Qt::red);
    addPhoto("BRUTTO_FOTO", "EVENT_BRUTTO_ID", 1, "260301080000001", 20.5, Qt::green);
    addPhoto("BRUTTO_FOTO", "EVENT_BRUTTO_ID", 2, "../x", 1, Qt::black, false);
    writeMaket(u("Взвешивание_с_фото.fr3"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<report format=\"wbreport\" version=\"1\">\n"
               " <page name=\"P\">\n"
               "  <band type=\"MasterData\" name=\"M\" height=\"6\" dataset=\"DBDataset_Photo\">\n"
               "   <memo name=\"MemoID\" left=\"0\" top=\"0\" width=\"20\" height=\"6\">[DBDataset_Photo.\"ID\"]</memo>\n"
               "  </band>\n"
               "  <band type=\"DetailData\" name=\"B\" height=\"6\" dataset=\"DBDataset_Brutto\" link=\"M\">\n"
               "   <memo name=\"MemoFile\" left=\"0\" top=\"0\" width=\"150\" height=\"6\">[DirPath][DBDataset_Brutto.\"AUTO_NUMBER\"].jpg</memo>\n"
               "  </band>\n"
               " </page>\n</report>\n");
    TfrFoto tab(nullptr);
    browse(tab, [&](TfrmViewFoto& b) {
        QStringList files;
        std::vector<int> ids;
        b.ShowReport = [&](reportengine::Report& r, QWidget*) {
            if (!r.prepare())
                return false;
            for (const auto& p : r.prepared().pages) {
                for (const auto& i : p.find("MemoID"))
                    ids.push_back(i.text.toInt());
                for (const auto& i : p.find("MemoFile"))
                    files << i.text;
            }
            return true;
        };
        b.TBtn_PrintClick();
        EXPECT_TRUE(boxes_.empty()) << (boxes_.empty() ? "" : boxes_.last().text.toStdString());
        EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5}));
        EXPECT_EQ(files, (QStringList{photos() + "/260301080000001.jpg", photos() + "/.jpg"}));
        // no template: the failure message under the report's caption
        QFile::remove(makets() + u("/Взвешивание_с_фото.fr3"));
        b.TBtn_PrintClick();
        EXPECT_EQ(boxes_.last().text, u("Непредвиденная ошибка при работе с FastReport."));
        EXPECT_EQ(boxes_.last().caption, u("Взвешивания с фото"));
        EXPECT_FALSE(b.TBtn_Edit->isEnabled()) << "no ADM";
    });
}
