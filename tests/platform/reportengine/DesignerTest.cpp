// The designer, driven offscreen: structure, selection by click, editing,
// saving back to the file, and what it refuses.
#include "Helpers.h"

#include "platform/reportengine/DesignerDialog.h"
#include "platform/reportengine/PreviewDialog.h"
#include "platform/reportengine/ReportXml.h"
#include "support/MessageRecorder.h"

#include <QAction>
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace reportengine;
using rtest::page;
using rtest::templateXml;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList treeTexts(QTreeWidget* tree)
{
    QStringList out;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        out << item->text(0);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i));
    return out;
}

void shot(QWidget& w, const char* name)
{
    if (const char* keep = std::getenv("REPORT_SHOTS"))
        w.grab().save(QString::fromLocal8Bit(keep) + "/" + name);
}

class Designer : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.filePath("Талон.frc");
        // written by the engine itself, so a save without changes must give the same bytes
        Report source;
        rtest::load(source, templateXml(page(R"(
<band type="ReportTitle" name="Title" height="30">
 <memo name="Caption" left="0" top="0" width="190" height="10" font-size="14" bold="1" halign="center" frame="ltrb">Талон взвешивания</memo>
 <memo name="Netto" left="10" top="15" width="80" height="6">Нетто: [DS."NETTO"|0.000 т]</memo>
 <picture name="QRcode" left="150" top="12" width="18" height="18" smooth="0"/>
</band>
<band type="MasterData" name="MasterData1" height="6" dataset="DS"><memo name="Row" left="0" top="0" width="60" height="6">[DS."NETTO"]</memo></band>)"),
                                        "<script>//ORDER BY ID</script>"));
        ASSERT_TRUE(source.saveToFile(path)) << source.errorText().toStdString();
        original = readAll(path);
        ASSERT_TRUE(report.loadFromFile(path)) << report.errorText().toStdString();
        auto ds = std::make_shared<TableDataSource>(QStringList{"NETTO"});
        ds->addRow({12.5});
        ds->addRow({7.25});
        ds->setCurrentRow(0);
        report.bindDataSource("DS", ds);
    }

    // Runs the designer with a handler; returns what the handler returned.
    void design(std::function<void(DesignerDialog&)> body)
    {
        dialogs.then([body](QDialog& d) {
            auto* dd = qobject_cast<DesignerDialog*>(&d);
            EXPECT_NE(dd, nullptr);
            if (dd) {
                dd->resize(1280, 820);
                QCoreApplication::processEvents();
                body(*dd);
            }
            return d.result();
        });
        EXPECT_TRUE(report.design());
    }

    QTemporaryDir dir;
    QString path;
    QByteArray original;
    Report report;
    MessageRecorder messages;
    DialogDriver dialogs;
};

} // namespace

TEST_F(Designer, ShowsTheStructureAndAClickSelectsTheObjectUnderIt)
{
    design([&](DesignerDialog& d) {
        const QStringList tree = treeTexts(d.findChild<QTreeWidget*>("tree"));
        for (const char* name : {"Страница Page1", "Title (ReportTitle)", "Caption", "Netto", "QRcode",
                                 "MasterData1 (MasterData)", "Row"})
            EXPECT_TRUE(tree.contains(QString::fromUtf8(name))) << name;

        DesignView* view = d.view();
        const QPoint onNetto = view->objectRect(0, 1).center().toPoint();
        QTest::mouseClick(view, Qt::LeftButton, {}, onNetto);
        EXPECT_EQ(d.selection(), (DesignerDialog::Node{DesignerDialog::Node::Object, 0, 0, 1}));
        EXPECT_EQ(d.property("name"), "Netto");
        EXPECT_EQ(d.findChild<QPlainTextEdit*>("textEdit")->toPlainText(), "Нетто: [DS.\"NETTO\"|0.000 т]");
        auto* table = d.findChild<QTableWidget*>("properties");
        bool shown = false;
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 1) && table->item(row, 1)->text() == "Netto")
                shown = true;
        EXPECT_TRUE(shown);
        shot(d, "designer.png");

        // an empty spot of the data band selects the band
        const QRectF band = view->bandRect(1);
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(int(band.right() - 20), int(band.center().y())));
        EXPECT_EQ(d.selection(), (DesignerDialog::Node{DesignerDialog::Node::Band, 0, 1, -1}));
        EXPECT_EQ(d.property("dataset"), "DS");
        EXPECT_FALSE(d.isModified());
        d.reject();
    });
    EXPECT_TRUE(messages.empty()); // nothing changed: closing asks nothing
}

TEST_F(Designer, EditsAreSavedBackToTheTemplateFile)
{
    design([&](DesignerDialog& d) {
        ASSERT_TRUE(d.selectByName("Netto"));
        EXPECT_TRUE(d.setProperty("left", "25"));
        EXPECT_TRUE(d.setProperty("bold", "1"));
        d.setEditorText("Масса нетто: [DS.\"NETTO\"|0.00]");
        // dragging the caption 10 mm right and 5 mm down
        DesignView* view = d.view();
        ASSERT_TRUE(d.selectByName("Caption"));
        const QPoint from = view->objectRect(0, 0).center().toPoint();
        const double k = view->pxPerMm();
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, from + QPoint(int(5 * k), int(2 * k)));
        QTest::mouseMove(view, from + QPoint(int(10 * k), int(5 * k)));
        QTest::mouseRelease(view, Qt::LeftButton, {}, from + QPoint(int(10 * k), int(5 * k)));
        EXPECT_EQ(d.property("left"), "10");
        EXPECT_EQ(d.property("top"), "5");

        ASSERT_TRUE(d.selectByName("QRcode"));
        d.deleteSelected();
        ASSERT_TRUE(d.selectByName("MasterData1"));
        d.addObject(ObjectKind::Memo);
        EXPECT_EQ(d.property("name"), "Memo1");
        d.setEditorText("Строка [Line#]");
        d.addBand(BandType::Footer);
        EXPECT_EQ(d.property("link"), "MasterData1");
        d.addQuery();
        EXPECT_TRUE(d.setProperty("name", "Photos"));
        d.setEditorText("SELECT AUTO_NUMBER FROM PHOTO WHERE WEIGHING_ID = :ID");
        d.addParam();
        EXPECT_TRUE(d.setProperty("name", "ID"));
        EXPECT_TRUE(d.setProperty("type", "integer"));
        EXPECT_TRUE(d.setProperty("value", "[DS.\"NETTO\"]"));
        d.addVariable();
        EXPECT_TRUE(d.setProperty("value", "C:\\Фото\\"));
        EXPECT_TRUE(d.isModified());
        EXPECT_TRUE(d.windowTitle().endsWith("*"));
        d.findChild<QAction*>("actSave")->trigger();
        EXPECT_FALSE(d.isModified());
        d.reject();
    });
    EXPECT_TRUE(messages.empty());
    ReportModel saved;
    QString error;
    ASSERT_TRUE(loadReportFile(path, &saved, &error)) << error.toStdString();
    EXPECT_TRUE(saved == report.model()); // the program's report holds what was saved
    Report reloaded;
    ASSERT_TRUE(reloaded.loadFromFile(path));
    const ReportObject* netto = reloaded.findObject("Netto");
    ASSERT_NE(netto, nullptr);
    EXPECT_EQ(netto->left, 25);
    EXPECT_TRUE(netto->font.bold);
    EXPECT_EQ(netto->text, "Масса нетто: [DS.\"NETTO\"|0.00]");
    EXPECT_EQ(reloaded.findObject("Caption")->left, 10);
    EXPECT_EQ(reloaded.findObject("QRcode"), nullptr);
    ASSERT_NE(reloaded.findObject("Memo1"), nullptr);
    EXPECT_EQ(reloaded.findObject("Memo1")->text, "Строка [Line#]");
    EXPECT_NE(reloaded.findBand("Footer1"), nullptr);
    EXPECT_EQ(reloaded.sqlTail(), "ORDER BY ID");
    ASSERT_EQ(reloaded.model().queries.size(), 1u);
    const QueryDef& q = reloaded.model().queries[0];
    EXPECT_EQ(q.name, "Photos");
    EXPECT_EQ(q.sql, "SELECT AUTO_NUMBER FROM PHOTO WHERE WEIGHING_ID = :ID");
    ASSERT_EQ(q.params.size(), 1u);
    EXPECT_EQ(q.params[0].type, ParamType::Integer);
    EXPECT_EQ(q.params[0].value, "[DS.\"NETTO\"]");
    ASSERT_EQ(reloaded.model().variables.size(), 1u);
    EXPECT_EQ(reloaded.model().variables[0].name, "Variable1");
    EXPECT_EQ(reloaded.model().variables[0].value, "C:\\Фото\\");
}

TEST_F(Designer, SavingWithoutChangesWritesTheSameBytes)
{
    design([&](DesignerDialog& d) {
        EXPECT_TRUE(d.save());
        d.reject();
    });
    EXPECT_EQ(readAll(path), original);
}

TEST_F(Designer, ClosingWithUnsavedChangesAsksFirst)
{
    messages.answer(ui::Cancel);
    messages.answer(ui::No);
    design([&](DesignerDialog& d) {
        ASSERT_TRUE(d.selectByName("Netto"));
        EXPECT_TRUE(d.setProperty("top", "20"));
        d.reject();
        EXPECT_TRUE(d.isVisible()); // cancelled: still designing
        ASSERT_EQ(messages.calls().size(), 1u);
        EXPECT_EQ(messages.last().buttons, ui::Yes | ui::No | ui::Cancel);
        EXPECT_EQ(messages.last().icon, ui::Icon::Question);
        d.reject();
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(messages.calls().size(), 2u);
    EXPECT_EQ(readAll(path), original);
    EXPECT_EQ(report.findObject("Netto")->top, 15); // discarded

    messages.clear();
    messages.answer(ui::Yes);
    design([&](DesignerDialog& d) {
        ASSERT_TRUE(d.selectByName("Netto"));
        EXPECT_TRUE(d.setProperty("top", "20"));
        d.reject();
    });
    Report reloaded;
    ASSERT_TRUE(reloaded.loadFromFile(path));
    EXPECT_EQ(reloaded.findObject("Netto")->top, 20);
}

TEST_F(Designer, NeverSavesOverAFileThatDidNotLoad)
{
    const QString foreign = dir.filePath("TTN.fr3");
    const QByteArray fastReport = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"4.9\"/>\n";
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fastReport);
    }
    EXPECT_FALSE(report.loadFromFile(foreign));
    messages.answer(ui::Ok);    // the refusal
    messages.answer(ui::Yes);   // save on close: refused again
    messages.answer(ui::Ok);    // the refusal
    messages.answer(ui::Cancel);
    messages.answer(ui::No);
    design([&](DesignerDialog& d) {
        d.addBand(BandType::ReportTitle);
        EXPECT_FALSE(d.save());
        d.reject();
        EXPECT_TRUE(d.isVisible()); // a failed save keeps the designer open
        d.reject();
        d.reject();
    });
    EXPECT_EQ(readAll(foreign), fastReport);
    EXPECT_GE(messages.calls().size(), 3u);
    EXPECT_EQ(messages.calls()[0].icon, ui::Icon::Error);
}

TEST_F(Designer, RefusesBadValuesAndTakenNames)
{
    design([&](DesignerDialog& d) {
        ASSERT_TRUE(d.selectByName("Netto"));
        messages.answer(ui::Ok);
        EXPECT_FALSE(d.setProperty("name", "caption")); // names ignore case
        EXPECT_FALSE(d.setProperty("width", "широко"));
        EXPECT_FALSE(d.setProperty("halign", "middle"));
        EXPECT_FALSE(d.setProperty("kind", "line"));
        EXPECT_EQ(messages.calls().size(), 4u);
        EXPECT_EQ(d.property("name"), "Netto");
        EXPECT_FALSE(d.isModified());
        d.reject();
    });
}

TEST_F(Designer, PreviewShowsTheEditedTemplateWithTheBoundData)
{
    design([&](DesignerDialog& d) {
        ASSERT_TRUE(d.selectByName("Row"));
        d.setEditorText("Вес [DS.\"NETTO\"|0.000]");
        dialogs.then([](QDialog& p) {
            auto* pv = qobject_cast<PreviewDialog*>(&p);
            EXPECT_NE(pv, nullptr);
            if (pv) {
                EXPECT_EQ(pv->pageCount(), 1);
                EXPECT_TRUE(pv->findNext("Вес 7.250"));
            }
            return int(QDialog::Accepted);
        });
        d.findChild<QAction*>("actPreview")->trigger();
        EXPECT_EQ(dialogs.shown(), 2);

        // a template that does not prepare shows why, and no preview
        d.setEditorText("[DS.\"NOSUCH\"]");
        d.preview();
        ASSERT_EQ(messages.calls().size(), 1u);
        EXPECT_TRUE(messages.last().text.contains("NOSUCH"));
        d.setEditorText("[DS.\"NETTO\"]");
        messages.answer(ui::No);
        d.reject();
    });
    EXPECT_EQ(dialogs.shown(), 2);
}
