// The designer, driven offscreen: structure, selection by click, editing,
// saving back to the file, and what it refuses.
#include "Helpers.h"

#include "platform/reportengine/DesignerDialog.h"
#include "platform/reportengine/PreviewDialog.h"
#include "platform/reportengine/ReportXml.h"
#include "support/MessageRecorder.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

using namespace reportengine;
using rtest::page;
using rtest::templateXml;

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a missing file simply
// compares unequal to the saved bytes instead of stopping the test.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lists the column-0 text of every item depth-first, each parent before its children, so tests can
// check both that a node is shown and which node comes first.
QStringList treeTexts(QTreeWidget* tree)
{
    QStringList out;
    // A std::function is used because a plain lambda cannot name itself for the recursive call.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        out << item->text(0);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i));
    return out;
}

// Does nothing unless REPORT_SHOTS is set; when it is, its value is taken as a folder and the
// widget's picture is saved there under the given name.
void shot(QWidget& w, const char* name)
{
    if (const char* keep = std::getenv("REPORT_SHOTS"))
        w.grab().save(QString::fromLocal8Bit(keep) + "/" + name);
}

// A press, two moves and a release: what a hand does.
void drag(QWidget* w, QPoint from, QPoint to, Qt::KeyboardModifiers mods = {})
{
    // The move halfway lets the view see motion before the release. From (100, 100) to (140, 120)
    // the moves go to (120, 110) and then (140, 120).
    QTest::mousePress(w, Qt::LeftButton, mods, from);
    QTest::mouseMove(w, from + (to - from) / 2);
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, mods, to);
}

// Converts millimetres to view pixels, rounding each axis to the nearest pixel. At 4 px/mm, (2.3,
// 1.6) gives (9, 6), so a drag covers 2.25 by 1.5 mm, not exactly the figure asked for. Callers
// add the result to a point as an offset.
QPoint mm(const DesignView* v, double x, double y) { return QPoint(int(std::lround(x * v->pxPerMm())), int(std::lround(y * v->pxPerMm()))); }

// The selection's geometry as one "left top width height" string, read from the designer's
// properties, so a case can compare all four at once (Netto is "10 15 80 6").
QString rect(const DesignerDialog& d)
{
    return QStringLiteral("%1 %2 %3 %4").arg(d.property("left"), d.property("top"), d.property("width"), d.property("height"));
}

// Each test gets a fresh temporary folder holding a template written by the engine, a Report
// loaded from that file with DS bound, a recorder that answers message boxes from a queue, and a
// driver that runs a handler on each dialog shown.
class Designer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file name is not ASCII, so every save and reload here also goes through a Cyrillic
        // path.
        path = dir.filePath("Талон.frc");
        // written by the engine itself, so a save without changes must give the same bytes
        Report source;
        // A title band with a memo, a formatted field and a picture, then a data band bound to DS.
        // The extra script element is the SQL tail that EditsAreSaved later expects back from
        // sqlTail().
        rtest::load(source, templateXml(page(R"(
<band type="ReportTitle" name="Title" height="30">
 <memo name="Caption" left="0" top="0" width="190" height="10" font-size="14" bold="1" halign="center" frame="ltrb">Талон взвешивания</memo>
 <memo name="Netto" left="10" top="15" width="80" height="6">Нетто: [DS."NETTO"|0.000 т]</memo>
 <picture name="QRcode" left="150" top="12" width="18" height="18" smooth="0"/>
</band>
<band type="MasterData" name="MasterData1" height="6" dataset="DS"><memo name="Row" left="0" top="0" width="60" height="6">[DS."NETTO"]</memo></band>)"),
                                        "<script>//ORDER BY ID</script>"));
        // The engine's own output is kept as `original`. A designer save with no edits must
        // reproduce these bytes exactly, and a discarded edit must leave them untouched.
        ASSERT_TRUE(source.saveToFile(path)) << source.errorText().toStdString();
        original = readAll(path);
        // `report` is loaded from the file rather than copied from `source`, so the designer has a
        // path to save back to.
        ASSERT_TRUE(report.loadFromFile(path)) << report.errorText().toStdString();
        // Two rows, 12.5 and 7.25, with the first made current; the preview and register tests
        // look for both values in the prepared pages.
        auto ds = std::make_shared<TableDataSource>(QStringList{"NETTO"});
        ds->addRow({12.5});
        ds->addRow({7.25});
        ds->setCurrentRow(0);
        report.bindDataSource("DS", ds);
    }

    // Runs the designer with a handler; returns what the handler returned.
    void design(std::function<void(DesignerDialog&)> body)
    {
        // The handler receives the dialog that report.design() opens. It fails the test if that
        // dialog is not a DesignerDialog, fixes its size so that objectRect and bandRect give the
        // same pixels on every run, and processes events so layout is done before `body` clicks.
        // Whatever result the dialog holds after `body` is returned as the result of its exec.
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
        // Every body ends with reject(), yet design() is still expected to return true.
        EXPECT_TRUE(report.design());
    }

    // Declared first so it is destroyed last, after the Report and the drivers, which keeps the
    // template file in place while they still exist.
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
        // The tree is expected to list the page, each band with its kind in brackets, and each
        // object by name.
        const QStringList tree = treeTexts(d.findChild<QTreeWidget*>("tree"));
        for (const char* name : {"Страница Page1", "Title (Заголовок отчёта)", "Caption", "Netto", "QRcode",
                                 "MasterData1 (Данные)", "Row"})
            EXPECT_TRUE(tree.contains(QString::fromUtf8(name))) << name;

        DesignView* view = d.view();
        // objectRect takes band and object indices: (0, 1) is Netto, the second object of the
        // title band. A click at its centre is expected to select that object.
        const QPoint onNetto = view->objectRect(0, 1).center().toPoint();
        QTest::mouseClick(view, Qt::LeftButton, {}, onNetto);
        // The numbers after the kind pick page, band and object, with -1 where no object is meant.
        EXPECT_EQ(d.selection(), (DesignerDialog::Node{DesignerDialog::Node::Object, 0, 0, 1}));
        EXPECT_EQ(d.property("name"), "Netto");
        EXPECT_EQ(d.findChild<QPlainTextEdit*>("textEdit")->toPlainText(), "Нетто: [DS.\"NETTO\"|0.000 т]");
        auto* table = d.findChild<QTableWidget*>("properties");
        bool shown = false;
        // The properties table holds values in column 1. The name only has to appear in some row,
        // so this check does not depend on row order.
        for (int row = 0; row < table->rowCount(); ++row)
            if (table->item(row, 1) && table->item(row, 1)->text() == "Netto")
                shown = true;
        EXPECT_TRUE(shown);
        shot(d, "designer.png");

        // an empty spot of the data band selects the band
        const QRectF band = view->bandRect(1);
        // 20 px in from the band's right edge, at mid-height. Row is only 60 mm wide, so this
        // point holds no object and the click should select the band.
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(int(band.right() - 20), int(band.center().y())));
        EXPECT_EQ(d.selection(), (DesignerDialog::Node{DesignerDialog::Node::Band, 0, 1, -1}));
        EXPECT_EQ(d.property("dataset"), "DS");
        // Clicking and selecting alone must not mark the template modified; the empty recorder
        // below confirms that closing asked nothing.
        EXPECT_FALSE(d.isModified());
        d.reject();
    });
    EXPECT_TRUE(messages.empty()); // nothing changed: closing asks nothing
}

TEST_F(Designer, EditsAreSavedBackToTheTemplateFile)
{
    design([&](DesignerDialog& d) {
        ASSERT_TRUE(d.selectByName("Netto"));
        // setProperty returns whether the value was accepted; RefusesBadValues shows the false
        // cases.
        EXPECT_TRUE(d.setProperty("left", "25"));
        EXPECT_TRUE(d.setProperty("bold", "1"));
        d.setEditorText("Масса нетто: [DS.\"NETTO\"|0.00]");
        // dragging the caption 10 mm right and 5 mm down
        DesignView* view = d.view();
        ASSERT_TRUE(d.selectByName("Caption"));
        const QPoint from = view->objectRect(0, 0).center().toPoint();
        const double k = view->pxPerMm();
        // A hand drag of the caption from (0, 0). int() truncates each offset, so the release can
        // fall up to a pixel short of 10 by 5 mm. The whole-number results expected below rely on
        // the designer's default snapping.
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, from + QPoint(int(5 * k), int(2 * k)));
        QTest::mouseMove(view, from + QPoint(int(10 * k), int(5 * k)));
        QTest::mouseRelease(view, Qt::LeftButton, {}, from + QPoint(int(10 * k), int(5 * k)));
        EXPECT_EQ(d.property("left"), "10");
        EXPECT_EQ(d.property("top"), "5");

        ASSERT_TRUE(d.selectByName("QRcode"));
        // Deleting a single object asks nothing; the recorder is checked as empty after the dialog
        // closes.
        d.deleteSelected();
        ASSERT_TRUE(d.selectByName("MasterData1"));
        // A new memo goes into the selected band, takes the first free name "Memo1" and becomes
        // the selection, so the next text edit goes to it.
        d.addObject(ObjectKind::Memo);
        EXPECT_EQ(d.property("name"), "Memo1");
        d.setEditorText("Строка [Line#]");
        // The new footer is selected and is expected to be linked to the data band that was
        // selected before it.
        d.addBand(BandType::Footer);
        EXPECT_EQ(d.property("link"), "MasterData1");
        d.addQuery();
        EXPECT_TRUE(d.setProperty("name", "Photos"));
        // This SQL, its :ID parameter and the parameter's value expression are all expected to
        // come back unchanged from the saved file.
        d.setEditorText("SELECT AUTO_NUMBER FROM PHOTO WHERE WEIGHING_ID = :ID");
        d.addParam();
        EXPECT_TRUE(d.setProperty("name", "ID"));
        EXPECT_TRUE(d.setProperty("type", "integer"));
        EXPECT_TRUE(d.setProperty("value", "[DS.\"NETTO\"]"));
        d.addVariable();
        // The variable takes the default name "Variable1", checked after reload; its value keeps
        // its backslashes and Cyrillic letters exactly.
        EXPECT_TRUE(d.setProperty("value", "C:\\Фото\\"));
        EXPECT_TRUE(d.isModified());
        EXPECT_TRUE(d.windowTitle().endsWith("*"));
        // The toolbar action saves just as d.save() does, and it clears the modified flag and the
        // title's star.
        d.findChild<QAction*>("actSave")->trigger();
        EXPECT_FALSE(d.isModified());
        d.reject();
    });
    EXPECT_TRUE(messages.empty());
    ReportModel saved;
    QString error;
    ASSERT_TRUE(loadReportFile(path, &saved, &error)) << error.toStdString();
    // After a save the program's own Report holds exactly what the file holds, so a preparation
    // after designing uses the edits without loading again.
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
    // The script tail from SetUp survives a save made with the designer.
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
        // A save with no edits is expected to write the same bytes that the engine wrote in SetUp.
        EXPECT_TRUE(d.save());
        d.reject();
    });
    EXPECT_EQ(readAll(path), original);
}

TEST_F(Designer, ClosingWithUnsavedChangesAsksFirst)
{
    // Answers are taken in order: Cancel for the first question on closing, No for the second.
    messages.answer(ui::Cancel);
    messages.answer(ui::No);
    design([&](DesignerDialog& d) {
        ASSERT_TRUE(d.selectByName("Netto"));
        EXPECT_TRUE(d.setProperty("top", "20"));
        // With an unsaved change, closing asks Yes/No/Cancel. Cancel keeps the designer open and
        // asks nothing more.
        d.reject();
        EXPECT_TRUE(d.isVisible()); // cancelled: still designing
        ASSERT_EQ(messages.calls().size(), 1u);
        EXPECT_EQ(messages.last().buttons, ui::Yes | ui::No | ui::Cancel);
        EXPECT_EQ(messages.last().icon, ui::Icon::Question);
        // The second close is answered No, so the designer closes without saving.
        d.reject();
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(messages.calls().size(), 2u);
    EXPECT_EQ(readAll(path), original);
    // Discarding also leaves the program's Report unchanged, not just the file: Netto's top is
    // still the 15 from SetUp.
    EXPECT_EQ(report.findObject("Netto")->top, 15); // discarded

    messages.clear();
    // Yes to the close question saves before closing, so the reloaded file has the new top.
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
    // A well-formed XML file in a foreign template format; the engine is expected to refuse to
    // load it.
    const QByteArray fastReport = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport Version=\"4.9\"/>\n";
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fastReport);
    }
    // The report is then designed anyway. The designer must not treat this path as a file it may
    // overwrite.
    EXPECT_FALSE(report.loadFromFile(foreign));
    // Traced against the body below: save() is refused (Ok); the first reject asks (Yes), and that
    // save is refused again (Ok); the second reject is answered Cancel and the third No.
    messages.answer(ui::Ok);    // the refusal
    messages.answer(ui::Yes);   // save on close: refused again
    messages.answer(ui::Ok);    // the refusal
    messages.answer(ui::Cancel);
    messages.answer(ui::No);
    design([&](DesignerDialog& d) {
        d.addBand(BandType::ReportTitle);
        EXPECT_FALSE(d.save());
        d.reject();
        // A failed save during close keeps the designer open, so no edits are lost.
        EXPECT_TRUE(d.isVisible()); // a failed save keeps the designer open
        d.reject();
        d.reject();
    });
    // The foreign file keeps its bytes through every refused save. The first message is expected
    // to be an error.
    EXPECT_EQ(readAll(foreign), fastReport);
    EXPECT_GE(messages.calls().size(), 3u);
    EXPECT_EQ(messages.calls()[0].icon, ui::Icon::Error);
}

TEST_F(Designer, RefusesBadValuesAndTakenNames)
{
    design([&](DesignerDialog& d) {
        ASSERT_TRUE(d.selectByName("Netto"));
        // One Ok is queued, yet five messages are expected below, one for each refused value.
        messages.answer(ui::Ok);
        // "caption" differs from the existing Caption only in case, and is refused.
        EXPECT_FALSE(d.setProperty("name", "caption")); // names ignore case
        EXPECT_FALSE(d.setProperty("width", "широко"));
        EXPECT_FALSE(d.setProperty("halign", "middle"));
        EXPECT_FALSE(d.setProperty("kind", "line"));
        // A padding of 1e6 is refused here because the loader refuses it too (BoundsTest's
        // "Lonely" case), so a saved file would fail to load.
        EXPECT_FALSE(d.setProperty("padding", "1e6")); // the file would not load again
        EXPECT_EQ(messages.calls().size(), 5u);
        EXPECT_EQ(d.property("name"), "Netto");
        // Refused values leave the name as it was and the template unmodified.
        EXPECT_FALSE(d.isModified());
        d.reject();
    });
}

TEST_F(Designer, PreviewShowsTheEditedTemplateWithTheBoundData)
{
    design([&](DesignerDialog& d) {
        ASSERT_TRUE(d.selectByName("Row"));
        d.setEditorText("Вес [DS.\"NETTO\"|0.000]");
        // The handler added here receives the preview dialog, the second dialog of the test. The
        // prepared page must hold the second DS row formatted as "Вес 7.250".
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
        // Two dialogs so far: the designer and the preview.
        EXPECT_EQ(dialogs.shown(), 2);

        // a template that does not prepare shows why, and no preview
        d.setEditorText("[DS.\"NOSUCH\"]");
        d.preview();
        ASSERT_EQ(messages.calls().size(), 1u);
        EXPECT_TRUE(messages.last().text.contains("NOSUCH"));
        // Even after the text is put back, the template counts as modified, so closing asks and is
        // answered No.
        d.setEditorText("[DS.\"NETTO\"]");
        messages.answer(ui::No);
        d.reject();
    });
    EXPECT_EQ(dialogs.shown(), 2);
}

TEST_F(Designer, HandlesResizeTheSelectedObjectNotTheOneBesideIt)
{
    struct Case {
        const char* handle; // where on Netto (10 15 80 6): fractions of its width and height
        double fx, fy;
        double dx, dy; // mm
        const char* expected;
    };
    // Traced from Netto at 10 15 80 6. The right edge +10 gives width 90. The bottom-right corner
    // +5/+4 gives 85 by 10. The top-left corner -5/-5 moves to 5 10 and grows to 85 by 11. The
    // left edge dragged 100 mm right stops at the old right edge, 90, with width 0, never a
    // negative width.
    const Case cases[] = {
        {"right edge, QRcode adjoining", 1, 0.5, 10, 0, "10 15 90 6"},
        {"bottom right corner", 1, 1, 5, 4, "10 15 85 10"},
        {"top left corner", 0, 0, -5, -5, "5 10 85 11"},
        {"left edge past the right one", 0, 0.5, 100, 0, "90 15 0 6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        design([&](DesignerDialog& d) {
            // QRcode put right against Netto's right edge, over the handle's reach
            ASSERT_TRUE(d.selectByName("QRcode"));
            // QRcode's left edge now lies on Netto's right edge, so the grab point of the first
            // case is over both; the handle of the selected object must win.
            ASSERT_TRUE(d.setProperty("left", "90"));
            ASSERT_TRUE(d.setProperty("top", "15"));
            ASSERT_TRUE(d.selectByName("Netto"));
            DesignView* v = d.view();
            const QRectF r = v->objectRect(0, 1);
            // The grab point is placed by fractions of the rect and rounded, so (1, 0.5) is the
            // middle of the right edge.
            const QPoint from(int(std::lround(r.left() + c.fx * r.width())), int(std::lround(r.top() + c.fy * r.height())));
            drag(v, from, from + mm(v, c.dx, c.dy));
            EXPECT_EQ(d.property("name"), "Netto");
            EXPECT_EQ(rect(d), c.expected);
            ASSERT_TRUE(d.selectByName("QRcode"));
            // The neighbour must keep its place and size in every case.
            EXPECT_EQ(rect(d), "90 15 18 18");
            messages.answer(ui::No);
            d.reject();
        });
    }
}

TEST_F(Designer, KeysMoveResizeDeleteAndUndo)
{
    design([&](DesignerDialog& d) {
        ASSERT_TRUE(d.selectByName("Netto"));
        DesignView* v = d.view();
        v->setFocus();
        struct Step {
            int key;
            Qt::KeyboardModifiers mods;
            const char* expected;
        };
        // Traced from 10 15 80 6: an arrow moves by one grid millimetre, Shift resizes instead,
        // and Ctrl moves a tenth, so 11 goes to 10.9. Later steps keep that fraction.
        const Step steps[] = {
            {Qt::Key_Right, {}, "11 15 80 6"},                      // a grid step
            {Qt::Key_Down, Qt::ShiftModifier, "11 15 80 7"},        // Shift resizes
            {Qt::Key_Left, Qt::ControlModifier, "10.9 15 80 7"},    // Ctrl: a tenth
            {Qt::Key_Up, {}, "10.9 14 80 7"},
            {Qt::Key_Left, Qt::ShiftModifier, "10.9 14 79 7"},
        };
        for (const Step& s : steps) {
            QTest::keyClick(v, Qt::Key(s.key), s.mods);
            EXPECT_EQ(rect(d), s.expected) << s.expected;
        }
        // From a top of 14, fifty Up presses must stop at 0, the top edge of the band.
        for (int i = 0; i < 50; ++i) // never past the band's corner
            QTest::keyClick(v, Qt::Key_Up);
        EXPECT_EQ(d.property("top"), "0");

        QTest::keyClick(v, Qt::Key_Delete);
        EXPECT_FALSE(d.selectByName("Netto"));
        // Ctrl+Z brings Netto back as it was just before the delete, with top still 0, so undo
        // reverts only the deletion.
        QTest::keyClick(v, Qt::Key_Z, Qt::ControlModifier);
        ASSERT_TRUE(d.selectByName("Netto"));
        EXPECT_EQ(d.property("top"), "0");
        messages.answer(ui::No);
        d.reject();
    });
}

TEST_F(Designer, UndoAndRedoStepThroughEditsOneGestureAtATime)
{
    design([&](DesignerDialog& d) {
        EXPECT_FALSE(d.canUndo());
        ASSERT_TRUE(d.selectByName("Netto"));
        EXPECT_TRUE(d.setProperty("left", "25"));
        // The three text edits are expected to merge into one undo step, while the drag below,
        // made of many moves, is also one step.
        d.setEditorText("Н");
        d.setEditorText("Не"); // typing on: the same step
        d.setEditorText("Нет");
        ASSERT_TRUE(d.selectByName("Caption"));
        DesignView* v = d.view();
        const QPoint from = v->objectRect(0, 0).center().toPoint();
        drag(v, from, from + mm(v, 10, 5)); // many moves, one step
        EXPECT_EQ(d.property("left"), "10");
        d.deleteSelected();
        EXPECT_TRUE(d.isModified());

        // Reads positions straight from the model. Caption may be gone after the delete; Netto is
        // never deleted in this test, so `netto` is always found.
        auto state = [&] {
            QString s;
            const ReportObject* caption = nullptr;
            const ReportObject* netto = nullptr;
            for (const auto& o : d.model().pages[0].bands[0].objects) {
                if (o.name == "Caption")
                    caption = &o;
                if (o.name == "Netto")
                    netto = &o;
            }
            s += caption ? QStringLiteral("Caption %1 %2").arg(caption->left).arg(caption->top) : QStringLiteral("no Caption");
            s += QStringLiteral("; Netto %1 %2").arg(netto->left).arg(netto->text);
            return s;
        };
        // Undo goes back through the four steps, newest first: the delete, the drag, the typing,
        // the left of 25.
        const QStringList back = {
            "Caption 10 5; Netto 25 Нет",
            "Caption 0 0; Netto 25 Нет",
            "Caption 0 0; Netto 25 Нетто: [DS.\"NETTO\"|0.000 т]",
            "Caption 0 0; Netto 10 Нетто: [DS.\"NETTO\"|0.000 т]",
        };
        for (const QString& expected : back) {
            d.undo();
            EXPECT_EQ(state(), expected);
        }
        EXPECT_FALSE(d.canUndo());
        // After undoing every step the template counts as unmodified again, the same as the file.
        EXPECT_FALSE(d.isModified()); // back where the file is
        EXPECT_FALSE(d.windowTitle().endsWith("*"));
        // Four redos restore all four steps, ending with Caption deleted.
        for (int i = 0; i < 4; ++i)
            d.redo();
        EXPECT_EQ(state(), "no Caption; Netto 25 Нет");
        EXPECT_TRUE(d.isModified());
        d.undo();
        ASSERT_TRUE(d.selectByName("Netto"));
        // A new edit after an undo throws away the step that could have been redone.
        EXPECT_TRUE(d.setProperty("top", "20")); // a new edit ends the redo
        EXPECT_FALSE(d.canRedo());
        messages.answer(ui::No);
        d.reject();
    });
}

TEST_F(Designer, SeveralObjectsMoveCopyPasteAndDeleteTogether)
{
    design([&](DesignerDialog& d) {
        DesignView* v = d.view();
        QTest::mouseClick(v, Qt::LeftButton, {}, v->objectRect(0, 0).center().toPoint());
        // Ctrl+click adds Netto to the selection made by the plain click on Caption.
        QTest::mouseClick(v, Qt::LeftButton, Qt::ControlModifier, v->objectRect(0, 1).center().toPoint());
        ASSERT_EQ(d.selectedObjects().size(), 2u);
        const QPoint from = v->objectRect(0, 1).center().toPoint();
        // Dragging one of the two moves both by the same amount: Caption 0 0 becomes 5 3, Netto 10
        // 15 becomes 15 18, and the unselected QRcode stays.
        drag(v, from, from + mm(v, 5, 3));
        ASSERT_EQ(d.selectedObjects().size(), 2u);
        const auto& title = d.model().pages[0].bands[0].objects;
        EXPECT_EQ(QPointF(title[0].left, title[0].top), QPointF(5, 3));
        EXPECT_EQ(QPointF(title[1].left, title[1].top), QPointF(15, 18));
        EXPECT_EQ(QPointF(title[2].left, title[2].top), QPointF(150, 12)); // not selected

        v->setFocus();
        QTest::keyClick(v, Qt::Key_C, Qt::ControlModifier);
        ASSERT_TRUE(d.selectByName("MasterData1"));
        v->setFocus();
        // Pasting into the selected data band keeps the copied positions and adds numbered
        // suffixes to the names. A second paste gets the next suffix and sits 1 mm right and 1 mm
        // down of the first.
        QTest::keyClick(v, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(v, Qt::Key_V, Qt::ControlModifier); // again: beside the first copies
        const auto& rows = d.model().pages[0].bands[1].objects;
        QStringList got;
        for (const auto& o : rows)
            got << QStringLiteral("%1 %2 %3").arg(o.name).arg(o.left).arg(o.top);
        EXPECT_EQ(got, (QStringList{"Row 0 0", "Caption1 5 3", "Netto1 15 18", "Caption2 6 4", "Netto2 16 19"}));
        // Copies keep the source's text and frame, not just its name and place.
        EXPECT_EQ(rows[1].text, "Талон взвешивания");
        EXPECT_TRUE(rows[1].frame.any());
        ASSERT_EQ(d.selectedObjects().size(), 2u); // the last pasted
        // Delete removes both selected copies (5 objects become 3), without a question, since they
        // are objects and not a band.
        QTest::keyClick(v, Qt::Key_Delete);
        EXPECT_EQ(d.model().pages[0].bands[1].objects.size(), 3u);
        EXPECT_TRUE(messages.empty()); // objects go without asking

        // a click within the group picks that one alone
        ASSERT_TRUE(d.selectByName("Caption"));
        // Caption and Netto selected together again. A plain click on one member of the group then
        // selects that one alone.
        d.toggleSelected(DesignerDialog::Node{DesignerDialog::Node::Object, 0, 0, 1});
        QTest::mouseClick(v, Qt::LeftButton, {}, v->objectRect(0, 1).center().toPoint());
        ASSERT_EQ(d.selectedObjects().size(), 1u);
        EXPECT_EQ(d.property("name"), "Netto");
        messages.answer(ui::No);
        d.reject();
    });
}

TEST_F(Designer, DraggedObjectsSnapToTheGridAndMayChangeBands)
{
    struct Case {
        double grid;
        double dx, dy;
        const char* expected;
    };
    // Netto starts at 10 15; the pixel steps of a drag are not whole millimetres
    const Case cases[] = {{1, 2.3, 1.6, "12 17"}, {5, 7.4, 0, "15 15"}, {0, 2.3, 0, "12.3"}};
    for (const Case& c : cases) {
        design([&](DesignerDialog& d) {
            d.setGrid(c.grid);
            ASSERT_TRUE(d.selectByName("Netto"));
            DesignView* v = d.view();
            const QPoint from = v->objectRect(0, 1).center().toPoint();
            drag(v, from, from + mm(v, c.dx, c.dy));
            const QString got = d.property("left") + " " + d.property("top");
            if (c.grid > 0)
                EXPECT_EQ(got, c.expected) << c.grid;
            else // without a grid, to within a pixel
                EXPECT_NEAR(d.property("left").toDouble(), 12.3, 1 / v->pxPerMm()) << got.toStdString();
            messages.answer(ui::No);
            d.reject();
        });
    }

    design([&](DesignerDialog& d) {
        ASSERT_TRUE(d.selectByName("Netto"));
        DesignView* v = d.view();
        const QPoint from = v->objectRect(0, 1).center().toPoint();
        // Dropping at the middle of the data band moves Netto into that band.
        const int y = int(v->bandRect(1).center().y());
        drag(v, from, QPoint(from.x(), y));
        // now the second object of the data band, its top from that band's corner
        EXPECT_EQ(d.selection(), (DesignerDialog::Node{DesignerDialog::Node::Object, 0, 1, 1}));
        EXPECT_EQ(d.property("name"), "Netto");
        // The top is now measured from the data band's own top edge, and Netto becomes that band's
        // second object.
        EXPECT_EQ(d.property("top"), "0");
        EXPECT_EQ(d.model().pages[0].bands[0].objects.size(), 2u);
        // Moving between bands is one undo step. Undo puts Netto back as the title's second
        // object, and redo moves it again before the save.
        d.undo();
        EXPECT_EQ(d.model().pages[0].bands[0].objects[1].name, "Netto");
        d.redo();
        EXPECT_TRUE(d.save());
        d.reject();
    });
    Report reloaded;
    ASSERT_TRUE(reloaded.loadFromFile(path));
    ASSERT_EQ(reloaded.model().pages[0].bands[1].objects.size(), 2u);
    EXPECT_EQ(reloaded.model().pages[0].bands[1].objects[1].name, "Netto");
}

TEST_F(Designer, BandsGrowByTheirLowerEdgeAndChangePlaces)
{
    design([&](DesignerDialog& d) {
        DesignView* v = d.view();
        const QRectF title = v->bandRect(0);
        // 5 px in from the right end of the title's lower edge, away from any object, so the press
        // grabs the band's edge.
        const QPoint edge(int(title.right() - 5), int(std::lround(title.bottom())));
        drag(v, edge, edge + mm(v, 0, 10));
        EXPECT_EQ(d.selection(), (DesignerDialog::Node{DesignerDialog::Node::Band, 0, 0, -1}));
        // 30 plus 10 mm; the band becomes the selection and its objects keep their tops.
        EXPECT_EQ(d.property("height"), "40");
        EXPECT_EQ(d.model().pages[0].bands[0].objects[0].top, 0); // objects stay

        ASSERT_TRUE(d.selectByName("MasterData1"));
        // The band moves up one place and stays selected at its new index.
        d.findChild<QAction*>("actBandUp")->trigger();
        EXPECT_EQ(d.model().pages[0].bands[0].name, "MasterData1");
        EXPECT_EQ(d.selection(), (DesignerDialog::Node{DesignerDialog::Node::Band, 0, 0, -1}));
        // Moving the first band up changes nothing.
        d.findChild<QAction*>("actBandUp")->trigger(); // already first
        EXPECT_EQ(d.model().pages[0].bands[0].name, "MasterData1");
        d.findChild<QAction*>("actBandDown")->trigger();
        EXPECT_EQ(d.model().pages[0].bands[1].name, "MasterData1");
        const QStringList tree = treeTexts(d.findChild<QTreeWidget*>("tree"));
        // The tree follows the model's new order.
        EXPECT_LT(tree.indexOf("Title (Заголовок отчёта)"), tree.indexOf("MasterData1 (Данные)"));
        messages.answer(ui::No);
        d.reject();
    });
}

TEST_F(Designer, RenamingABandOrQueryRenamesWhatRefersToIt)
{
    const QString renamed = dir.filePath("Реестр.frc");
    {
        QFile f(renamed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Rows and Photos are referred to in every place checked below: dataset, visible-if,
        // bracketed fields in several spellings and cases, aggregate band arguments, a link and a
        // query parameter. The word also appears as plain text and inside a string literal.
        f.write(templateXml(page(R"(
<band type="MasterData" name="Rows" height="6" dataset="Photos" visible-if="COUNT(Rows) &lt; 5">
 <memo name="M1" left="0" top="0" width="60" height="6">[Photos."N"] Rows [photos.N]</memo>
</band>
<band type="Footer" name="Total" height="6" link="Rows">
 <memo name="M2" left="0" top="0" width="60" height="6" visible-if="SUM(Photos.N, Rows) &gt; 0">[SUM(Photos."N", rows)] [COUNT(Rows)|0] [IIF(MAX(Photos.N) > 1, 'Rows', '')]</memo>
</band>)"),
                            R"(<query name="Photos"><sql>SELECT 1 AS N FROM RDB$DATABASE</sql><param name="ID" type="integer">[Photos."N"]</param></query>)"));
    }
    ASSERT_TRUE(report.loadFromFile(renamed)) << report.errorText().toStdString();
    design([&](DesignerDialog& d) {
        ASSERT_TRUE(d.selectByName("Rows"));
        EXPECT_TRUE(d.setProperty("name", "Lines"));
        // Selects the template's first query.
        d.select(DesignerDialog::Node{DesignerDialog::Node::Query, 0, -1, -1});
        EXPECT_TRUE(d.setProperty("name", "Pics"));
        EXPECT_TRUE(d.brokenReferences().isEmpty()) << d.brokenReferences().join("; ").toStdString();
        EXPECT_TRUE(d.save());
        d.reject();
    });
    EXPECT_TRUE(messages.empty());
    ReportModel m;
    QString error;
    ASSERT_TRUE(loadReportFile(renamed, &m, &error)) << error.toStdString();
    const Band& rows = m.pages[0].bands[0];
    const Band& total = m.pages[0].bands[1];
    EXPECT_EQ(rows.dataset, "Pics");
    EXPECT_EQ(rows.visibleIf, "COUNT(Lines) < 5");
    // Only bracketed references are renamed; the lowercase "photos" is matched too. The plain word
    // Rows outside the brackets stays.
    EXPECT_EQ(rows.objects[0].text, "[Pics.\"N\"] Rows [Pics.N]"); // the plain word stays
    EXPECT_EQ(total.link, "Lines");
    EXPECT_EQ(total.objects[0].visibleIf, "SUM(Pics.N, Lines) > 0");
    // The lowercase band argument "rows" becomes Lines, while the quoted 'Rows' in IIF is a string
    // and stays.
    EXPECT_EQ(total.objects[0].text, "[SUM(Pics.\"N\", Lines)] [COUNT(Lines)|0] [IIF(MAX(Pics.N) > 1, 'Rows', '')]");
    EXPECT_EQ(m.queries[0].params[0].value, "[Pics.\"N\"]");
}

TEST_F(Designer, ATemplateWithBrokenReferencesIsSavedAndTheyAreNamed)
{
    messages.answer(ui::Ok);
    design([&](DesignerDialog& d) {
        ASSERT_TRUE(d.selectByName("Row"));
        // Four references: a missing dataset, a missing field, a missing band, and DS."netto",
        // which differs from NETTO only in case.
        d.setEditorText("[NoSuch.\"X\"] [DS.\"NOFIELD\"] [SUM(DS.\"NETTO\", Gone)] [DS.\"netto\"]");
        d.addBand(BandType::Footer);
        EXPECT_TRUE(d.setProperty("link", "Missing"));
        // The save still succeeds with broken references, and the template counts as saved.
        EXPECT_TRUE(d.save());
        EXPECT_FALSE(d.isModified());
        d.reject();
    });
    ASSERT_EQ(messages.calls().size(), 1u);
    // One warning names every broken reference, each prefixed by the object or band it belongs to.
    EXPECT_EQ(messages.last().icon, ui::Icon::Warning);
    const QString text = messages.last().text;
    for (const char* part : {"Row: нет набора данных «NoSuch»", "Row: нет поля «NOFIELD» в наборе данных «DS»",
                             "Row: нет бэнда «Gone»", "Footer1: нет бэнда «Missing»"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part << "\n" << text.toStdString();
    // The case-only spelling of NETTO is not reported.
    EXPECT_FALSE(text.contains("netto", Qt::CaseInsensitive)); // fields ignore letter case
    Report reloaded;
    ASSERT_TRUE(reloaded.loadFromFile(path));
    EXPECT_TRUE(reloaded.findObject("Row")->text.startsWith("[NoSuch."));
}

TEST_F(Designer, WithNothingBoundOnlyTheTemplatesOwnNamesAreJudged)
{
    // Driven with its own dialog handler, because design() in the fixture runs the fixture's
    // `report`, which has DS bound.
    Report bare; // a program that binds nothing before designing
    ASSERT_TRUE(bare.loadFromFile(path));
    dialogs.then([&](QDialog& dlg) {
        auto* d = qobject_cast<DesignerDialog*>(&dlg);
        EXPECT_NE(d, nullptr);
        if (!d)
            return int(QDialog::Rejected);
        // With no datasets bound, references to DS are not judged; only names the template itself
        // defines, such as bands, can be found broken.
        EXPECT_TRUE(d->brokenReferences().isEmpty()) << d->brokenReferences().join("; ").toStdString();
        EXPECT_TRUE(d->selectByName("Row"));
        d->setEditorText("[DS.\"NETTO\"] [COUNT(Gone)]");
        EXPECT_EQ(d->brokenReferences(), QStringList{"Row: нет бэнда «Gone»"});
        messages.answer(ui::No);
        d->reject();
        return int(QDialog::Rejected);
    });
    EXPECT_TRUE(bare.design());
}

TEST_F(Designer, DeletingABandThatHoldsObjectsAsksFirst)
{
    // No keeps the band at the first delete, and Yes removes it at the second.
    messages.answer(ui::No);
    messages.answer(ui::Yes);
    design([&](DesignerDialog& d) {
        ASSERT_TRUE(d.selectByName("Title"));
        d.deleteSelected();
        ASSERT_EQ(messages.calls().size(), 1u);
        EXPECT_EQ(messages.last().icon, ui::Icon::Question);
        EXPECT_TRUE(messages.last().text.contains("Title"));
        EXPECT_TRUE(d.selectByName("Title")); // kept
        d.deleteSelected();
        EXPECT_FALSE(d.selectByName("Title"));
        // Deleting in the designer does not touch the program's Report until a save.
        EXPECT_EQ(report.findObject("Caption") != nullptr, true); // nothing saved yet
        d.addBand(BandType::PageFooter);
        // An empty band is deleted without a question, so there are still only two questions.
        d.deleteSelected(); // empty: no question
        EXPECT_EQ(messages.calls().size(), 2u);
        EXPECT_EQ(d.model().pages[0].bands.size(), 1u);
        messages.answer(ui::No);
        d.reject();
    });
}

TEST_F(Designer, FieldsAreDraggedFromTheListOfBoundDatasets)
{
    design([&](DesignerDialog& d) {
        FieldList* list = d.fieldList();
        // The list shows one top-level entry for each bound dataset, with its fields as children.
        ASSERT_EQ(list->topLevelItemCount(), 1);
        QTreeWidgetItem* ds = list->topLevelItem(0);
        EXPECT_EQ(ds->text(0), "DS");
        ASSERT_EQ(ds->childCount(), 1);
        EXPECT_EQ(ds->child(0)->text(0), "NETTO");
        // what a drag carries out of the list
        std::unique_ptr<QMimeData> carried(
            list->model()->mimeData({list->model()->index(0, 0, list->model()->index(0, 0))}));
        ASSERT_TRUE(carried);
        const QByteArray insert = carried->data(DesignView::kFieldMime);
        EXPECT_EQ(insert, "[DS.\"NETTO\"]");

        DesignView* v = d.view();
        const QPointF at = v->bandRect(1).topLeft() + QPointF(mm(v, 80.2, 1));
        // The drop is delivered straight to the view, as no drag loop runs in a test. 80.2 mm into
        // the data band snaps to 80.
        QDropEvent drop(at, Qt::CopyAction, carried.get(), Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject*>(v)->event(&drop); // as the drag's end delivers it
        ASSERT_EQ(d.model().pages[0].bands[1].objects.size(), 2u);
        // The drop creates a new memo holding the carried text, and the memo becomes the
        // selection.
        EXPECT_EQ(d.property("name"), "Memo1");
        EXPECT_EQ(d.findChild<QPlainTextEdit*>("textEdit")->toPlainText(), "[DS.\"NETTO\"]");
        EXPECT_EQ(d.property("left"), "80"); // on the grid
        EXPECT_EQ(d.property("top"), "1");

        // A query the template defines adds a second top-level entry beside the bound dataset.
        d.addQuery(); // the template's queries are listed too
        EXPECT_EQ(list->topLevelItemCount(), 2);
        messages.answer(ui::No);
        d.reject();
    });
}

TEST_F(Designer, FontColourAndPictureComeFromTheirDialogs)
{
    const QString png = dir.filePath("logo.png");
    {
        QImage img(4, 3, QImage::Format_RGB32);
        img.fill(Qt::blue);
        ASSERT_TRUE(img.save(png));
    }
    // A file with a picture's name that holds plain text, for the refused cases below.
    const QString text = dir.filePath("notes.png");
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    design([&](DesignerDialog& d) {
        ASSERT_TRUE(d.selectByName("Netto"));
        dialogs.then([](QDialog& dlg) {
            auto* c = qobject_cast<QColorDialog*>(&dlg);
            EXPECT_NE(c, nullptr);
            if (!c)
                return int(QDialog::Rejected);
            c->setCurrentColor(QColor(200, 0, 0));
            return int(QDialog::Accepted);
        });
        // The button opens the colour dialog, and the chosen colour is stored as lowercase hex:
        // 200, 0, 0 gives "#c80000".
        d.findChild<QToolButton*>("pick_color")->click();
        EXPECT_EQ(d.property("color"), "#c80000");

        QString family;
        bool bold = false;
        dialogs.then([&](QDialog& dlg) {
            auto* f = qobject_cast<QFontDialog*>(&dlg);
            EXPECT_NE(f, nullptr);
            if (!f)
                return int(QDialog::Rejected);
            QFont font = f->currentFont();
            font.setPointSize(14);
            font.setBold(true);
            f->setCurrentFont(font);
            // Family and boldness are read back from the dialog, because the fonts installed may
            // not offer a bold face or the family asked for.
            family = f->currentFont().family();
            bold = f->currentFont().bold(); // as the fonts at hand allow
            return int(QDialog::Accepted);
        });
        d.findChild<QToolButton*>("pick_font")->click();
        EXPECT_EQ(d.property("font"), family);
        EXPECT_EQ(d.property("font-size"), "14");
        EXPECT_EQ(d.property("bold"), bold ? "1" : "0");

        ASSERT_TRUE(d.selectByName("QRcode"));
        dialogs.then([&](QDialog& dlg) {
            auto* f = qobject_cast<QFileDialog*>(&dlg);
            EXPECT_NE(f, nullptr);
            if (!f)
                return int(QDialog::Rejected);
            // typed into the name field, as a user does
            if (auto* name = f->findChild<QLineEdit*>("fileNameEdit"))
                name->setText(png);
            return int(QDialog::Accepted);
        });
        d.findChild<QToolButton*>("pick_image")->click();
        // The picture property shows the embedded image's size in pixels.
        EXPECT_EQ(d.property("image"), "4×3");

        // what is not a picture file is refused and the picture stays
        struct Bad {
            const char* what;
            QString path;
        };
        // A text file named .png, a folder and a missing file are each refused with an error, and
        // the embedded picture stays as it was.
        const Bad bad[] = {{"text named .png", text}, {"a folder", dir.path()}, {"missing", dir.filePath("no.png")}};
        for (const Bad& b : bad) {
            messages.answer(ui::Ok);
            EXPECT_FALSE(d.embedPicture(b.path)) << b.what;
            EXPECT_EQ(messages.last().icon, ui::Icon::Error) << b.what;
            EXPECT_EQ(d.property("image"), "4×3") << b.what;
        }
        EXPECT_TRUE(d.save());
        d.reject();
    });
    Report reloaded;
    ASSERT_TRUE(reloaded.loadFromFile(path));
    EXPECT_EQ(reloaded.findObject("Netto")->font.color, QColor(200, 0, 0));
    EXPECT_EQ(reloaded.findObject("Netto")->font.size, 14);
    // (3, 2) is the bottom-right pixel of the 4 by 3 image, so this checks the embedded picture
    // itself survived the save, not just its size.
    EXPECT_EQ(reloaded.findObject("QRcode")->image.pixelColor(3, 2), QColor(Qt::blue));
}

TEST_F(Designer, ChoicesAreShownInRussianAndStoredAsTheFileSpellsThem)
{
    design([&](DesignerDialog& d) {
        ASSERT_TRUE(d.selectByName("Netto"));
        auto* combo = d.findChild<QComboBox*>("choice_halign");
        ASSERT_NE(combo, nullptr);
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        // The combo shows Russian labels in a fixed order, and the current one matches the
        // template's value, which is left.
        EXPECT_EQ(items, (QStringList{"влево", "по центру", "вправо", "по ширине"}));
        EXPECT_EQ(combo->currentText(), "влево");
        combo->setCurrentIndex(2);
        // activated is emitted by hand because setCurrentIndex alone does not emit it; choosing
        // index 2 stores the file's spelling, "right".
        emit combo->activated(2);
        EXPECT_EQ(d.property("halign"), "right");
        auto* table = d.findChild<QTableWidget*>("properties");
        // Row 0 of the table shows the kind of the selection in Russian, for objects and for
        // bands.
        EXPECT_EQ(table->item(0, 1)->text(), "Текст"); // the object's kind
        ASSERT_TRUE(d.selectByName("MasterData1"));
        EXPECT_EQ(table->item(0, 1)->text(), "Данные");
        messages.answer(ui::No);
        d.reject();
    });
}

TEST_F(Designer, BuildsARegisterFromABlankPage)
{
    const QString blank = dir.filePath("Реестр.frc");
    QString error;
    // A blank model saved to its own file, so the designer starts with a page and no bands.
    ASSERT_TRUE(saveReportFile(blank, ReportModel::blank(), &error)) << error.toStdString();
    ASSERT_TRUE(report.loadFromFile(blank));
    design([&](DesignerDialog& d) {
        DesignView* v = d.view();
        d.findChild<QAction*>("actAddBand_PageHeader")->trigger();
        d.findChild<QAction*>("actAddMemo")->trigger();
        d.setEditorText("Нетто, т");
        d.findChild<QAction*>("actAddBand_MasterData")->trigger();
        // Each add action selects what it adds, so this dataset is set on the new data band, band
        // 1 after the page header.
        EXPECT_TRUE(d.setProperty("dataset", "DS"));
        // the field dragged into the data band, then widened by its handle
        std::unique_ptr<QMimeData> carried(d.fieldList()->model()->mimeData(
            {d.fieldList()->model()->index(0, 0, d.fieldList()->model()->index(0, 0))}));
        // The drop point is 2 pixels, not millimetres, inside the data band's corner.
        QDropEvent drop(v->bandRect(1).topLeft() + QPointF(2, 2), Qt::CopyAction, carried.get(), Qt::LeftButton,
                        Qt::NoModifier);
        static_cast<QObject*>(v)->event(&drop); // as the drag's end delivers it
        const QRectF r = v->objectRect(1, 0);
        const QPoint handle(int(std::lround(r.right())), int(std::lround(r.center().y())));
        drag(v, handle, handle + mm(v, 20, 0));
        // Dragging the right-edge handle 20 mm widens the dropped memo to 50, so a dropped memo
        // starts 30 mm wide.
        EXPECT_EQ(d.property("width"), "50");
        d.findChild<QAction*>("actAddBand_ReportSummary")->trigger();
        d.findChild<QAction*>("actAddMemo")->trigger();
        d.setEditorText("Итого: [SUM(DS.\"NETTO\", MasterData1)]");
        shot(d, "designer-register.png");
        EXPECT_TRUE(d.brokenReferences().isEmpty()) << d.brokenReferences().join("; ").toStdString();
        EXPECT_TRUE(d.save());
        d.reject();
    });
    EXPECT_TRUE(messages.empty());
    ASSERT_TRUE(report.prepare()) << report.errorText().toStdString();
    ASSERT_EQ(report.prepared().pages.size(), 1u);
    // Header text, both DS rows, then the summary: 12.5 + 7.25 = 19.75.
    EXPECT_EQ(rtest::texts(report.prepared().pages[0]), (QStringList{"Нетто, т", "12.5", "7.25", "Итого: 19.75"}));
}
