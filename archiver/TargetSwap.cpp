#include "archiver/TargetSwap.h"

#include "archiver/PartialArchive.h"
#include "archiver/StopPoint.h"
#include "archiver/StowOps.h"
#include "platform/files/SafeFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

using fbsvc::DatabaseMode;

QString errnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

QByteArray bytes(const QString& name) { return QFile::encodeName(name); }

// A rename that never replaces a file at to.
bool renameNoReplace(int dirFd, const QString& from, const QString& to)
{
    if (::renameat2(dirFd, bytes(from).constData(), dirFd, bytes(to).constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // a file system without that rename: a link is made only where no file is
    if (::linkat(dirFd, bytes(from).constData(), dirFd, bytes(to).constData(), 0) != 0)
        return false;
    ::unlinkat(dirFd, bytes(from).constData(), 0);
    return true;
}

QString unreadableCause(const fbsvc::ServiceOutput& run, const QString& target)
{
    return FailureCause(run, target,
                        QStringLiteral("Сервер базы данных не смог прочитать файл %1, он оставлен без изменений.")
                            .arg(target));
}

// ------------------------------------------------------------------ words of the interrupted work

// "Восстановление в файл X было прервано" or the repair's.
QString interrupted(const RestoreJournal& j)
{
    return j.repair ? QStringLiteral("Ремонт базы данных %1 был прерван").arg(j.target())
                    : QStringLiteral("Восстановление в файл %1 было прервано").arg(j.target());
}

QString afterInterrupted(const RestoreJournal& j)
{
    return j.repair ? QStringLiteral("после прерванного ремонта") : QStringLiteral("после прерванного восстановления");
}

QString byInterrupted(const RestoreJournal& j)
{
    return j.repair ? QStringLiteral("прерванным ремонтом") : QStringLiteral("прерванным восстановлением");
}

// A folder sync that failed where the step's own result stands: told, and
// the next start looks again.
void syncTold(const FolderHandle& dir, RestoreOutcome& out)
{
    if (!dir.sync())
        out.recovered << QStringLiteral("Папку %1 не удалось записать на диск (%2): проверьте диск.")
                             .arg(dir.path(), errnoText(errno));
}

// ------------------------------------------------------------------ the old database since it was closed

using Since = SinceClosed;

struct OldFile {
    OldFileVerdict verdict;
    fbsvc::DatabaseHeader header;
    fbsvc::ServiceOutput run;
    Since since() const { return verdict.since; }
};

// What became of the old database, now at name (st: its entry), since the
// archiver closed it (JudgeOldFile): its header is asked of the server
// unless its inode tells at once that it is another file.
OldFile sinceClosed(const fbsvc::ServiceLogin& login, const FolderHandle& dir, const RestoreJournal& j,
                    const QString& name, const struct stat& st)
{
    OldFile f;
    if (j.oldId.isEmpty() || RestoreJournal::IsRecorded(st, j.oldId))
        f.header = fbsvc::HeaderOf(login, dir.filePath(name), &f.run);
    f.verdict = JudgeOldFile(j, quint64(st.st_ino), qint64(st.st_size), f.header);
    return f;
}

// What someone did to the old database since the archiver closed it, as
// the database's own predicate ("База данных X ...").
QString usedDetail(const RestoreJournal& j, const OldFile& f)
{
    const qint64 pages = f.verdict.pages;
    switch (f.since()) {
    case Since::Reopened:
        return QStringLiteral("снова открыта для подключений не архиватором");
    case Since::Unrecorded:
        return QStringLiteral("закрыта для подключений, но запись о том, какой её закрыл архиватор, неполна: архиватор "
                              "не может убедиться, что её никто не открывал");
    case Since::Used:
        if (j.oldNext >= 0 && f.header.nextTransaction > j.oldNext)
            return QStringLiteral("открывалась не архиватором: в ней есть транзакции, которых не было, когда архиватор "
                                  "её закрыл (номер следующей транзакции %1, был %2)")
                .arg(f.header.nextTransaction)
                .arg(j.oldNext);
        if (j.oldNext >= 0 && f.header.nextTransaction != j.oldNext)
            return QStringLiteral("изменялась не архиватором: номер её следующей транзакции %1, а когда архиватор её "
                                  "закрыл, был %2")
                .arg(f.header.nextTransaction)
                .arg(j.oldNext);
        if (j.oldPages >= 0 && pages >= 0 && pages != j.oldPages)
            return QStringLiteral("изменялась не архиватором: в ней %1 страниц, а когда архиватор её закрыл, было %2")
                .arg(pages)
                .arg(j.oldPages);
        return QStringLiteral("закрыта для подключений не архиватором");
    default:
        return QStringLiteral("заменена другим файлом");
    }
}

// Unchanged but not closed as the swap closes (the repair's maintenance of
// an earlier version): told as closed by someone else.
OldFile asUsed(OldFile f)
{
    if (f.verdict.since == Since::Unchanged)
        f.verdict.since = Since::Used;
    return f;
}

// The target used (and closed again) by someone else since: it stays as it is.
QString usedText(const RestoreJournal& j, const OldFile& f)
{
    return QStringLiteral("База данных %1 %2 %3. Она оставлена как есть, со всем, что в неё записано, и закрытой, как "
                          "её оставили; архиватор её не открывает. Откройте её (gfix -online), когда она понадобится.")
        .arg(j.target(), afterInterrupted(j), usedDetail(j, f));
}

// Whether the old database, as f found it, is still as the archiver closed
// it for the swap (JudgeOldFile's mayGo). Otherwise false, with why in out:
// the server did not tell (Failed, NotRun), or someone used it, or the
// journal cannot show that nobody did (Refused).
bool asClosed(const RestoreJournal& j, const OldFile& f, RestoreOutcome& out)
{
    if (f.since() == Since::Unread) {
        out.add(f.run);
        return out.fail(f.run.notStarted ? RestoreOutcome::NotRun : RestoreOutcome::Failed,
                        unreadableCause(f.run, j.target()));
    }
    if (f.verdict.mayGo)
        return true;
    if (f.since() == Since::Unrecorded)
        return out.fail(RestoreOutcome::Refused,
                        QStringLiteral("Запись о базе данных %1, закрытой архиватором, неполна: архиватор не может "
                                       "убедиться, что её никто не открывал, и не заменяет её. Восстановленная копия её "
                                       "не заменила.")
                            .arg(j.target()));
    return out.fail(RestoreOutcome::Refused,
                    (j.repair ? QStringLiteral("Во время ремонта базу данных %1 изменил не архиватор: она %2. Ремонт "
                                               "прерван, восстановленная копия её не заменила. В базе данных оставлено "
                                               "всё, что в неё записано; повторите ремонт, когда все программы "
                                               "комплекса будут закрыты.")
                              : QStringLiteral("Во время восстановления базу данных %1 изменил не архиватор: она %2. "
                                               "Восстановленная копия её не заменила; в базе данных оставлено всё, что "
                                               "в неё записано."))
                        .arg(j.target(), usedDetail(j, asUsed(f))));
}

// The old database, which may not go (JudgeOldFile), kept under its second
// name beside the new one: what holds what, and what to do.
QString keptOldText(const RestoreJournal& j, const OldFile& f, const QString& opening)
{
    if (f.since() == Since::Unrecorded)
        return QStringLiteral("%1: в файле %2 база данных, восстановленная из архива. Прежняя база данных осталась как "
                              "%3; запись о том, какой её закрыл архиватор, неполна, и он не может убедиться, что её "
                              "никто не открывал. Она не удалена: сравните их и оставьте нужную; файл %3 удалите сами, "
                              "когда убедитесь, что он не нужен.")
            .arg(opening, j.target(), j.replacedPath());
    return QStringLiteral("%1: в файле %2 база данных, восстановленная из архива. Прежняя база данных осталась как %3 "
                          "и после этого %4. Она не удалена: сравните их и оставьте нужную; файл %3 удалите сами, когда "
                          "убедитесь, что он не нужен.")
        .arg(opening, j.target(), j.replacedPath(), usedDetail(j, asUsed(f)));
}

// A database the archiver never closed (the new one in the target's place)
// found closed: someone else did it, and it stays so.
void tellClosedByOther(const fbsvc::ServiceLogin& login, const RestoreJournal& j, RestoreOutcome& out)
{
    const DatabaseMode now = fbsvc::ModeOf(login, j.target());
    if (now == DatabaseMode::Online || now == DatabaseMode::Unknown)
        return;
    out.recovered << QStringLiteral("База данных %1 закрыта для подключений не архиватором: она оставлена закрытой. "
                                    "Откройте её (gfix -online), когда она понадобится.")
                         .arg(j.target());
}

// Opens again a target that the archiver closed (full shutdown or the
// repair's maintenance), when it is still as the archiver left it; one that
// someone opened, used or closed since, or another file, stays as it is.
// A closed database the journal holds no record of is opened too: the
// journal says the archiver closed it, and a kill right after the shutdown
// leaves no record; left closed, it would stop the site.
// recovering: that it was opened is told in out.recovered.
bool reopen(const fbsvc::ServiceLogin& login, const RestoreJournal& j, RestoreOutcome& out, bool recovering)
{
    const FolderHandle dir(j.folder);
    struct stat st {};
    if (!dir.ok() || !dir.entry(j.name, &st))
        return true;
    const OldFile f = sinceClosed(login, dir, j, j.name, st);
    switch (f.since()) {
    case Since::Unread:
        out.add(f.run);
        return out.fail(RestoreOutcome::Failed, unreadableCause(f.run, j.target()));
    case Since::Reopened:
        return true;
    case Since::Other:
        out.recovered << QStringLiteral("В файле %1 %2 другая база данных, не та, что архиватор закрыл: архиватор её не "
                                        "открывает, она оставлена как есть.")
                             .arg(j.target(), afterInterrupted(j));
        return true;
    case Since::Used:
        out.recovered << usedText(j, f);
        return true;
    case Since::Unchanged:
    case Since::Unrecorded:
        break;
    }
    const fbsvc::ServiceOutput online = fbsvc::Online(login, j.target());
    // read back, as every change of the database's mode
    if (fbsvc::ServiceSucceeded(online) && fbsvc::ModeOf(login, j.target()) == DatabaseMode::Online) {
        if (recovering)
            out.recovered << QStringLiteral("База данных %1, закрытая %2, снова открыта для подключений.")
                                 .arg(j.target(), byInterrupted(j));
        return true;
    }
    out.add(online);
    return out.fail(RestoreOutcome::Failed,
                    QStringLiteral("База данных %1 осталась закрытой для подключений: архиватор снова откроет её, как "
                                   "только сервер базы данных позволит (он пробует каждые несколько секунд и при "
                                   "следующем запуске).")
                        .arg(j.target()));
}

enum class Moved {
    Yes,
    Appeared, // a file came to a new target's name: nothing was done
    No,       // the target is as it was
    Unsynced, // the new file is in place, but the folder was not written through: the journal stays
};

// Why a folder sync failed: before the new file took the target's place
// (done false) or after.
QString folderSyncCause(int code, const FolderHandle& dir, const RestoreJournal& j, bool done)
{
    if (!done)
        return QStringLiteral("Папку %1 не удалось записать на диск (%2): файл %3 оставлен без изменений. Проверьте диск.")
            .arg(dir.path(), errnoText(code), j.target());
    return QStringLiteral("Папку %1 не удалось записать на диск (%2): новая база данных уже в файле %3, но замена не "
                          "закончена. Проверьте диск: архиватор закончит замену, как только папку удастся записать.")
        .arg(dir.path(), errnoText(code), j.target());
}

// The swap itself, shared by the restore, the repair and the recovery. The
// journal is at Swapping, the new file is whole and on the disk, the target
// (when there is one) is closed. The target gets its second name (kept when
// it is there already), the new file is renamed over the target, the second
// name goes; the folder is written through after each step.
Moved moveIntoPlace(const fbsvc::ServiceLogin& login, const FolderHandle& dir, const RestoreJournal& j,
                    bool hasTarget, const struct stat& target, bool hasReplaced, const struct stat& replaced,
                    RestoreOutcome& out, const std::function<bool(QString*)>& serverAnswers = {})
{
    if (hasTarget && hasReplaced && !SameFile(target, replaced)) {
        out.lines << dir.filePath(j.replaced);
        out.fail(RestoreOutcome::Failed,
                 QStringLiteral("Файлы прерванной замены %1 не сходятся с записью о ней: они оставлены как есть.")
                     .arg(j.target()));
        return Moved::No;
    }
    if (hasTarget && !hasReplaced) {
        if (::linkat(dir.fd(), bytes(j.name).constData(), dir.fd(), bytes(j.replaced).constData(), 0) != 0) {
            const int why = errno;
            out.lines << errnoText(why) + QStringLiteral(": ") + dir.filePath(j.replaced);
            const bool allowed = ::access(bytes(j.target()).constData(), R_OK | W_OK) == 0;
            QString cause = WriteCause(why, dir.path());
            if (why == EPERM && !allowed)
                cause = QStringLiteral("Не удалось заменить файл %1, он оставлен без изменений: пользователю %2 нужно "
                                       "право чтения и записи этого файла.")
                            .arg(j.target(), ProgramUserName());
            else if (why == EPERM || why == ENOTSUP || why == EOPNOTSUPP || why == EMLINK)
                cause = QStringLiteral("Файловая система папки %1 не даёт файлу второго имени (жёсткой ссылки): файл "
                                       "%2 нельзя заменить, не оставив папку на миг без базы данных. Он оставлен без "
                                       "изменений.")
                            .arg(dir.path(), j.target());
            out.fail(RestoreOutcome::Failed, cause);
            return Moved::No;
        }
    }
    if (!dir.sync()) {
        const int why = errno;
        out.lines << errnoText(why) + QStringLiteral(": ") + dir.path();
        // the target keeps its one name
        if (hasTarget)
            dir.remove(j.replaced);
        out.fail(RestoreOutcome::Failed, folderSyncCause(why, dir, j, false));
        return Moved::No;
    }
    if (hasTarget) {
        // The last look, just before the rename, with the new file on the
        // disk and the journal at its last step (both take a while on a
        // large database): the target is still the database the archiver
        // closed, as it closed it. Opened meanwhile (gfix -online) and
        // written, it holds what the new file lacks, and stays.
        struct stat now {};
        if (!dir.entry(j.name, &now) || !SameFile(now, target)) {
            // the second name is the old database's only one now
            out.fail(RestoreOutcome::Failed,
                     QStringLiteral("Во время замены на месте файла %1 появился другой файл: всё оставлено как есть, "
                                    "прежняя база данных — %2.")
                         .arg(j.target(), j.replacedPath()));
            return Moved::No;
        }
        if (!asClosed(j, sinceClosed(login, dir, j, j.name, now), out)) {
            dir.remove(j.replaced);
            syncTold(dir, out);
            return Moved::No;
        }
    }
    StopPoint("swap");
    const bool moved = hasTarget ? ::renameat(dir.fd(), bytes(j.fresh).constData(), dir.fd(),
                                              bytes(j.name).constData()) == 0
                                 : renameNoReplace(dir.fd(), j.fresh, j.name);
    if (!moved) {
        const int why = errno;
        // the target keeps its one name
        if (hasTarget)
            dir.remove(j.replaced);
        syncTold(dir, out);
        if (!hasTarget && why == EEXIST)
            return Moved::Appeared;
        out.lines << errnoText(why) + QStringLiteral(": ") + j.target();
        out.fail(RestoreOutcome::Failed,
                 QStringLiteral("Не удалось заменить файл %1 восстановленным, файл оставлен без изменений.").arg(j.target()));
        return Moved::No;
    }
    out.swapped = true;
    const auto unsynced = [&] {
        const int why = errno;
        out.lines << errnoText(why) + QStringLiteral(": ") + dir.path();
        out.fail(RestoreOutcome::Failed, folderSyncCause(why, dir, j, true));
        return Moved::Unsynced;
    };
    if (!dir.sync())
        return unsynced();
    StopPoint("cleanup");
    struct stat old {};
    if ((hasTarget || hasReplaced) && dir.entry(j.replaced, &old)) {
        // the new file is in place; the old one waits for a server that tells its state
        const auto waitForServer = [&](const QString& why, const QString& server) {
            out.lines << why;
            out.fail(RestoreOutcome::Failed,
                     QStringLiteral("Новая база данных уже в файле %1, но %2. Прежняя база данных осталась как %3: "
                                    "архиватор закончит замену, когда сервер снова ответит, и удалит прежнюю базу "
                                    "данных, только если её никто не открывал.")
                         .arg(j.target(), server, j.replacedPath()));
            return Moved::Unsynced;
        };
        // a server that stopped answering right after the rename (Debian's
        // 3.0.11 in Super mode has hung so) is told within a bound
        QString why;
        if (serverAnswers && !serverAnswers(&why))
            return waitForServer(why, QStringLiteral("сервер базы данных перестал отвечать"));
        // The old database goes only as the archiver closed it: one that
        // someone opened and wrote after the last look holds what the new
        // file lacks.
        const OldFile f = sinceClosed(login, dir, j, j.replaced, old);
        if (f.since() == Since::Unread) {
            out.add(f.run);
            return waitForServer(unreadableCause(f.run, j.replacedPath()),
                                 QStringLiteral("сервер базы данных не сказал, в каком состоянии прежняя"));
        }
        if (!f.verdict.mayGo) {
            out.oldKept = true;
            out.recovered << keptOldText(j, f,
                                         j.repair ? QStringLiteral("Ремонт базы данных %1 закончен заменой файла")
                                                        .arg(j.target())
                                                  : QStringLiteral("Восстановление в файл %1 закончено заменой файла")
                                                        .arg(j.target()));
        } else if (!dir.remove(j.replaced) && errno != ENOENT) {
            out.recovered << QStringLiteral("Прежний файл базы данных %1 удалить не удалось: %2.")
                                 .arg(dir.filePath(j.replaced), errnoText(errno));
        }
    }
    if (!dir.sync())
        return unsynced();
    return Moved::Yes;
}

QString appearedCause(const QString& target)
{
    return QStringLiteral("Во время восстановления на месте файла %1 появился другой файл: он оставлен без изменений, "
                          "восстановленная база данных в него не записана.")
        .arg(target);
}

// The recovery drops the new file of a swap that must not be finished; the
// target stays as it is, and so does a second name that is another file.
// The journal goes; with reopenAfter, once a target that the archiver
// closed is open again (reopen), when it may be.
bool dropNewFile(const fbsvc::ServiceLogin& login, const FolderHandle& dir, const RestoreJournal& j,
                 RestoreOutcome& out, const QString& said, bool reopenAfter = false)
{
    struct stat target {}, replaced {};
    const bool hasTarget = dir.entry(j.name, &target);
    // a second name of the target only: the target keeps its data
    if (hasTarget && dir.entry(j.replaced, &replaced) && SameFile(target, replaced))
        dir.remove(j.replaced);
    const bool removed = dir.remove(j.fresh) || errno == ENOENT;
    const int why = errno;
    out.recovered << said +
                         (removed ? QStringLiteral(" Новая копия из архива удалена.")
                                  : QStringLiteral(" Новую копию %1 удалить не удалось: %2.")
                                        .arg(dir.filePath(j.fresh), errnoText(why)));
    syncTold(dir, out);
    if (reopenAfter && j.shutByArchiver && !reopen(login, j, out, true))
        return false;
    j.Remove();
    return true;
}

// A swap of j left for later: the server did not tell the state of the
// database (its words: what and where).
bool swapDeferred(const RestoreJournal& j, const OldFile& f, const QString& database, RestoreOutcome& out)
{
    out.add(f.run);
    return out.fail(RestoreOutcome::Failed,
                    QStringLiteral("Прерванная замена файла %1 отложена: сервер не сказал, в каком состоянии %2.")
                        .arg(j.target(), database));
}

// The recovery of a swap whose new file is no longer there: the rename was
// made (its cleanup was interrupted), or the new file went before it. What
// is at the target's name and at its second name is told by identity (the
// inode with the header): the new file, the old one, or another.
bool finishWithoutNewFile(const fbsvc::ServiceLogin& login, const FolderHandle& dir, RestoreJournal& j,
                          RestoreOutcome& out)
{
    struct stat target {}, replaced {};
    const bool hasTarget = dir.entry(j.name, &target);
    const bool hasReplaced = dir.entry(j.replaced, &replaced);
    if ((hasTarget && !S_ISREG(target.st_mode)) || (hasReplaced && !S_ISREG(replaced.st_mode))) {
        out.lines << dir.filePath(hasReplaced ? j.replaced : j.name);
        return out.fail(RestoreOutcome::Failed,
                        QStringLiteral("Рядом с %1 вместо файлов прерванной замены ссылка или папка: всё оставлено как есть.")
                            .arg(j.target()));
    }
    using Identity = RestoreJournal::Identity;
    // Untold: a journal of an earlier version, which lacks the new file's header
    const Identity atTarget = hasTarget ? j.NewFileAt(dir, j.name, target) : Identity::Other;
    const auto deferred = [&](const OldFile& f, const QString& file) {
        return swapDeferred(j, f, QStringLiteral("прежняя база данных ") + file, out);
    };
    // the old database at the target's name: Other when the journal holds no record of it
    const auto oldAtTarget = [&] {
        return j.oldId.isEmpty() ? OldFile{{Since::Other}, {}, {}} : sinceClosed(login, dir, j, j.name, target);
    };
    const QString keptOld = QStringLiteral("%1 во время замены, а новой копии из архива нет: в файле %2 прежняя база "
                                           "данных, она оставлена на месте.")
                                .arg(interrupted(j), j.target());
    bool oldKept = false; // the old database is the target
    if (hasTarget && hasReplaced && SameFile(target, replaced)) {
        // the new file went before it took the target's place
        dir.remove(j.replaced);
        oldKept = true;
    } else if (hasTarget && hasReplaced && atTarget == Identity::Same) {
        // the rename was made: the old database's second name is left
        const OldFile f = sinceClosed(login, dir, j, j.replaced, replaced);
        if (f.since() == Since::Unread)
            return deferred(f, dir.filePath(j.replaced));
        if (!f.verdict.mayGo) {
            // someone used the old database under its second name, or the journal cannot show that nobody did
            out.recovered << keptOldText(j, f, interrupted(j) + QStringLiteral(" после замены файла"));
        } else if (!dir.remove(j.replaced)) {
            out.lines << errnoText(errno) + QStringLiteral(": ") + dir.filePath(j.replaced);
            return out.fail(RestoreOutcome::Failed,
                            QStringLiteral("Прежний файл базы данных %1 удалить не удалось.").arg(dir.filePath(j.replaced)));
        } else {
            out.recovered << QStringLiteral("%1 после замены файла: прежний файл удалён.").arg(interrupted(j));
        }
        tellClosedByOther(login, j, out);
    } else if (hasTarget && hasReplaced && atTarget == Identity::Untold) {
        // nothing goes on what the journal cannot tell
        const OldFile f = oldAtTarget();
        if (f.since() == Since::Unread)
            return deferred(f, j.target());
        oldKept = f.since() != Since::Other;
        if (!oldKept)
            out.recovered << QStringLiteral("%1 во время замены; по записи о ней (её сделала прежняя версия "
                                            "архиватора) нельзя убедиться, что в файле %2 новая база данных. Прежняя "
                                            "база данных оставлена как %3: сравните их и оставьте нужную; файл %3 "
                                            "удалите сами, когда убедитесь, что он не нужен.")
                                 .arg(interrupted(j), j.target(), dir.filePath(j.replaced));
    } else if (hasReplaced && !hasTarget) {
        // the old database's second name alone (the previous version's
        // swap, between its two renames; or the new file taken away): the
        // old database goes back to its name
        if (!renameNoReplace(dir.fd(), j.replaced, j.name)) {
            out.lines << errnoText(errno) + QStringLiteral(": ") + j.target();
            return out.fail(RestoreOutcome::Failed,
                            QStringLiteral("Не удалось вернуть файл %1 из %2.").arg(j.target(), dir.filePath(j.replaced)));
        }
        oldKept = true;
    } else if (atTarget == Identity::Same) {
        out.recovered << QStringLiteral("%1 после замены файла: замена завершена, в файле база данных, "
                                        "восстановленная из архива.")
                             .arg(interrupted(j));
        tellClosedByOther(login, j, out);
    } else if (hasTarget && atTarget == Identity::Untold) {
        // an earlier version's journal: a target that the archiver closed is
        // the old one; nothing is removed here
        const DatabaseMode now = fbsvc::ModeOf(login, j.target());
        oldKept = j.shutByArchiver &&
                  (now == DatabaseMode::FullShutdown || now == DatabaseMode::SingleMaintenance);
        if (!oldKept)
            out.recovered << QStringLiteral("%1 после замены файла: замена завершена.").arg(interrupted(j));
    } else if (hasTarget) {
        // not the new file: the old database, or another file
        const OldFile f = oldAtTarget();
        if (f.since() == Since::Unread)
            return deferred(f, j.target());
        oldKept = f.since() != Since::Other;
        if (!oldKept && hasReplaced)
            out.recovered << QStringLiteral("На месте файла %1 %2 не новая база данных и не прежняя: он оставлен как "
                                            "есть. Прежняя база данных оставлена как %3: удалите её сами, когда "
                                            "убедитесь, что она не нужна.")
                                 .arg(j.target(), afterInterrupted(j), dir.filePath(j.replaced));
        else if (!oldKept)
            out.recovered << QStringLiteral("В файле %1 %2 не новая база данных и не прежняя: он оставлен как есть.")
                                 .arg(j.target(), afterInterrupted(j));
    } else {
        out.recovered << QStringLiteral("%1, но ни прежнего, ни нового файла на месте нет: запись о нём удалена.")
                             .arg(interrupted(j));
    }
    syncTold(dir, out);
    if (oldKept) {
        out.recovered << keptOld;
        if (j.shutByArchiver && !reopen(login, j, out, true))
            return false;
    }
    j.Remove();
    return true;
}

// The recovery of a journal at Swapping: true when nothing of it is left.
bool recoverSwap(const fbsvc::ServiceLogin& login, RestoreJournal& j, RestoreOutcome& out)
{
    const FolderHandle dir(j.folder);
    if (!dir.ok()) {
        out.lines << dir.error();
        return out.fail(RestoreOutcome::Failed, {});
    }
    struct stat target {}, fresh {}, replaced {};
    if (!dir.entry(j.fresh, &fresh))
        return finishWithoutNewFile(login, dir, j, out);
    const bool hasTarget = dir.entry(j.name, &target);
    const bool hasReplaced = dir.entry(j.replaced, &replaced);
    if (!j.IsOwnNewFile(dir, fresh, hasTarget, target) || (hasTarget && !S_ISREG(target.st_mode)) ||
        (hasReplaced && !S_ISREG(replaced.st_mode))) {
        return out.fail(RestoreOutcome::Failed,
                        QStringLiteral("Файлы прерванной замены %1 подменены (ссылка, папка или файл другого "
                                       "пользователя): всё оставлено как есть.")
                            .arg(j.target()));
    }
    const auto swapped = [&] {
        out.recovered << QStringLiteral("%1 во время замены файла: замена завершена, в файле база данных, "
                                        "восстановленная из архива.")
                             .arg(interrupted(j));
        j.Remove();
        return true;
    };
    // a file came to a new target's name: it stays, the new file goes
    const auto appeared = [&] {
        return dropNewFile(login, dir, j, out,
                           QStringLiteral("Во время прерванного восстановления на месте файла %1 появился другой "
                                          "файл: он оставлен как есть.")
                               .arg(j.target()));
    };
    const auto deferred = [&](const OldFile& f, const QString& file) {
        return swapDeferred(j, f, QStringLiteral("база данных ") + file, out);
    };
    if (hasTarget && j.replaced.isEmpty()) {
        if (!SameFile(target, fresh))
            return appeared();
        // the new file had taken its place: only its scratch name is left
        dir.remove(j.fresh);
        syncTold(dir, out);
        return swapped();
    }
    if (hasTarget && hasReplaced && !SameFile(target, replaced) && !j.oldId.isEmpty()) {
        // another file was put at the target's name; the old database keeps its second name
        return dropNewFile(login, dir, j, out,
                           QStringLiteral("На месте файла %1 %2 другой файл, не тот, что архиватор закрыл для замены: "
                                          "он оставлен как есть. Прежняя база данных оставлена как %3: удалите её сами, "
                                          "когда убедитесь, что она не нужна.")
                               .arg(j.target(), afterInterrupted(j), dir.filePath(j.replaced)));
    }
    if (hasTarget) {
        // the target is swapped over only as the archiver closed it for the swap
        const OldFile f = sinceClosed(login, dir, j, j.name, target);
        switch (f.since()) {
        case Since::Unread:
            return deferred(f, j.target());
        case Since::Reopened:
            return dropNewFile(login, dir, j, out,
                               QStringLiteral("База данных %1 %2 снова открыта для подключений не архиватором: она "
                                              "оставлена как есть, со всем, что в неё записано.")
                                   .arg(j.target(), afterInterrupted(j)));
        case Since::Other:
            return dropNewFile(login, dir, j, out,
                               QStringLiteral("В файле %1 %2 другая база данных, не та, что архиватор закрыл для "
                                              "замены: она оставлена как есть.")
                                   .arg(j.target(), afterInterrupted(j)));
        case Since::Unrecorded:
            // the journal says the archiver closed it: it opens again
            return dropNewFile(login, dir, j, out,
                               QStringLiteral("%1 во время замены, а запись о базе данных %2, закрытой архиватором, "
                                              "неполна: архиватор не может убедиться, что её никто не открывал, и не "
                                              "заменяет её. Она оставлена на месте.")
                                   .arg(interrupted(j), j.target()),
                               true);
        case Since::Used:
        case Since::Unchanged:
            if (!f.verdict.mayGo)
                return dropNewFile(login, dir, j, out, usedText(j, asUsed(f)));
            break;
        }
    } else if (hasReplaced) {
        // the target's name was taken away by hand; its second name keeps the old database
        const OldFile f = sinceClosed(login, dir, j, j.replaced, replaced);
        if (f.since() == Since::Unread)
            return deferred(f, dir.filePath(j.replaced));
        if (f.since() == Since::Other) {
            out.lines << dir.filePath(j.replaced);
            return out.fail(RestoreOutcome::Failed,
                            QStringLiteral("Файлы прерванной замены %1 не сходятся с записью о ней: они оставлены как "
                                           "есть.")
                                .arg(j.target()));
        }
        if (!f.verdict.mayGo) {
            // used since, or the journal cannot show that nobody did: it is
            // the site's database, back under its name
            if (!renameNoReplace(dir.fd(), j.replaced, j.name)) {
                out.lines << errnoText(errno) + QStringLiteral(": ") + j.target();
                return out.fail(RestoreOutcome::Failed, QStringLiteral("Не удалось вернуть файл %1 из %2.")
                                                            .arg(j.target(), dir.filePath(j.replaced)));
            }
            syncTold(dir, out);
            if (f.since() == Since::Unrecorded)
                return dropNewFile(login, dir, j, out,
                                   QStringLiteral("%1 во время замены; затем файл %2 убрали, а прежняя база данных "
                                                  "осталась как %3, и запись о ней неполна. Она возвращена на место "
                                                  "как %2.")
                                       .arg(interrupted(j), j.target(), dir.filePath(j.replaced)),
                                   true);
            return dropNewFile(login, dir, j, out,
                               QStringLiteral("%1 во время замены; затем файл %2 убрали, а прежняя база данных "
                                              "осталась как %3 и %4. Она возвращена на место как %2, со всем, что в "
                                              "неё записано, в том состоянии, в каком её оставили.")
                                   .arg(interrupted(j), j.target(), dir.filePath(j.replaced),
                                        usedDetail(j, asUsed(f))));
        }
    }
    switch (moveIntoPlace(login, dir, j, hasTarget, target, hasReplaced, replaced, out)) {
    case Moved::Yes:
        return swapped();
    case Moved::Appeared:
        return appeared();
    case Moved::No:
    case Moved::Unsynced:
        break;
    }
    return false;
}

} // namespace

QString OtherShutdownCause(const QString& target, DatabaseMode mode)
{
    if (mode == DatabaseMode::FullShutdown)
        return QStringLiteral("База данных %1 закрыта для подключений не архиватором: архиватор не открывает её и не "
                              "ремонтирует. Откройте её снова (gfix -online), затем повторите.")
            .arg(target);
    return QStringLiteral("База данных %1 переведена в режим обслуживания не архиватором: архиватор её не закрывает и "
                          "не открывает. Верните её в обычный режим (gfix -online), затем повторите.")
        .arg(target);
}

bool TargetAsClosed(const fbsvc::ServiceLogin& login, const RestoreJournal& j, RestoreOutcome& out)
{
    const FolderHandle dir(j.folder);
    struct stat st {};
    if (!dir.ok() || !dir.entry(j.name, &st) || !S_ISREG(st.st_mode)) {
        OldFile gone;
        gone.verdict.since = Since::Other;
        return asClosed(j, gone, out);
    }
    return asClosed(j, sinceClosed(login, dir, j, j.name, st), out);
}

namespace {

// Records in the journal what the archiver closed, read back from the
// target's header: its identity, its mode and, fully closed, its next
// transaction. False with why when the header cannot be read or the journal
// not written.
bool recordClosed(const fbsvc::ServiceLogin& login, RestoreJournal& j, RestoreOutcome& out)
{
    fbsvc::ServiceOutput run;
    const fbsvc::DatabaseHeader header = fbsvc::HeaderOf(login, j.target(), &run);
    struct stat st {};
    if (header.mode == DatabaseMode::Unknown || ::lstat(bytes(j.target()).constData(), &st) != 0) {
        out.add(run);
        return out.fail(RestoreOutcome::Failed, unreadableCause(run, j.target()));
    }
    if (header.mode != DatabaseMode::FullShutdown && header.mode != DatabaseMode::SingleMaintenance)
        return true; // not closed: nothing of the kind to record
    j.oldId = RestoreJournal::IdOf(st);
    j.oldMode = header.mode;
    // the repair's own backup moves a database in maintenance on
    j.oldNext = header.mode == DatabaseMode::FullShutdown ? header.nextTransaction : -1;
    j.oldCreated = header.created;
    j.oldGuid = header.guid;
    j.oldPages = header.pageSize > 0 ? qint64(st.st_size) / header.pageSize : -1;
    QString error;
    int code = 0;
    if (!j.Update(&error, &code)) {
        out.lines << error;
        return out.fail(RestoreOutcome::Failed, WriteCause(code, j.folder));
    }
    return true;
}

// Writes the new file through to the disk before it takes the target's
// name (the engine wrote it without forced writes); 0, or the
// system's error number.
int flushNewFile(const FolderHandle& dir, const RestoreJournal& j, const struct stat& fresh)
{
    const int fd = ::openat(dir.fd(), bytes(j.fresh).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat opened {};
    int why = 0;
    if (::fstat(fd, &opened) != 0)
        why = errno;
    else if (!SameFile(opened, fresh))
        why = ENOENT; // taken away meanwhile
    else if (::fsync(fd) != 0)
        why = errno;
    ::close(fd);
    return why;
}

} // namespace

bool CloseTarget(const fbsvc::ServiceLogin& login, RestoreJournal& j, DatabaseMode mode, RestoreOutcome& out)
{
    const QString target = j.target();
    fbsvc::ServiceOutput run;
    const DatabaseMode now = fbsvc::ModeOf(login, target, &run);
    switch (now) {
    case DatabaseMode::Unknown:
        out.add(run);
        return out.fail(run.notStarted ? RestoreOutcome::NotRun : RestoreOutcome::Failed, unreadableCause(run, target));
    case DatabaseMode::FullShutdown:
        // closed by the archiver, or fully by someone else: nobody is
        // attached, and the archiver will never open it
        if (j.shutByArchiver)
            return j.oldMode == DatabaseMode::FullShutdown || recordClosed(login, j, out);
        if (mode == DatabaseMode::FullShutdown) {
            out.recovered << QStringLiteral("База данных %1 была закрыта для подключений не архиватором: к ней никто не "
                                            "подключён, и она заменяется как любая другая.")
                                 .arg(target);
            return recordClosed(login, j, out);
        }
        return out.fail(RestoreOutcome::Refused, OtherShutdownCause(target, now));
    case DatabaseMode::SingleMaintenance:
        if (j.shutByArchiver && mode == DatabaseMode::SingleMaintenance)
            return j.oldMode == DatabaseMode::SingleMaintenance || recordClosed(login, j, out);
        if (j.shutByArchiver)
            break; // the repair's maintenance, closed further for the swap
        return out.fail(RestoreOutcome::Refused, OtherShutdownCause(target, now));
    case DatabaseMode::MultiMaintenance:
        return out.fail(RestoreOutcome::Refused, OtherShutdownCause(target, now));
    case DatabaseMode::Online:
        break;
    }
    const bool ours = j.shutByArchiver;
    if (!ours || j.oldMode != DatabaseMode::Unknown) {
        // written before the shutdown: a kill right after it leaves the
        // record, and no record of an earlier close that no longer holds
        j.shutByArchiver = true;
        j.oldId.clear();
        j.oldMode = DatabaseMode::Unknown;
        j.oldNext = -1;
        j.oldCreated.clear();
        j.oldGuid.clear();
        j.oldPages = -1;
        QString error;
        int code = 0;
        if (!j.Update(&error, &code)) {
            j.shutByArchiver = ours;
            out.lines << error;
            return out.fail(RestoreOutcome::Failed, WriteCause(code, j.folder));
        }
    }
    const fbsvc::ServiceOutput shut = fbsvc::Shutdown(login, target, mode);
    // The server's answer alone is not trusted: Firebird 3 answers a full
    // shutdown of a database in single-user maintenance that has its one
    // attachment with success, and leaves it as it was.
    const DatabaseMode after =
        shut.notStarted || shut.errorStatus() ? DatabaseMode::Unknown : fbsvc::ModeOf(login, target, &run);
    if (after == mode) {
        if (!recordClosed(login, j, out))
            return false;
        StopPoint("shutdown");
        return true;
    }
    out.add(shut);
    // refused: the target is not the archiver's to open again
    if (!ours && fbsvc::ModeOf(login, target) == DatabaseMode::Online) {
        j.shutByArchiver = false;
        j.Update(nullptr);
    }
    if (!shut.notStarted && !shut.errorStatus()) {
        if (after == DatabaseMode::Unknown)
            return out.fail(RestoreOutcome::Failed, unreadableCause(run, target));
        return out.fail(RestoreOutcome::Refused,
                        QStringLiteral("Сервер ответил, что закрыл базу данных %1 для подключений, но она не закрыта: "
                                       "к ней подключена другая программа. База данных оставлена без изменений.")
                            .arg(target));
    }
    const QString cause = FailureCause(
        shut, target,
        QStringLiteral("Сервер базы данных не закрыл базу данных %1 для подключений, она оставлена без изменений.")
            .arg(target));
    return out.fail(fbsvc::FaultOf(shut) == fbsvc::ServiceFault::DatabaseInUse ? RestoreOutcome::Refused
                    : shut.notStarted                                           ? RestoreOutcome::NotRun
                                                                                : RestoreOutcome::Failed,
                    cause);
}

bool SwapIn(const fbsvc::ServiceLogin& login, RestoreJournal& j, RestoreOutcome& out,
            const std::function<bool(QString*)>& serverAnswers)
{
    if (j.step == RestoreJournal::Swapping)
        return recoverSwap(login, j, out);
    const FolderHandle dir(j.folder);
    if (!dir.ok()) {
        out.lines << dir.error();
        return out.fail(RestoreOutcome::Failed, WriteCause(dir.errorCode(), j.folder));
    }
    struct stat target {}, fresh {}, replaced {};
    const bool hasTarget = dir.entry(j.name, &target);
    const bool hasReplaced = dir.entry(j.replaced, &replaced);
    if (!dir.entry(j.fresh, &fresh) || !j.IsOwnNewFile(dir, fresh, hasTarget, target))
        return out.fail(RestoreOutcome::Failed, NewFileGoneCause(j.target()));
    if (hasTarget && !S_ISREG(target.st_mode))
        return out.fail(RestoreOutcome::Failed,
                        QStringLiteral("На месте файла %1 теперь ссылка или папка: она оставлена без изменений.")
                            .arg(j.target()));
    if (hasTarget && j.replaced.isEmpty())
        return out.fail(RestoreOutcome::Failed, appearedCause(j.target()));
    if (const int why = flushNewFile(dir, j, fresh)) {
        out.lines << errnoText(why) + QStringLiteral(": ") + j.freshPath();
        return out.fail(RestoreOutcome::Failed, why == ENOENT ? NewFileGoneCause(j.target()) : FlushCause(why, j.target()));
    }

    j.step = RestoreJournal::Swapping;
    QString error;
    int code = 0;
    if (!j.Update(&error, &code)) {
        j.step = RestoreJournal::Restoring;
        out.lines << error;
        return out.fail(RestoreOutcome::Failed, WriteCause(code, j.folder));
    }
    StopPoint("swapping");
    // The new file goes in open. Debian's Super server keeps a database by
    // its name while programs keep trying to attach to the closed old file;
    // an online asked by that name right after the rename opened the
    // replaced file instead, and what programs wrote then was lost with it.
    const Moved moved = moveIntoPlace(login, dir, j, hasTarget, target, hasReplaced, replaced, out, serverAnswers);
    if (moved == Moved::Yes) {
        if (!j.Remove(&error))
            out.recovered << QStringLiteral("Запись о замене файла %1 не удалось удалить (%2): архиватор удалит её при "
                                            "следующем запуске.")
                                 .arg(j.target(), error);
        return true;
    }
    // the new file is in place: the journal stays at Swapping for the next start
    if (moved == Moved::Unsynced)
        return false;
    // the target is as it was: what is left is undone as before the swap
    j.step = RestoreJournal::Restoring;
    j.Update(nullptr);
    return moved == Moved::Appeared ? out.fail(RestoreOutcome::Failed, appearedCause(j.target())) : false;
}

bool UndoRestore(const fbsvc::ServiceLogin& login, RestoreJournal& j, RestoreOutcome& out, bool recovering)
{
    const FolderHandle dir(j.folder);
    if (!dir.ok()) {
        out.lines << dir.error();
        return out.fail(RestoreOutcome::Failed, {});
    }
    struct stat target {}, fresh {}, replaced {};
    const bool hasTarget = dir.entry(j.name, &target);
    bool keep = false; // something stays for the next start
    if (dir.entry(j.fresh, &fresh)) {
        if (!j.IsOwnNewFile(dir, fresh, hasTarget, target)) {
            // not the archiver's or the server's file: not removed
            out.recovered << QStringLiteral("Файл %1 подменён (ссылка, папка или файл другого пользователя): он "
                                            "оставлен как есть.")
                                 .arg(j.freshPath());
        } else if (!dir.remove(j.fresh)) {
            keep = true;
            out.recovered << QStringLiteral("%1 до замены файла: файл оставлен прежним, новую копию %2 удалить не "
                                            "удалось: %3.")
                                 .arg(interrupted(j), j.freshPath(), errnoText(errno));
        } else if (recovering) {
            out.recovered << QStringLiteral("%1 до замены файла: файл оставлен прежним, новая копия удалена.")
                                 .arg(interrupted(j));
        }
    }
    // a second name the swap had begun to make: the target's data stays
    if (hasTarget && dir.entry(j.replaced, &replaced) && SameFile(target, replaced))
        dir.remove(j.replaced);
    syncTold(dir, out);
    if (j.shutByArchiver && hasTarget && !reopen(login, j, out, recovering))
        return false;
    if (keep)
        return false;
    j.Remove();
    return true;
}

namespace {

// The repair's temporary archive once a recovery of its journal has run:
// removed when the recovery is done with the repaired database in the
// target's place and the file at its name is still the archive the repair
// wrote; otherwise kept, and where it is said.
QStringList settleRepairArchive(const RestoreJournal& j, bool done)
{
    using Identity = RestoreJournal::Identity;
    const FolderHandle dir(j.folder);
    struct stat st {}, target {};
    if (!j.repair || j.archive.isEmpty() || !dir.ok() || !dir.entry(j.archive, &st))
        return {};
    const QString path = dir.filePath(j.archive);
    const Identity archive = j.ArchiveAt(st);
    if (archive == Identity::Other)
        return {QStringLiteral("Файл %1 на месте временного архива ремонта изменён или заменён после ремонта: он "
                               "оставлен как есть.")
                    .arg(path)};
    const bool repaired = done && dir.entry(j.name, &target) && j.NewFileAt(dir, j.name, target) == Identity::Same;
    if (!repaired || archive != Identity::Same)
        return {QStringLiteral("Временный архив ремонта сохранён: ") + path};
    if (!dir.remove(j.archive))
        return {QStringLiteral("Временный архив ремонта %1 удалить не удалось (%2): удалите его сами.")
                    .arg(path, errnoText(errno))};
    // the folder is written through once all is done
    return {QStringLiteral("Временный архив ремонта %1 удалён: восстановленная база данных на месте.").arg(path)};
}

// What the files beside a missing database are, for the one who must choose.
QString leftoverKind(const QString& name)
{
    return name.contains(QLatin1String(".replaced-")) ? QStringLiteral("прежняя база данных")
                                                      : QStringLiteral("копия из архива, возможно неполная");
}

} // namespace

std::optional<RestoreJournal> UnfinishedRestoreOf(const QString& database)
{
    const QString folder = RecoveryFolderOf(database);
    const QString real = QFileInfo(database).canonicalFilePath();
    const QString name = QFileInfo(real.isEmpty() ? database : real).fileName();
    QString why;
    std::optional<RestoreJournal> j = RestoreJournal::Read(folder, RestoreJournal::JournalName(name), &why);
    if (j && j->process != ThisProcessMark() && ProcessMarkRuns(j->process))
        return std::nullopt; // another archiver's, at work
    return j;
}

QStringList FinishInterruptedRestores(const QString& folder, const fbsvc::ServiceLogin& login, QStringList* alarms,
                                      bool* noServer)
{
    if (noServer)
        *noServer = false;
    QStringList lines;
    SweepLockFolders();
    const FolderHandle dir(folder);
    if (!dir.ok())
        return lines;
    QStringList names;
    for (const QByteArray& name : safefiles::EntryNames(dir.fd()))
        names << QFile::decodeName(name);
    names.sort();

    // the targets whose files stay: a restore of them runs, or its journal
    // could not be used or finished
    QSet<QString> kept;
    // files a recovery kept and told of
    QSet<QString> told;
    int serverUp = -1;
    for (const QString& name : std::as_const(names)) {
        const QString targetName = RestoreJournal::TargetOfJournal(name);
        if (targetName.isEmpty())
            continue;
        struct stat st {};
        if (!dir.entry(name, &st))
            continue;
        if (S_ISREG(st.st_mode) && st.st_size == 0 && st.st_uid == ::geteuid()) {
            // the previous version's journal, made where links are not, nothing written yet: nothing began
            dir.remove(name);
            continue;
        }
        QString why;
        bool damaged = false;
        std::optional<RestoreJournal> j = RestoreJournal::Read(folder, name, &why, &damaged);
        if (!j) {
            const QString unblock =
                QStringLiteral("Пока она есть, восстановление в файл %1 не начнётся. Проверьте, что база данных %1 на "
                               "месте, открыта для подключений (если она закрыта: gfix -online) и в ней ваши последние "
                               "данные; файлы .%2.restoring-… и .%2.replaced-… рядом с ней не удаляйте, пока не "
                               "убедитесь, что они не нужны: в них может быть копия базы данных. Затем удалите файл %3.")
                    .arg(dir.filePath(targetName), targetName, dir.filePath(name));
            lines << (damaged ? QStringLiteral("Запись о восстановлении %1 повреждена: %2 (файл обрезан или испорчен), "
                                               "и архиватор не знает, что было сделано. Она и файлы восстановления "
                                               "рядом с ней оставлены как есть. ")
                                    .arg(dir.filePath(name), why)
                              : QStringLiteral("Запись о восстановлении %1 не используется: %2. Она и файлы "
                                               "восстановления рядом с ней оставлены как есть. ")
                                    .arg(dir.filePath(name), why)) +
                         unblock;
            kept.insert(targetName);
            continue;
        }
        if (j->process != ThisProcessMark() && ProcessMarkRuns(j->process)) {
            kept.insert(targetName);
            continue;
        }
        if (serverUp < 0)
            serverUp = fbsvc::ServerReady(login).notStarted ? 0 : 1;
        if (serverUp == 0) {
            // finished once the server answers
            if (noServer)
                *noServer = true;
            kept.insert(targetName);
            continue;
        }
        RestoreOutcome out;
        const bool done = j->step == RestoreJournal::Swapping ? recoverSwap(login, *j, out)
                                                              : UndoRestore(login, *j, out, true);
        lines << out.recovered;
        if (!done) {
            lines << out.lines;
            if (!out.cause.isEmpty())
                lines << out.cause;
            kept.insert(targetName);
        }
        lines << settleRepairArchive(*j, done);
        told << j->fresh;
        if (!j->replaced.isEmpty())
            told << j->replaced;
    }

    // what restores left without a journal, the previous version's too
    const QString mark = QLatin1String(kProcessMarkPattern);
    static const QRegularExpression marked(
        QStringLiteral("^\\.(.+)\\.(restoring|replaced)-(%1)-[0-9a-f]{8}$").arg(mark));
    static const QRegularExpression old(QStringLiteral("^\\.(.+)\\.(restoring|replaced)-[0-9a-f]{8}$"));
    static const QRegularExpression trial(QStringLiteral("^\\.(.+)\\.trial-(\\d+)-[0-9a-f]{8}$"));
    static const QRegularExpression journalTemp(
        QStringLiteral("^\\.(.+)\\.restore-journal\\.new-(%1)(-[0-9a-f]{8})?$").arg(mark));
    QStringList removed;
    QStringList unfinished; // archives a killed archiver was writing
    QMap<QString, QStringList> orphans; // by the missing database's name
    for (const QString& name : std::as_const(names)) {
        QString of;
        bool gone = false;
        bool copy = true; // it may hold a whole database
        if (const QString mark = MarkOfPartialArchive(name); !mark.isEmpty()) {
            // never whole: its archiver took it away or renamed it when it was
            struct stat st {};
            if (!ProcessMarkRuns(mark) && dir.entry(name, &st) && S_ISREG(st.st_mode) && dir.trusted(st) &&
                dir.remove(name))
                unfinished << name;
            continue;
        }
        if (const QRegularExpressionMatch m = journalTemp.match(name); m.hasMatch()) {
            of = m.captured(1);
            gone = !ProcessMarkRuns(m.captured(2));
            copy = false;
        } else if (const QRegularExpressionMatch m = marked.match(name); m.hasMatch()) {
            of = m.captured(1);
            gone = !ProcessMarkRuns(m.captured(3));
        } else if (const QRegularExpressionMatch m = old.match(name); m.hasMatch()) {
            of = m.captured(1);
            gone = true;
        } else if (const QRegularExpressionMatch m = trial.match(name); m.hasMatch()) {
            of = m.captured(1);
            gone = ::kill(pid_t(m.captured(2).toLongLong()), 0) != 0 && errno != EPERM;
        } else {
            continue;
        }
        if (!gone || kept.contains(of) || told.contains(name))
            continue;
        struct stat st {};
        // a link, a folder, another user's file: none of the archiver's making
        if (!dir.entry(name, &st) || !S_ISREG(st.st_mode) || !dir.trusted(st) ||
            (!copy && st.st_uid != ::geteuid()))
            continue;
        if (copy) {
            struct stat database {};
            if (::fstatat(dir.fd(), bytes(of).constData(), &database, 0) != 0 || !S_ISREG(database.st_mode)) {
                orphans[of] << name;
                continue;
            }
            // an old database that is not the database's own second name may
            // hold what the database lacks
            if (name.contains(QLatin1String(".replaced-")) && !SameFile(st, database)) {
                lines << QStringLiteral("Файл %1 — прежняя база данных %2, оставшаяся от прерванной замены; это другой "
                                        "файл, и в нём могут быть записи, которых в %2 нет. Архиватор его не удаляет: "
                                        "сравните их и удалите файл %1 сами, когда убедитесь, что он не нужен.")
                             .arg(dir.filePath(name), dir.filePath(of));
                continue;
            }
        }
        if (dir.remove(name) && copy)
            removed << name;
    }
    for (auto it = orphans.cbegin(); it != orphans.cend(); ++it) {
        QStringList files;
        for (const QString& name : it.value())
            files << QStringLiteral("%1 (%2)").arg(dir.filePath(name), leftoverKind(name));
        const QString text =
            QStringLiteral("Базы данных %1 нет, но рядом остались файлы прерванного восстановления: %2. В одном из них "
                           "может быть её единственная копия, поэтому архиватор их не трогает. Проверьте их (fbstat -h "
                           "покажет, база ли это данных и закрыта ли она), переименуйте нужный в %1 и, если он закрыт, "
                           "откройте его (gfix -online).")
                .arg(dir.filePath(it.key()), files.join(QStringLiteral(", ")));
        lines << text;
        if (alarms)
            *alarms << text;
    }
    if (!dir.sync())
        lines << QStringLiteral("Папку %1 не удалось записать на диск (%2): проверьте диск.")
                     .arg(dir.path(), errnoText(errno));
    if (!removed.isEmpty())
        lines << QStringLiteral("Удалены файлы, оставленные прерванным восстановлением: %1.")
                     .arg(removed.join(QStringLiteral(", ")));
    if (!unfinished.isEmpty())
        lines << QStringLiteral("Удалены неполные архивы, оставленные прерванной архивацией: %1.")
                     .arg(unfinished.join(QStringLiteral(", ")));
    return lines;
}
