// The main window's status bar at the window's fixed width.
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "report/KvReportU.h"

#include <QFont>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }
} // namespace

// A database path that fits is shown whole; a long one is cut in its middle,
// keeping the caption, the start of the path and the file name, with the
// whole text as the tooltip. The window keeps its width for it, also under a wider
// placement from Report.ini.
TEST(MainWindow, ALongDatabasePathIsCutInItsMiddleWithTheWholeAsTooltip)
{
    QTemporaryDir dir;
    setProgramIniPath(dir.filePath("Report.ini"));
    {
        IniFile ini(dir.filePath("Report.ini"));
        ini.writeInteger("MF", "Left", 40);
        ini.writeInteger("MF", "Top", 30);
        ini.writeInteger("MF", "Width", 1200);
        ini.writeInteger("MF", "Height", 685);
    }
    TKvReport w;
    w.setFont(QFont("Liberation Sans", 9)); // as main sets it for every window
    w.SetStatusPanel(0, u("Пользователь: REP"));
    w.RestorePlacement();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const struct {
        const char* path;
        const char* head; // what the text starts with before the cut; none: shown whole
        const char* tail; // and ends with after it
    } cases[] = {
        {"localhost/3050:/srv/kvesy.fdb", nullptr, nullptr},
        // the folders give way to the server and the file name
        {"localhost/3050:/home/operator/Документы/Весовая/База весовой № 1 (рабочая)/KVESY.FDB",
         "База данных: localhost/3050:/", "/KVESY.FDB"},
        // a server name too long to keep whole beside the file name
        {"weighbridge-server.example.local/3050:/var/lib/firebird/3.0/data/sites/north-quarry/archive/KVESY.FDB",
         "База данных: weighbr", "/KVESY.FDB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString full = u("База данных: ") + u(c.path);
        w.SetStatusPanel(1, full);
        QCoreApplication::processEvents();
        const QLabel* panel = w.StatusPanel(1);
        const QString shown = panel->text();
        EXPECT_LE(panel->fontMetrics().horizontalAdvance(shown), panel->contentsRect().width());
        EXPECT_EQ(w.width(), 475);
        if (!c.head) {
            EXPECT_EQ(shown, full);
            EXPECT_EQ(panel->toolTip(), QString());
            continue;
        }
        EXPECT_EQ(panel->toolTip(), full);
        ASSERT_EQ(shown.count(u("…")), 1) << shown.toStdString();
        const QString head = shown.left(shown.indexOf(u("…"))), tail = shown.mid(head.size() + 1);
        EXPECT_TRUE(head.startsWith(u(c.head))) << shown.toStdString();
        EXPECT_TRUE(tail.endsWith(u(c.tail))) << shown.toStdString();
        EXPECT_TRUE(full.startsWith(head) && full.endsWith(tail)) << shown.toStdString();
        if (const char* shots = std::getenv("DOC_SHOTS"))
            w.grab().save(QStringLiteral("%1/report-main-path%2.png").arg(QString::fromLocal8Bit(shots)).arg(&c - cases));
    }
    EXPECT_EQ(w.StatusPanel(0)->text(), u("Пользователь: REP"));
    EXPECT_EQ(w.geometry().topLeft(), QPoint(40, 30));
    setProgramIniPath(QString());
}
