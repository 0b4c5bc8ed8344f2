// The journal's rules that need no server: whether the database the
// archiver closed may be swapped over or removed (one rule for the swap and
// every recovery), and which names a journal may hold.
#include "archiver/RestoreJournal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using fbsvc::DatabaseMode;

// Each case starts from the record the archiver kept of the target it closed and a header matching
// it, then alters one side and checks what JudgeOldFile reports about the file since the close and
// whether it may be removed. In this table only an unchanged file, with its mode, next transaction
// and creation date all recorded, may go.
TEST(OldFileRule, OneTableOfRecordsAndWhatWasFound)
{
    // The record and the cases count pages, but JudgeOldFile takes a size in bytes. So the
    // recorded 50 pages stand for 50 * 8192 = 409600 bytes, and the case with 51 pages passes
    // 417792 bytes, which is judged as pages added.
    constexpr int kPage = 8192;
    // as the archiver recorded the target it closed for the swap
    RestoreJournal closed;
    // The recorded identity is device:inode, and only the inode (70) is passed as found. The case
    // recorded as 2050:70 is still judged unchanged, so the device part need not match.
    closed.oldId = QStringLiteral("2049:70");
    closed.oldMode = DatabaseMode::FullShutdown;
    closed.oldNext = 100;
    closed.oldCreated = QStringLiteral("Mar 3, 2026 10:00:00");
    closed.oldPages = 50;
    fbsvc::DatabaseHeader same;
    same.mode = DatabaseMode::FullShutdown;
    same.nextTransaction = 100;
    same.pageSize = kPage;
    same.created = closed.oldCreated;

    const auto none = [](RestoreJournal&) {};
    // as(m) builds a header edit that changes only the mode, for the cases that differ from the
    // closed state in mode alone.
    const auto as = [](DatabaseMode m) { return [m](fbsvc::DatabaseHeader& h) { h.mode = m; }; };
    const struct {
        const char* name;
        std::function<void(RestoreJournal&)> record;
        quint64 inode;
        qint64 pages;
        std::function<void(fbsvc::DatabaseHeader&)> header;
        SinceClosed since;
        bool mayGo;
    } cases[] = {
        {"as closed", none, 70, 50, [](auto&) {}, SinceClosed::Unchanged, true},
        {"as closed, its disk back with another device number", [](auto& j) { j.oldId = "2050:70"; }, 70, 50,
         [](auto&) {}, SinceClosed::Unchanged, true},
        {"another inode", none, 71, 50, [](auto&) {}, SinceClosed::Other, false},
        {"another inode, its header unreadable", none, 71, 50, as(DatabaseMode::Unknown), SinceClosed::Other, false},
        {"the same inode, a database made anew on it", none, 70, 50,
         [](auto& h) { h.created = "Mar 3, 2026 10:00:01"; }, SinceClosed::Other, false},
        {"the same inode, another GUID", [](auto& j) { j.oldGuid = "{A}"; }, 70, 50, [](auto& h) { h.guid = "{B}"; },
         SinceClosed::Other, false},
        {"transactions since", none, 70, 50, [](auto& h) { h.nextTransaction = 101; }, SinceClosed::Used, false},
        {"an earlier state of it put back", none, 70, 50, [](auto& h) { h.nextTransaction = 99; }, SinceClosed::Used,
         false},
        {"pages added", none, 70, 51, [](auto&) {}, SinceClosed::Used, false},
        {"closed by someone into maintenance", none, 70, 50, as(DatabaseMode::SingleMaintenance), SinceClosed::Used,
         false},
        {"opened again", none, 70, 50, as(DatabaseMode::Online), SinceClosed::Reopened, false},
        {"opened for maintenance", none, 70, 50, as(DatabaseMode::MultiMaintenance), SinceClosed::Reopened, false},
        {"its header unreadable", none, 70, 50, as(DatabaseMode::Unknown), SinceClosed::Unread, false},
        {"no record (killed right after the shutdown), closed", [](auto& j) { j = RestoreJournal(); }, 70, 50,
         [](auto&) {}, SinceClosed::Unrecorded, false},
        {"no record, opened", [](auto& j) { j = RestoreJournal(); }, 70, 50, as(DatabaseMode::Online),
         SinceClosed::Reopened, false},
        {"its mode not recorded", [](auto& j) { j.oldMode = DatabaseMode::Unknown; }, 70, 50, [](auto&) {},
         SinceClosed::Unrecorded, false},
        {"an earlier version's record, without the creation date", [](auto& j) { j.oldCreated.clear(); }, 70, 50,
         [](auto&) {}, SinceClosed::Unrecorded, false},
        {"the repair's maintenance of an earlier version, as left",
         [](auto& j) {
             // A maintenance mode with the next transaction as -1 is judged Unchanged against a
             // header in the same mode, yet the file still may not go.
             j.oldMode = DatabaseMode::SingleMaintenance;
             j.oldNext = -1;
         },
         70, 50, as(DatabaseMode::SingleMaintenance), SinceClosed::Unchanged, false},
    };
    for (const auto& c : cases) {
        // Each case works on its own copies of the record and the header, so one case's edits
        // never reach the next.
        RestoreJournal j = closed;
        c.record(j);
        fbsvc::DatabaseHeader h = same;
        c.header(h);
        const OldFileVerdict v = JudgeOldFile(j, c.inode, c.pages * kPage, h);
        EXPECT_EQ(v.since, c.since) << c.name;
        EXPECT_EQ(v.mayGo, c.mayGo) << c.name;
    }
}

// A repair's journal names its temporary archive: of the repair's own form,
// in the journal's folder, and only a repair's; the new fields read back.
TEST(JournalNames, TheRepairArchiveOnlyOfItsFormBesideItsDatabase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The folder is taken in canonical form because the journal's written archive line is compared
    // with it character for character.
    const QString folder = QDir(dir.path()).canonicalPath();
    // The subfolder exists so that the "another folder" case names a real directory, and its
    // rejection rests only on its not being the journal's folder.
    QDir().mkpath(folder + "/other");
    RestoreJournal made = RestoreJournal::Begin(folder + "/site.fdb");
    made.repair = true;
    made.freshId = "1:2";
    made.freshCreated = "00112233aabbccdd";
    // The archive is given as a bare name. The written journal holds it joined to the journal's
    // folder, as the archiveLine check below requires.
    made.archive = "01_02_03_2026_12_12.FBK";
    made.archiveId = "5:1024:1700000000.123";
    QString error;
    ASSERT_TRUE(made.Create(&error)) << error.toStdString();
    QFile file(folder + '/' + made.fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString written = QString::fromUtf8(file.readAll());
    file.close();
    const QString archiveLine = "archive=" + folder + "/01_02_03_2026_12_12.FBK\n";
    ASSERT_TRUE(written.contains(archiveLine)) << written.toStdString();

    const struct {
        const char* name;
        // An empty from leaves the journal as written, and an empty to deletes the matched text.
        QString from, to; // the change to the written journal
        bool read;
        // Cases that are only not a repair's own journal are refused without being damaged. An
        // identity with no archive, a torn archive-id, or a creation stamp without fresh-id set
        // damaged.
        bool damaged = false;
    } cases[] = {
        {"as written", {}, {}, true},
        {"a bare name", archiveLine, "archive=01_02_03_2026_12_12.FBK\n", true},
        {"another form of name", archiveLine, "archive=" + folder + "/2026_12_12.FBK\n", false},
        {"the live database", archiveLine, "archive=" + folder + "/site.fdb\n", false},
        {"another folder", archiveLine, "archive=" + folder + "/other/01_02_03_2026_12_12.FBK\n", false},
        {"a restore's journal", "operation=repair", "operation=restore", false},
        {"an identity without its archive", archiveLine, "", false, true},
        {"a torn identity", "archive-id=5:1024:1700000000.123", "archive-id=5:1024", false, true},
        {"a creation stamp without the new file's inode", "fresh-id=1:2\n", "", false, true},
    };
    for (const auto& c : cases) {
        QString text = written;
        if (!c.from.isEmpty())
            text.replace(c.from, c.to);
        // Each case rewrites the whole file from the text first written, so no case sees an
        // earlier case's edit.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        QString why;
        bool damaged = false;
        const std::optional<RestoreJournal> j = RestoreJournal::Read(folder, made.fileName(), &why, &damaged);
        EXPECT_EQ(j.has_value(), c.read) << c.name << ": " << why.toStdString();
        EXPECT_EQ(damaged, c.damaged) << c.name << ": " << why.toStdString();
        // A bare name reads back equal to the written archive, and archiveId and freshCreated
        // round-trip unchanged.
        if (j && c.read) {
            EXPECT_EQ(j->archive, made.archive) << c.name;
            EXPECT_EQ(j->archiveId, made.archiveId) << c.name;
            EXPECT_EQ(j->freshCreated, made.freshCreated) << c.name;
        }
    }
}
