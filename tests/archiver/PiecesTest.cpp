// The archiver's pieces that need no database.
#include "archiver/DMU.h"
#include "archiver/KvArchiverU.h"
#include "archiver/SettingU.h"
#include "archiver/StowOps.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "support/MessageRecorder.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <gtest/gtest.h>

// Tests the archiver helpers that need no database: archive settings read from an INI file and
// pulled into range, the first backup time, the restore target proposed for an archive, path
// comparison, log trimming and a command file's permission check. The settings tests point the
// program's INI path into a temporary folder and clear it afterwards. They share the globals
// PeriodArchive, DayStored, TimeArchive and NextArchive, so each test sets what it later reads.
TEST(ArchiveSettings, ValuesOutOfRangeAreBroughtIntoIt)
{
    QTemporaryDir dir;
    setProgramIniPath(dir.filePath("Stowbase.ini"));
    // A null period writes no keys, so the defaults 3, 70 and 01:00 are expected. Periods 0 and -5
    // become 1, days -1 becomes 0, 1095 days stays, and an unreadable time falls back to 01:00.
    struct Case {
        const char* period;
        const char* days;
        const char* time;
        int expectPeriod, expectDays;
        QTime expectTime;
    } cases[] = {
        {nullptr, nullptr, nullptr, 3, 70, QTime(1, 0)},
        {"0", "-1", "23:15:00", 1, 0, QTime(23, 15)},
        {"-5", "1095", "7:05:30", 1, 1095, QTime(7, 5, 30)},
        {"30", "0", "not a time", 30, 0, QTime(1, 0)},
    };
    for (const Case& c : cases) {
        // Removing the file first keeps one case's keys from reaching the next.
        QFile::remove(programIniPath());
        IniFile ini(programIniPath());
        // Checking the period alone is enough, since a case sets all three keys or none.
        if (c.period) {
            ini.writeString("Setting", "PeriodArchive", c.period);
            ini.writeString("Setting", "DayStored", c.days);
            ini.writeString("Setting", "TimeArchive", c.time);
        }
        ReadArchiveSettings();
        EXPECT_EQ(PeriodArchive, c.expectPeriod) << c.period;
        EXPECT_EQ(DayStored, c.expectDays) << c.days;
        EXPECT_EQ(TimeArchive, c.expectTime) << c.time;
    }
    setProgramIniPath(QString());
}

TEST(ArchiveSettings, TheFirstBackupIsTodayUnlessItsTimeHasPassed)
{
    TimeArchive = QTime(1, 0);
    const QDate day(2026, 12, 12);
    EXPECT_EQ(FirstArchiveAfter(QDateTime(day, QTime(0, 30))), QDateTime(day, QTime(1, 0)));
    // A time exactly equal to TimeArchive has not passed, so the backup is still today.
    EXPECT_EQ(FirstArchiveAfter(QDateTime(day, QTime(1, 0))), QDateTime(day, QTime(1, 0)));
    EXPECT_EQ(FirstArchiveAfter(QDateTime(day, QTime(1, 30))), QDateTime(day.addDays(1), QTime(1, 0)));
}

TEST(ArchiveSettings, SavingPlansThePeriodAheadAndWritesTheKeys)
{
    QTemporaryDir dir;
    setProgramIniPath(dir.filePath("Stowbase.ini"));
    PeriodArchive = 3;
    DayStored = 70;
    TimeArchive = QTime(1, 0);
    // The form is given 00:10 on 12 December as its current time, and that time drives the plan
    // checked below.
    TfrmSetting form(nullptr, QDateTime(QDate(2026, 12, 12), QTime(0, 10)));
    form.sePeriodArchive->setValue(5);
    form.seDayStored->setValue(0);
    form.dtpTimeArchive->setTime(QTime(2, 30));
    form.btOk->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // The new period of 5 days is counted from the given date at the new time: 12 + 5 gives 17
    // December at 02:30.
    EXPECT_EQ(NextArchive, QDateTime(QDate(2026, 12, 17), QTime(2, 30)));
    // Reading the file again proves the values were written, not only kept in memory.
    ReadArchiveSettings();
    EXPECT_EQ(PeriodArchive, 5);
    EXPECT_EQ(DayStored, 0);
    EXPECT_EQ(TimeArchive, QTime(2, 30));
    setProgramIniPath(QString());
}

TEST(RestoreTarget, ProposedBesideTheArchive)
{
    // The last extension is replaced by FDB (a.b.gbk becomes a.b.FDB), a name without one gets
    // .FDB appended, and a trailing dot is not doubled.
    const std::pair<const char*, const char*> cases[] = {
        {"/arc/2026_12_12.FBK", "/arc/2026_12_12.FDB"},
        {"/arc/DATA", "/arc/DATA.FDB"},
        {"/arc/name.", "/arc/name.FDB"},
        {"/arc/a.b.gbk", "/arc/a.b.FDB"},
    };
    for (const auto& [archive, target] : cases)
        EXPECT_EQ(ProposedDatabaseFile(archive), QString(target)) << archive;
}

TEST(RestoreTarget, TheLiveDatabaseIsRecognisedHoweverItIsWritten)
{
    QTemporaryDir dir;
    QFile(dir.filePath("base.fdb")).open(QIODevice::WriteOnly);
    QDir().mkpath(dir.filePath("sub"));
    QFile::link(dir.filePath("base.fdb"), dir.filePath("link.fdb"));
    EXPECT_TRUE(SamePath(dir.filePath("base.fdb"), dir.filePath("sub/../base.fdb")));
    EXPECT_TRUE(SamePath(dir.filePath("base.fdb"), dir.filePath("link.fdb")));
    // Names that differ only in letter case count as different files.
    EXPECT_FALSE(SamePath(dir.filePath("base.fdb"), dir.filePath("BASE.FDB")));
    EXPECT_FALSE(SamePath(dir.filePath("base.fdb"), dir.filePath("other.fdb")));
}

TEST(Log, ALongLogLosesItsOldestLineAtEachNewOne)
{
    QPlainTextEdit memo;
    const QString line(99, 'x');
    int n = 0;
    // characterCount includes one trailing paragraph separator, hence the -1, so the loop stops
    // once the text exceeds 29000 characters.
    while (memo.document()->characterCount() - 1 <= 29000) {
        const QString number = QString::number(n++);
        // Each line stays 99 characters long and starts with its index, so the oldest line
        // remaining can be identified.
        TKvArchiver::AddLogLine(&memo, number + line.mid(number.size()));
    }
    const int blocks = memo.document()->blockCount();
    EXPECT_TRUE(memo.toPlainText().startsWith("0"));
    TKvArchiver::AddLogLine(&memo, "next");
    // Past the limit, each new line drops the oldest, so the number of lines stays the same.
    EXPECT_EQ(memo.document()->blockCount(), blocks);
    EXPECT_TRUE(memo.toPlainText().startsWith("1"));
    EXPECT_TRUE(memo.toPlainText().endsWith("\nnext"));

    QPlainTextEdit fresh;
    // On an empty log, appending creates the first line rather than failing.
    TKvArchiver::AppendToLastLine(&fresh, " OK.");
    TKvArchiver::AddLogLine(&fresh, "step...");
    TKvArchiver::AppendToLastLine(&fresh, " OK.");
    EXPECT_EQ(fresh.toPlainText(), " OK.\nstep... OK.");
}

TEST(CommandFile, RunsOnlyWhenNobodyElseMayChangeIt)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("backup.sh");
    QFile(file).open(QIODevice::WriteOnly);
    struct Case {
        QFile::Permissions mode;
        bool allowed;
    } cases[] = {
        {QFile::ReadOwner | QFile::WriteOwner, true},
        {QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ReadOther, true},
        {QFile::ReadOwner | QFile::WriteOwner | QFile::WriteGroup, false},
        {QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther, false},
    };
    for (const Case& c : cases) {
        QFile::setPermissions(file, c.mode);
        // An empty refusal means the file may run; any write permission for group or others makes
        // it refused.
        EXPECT_EQ(CommandFileRefusal(file).isEmpty(), c.allowed) << int(c.mode);
    }
    EXPECT_FALSE(CommandFileRefusal(dir.path()).isEmpty()) << "a folder is no command file";
}
