#include "archiver/TargetSwap.h"

#include "archiver/StopPoint.h"
#include "archiver/StowOps.h"
#include "platform/files/SafeFiles.h"

#include <QFile>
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

// Opens again a target that the archiver closed (full shutdown or the
// repair's maintenance); a target in another state is left as it is.
// recovering: that it was opened is told in out.recovered.
bool reopen(const fbsvc::ServiceLogin& login, const RestoreJournal& j, RestoreOutcome& out, bool recovering)
{
    fbsvc::ServiceOutput run;
    const DatabaseMode now = fbsvc::ModeOf(login, j.target(), &run);
    if (now == DatabaseMode::Online || now == DatabaseMode::MultiMaintenance)
        return true;
    if (now == DatabaseMode::Unknown) {
        out.add(run);
        return out.fail(RestoreOutcome::Failed, unreadableCause(run, j.target()));
    }
    const fbsvc::ServiceOutput online = fbsvc::Online(login, j.target());
    // read back, as every change of the database's mode
    if (fbsvc::ServiceSucceeded(online) && fbsvc::ModeOf(login, j.target()) == DatabaseMode::Online) {
        if (recovering)
            out.recovered << QStringLiteral("База данных %1, закрытая прерванным восстановлением, снова открыта для "
                                            "подключений.")
                                 .arg(j.target());
        return true;
    }
    out.add(online);
    return out.fail(RestoreOutcome::Failed,
                    QStringLiteral("База данных %1 осталась закрытой для подключений: архиватор снова откроет её при "
                                   "следующем запуске или восстановлении.")
                        .arg(j.target()));
}

enum class Moved { Yes, Appeared, No };

// The swap itself, shared by the restore, the repair and the recovery. The
// journal is at Swapping, the new file is whole, the target (when there is
// one) is closed. The target gets its second name (kept when it is there
// already), the new file is renamed over the target, the second name goes.
Moved moveIntoPlace(const FolderHandle& dir, const RestoreJournal& j, bool hasTarget, const struct stat& target,
                    bool hasReplaced, const struct stat& replaced, RestoreOutcome& out)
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
    dir.sync();
    StopPoint("swap");
    const bool moved = hasTarget ? ::renameat(dir.fd(), bytes(j.fresh).constData(), dir.fd(),
                                              bytes(j.name).constData()) == 0
                                 : renameNoReplace(dir.fd(), j.fresh, j.name);
    if (!moved) {
        const int why = errno;
        // the target keeps its one name
        if (hasTarget)
            dir.remove(j.replaced);
        dir.sync();
        if (!hasTarget && why == EEXIST)
            return Moved::Appeared;
        out.lines << errnoText(why) + QStringLiteral(": ") + j.target();
        out.fail(RestoreOutcome::Failed,
                 QStringLiteral("Не удалось заменить файл %1 восстановленным, файл оставлен без изменений.").arg(j.target()));
        return Moved::No;
    }
    dir.sync();
    StopPoint("cleanup");
    if ((hasTarget || hasReplaced) && !dir.remove(j.replaced) && errno != ENOENT)
        out.recovered << QStringLiteral("Прежний файл базы данных %1 удалить не удалось: %2.")
                             .arg(dir.filePath(j.replaced), errnoText(errno));
    dir.sync();
    return Moved::Yes;
}

QString appearedCause(const QString& target)
{
    return QStringLiteral("Во время восстановления на месте файла %1 появился другой файл: он оставлен без изменений, "
                          "восстановленная база данных в него не записана.")
        .arg(target);
}

// The recovery drops the new file of a swap that must not be finished; the
// target stays as it is.
void dropNewFile(const FolderHandle& dir, const RestoreJournal& j, RestoreOutcome& out, const QString& said)
{
    struct stat target {}, replaced {};
    const bool hasTarget = dir.entry(j.name, &target);
    // a second name of the target only: the target keeps its data
    if (hasTarget && dir.entry(j.replaced, &replaced) && SameFile(target, replaced))
        dir.remove(j.replaced);
    const bool removed = dir.remove(j.fresh) || errno == ENOENT;
    const int why = errno;
    dir.sync();
    out.recovered << said +
                         (removed ? QStringLiteral(" Новая копия из архива удалена.")
                                  : QStringLiteral(" Новую копию %1 удалить не удалось: %2.")
                                        .arg(dir.filePath(j.fresh), errnoText(why)));
    j.Remove();
}

// The recovery of a swap whose new file is no longer there: the rename was
// made (its cleanup was interrupted), or the new file went before it.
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
    bool oldKept = false; // the old database stayed the target
    if (hasTarget && hasReplaced) {
        if (SameFile(target, replaced)) {
            dir.remove(j.replaced);
            oldKept = true;
        } else if (fbsvc::ModeOf(login, j.target()) != DatabaseMode::Online) {
            // the target should be the restored database, online: what is
            // there is not known, and the old one may be its only copy
            return out.fail(RestoreOutcome::Failed,
                            QStringLiteral("На месте файла %1 после прерванной замены не новая база данных: прежняя "
                                           "оставлена как %2.")
                                .arg(j.target(), dir.filePath(j.replaced)));
        } else if (!dir.remove(j.replaced)) {
            out.lines << errnoText(errno) + QStringLiteral(": ") + dir.filePath(j.replaced);
            return out.fail(RestoreOutcome::Failed,
                            QStringLiteral("Прежний файл базы данных %1 удалить не удалось.").arg(dir.filePath(j.replaced)));
        } else {
            out.recovered << QStringLiteral("Восстановление в файл %1 было прервано после замены файла: прежний файл "
                                            "удалён.")
                                 .arg(j.target());
        }
    } else if (hasReplaced) {
        // the previous version's swap, between its two renames: the old file goes back
        if (!renameNoReplace(dir.fd(), j.replaced, j.name)) {
            out.lines << errnoText(errno) + QStringLiteral(": ") + j.target();
            return out.fail(RestoreOutcome::Failed,
                            QStringLiteral("Не удалось вернуть файл %1 из %2.").arg(j.target(), dir.filePath(j.replaced)));
        }
        oldKept = true;
    } else if (hasTarget) {
        // the swap ended, or the new file went before the old one got its
        // second name: a target that the archiver closed is the old one
        const DatabaseMode now = fbsvc::ModeOf(login, j.target());
        oldKept = j.shutByArchiver &&
                  (now == DatabaseMode::FullShutdown || now == DatabaseMode::SingleMaintenance);
        if (!oldKept)
            out.recovered << QStringLiteral("Восстановление в файл %1 было прервано после замены файла: замена "
                                            "завершена.")
                                 .arg(j.target());
    } else {
        out.recovered << QStringLiteral("Восстановление в файл %1 было прервано, но ни прежнего, ни нового файла на месте "
                                        "нет: запись о нём удалена.")
                             .arg(j.target());
    }
    dir.sync();
    if (oldKept) {
        out.recovered << QStringLiteral("Восстановление в файл %1 было прервано во время замены, а новая копия пропала: "
                                        "прежняя база данных оставлена на месте.")
                             .arg(j.target());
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
        out.recovered << QStringLiteral("Восстановление в файл %1 было прервано во время замены файла: замена "
                                        "завершена, в файле база данных, восстановленная из архива.")
                             .arg(j.target());
        j.Remove();
        return true;
    };
    // a file came to a new target's name: it stays, the new file goes
    const auto appeared = [&] {
        dropNewFile(dir, j, out,
                    QStringLiteral("Во время прерванного восстановления на месте файла %1 появился другой файл: он "
                                   "оставлен как есть.")
                        .arg(j.target()));
        return true;
    };
    if (hasTarget && j.replaced.isEmpty()) {
        if (!SameFile(target, fresh))
            return appeared();
        // the new file had taken its place: only its scratch name is left
        dir.remove(j.fresh);
        dir.sync();
        return swapped();
    }
    if (hasTarget) {
        // the target must be as the archiver left it: fully shut down
        fbsvc::ServiceOutput run;
        const DatabaseMode now = fbsvc::ModeOf(login, j.target(), &run);
        if (now == DatabaseMode::Unknown) {
            out.add(run);
            return out.fail(RestoreOutcome::Failed,
                            QStringLiteral("Прерванная замена файла %1 отложена: сервер не сказал, в каком состоянии база "
                                           "данных.")
                                .arg(j.target()));
        }
        if (now != DatabaseMode::FullShutdown) {
            dropNewFile(dir, j, out,
                        QStringLiteral("База данных %1 после прерванного восстановления снова открыта для подключений не "
                                       "архиватором: она оставлена как есть, со всем, что в неё записано.")
                            .arg(j.target()));
            return true;
        }
    }
    switch (moveIntoPlace(dir, j, hasTarget, target, hasReplaced, replaced, out)) {
    case Moved::Yes:
        return swapped();
    case Moved::Appeared:
        return appeared();
    case Moved::No:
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
            return true;
        if (mode == DatabaseMode::FullShutdown) {
            out.recovered << QStringLiteral("База данных %1 была закрыта для подключений не архиватором: к ней никто не "
                                            "подключён, и она заменяется как любая другая.")
                                 .arg(target);
            return true;
        }
        return out.fail(RestoreOutcome::Refused, OtherShutdownCause(target, now));
    case DatabaseMode::SingleMaintenance:
        if (j.shutByArchiver && mode == DatabaseMode::SingleMaintenance)
            return true;
        if (j.shutByArchiver)
            break; // the repair's maintenance, closed further for the swap
        return out.fail(RestoreOutcome::Refused, OtherShutdownCause(target, now));
    case DatabaseMode::MultiMaintenance:
        return out.fail(RestoreOutcome::Refused, OtherShutdownCause(target, now));
    case DatabaseMode::Online:
        break;
    }
    const bool ours = j.shutByArchiver;
    if (!ours) {
        // written before the shutdown: a kill right after it leaves the record
        j.shutByArchiver = true;
        QString error;
        int code = 0;
        if (!j.Update(&error, &code)) {
            j.shutByArchiver = false;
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

bool SwapIn(const fbsvc::ServiceLogin& login, RestoreJournal& j, RestoreOutcome& out)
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

    j.step = RestoreJournal::Swapping;
    QString error;
    int code = 0;
    if (!j.Update(&error, &code)) {
        j.step = RestoreJournal::Restoring;
        out.lines << error;
        return out.fail(RestoreOutcome::Failed, WriteCause(code, j.folder));
    }
    const Moved moved = moveIntoPlace(dir, j, hasTarget, target, hasReplaced, replaced, out);
    if (moved == Moved::Yes) {
        j.Remove();
        return true;
    }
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
            out.recovered << QStringLiteral("Восстановление в файл %1 было прервано до замены файла: файл оставлен "
                                            "прежним, новую копию %2 удалить не удалось: %3.")
                                 .arg(j.target(), j.freshPath(), errnoText(errno));
        } else if (recovering) {
            out.recovered << QStringLiteral("Восстановление в файл %1 было прервано до замены файла: файл оставлен "
                                            "прежним, новая копия удалена.")
                                 .arg(j.target());
        }
    }
    // a second name the swap had begun to make: the target's data stays
    if (hasTarget && dir.entry(j.replaced, &replaced) && SameFile(target, replaced))
        dir.remove(j.replaced);
    dir.sync();
    if (j.shutByArchiver && hasTarget && !reopen(login, j, out, recovering))
        return false;
    if (keep)
        return false;
    j.Remove();
    return true;
}

QStringList FinishInterruptedRestores(const QString& folder, const fbsvc::ServiceLogin& login)
{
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
        std::optional<RestoreJournal> j = RestoreJournal::Read(folder, name, &why);
        if (!j) {
            lines << QStringLiteral("Запись о восстановлении %1 не используется: %2. Она и файлы восстановления рядом с "
                                    "ней оставлены как есть.")
                         .arg(dir.filePath(name), why);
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
    }

    // what restores left without a journal, the previous version's too
    static const QRegularExpression marked(QStringLiteral("^\\.(.+)\\.(restoring|replaced)-(\\d+-\\d+)-[0-9a-f]{8}$"));
    static const QRegularExpression old(QStringLiteral("^\\.(.+)\\.(restoring|replaced)-[0-9a-f]{8}$"));
    static const QRegularExpression trial(QStringLiteral("^\\.(.+)\\.trial-(\\d+)-[0-9a-f]{8}$"));
    static const QRegularExpression journalTemp(
        QStringLiteral("^\\.(.+)\\.restore-journal\\.new-(\\d+-\\d+)(-[0-9a-f]{8})?$"));
    QStringList removed;
    for (const QString& name : std::as_const(names)) {
        QString of;
        bool gone = false;
        bool copy = true; // it may hold a whole database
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
        if (!gone || kept.contains(of))
            continue;
        struct stat st {};
        // a link, a folder, another user's file: none of the archiver's making
        if (!dir.entry(name, &st) || !S_ISREG(st.st_mode) || !dir.trusted(st) ||
            (!copy && st.st_uid != ::geteuid()))
            continue;
        if (copy) {
            struct stat database {};
            if (::fstatat(dir.fd(), bytes(of).constData(), &database, 0) != 0 || !S_ISREG(database.st_mode)) {
                lines << QStringLiteral("Файл %1 оставлен: рядом нет базы данных %2, и в нём может быть её "
                                        "единственная копия.")
                             .arg(dir.filePath(name), of);
                continue;
            }
        }
        if (dir.remove(name) && copy)
            removed << name;
    }
    dir.sync();
    if (!removed.isEmpty())
        lines << QStringLiteral("Удалены файлы, оставленные прерванным восстановлением: %1.")
                     .arg(removed.join(QStringLiteral(", ")));
    return lines;
}
