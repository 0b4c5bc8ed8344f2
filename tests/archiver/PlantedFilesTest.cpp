// Nothing planted beside the database or in the temporary folders, by
// another user where the machine allows (as root, by "nobody"), makes the
// archiver remove or write what it did not make: no link is followed, no
// other user's file or folder is taken for its own, another user's link in a
// world-writable sticky folder is not followed as a restore's target (as the
// kernel's protected_symlinks would not), a journal naming anything but its
// own files is only reported, a journal's process of another boot never
// counts as running, and a leftover whose database is missing beside it
// stays, since it may be the only copy, and is told at once. Each case
// plants, then the archiver starts (its recovery) and restores the archive
// into a file beside the database (the restore's own recovery and sweep).
#include "ArchiverFixture.h"

#include "archiver/DMU.h"
#include "archiver/RestoreJournal.h"
#include "platform/files/SafeFiles.h"
#include "platform/fbservices/Services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;
// no process has this id (above the largest pid_max)
const QString kGone = QStringLiteral("4194304-1");

bool present(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void link(const QString& to, const QString& at)
{
    ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()), 0) << at.toStdString();
}

void giveAway(const QString& path)
{
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), kNobody, kNobody), 0) << path.toStdString();
}

// What a case planted goes, whoever it was given to (never through a link).
void clear(const QString& path)
{
    ::lchown(QFile::encodeName(path).constData(), ::geteuid(), ::getegid());
    safefiles::RemoveTree(path);
}

} // namespace

class PlantedFilesTest : public ArchiverFixture {
protected:
    void SetUp() override
    {
        if (!SetUpRestoreSite())
            return;

        victim = dir.filePath("victim");
        QDir().mkpath(victim);
        write(victim + "/precious.fdb", "precious");
        addTara(clock.addDays(-1));
        archive = dataFile("site.fbk");
        const fbsvc::ServiceOutput out = fbsvc::Backup(login, db, archive);
        ASSERT_TRUE(fbsvc::ServiceSucceeded(out)) << fbsvc::ServiceReport(out).join('\n').toStdString();
    }
    // A database of the archive at path, by the server, closed to connections
    // when shut.
    void serverCopy(const QString& path, bool shut)
    {
        const fbsvc::ServiceOutput out = fbsvc::Restore(login, archive, path);
        ASSERT_TRUE(fbsvc::ServiceSucceeded(out)) << fbsvc::ServiceReport(out).join('\n').toStdString();
        if (shut) {
            const fbsvc::ServiceOutput down = fbsvc::Shutdown(login, path);
            ASSERT_TRUE(fbsvc::ServiceSucceeded(down)) << fbsvc::ServiceReport(down).join('\n').toStdString();
        }
    }

    QString victim, archive;
};

TEST_F(PlantedFilesTest, NothingPlantedIsRemovedOrWrittenThrough)
{
    const bool root = ::geteuid() == 0;
    const QString copy = dataFile("copy.fdb");
    const QString oldLock = temp + "/wb-restore-lock-" + kGone + "-";
    const QString ownLocks = runtime + "/stowbase";
    const QString journal = dataFile(".copy.fdb.restore-journal");
    auto journalText = [&](const QString& fresh, const char* shut, const QString& process = kGone) {
        return ("target=" + copy + "\nfresh=" + fresh + "\nreplaced=\nprocess=" + process + "\nstep=restoring\nshut=" +
                shut + "\n")
            .toUtf8();
    };
    // a world-writable sticky folder, as /tmp is
    const QString shared = dir.filePath("shared");
    const auto makeShared = [&] {
        QDir().mkpath(shared);
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    };
    // a running process (the one that started this test) as a mark tells it,
    // of this boot and of another one
    const QString boot = ThisProcessMark().section('-', 2);
    const QString numbers = QString::number(::getppid()) + '-' + QString::number(safefiles::ProcessStart(::getppid()));
    const QString thisBoot = numbers + '-' + boot;
    const QString otherBoot = numbers + '-' + QString(32, '0');
    ASSERT_EQ(boot.size(), 32) << "no boot id in the process mark: " << ThisProcessMark().toStdString();
    const QString ownFresh = dataFile(".copy.fdb.restoring-" + thisBoot + "-01234567");
    const QString otherFresh = dataFile(".copy.fdb.restoring-" + otherBoot + "-01234567");
    const struct Case {
        const char* name;
        bool asRoot; // another user's: only where this test may give files away
        std::function<void()> plant;
        QStringList kept;  // still there afterwards (links as links)
        QStringList gone;  // removed by the archiver
        const char* said;  // in the restore log, when not null
        QString target = {}; // what the restore writes; the copy when empty
        std::function<void()> check = {};
    } cases[] = {
        {"a link named like the previous version's lock folder, to the data folder", true,
         [&] {
             link(dataDir, oldLock + "abcdef");
             giveAway(oldLock + "abcdef");
         },
         {oldLock + "abcdef", db}, {}, nullptr},
        {"another user's folder named like the previous version's lock folder", true,
         [&] {
             QDir().mkpath(oldLock + "bcdefg");
             write(oldLock + "bcdefg/lock", "theirs");
             giveAway(oldLock + "bcdefg/lock");
             giveAway(oldLock + "bcdefg");
         },
         {oldLock + "bcdefg", oldLock + "bcdefg/lock"}, {}, nullptr},
        {"the previous version's lock folder of a gone archiver, a link inside to another folder", false,
         [&] {
             QDir().mkpath(oldLock + "cdefgh");
             link(victim, oldLock + "cdefgh/sub");
         },
         {}, {oldLock + "cdefgh"}, nullptr},
        {"a lock folder of a gone archiver in the private folder, a link inside to another folder", false,
         [&] {
             QDir().mkpath(ownLocks + "/restore-lock-" + kGone + "-defghi");
             link(victim, ownLocks + "/restore-lock-" + kGone + "-defghi/sub");
         },
         {}, {ownLocks + "/restore-lock-" + kGone + "-defghi"}, nullptr},
        {"a journal whose new file is the live database and whose lock folder is another folder", false,
         [&] { write(journal, journalText(db, "0") + "lock=" + victim.toUtf8() + "\n"); }, {journal, db},
         {}, "не используется: она называет файлы, которых архиватор для"},
        {"a journal whose new file lies in another folder", false,
         [&] { write(journal, journalText(victim + "/.copy.fdb.restoring-" + kGone + "-01234567", "0")); },
         {journal}, {}, "не используется: она называет файлы, которых архиватор для"},
        {"another user's journal saying the archiver closed a database an administrator closed", true,
         [&] {
             serverCopy(copy, true);
             const QString fresh = dataFile(".copy.fdb.restoring-" + kGone + "-01234567");
             write(fresh, "theirs");
             giveAway(fresh);
             write(journal, journalText(fresh, "1"));
             giveAway(journal);
         },
         {journal, dataFile(".copy.fdb.restoring-" + kGone + "-01234567")}, {}, "её записал другой пользователь",
         {}, [&] { EXPECT_EQ(fbsvc::ModeOf(login, copy), fbsvc::DatabaseMode::FullShutdown); }},
        {"a link where the journal's temporary file used to be written", false,
         [&] { link(victim + "/precious.fdb", dataFile(".copy.fdb.restore-journal.new-" + ThisProcessMark())); },
         {dataFile(".copy.fdb.restore-journal.new-" + ThisProcessMark())}, {}, "Восстановление успешно завершилось"},
        {"the previous version's leftovers whose database is missing beside them", false,
         [&] {
             write(dataFile(".gone.fdb.replaced-0123abcd"), "the only copy");
             write(dataFile(".gone.fdb.restoring-" + kGone + "-0123abcd"), "a newer copy");
         },
         {dataFile(".gone.fdb.replaced-0123abcd"), dataFile(".gone.fdb.restoring-" + kGone + "-0123abcd")}, {},
         "В одном из них может быть её единственная копия"},
        {"the previous version's leftover beside its database", false,
         [&] { write(dataFile(".server.fdb.restoring-0123abcd"), "scratch"); }, {},
         {dataFile(".server.fdb.restoring-0123abcd")}, "Удалены файлы, оставленные прерванным восстановлением"},
        {"a leftover's name on a link to another folder's file", false,
         [&] { link(victim + "/precious.fdb", dataFile(".server.fdb.replaced-" + kGone + "-89abcdef")); },
         {dataFile(".server.fdb.replaced-" + kGone + "-89abcdef")}, {}, nullptr},
        {"another user's file named like a leftover", true,
         [&] {
             write(dataFile(".server.fdb.restoring-fedcba98"), "theirs");
             giveAway(dataFile(".server.fdb.restoring-fedcba98"));
         },
         {dataFile(".server.fdb.restoring-fedcba98")}, {}, nullptr},
        {"a target given as a link to a database", false,
         [&] {
             serverCopy(copy, false);
             link(copy, dataFile("link.fdb"));
         },
         {dataFile("link.fdb")}, {}, "ссылка на", dataFile("link.fdb"),
         [&] {
             EXPECT_TRUE(QFileInfo(dataFile("link.fdb")).isSymLink());
             EXPECT_EQ(fbsvc::ModeOf(login, copy), fbsvc::DatabaseMode::Online);
             // the log names the file restored, not the link typed
             EXPECT_TRUE(log(window->mmRestoreLog).contains(u("создан файл базы данных: ") + copy + '\n'))
                 << log(window->mmRestoreLog).toStdString();
         }},
        // the name proposed for /tmp/arch.fbk, planted by another user: followed, it would replace the live database
        {"another user's link in a world-writable sticky folder, to the live database", true,
         [&] {
             makeShared();
             link(db, shared + "/arch.FDB");
             giveAway(shared + "/arch.FDB");
         },
         {shared + "/arch.FDB", shared}, {}, nullptr, shared + "/arch.FDB",
         [&] {
             ASSERT_FALSE(boxes->empty());
             EXPECT_EQ(boxes->last().icon, ui::Icon::Error);
             EXPECT_TRUE(boxes->last().text.contains(
                 u("указан через ссылку %1, которую создал другой пользователь (nobody) в общей папке %2")
                     .arg(shared + "/arch.FDB", shared)))
                 << boxes->last().text.toStdString();
             EXPECT_EQ(fbsvc::ModeOf(login, db), fbsvc::DatabaseMode::Online);
             EXPECT_FALSE(log(window->mmRestoreLog).contains(u("Восстановление началось")));
         }},
        {"this user's own link in a world-writable sticky folder", false,
         [&] {
             serverCopy(copy, false);
             makeShared();
             link(copy, shared + "/own.FDB");
         },
         {shared + "/own.FDB", shared}, {}, "Восстановление успешно завершилось", shared + "/own.FDB"},
        {"a link in a sticky folder of the link's own user", true,
         [&] {
             serverCopy(copy, false);
             makeShared();
             link(copy, shared + "/theirs.FDB");
             giveAway(shared + "/theirs.FDB");
             giveAway(shared);
         },
         {shared + "/theirs.FDB", shared}, {}, "Восстановление успешно завершилось", shared + "/theirs.FDB"},
        // a process mark of another boot never runs, whatever runs under its numbers now
        {"a journal of a running process's numbers, from another boot", false,
         [&] {
             write(otherFresh, "partial");
             write(journal, journalText(otherFresh, "0", otherBoot));
         },
         {}, {otherFresh}, "было прервано до замены файла: файл оставлен прежним, новая копия удалена."},
        {"a journal of a running process, this boot", false,
         [&] {
             write(ownFresh, "partial");
             write(journal, journalText(ownFresh, "0", thisBoot));
         },
         {journal, ownFresh}, {}, "сейчас восстанавливает другая копия архиватора"},
    };

    const QStringList live = rows("EVENT_TARA");
    int skipped = 0;
    for (const Case& c : cases) {
        if (c.asRoot && !root) {
            ++skipped;
            continue;
        }
        c.plant();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(start()) << c.name;
        restore(archive, c.target.isEmpty() ? copy : c.target);
        const QString text = log(window->mmRestoreLog);

        for (const QString& path : c.kept)
            EXPECT_TRUE(present(path)) << c.name << ": " << path.toStdString() << "\n" << text.toStdString();
        for (const QString& path : c.gone)
            EXPECT_FALSE(present(path)) << c.name << ": " << path.toStdString() << "\n" << text.toStdString();
        EXPECT_EQ(read(victim + "/precious.fdb"), "precious") << c.name;
        EXPECT_EQ(rows("EVENT_TARA"), live) << c.name;
        if (c.said) {
            EXPECT_TRUE(text.contains(u(c.said))) << c.name << "\n" << text.toStdString();
        }
        if (c.check)
            c.check();
        window.reset();

        // the next case starts clean
        for (const QString& path : c.kept + c.gone) {
            if (path != db)
                clear(path);
        }
        if (QFile::exists(copy) && fbsvc::ModeOf(login, copy) != fbsvc::DatabaseMode::Online)
            fbsvc::Online(login, copy);
        QFile::remove(copy);
        QFile::remove(journal);
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    if (skipped > 0)
        GTEST_SKIP() << skipped << " cases of another user's files need root";
}

// Leftovers whose database is missing may hold its only copy: told at the
// start, before the connection fails and its dialog asks, not only in the
// log of the restore tab (which only "Автономно" would show).
TEST_F(PlantedFilesTest, LeftoversWithoutTheirDatabaseAreToldAtTheStart)
{
    const QString gone = dataFile("gone.fdb");
    const QString old = dataFile(".gone.fdb.replaced-" + kGone + "-0123abcd");
    const QString fresh = dataFile(".gone.fdb.restoring-" + kGone + "-89abcdef");
    write(old, "the old database");
    write(fresh, "the archive's copy");
    writeSettings(gone, LocalServer::password());

    DialogDriver dialogs;
    std::size_t boxesBeforeDialog = 0;
    dialogs.then([&](QDialog&) {
        boxesBeforeDialog = boxes->calls().size();
        return int(QDialog::Rejected); // "Выход"
    });
    EXPECT_FALSE(start());
    ASSERT_EQ(dialogs.shown(), 1);
    ASSERT_GE(boxesBeforeDialog, 2u);
    const ui::MessageCall& told = boxes->calls().front();
    EXPECT_EQ(told.icon, ui::Icon::Warning);
    EXPECT_TRUE(told.text.contains(u("Базы данных %1 нет, но рядом остались файлы прерванного восстановления: "
                                     "%2 (прежняя база данных), %3 (копия из архива, возможно неполная).")
                                       .arg(gone, old, fresh)))
        << told.text.toStdString();
    EXPECT_TRUE(told.text.contains(u("переименуйте нужный в %1").arg(gone))) << told.text.toStdString();
    // then the connection's own failure
    EXPECT_EQ(boxes->calls()[1].caption, u("Ошибка подключения"));
    EXPECT_EQ(read(old), "the old database");
    EXPECT_EQ(read(fresh), "the archive's copy");
}
