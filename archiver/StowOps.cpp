/*
 * Turns errno codes and Firebird service faults into sentences for the user, checks a restore's
 * target before any work, and runs the restore through TargetRestore. RestoreArchive calls
 * Prepare, MakeNewFile and Swap in that order and stops at the first that returns false. Each step
 * leaves its verdict in the shared outcome r_ and the restore journal j_. Prepare resolves
 * target_, creates the lock folder and writes the journal, and later steps depend on all three.
 * The repair path adds CloseForBackup, BackupClosedTarget and ValidateNewFile, and Undo (also run
 * by the destructor) rolls back whatever the journal records.
 */
#include "archiver/StowOps.h"

#include "archiver/RestoreChild.h"
#include "archiver/ServerProbe.h"
#include "archiver/ServerWait.h"
#include "archiver/TargetSwap.h"
#include "common/DBConnection.h"
#include "platform/files/SafeFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QUuid>
#include <QVariant>

#include <ibase.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The default argument reads errno when the call happens, so it must be called before anything
// else can change errno.
QString errnoText(int code = errno) { return QString::fromLocal8Bit(std::strerror(code)); }

} // namespace

// Only disk-full, quota, read-only, I/O and permission codes get a sentence of their own. EACCES
// and EPERM share one sentence that names the program's user. Any other code, such as ENOENT when
// Prepare finds the folder missing, falls through to the general sentence with the system's text
// for that code.
QString WriteCause(int code, const QString& folder)
{
    switch (code) {
    case ENOSPC:
        return QStringLiteral("Недостаточно места на диске: освободите место в папке %1.").arg(folder);
    case EDQUOT:
        return QStringLiteral("Превышена дисковая квота на диске с папкой %1: освободите место или увеличьте квоту.")
            .arg(folder);
    case EROFS:
        return QStringLiteral("Диск с папкой %1 доступен только для чтения: записать на него нельзя.").arg(folder);
    case EIO:
        return QStringLiteral("Ошибка ввода-вывода на диске с папкой %1: проверьте диск.").arg(folder);
    case EACCES:
    case EPERM:
        return QStringLiteral("Нет прав на запись в папку %1 (пользователь %2).").arg(folder, ProgramUserName());
    default:
        break;
    }
    return QStringLiteral("Не удалось записать в папку %1: %2.").arg(folder, errnoText(code));
}

QString NewFileGoneCause(const QString& target)
{
    return QStringLiteral("Новый файл базы данных удалён или перемещён во время восстановления: файл %1 оставлен без "
                          "изменений.")
        .arg(target);
}

// Only running out of space or quota is blamed on the target's folder. Any other flush error says
// the restored data did not reach the disk and the target was left alone.
QString FlushCause(int code, const QString& target)
{
    if (code == ENOSPC || code == EDQUOT)
        return WriteCause(code, QFileInfo(target).absolutePath());
    return QStringLiteral("Восстановленная база данных не записана на диск (%1): файл %2 оставлен без изменений.")
        .arg(errnoText(code), target);
}

// The fault class reported by fbsvc comes first. For ServiceFault::Other the raw status is checked
// next for a DatabaseAccess refusal, then for an I/O error that carries an OS code. The caller's
// fallback text is used only when none of these match. The folder named in the messages is the one
// holding writtenFile.
QString FailureCause(const fbsvc::ServiceOutput& out, const QString& writtenFile, const QString& otherwise)
{
    using fbsvc::ServiceFault;
    const QString folder = QFileInfo(writtenFile).absolutePath();
    switch (fbsvc::FaultOf(out)) {
    case ServiceFault::Login:
        return QStringLiteral("Сервер отклонил пароль пользователя SYSDBA: проверьте пароль в параметрах подключения к базе данных.");
    case ServiceFault::NoServer:
        // the waiter's own sentence: the server hangs, or the program ends
        if (out.noAnswer)
            return out.errorText;
        // notStarted tells apart a server that never answered from a connection that broke during
        // the work.
        return out.notStarted ? QStringLiteral("Сервер базы данных не отвечает: проверьте, что сервер Firebird запущен.")
                              : QStringLiteral("Связь с сервером базы данных прервалась: проверьте, что сервер Firebird работает.");
    case ServiceFault::DiskFull:
        // The server only says the disk is full, so the message is built as ENOSPC in the written
        // file's folder.
        return WriteCause(ENOSPC, folder);
    case ServiceFault::ArchiveCut:
        return QStringLiteral("Архив обрезан или повреждён: его данные кончились раньше времени. Проверьте, что файл архива скопирован полностью, или возьмите другой архив.");
    case ServiceFault::ArchiveDamaged:
        return QStringLiteral("Архив повреждён: его содержимое не удалось разобрать. Возьмите другой архив.");
    case ServiceFault::NotAnArchive:
        return QStringLiteral("Файл не является архивом базы данных Firebird: укажите файл архива (*.fbk).");
    case ServiceFault::DatabaseInUse:
        return QStringLiteral("Файл базы данных используется, он оставлен без изменений.");
    case ServiceFault::ArchiveNotWritable:
        return QStringLiteral("Сервер базы данных не может создать архив в папке %1: пользователю, от имени которого "
                              "работает сервер Firebird, нужно право записи в эту папку.")
            .arg(folder);
    case ServiceFault::Other:
        break;
    }
    if (out.hasError(isc_conf_access_denied))
        return QStringLiteral("Настройка DatabaseAccess в firebird.conf не разрешает базы данных в папке %1: укажите "
                              "файл в разрешённой папке или добавьте эту папку в DatabaseAccess.")
            .arg(folder);
    // An I/O error with no OS code has nothing specific to say, so it falls through to the
    // caller's text.
    if (out.hasError(isc_io_error) && out.osError != 0) {
        // ENOENT at this point means the file being written vanished, not that the disk refused
        // the write.
        if (out.osError == ENOENT)
            return QStringLiteral("Файл %1 удалён или перемещён во время работы.").arg(writtenFile);
        return WriteCause(out.osError, folder);
    }
    return otherwise;
}

// The server's note is trimmed so that its trailing line break does not end up inside the
// sentence.
QString NoteLine(const QString& note)
{
    return QStringLiteral("Размер страницы базы данных уменьшен по размеру блока диска, это не ошибка: ") + note.trimmed();
}

// ------------------------------------------------------------------ checks before a restore

namespace {

// The first link on the way to path that the kernel's protected_symlinks
// would not let this user follow: one in a world-writable sticky folder
// whose owner is neither this user nor the folder's owner. Empty when there
// is none; folder and owner tell where and whose.
QString protectedLinkOn(const QString& path, QString* folder, uid_t* owner)
{
    // The path is split into parts and followed one link at a time, as the kernel does. This way
    // each link is judged in the folder that actually holds it.
    QStringList todo = path.split(u'/', Qt::SkipEmptyParts);
    QString current = QStringLiteral("/"); // a real folder: no link in it
    int links = 0;
    while (!todo.isEmpty()) {
        const QString part = todo.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // ".." moves up from the folder reached so far, not from the text. At "/" it stays at
            // "/".
            current = QFileInfo(current).path();
            continue;
        }
        const QString next = current == QLatin1String("/") ? u'/' + part : current + u'/' + part;
        struct stat st {};
        // lstat shows a link as itself. A part that cannot be examined ends the walk with nothing
        // found.
        if (::lstat(QFile::encodeName(next).constData(), &st) != 0)
            return {}; // nothing further to follow
        if (!S_ISLNK(st.st_mode)) {
            current = next;
            continue;
        }
        struct stat dir {};
        // The folder must be sticky and writable by everyone, and the link's owner must be neither
        // the effective user nor the folder's owner. Only then is the link one the kernel would
        // refuse to follow.
        if (::stat(QFile::encodeName(current).constData(), &dir) == 0 && (dir.st_mode & S_ISVTX) &&
            (dir.st_mode & S_IWOTH) && st.st_uid != ::geteuid() && st.st_uid != dir.st_uid) {
            *folder = current;
            *owner = st.st_uid;
            return next;
        }
        // After more than 40 links the walk gives up with nothing found, the same limit the kernel
        // uses before reporting a loop.
        if (++links > 40)
            return {};
        QByteArray buffer(PATH_MAX, '\0');
        // readlink writes no terminating zero, so only the first n bytes are taken as the link's
        // text.
        const ssize_t n = ::readlink(QFile::encodeName(next).constData(), buffer.data(), size_t(buffer.size()));
        if (n <= 0)
            return {};
        const QString to = QFile::decodeName(buffer.left(n));
        // An absolute link restarts from the root. A relative one is resolved from current, which
        // is still the folder holding the link.
        if (to.startsWith(u'/'))
            current = QStringLiteral("/");
        // The link's parts go ahead of the parts still left. For example, /tmp/db pointing at
        // ../data/x.fdb becomes "..", "data", "x.fdb" read from /tmp, ending at /data/x.fdb.
        todo = to.split(u'/', Qt::SkipEmptyParts) + todo;
    }
    return {};
}

QString userName(uid_t uid)
{
    // A uid with no account entry is shown as its number.
    if (const passwd* pw = ::getpwuid(uid))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(uid);
}

} // namespace

// Returns the file the restore will really write, or an empty string with *why set. A protected
// link anywhere on the path is refused. A final link is replaced by its canonical target.
// Otherwise only the folder is made canonical, so a file that does not exist yet still gets a full
// path.
QString RealTarget(const QString& target, QString* why)
{
    QString shared;
    uid_t owner = 0;
    const QString link = protectedLinkOn(QFileInfo(target).absoluteFilePath(), &shared, &owner);
    if (!link.isEmpty()) {
        *why = QStringLiteral("Файл базы данных %1 указан через ссылку %2, которую создал другой пользователь (%3) в "
                              "общей папке %4. По таким ссылкам архиватор не идёт, как не идёт по ним система "
                              "(protected_symlinks): ссылка может вести к чужой базе данных. Укажите сам файл базы "
                              "данных.")
                   .arg(target, link, userName(owner), shared);
        return {};
    }
    // The path is cleaned before the link test, so forms such as "a/./b" are looked at as the file
    // they name.
    const QFileInfo fi(QDir::cleanPath(QFileInfo(target).absoluteFilePath()));
    if (fi.isSymLink()) {
        const QString real = fi.canonicalFilePath();
        // canonicalFilePath is empty when the link points at nothing. That case is refused rather
        // than writing a new file in place of the link.
        if (real.isEmpty()) {
            *why = QStringLiteral("Файл базы данных %1 — ссылка на файл, которого нет (%2): укажите сам файл базы данных.")
                       .arg(fi.filePath(), fi.symLinkTarget());
            return {};
        }
        return real;
    }
    const QString folder = QFileInfo(fi.absolutePath()).canonicalFilePath();
    // If the folder itself cannot be resolved, the cleaned absolute path is returned as it is.
    return folder.isEmpty() ? fi.filePath() : folder + u'/' + fi.fileName();
}

namespace {

// Returns every user attachment to database other than this query's own and the attachment
// numbered own, one sentence each. An empty list means nobody else is attached. std::nullopt with
// *error set means the server could not be asked.
std::optional<QStringList> otherAttachmentsHere(const fbsvc::ServiceLogin& login, const QString& database, qint64 own,
                                                QString* error)
{
    // A unique connection name keeps calls running at the same time on different threads from
    // sharing one Qt connection.
    const QString name = QStringLiteral("stowbase-attachments-") + QUuid::createUuid().toString(QUuid::Id128);
    std::optional<QStringList> found;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        // A non-empty server gives the "server:path" form. Otherwise the path is opened as a local
        // database.
        db.setDatabaseName((login.server.isEmpty() ? QString() : login.server + u':') + database);
        db.setUserName(login.user);
        db.setPassword(login.password);
        db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
        if (db.open()) {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            // the server's attachments of every process, its own (garbage
            // collector, cache writer) and this query's left out
            if (q.exec(QStringLiteral("SELECT MON$ATTACHMENT_ID, TRIM(MON$USER), TRIM(MON$REMOTE_ADDRESS), "
                                      "TRIM(MON$REMOTE_PROCESS) FROM MON$ATTACHMENTS "
                                      "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0"))) {
                QStringList lines;
                while (q.next()) {
                    // own is the caller's own attachment, which does not count as another program.
                    // CloseForBackup passes 0.
                    if (q.value(0).toLongLong() == own)
                        continue;
                    const QString address = q.value(2).toString();
                    const QString program = q.value(3).toString();
                    lines << QStringLiteral("Подключение к базе данных: пользователь %1, %2, программа %3")
                                 .arg(q.value(1).toString(),
                                      address.isEmpty() ? QStringLiteral("на этом компьютере") : QStringLiteral("адрес ") + address,
                                      program.isEmpty() ? QStringLiteral("неизвестна") : program);
                }
                found = lines;
            } else {
                *error = DBErrorText(q.lastError());
            }
        } else {
            *error = DBErrorText(db.lastError());
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return found;
}

} // namespace

std::optional<QStringList> OtherAttachments(const fbsvc::ServiceLogin& login, const QString& database, qint64 own,
                                            QString* error)
{
    // an attachment of its own, on a thread of its own: a server that hangs
    // holds that thread, not the window
    struct Asked {
        std::optional<QStringList> found;
        QString error;
    };
    // The shared block outlives this call. If the wait ends early, the thread still running writes
    // into memory that is still alive, and the lambda holds only copies.
    auto asked = std::make_shared<Asked>();
    const serverwait::End end = serverwait::Run("attachments", ServerAnswerMs, [asked, login, database, own] {
        asked->found = otherAttachmentsHere(login, database, own, &asked->error);
    });
    // Only a finished run yields a list. Its error may be empty when the list was found.
    if (end == serverwait::End::Done) {
        *error = asked->error;
        return asked->found;
    }
    *error = end == serverwait::End::Silent ? HangText(ServerAnswerMs, database)
                                            : QStringLiteral("программа завершается");
    return std::nullopt;
}

// Returns a reason when the program's user cannot hand the restored file to the group that owns
// the folder, and an empty string otherwise. Root, an unreadable folder and a matching effective
// group are all accepted at once.
QString FolderGroupRefusal(const QString& folder)
{
    struct stat st {};
    if (::stat(QFile::encodeName(folder).constData(), &st) != 0 || ::geteuid() == 0 || st.st_gid == ::getegid())
        return {};
    // getgroups(0, nullptr) gives the count, and the second call fills the list. The result is
    // resized to what was really filled, and std::max turns an error's -1 into an empty list.
    std::vector<gid_t> groups(size_t(std::max(0, ::getgroups(0, nullptr))));
    if (!groups.empty())
        groups.resize(size_t(std::max(0, ::getgroups(int(groups.size()), groups.data()))));
    for (gid_t g : groups) {
        if (g == st.st_gid)
            return {};
    }
    const group* gr = ::getgrgid(st.st_gid);
    const QString name = gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(st.st_gid);
    return QStringLiteral("Пользователь %1 не входит в группу %2, которой принадлежит папка %3: восстановленный файл "
                          "нельзя отдать этой группе, и сервер базы данных не сможет его открыть. Добавьте "
                          "пользователя в группу (adduser %1 %2) и войдите в систему заново.")
        .arg(ProgramUserName(), name, folder);
}

// ------------------------------------------------------------------ the restore

TargetRestore::TargetRestore(fbsvc::ServiceLogin login, RestorePlan plan)
    : login_(std::move(login)), plan_(std::move(plan))
{
}

// A restore abandoned midway is rolled back here. Undo marks itself finished and clears the lock
// folder, so calling it a second time does nothing.
TargetRestore::~TargetRestore() { Undo(); }

// A plan without a cancel callback is never cancelled. A cancel is reported as Interrupted with no
// cause, not as a failure.
bool TargetRestore::cancelled()
{
    if (!plan_.cancelled || !plan_.cancelled())
        return false;
    r_.kind = RestoreOutcome::Interrupted;
    r_.cause.clear();
    return true;
}

// The checks run in this order: resolve the target, make sure the server answers, finish old
// interrupted restores in the folder, check the file and the folder, check that the target is
// free, and only then make the lock folder and the journal. A failure before the journal exists
// leaves nothing for Undo to roll back except the lock folder.
bool TargetRestore::Prepare()
{
    QString why;
    target_ = RealTarget(plan_.target, &why);
    if (target_.isEmpty())
        return r_.fail(RestoreOutcome::Refused, why);
    r_.target = target_;
    // The original path is tested here, because target_ already points past the link.
    if (QFileInfo(plan_.target).isSymLink())
        r_.recovered << QStringLiteral("Файл %1 — ссылка на %2: восстанавливается файл %2, ссылка остаётся.")
                            .arg(plan_.target, target_);
    const QString folder = QFileInfo(target_).absolutePath();

    const fbsvc::ServiceOutput ready = fbsvc::ServerReady(login_);
    // Only a server that never answered stops the restore here, as NotRun.
    if (ready.notStarted) {
        r_.add(ready);
        return r_.fail(RestoreOutcome::NotRun, FailureCause(ready, target_));
    }
    // Earlier interrupted restores in this folder are finished first, so that their journals do
    // not block or confuse the new one. Their reports go into recovered.
    r_.recovered << FinishInterruptedRestores(folder, login_);

    struct stat st {};
    // lstat is used on the resolved path. A missing target is allowed, and the restore then makes
    // a new database there.
    const bool exists = ::lstat(QFile::encodeName(target_).constData(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        return r_.fail(RestoreOutcome::Refused,
                       QStringLiteral("%1 — не файл базы данных, а папка или особый файл: он оставлен без изменений.")
                           .arg(target_));
    // the swap gives the target a second name: the kernel allows it to those
    // who may read and write the file
    if (exists && ::access(QFile::encodeName(target_).constData(), R_OK | W_OK) != 0)
        return r_.fail(RestoreOutcome::Refused,
                       QStringLiteral("Нет прав на чтение и запись файла %1 (пользователь %2): без них файл нельзя "
                                      "заменить. Файл оставлен без изменений.")
                           .arg(target_, ProgramUserName()));
    // the new file, and the repair's copy, go beside the target
    if (const FileAccess access = FolderWriteAccess(target_); access != FileAccess::Granted)
        return r_.fail(RestoreOutcome::Refused, WriteCause(access == FileAccess::ReadOnly ? EROFS
                                                          : access == FileAccess::Missing ? ENOENT
                                                                                          : EACCES,
                                                          folder));
    if (const QString group = FolderGroupRefusal(folder); !group.isEmpty())
        return r_.fail(RestoreOutcome::Refused, group);
    // Only an existing target can have other programs attached or be shut down by someone else.
    if (exists && !checkTargetFree())
        return false;

    lockFolder_ = NewLockFolder(&why);
    if (lockFolder_.isEmpty()) {
        r_.lines << why;
        return r_.fail(RestoreOutcome::NotRun, QStringLiteral("Не удалось создать папку для служебных файлов восстановления."));
    }
    j_ = RestoreJournal::Begin(target_);
    j_.repair = plan_.repair;
    QString error;
    int code = 0;
    if (!j_.Create(&error, &code)) {
        r_.lines << error;
        // Any error other than EEXIST is a write failure in the folder. EEXIST means a journal for
        // this target is already there.
        if (code != EEXIST)
            return r_.fail(RestoreOutcome::Failed, WriteCause(code, folder));
        const std::optional<RestoreJournal> other = RestoreJournal::Read(folder, j_.fileName(), &why);
        // A journal whose process still runs belongs to another archiver. Otherwise it is an
        // interrupted restore that the earlier recovery did not finish.
        if (other && ProcessMarkRuns(other->process))
            return r_.fail(RestoreOutcome::Refused,
                           QStringLiteral("Файл %1 сейчас восстанавливает другая копия архиватора: дождитесь её "
                                          "завершения.")
                               .arg(target_));
        return r_.fail(RestoreOutcome::Refused,
                       QStringLiteral("Прерванное ранее восстановление файла %1 не завершено (о нём сказано выше): новое "
                                      "восстановление не начато.")
                           .arg(target_));
    }
    // From here on, Undo rolls the restore back through the journal.
    journalMade_ = true;
    return true;
}

// An existing target: no other program attached, and not closed by one
// into a state the archiver would not leave it in.
bool TargetRestore::checkTargetFree()
{
    // run keeps the server's output when the mode could not be read. Unknown is NotRun if the
    // server never started, and Refused otherwise.
    fbsvc::ServiceOutput run;
    const fbsvc::DatabaseMode mode = fbsvc::ModeOf(login_, target_, &run);
    switch (mode) {
    case fbsvc::DatabaseMode::Unknown: {
        r_.add(run);
        return r_.fail(run.notStarted ? RestoreOutcome::NotRun : RestoreOutcome::Refused,
                       FailureCause(run, target_,
                                    QStringLiteral("Сервер базы данных не смог открыть файл %1: это не база данных "
                                                   "Firebird, или у сервера нет к нему доступа. Файл оставлен без "
                                                   "изменений.")
                                        .arg(target_)));
    }
    case fbsvc::DatabaseMode::FullShutdown:
        // nobody can be attached; replaced as any target (the repair refuses it when it closes it)
        return true;
    // A maintenance shutdown was made by someone else, so the target is refused rather than
    // replaced.
    case fbsvc::DatabaseMode::SingleMaintenance:
    case fbsvc::DatabaseMode::MultiMaintenance:
        return r_.fail(RestoreOutcome::Refused, OtherShutdownCause(target_, mode));
    case fbsvc::DatabaseMode::Online:
        break;
    }
    QString error;
    // The program's own attachment, plan_.ownAttachment, is left out so it does not count as a
    // user.
    const std::optional<QStringList> others = OtherAttachments(login_, target_, plan_.ownAttachment, &error);
    // A question the server did not answer makes the restore Failed, not Refused, because nothing
    // is known about the other users.
    if (!others) {
        r_.lines << error;
        return r_.fail(RestoreOutcome::Failed,
                       QStringLiteral("Сервер базы данных не сказал, подключены ли к базе данных %1 другие программы: "
                                      "она оставлена без изменений.")
                           .arg(target_));
    }
    if (!others->isEmpty()) {
        r_.lines << *others;
        return r_.fail(RestoreOutcome::Refused, QStringLiteral("Файл базы данных используется, он оставлен без изменений."));
    }
    return true;
}

bool TargetRestore::CloseForBackup()
{
    if (cancelled())
        return false;
    // Unlike checkTargetFree, a full shutdown is refused here as well: the repair must be the one
    // that closes the target.
    const fbsvc::DatabaseMode now = fbsvc::ModeOf(login_, target_);
    if (now == fbsvc::DatabaseMode::FullShutdown || now == fbsvc::DatabaseMode::SingleMaintenance ||
        now == fbsvc::DatabaseMode::MultiMaintenance)
        return r_.fail(RestoreOutcome::Refused, OtherShutdownCause(target_, now));
    if (CloseTarget(login_, j_, fbsvc::DatabaseMode::FullShutdown, r_))
        return true;
    // Only a refusal lists who still holds the database. Own is 0 because this program has no
    // attachment left to leave out.
    if (r_.kind == RestoreOutcome::Refused) {
        // who kept it open, when the server still knows
        QString error;
        if (const std::optional<QStringList> others = OtherAttachments(login_, target_, 0, &error))
            r_.lines << *others;
    }
    return false;
}

bool TargetRestore::BackupClosedTarget(ChildService* backup)
{
    if (cancelled())
        return false;
    // the archive is in the journal before it takes its name: no
    // interruption leaves it unmentioned
    if (!recordArchive(false)) {
        backup->cause = r_.cause;
        backup->lines = r_.lines;
        return false;
    }
    // The child copies the closed target to this scratch name in the journal's folder and makes
    // the archive from that copy.
    const QString copy = j_.ScratchName();
    *backup = BackupInChild(plan_.program, target_, j_.folder + u'/' + copy, plan_.archive, lockFolder_);
    // a child that did not get to its end leaves its copy behind
    const FolderHandle dir(j_.folder);
    struct stat st {};
    // The leftover copy is removed only if it is a regular file owned by this user, looked up
    // through the folder handle.
    if (dir.ok() && dir.entry(copy, &st) && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        dir.remove(copy);
    // An interruption takes priority over the child's result, so a cancelled backup is never
    // reported as Failed.
    if (backup->interrupted || cancelled()) {
        r_.kind = RestoreOutcome::Interrupted;
        return false;
    }
    if (!backup->succeeded())
        return r_.fail(RestoreOutcome::Failed, backup->cause);
    // unrecorded, it is only kept by a recovery, never removed
    recordArchive(true);
    // the copy is the database only when nobody used it meanwhile
    return TargetAsClosed(login_, j_, r_);
}

// Records the repair archive in the journal, first by name (whole false) and, once the archive is
// complete, with its file identity (whole true). Archives not named as repair archives, and
// archives outside the journal's folder (compared by inode), are not recorded, and the call
// returns true. A failed write returns false with the outcome set to Failed.
bool TargetRestore::recordArchive(bool whole)
{
    const QFileInfo fi(plan_.archive);
    const FolderHandle dir(j_.folder);
    struct stat folder {}, st {};
    // the journal names nothing outside its folder
    if (!plan_.repair || !dir.ok() || !IsRepairArchiveName(fi.fileName()) ||
        ::stat(QFile::encodeName(fi.absolutePath()).constData(), &folder) != 0 || !SameFile(folder, dir.self()))
        return true;
    if (!whole) {
        j_.archive = fi.fileName();
    } else {
        // A name never recorded, or a file that is no longer a regular file, gets no identity.
        if (j_.archive.isEmpty() || !dir.entry(j_.archive, &st) || !S_ISREG(st.st_mode))
            return true;
        j_.archiveId = RestoreJournal::ArchiveIdOf(st);
    }
    QString error;
    int code = 0;
    if (j_.Update(&error, &code))
        return true;
    // The name is dropped from the in-memory journal so that it matches what is on disk.
    if (!whole)
        j_.archive.clear();
    r_.lines << error;
    return r_.fail(RestoreOutcome::Failed, WriteCause(code, j_.folder));
}

bool TargetRestore::ValidateNewFile(ChildService* check)
{
    if (cancelled())
        return false;
    *check = ValidateInChild(plan_.program, j_.freshPath(), lockFolder_);
    if (check->interrupted || cancelled()) {
        r_.kind = RestoreOutcome::Interrupted;
        return false;
    }
    return check->succeeded();
}

bool TargetRestore::MakeNewFile()
{
    QString made;
    // The child reports in made the identity of the file it wrote. The file now at freshPath must
    // match it, or the new file is treated as gone.
    if (cancelled() || !makeNewFile(&made))
        return false;
    // From here on the new file is known by its identity: the file the child made.
    struct stat st {};
    if (::lstat(QFile::encodeName(j_.freshPath()).constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
        RestoreJournal::IdOf(st) != made)
        return r_.fail(RestoreOutcome::Failed, NewFileGoneCause(target_));
    // its inode with its header tell it apart: an inode may be reused
    const FolderHandle dir(j_.folder);
    const std::optional<QString> stamp =
        dir.ok() ? RestoreJournal::CreationStampAt(dir, j_.fresh, st) : std::optional<QString>();
    if (!stamp)
        return r_.fail(RestoreOutcome::Failed, NewFileGoneCause(target_));
    if (stamp->isEmpty())
        return r_.fail(RestoreOutcome::Failed,
                       QStringLiteral("В заголовке восстановленной базы данных %1 нет того, что пишет Firebird 3: файл "
                                      "%2 оставлен без изменений.")
                           .arg(j_.freshPath(), target_));
    // Later steps and recovery recognise the new file by this identity and header stamp.
    j_.freshId = made;
    j_.freshCreated = *stamp;
    return true;
}

bool TargetRestore::makeNewFile(QString* made)
{
    const RestoreOutcome child = RestoreInChild(plan_.program, plan_.archive, j_.freshPath(), target_,
                                                plan_.pageSize, lockFolder_, plan_.progress, made);
    // The child's notes and lines are kept even when it succeeds.
    r_.notes << child.notes;
    r_.lines << child.lines;
    if (child.kind != RestoreOutcome::Restored) {
        r_.kind = child.kind;
        r_.cause = child.cause;
        return false;
    }
    if (cancelled())
        return false;
    // the server must serve a file it did not write: its user needs the
    // file's group (or its owner) and the folder
    QString why;
    fbsvc::ServiceOutput out;
    // The server has to open a file that the child wrote. Success here shows that the server's
    // user has the needed rights.
    if (fbsvc::DatabaseOnline(login_, j_.freshPath(), &why, &out))
        return true;
    // The server's own report is shown when there is an error status. Otherwise the reason text
    // from the call is used.
    r_.lines << (out.errorStatus() ? fbsvc::ServiceReport(out) : QStringList{why});
    const QString cause =
        !QFileInfo::exists(j_.freshPath())
            ? NewFileGoneCause(target_)
            : FailureCause(out, target_,
                           QStringLiteral("Сервер базы данных не смог открыть восстановленную базу данных, файл "
                                          "%1 оставлен без изменений: пользователю, от имени которого работает "
                                          "сервер Firebird, нужно право чтения и записи файлов в папке %2.")
                               .arg(target_, QFileInfo(target_).absolutePath()));
    return r_.fail(out.notStarted ? RestoreOutcome::NotRun : RestoreOutcome::Failed, cause);
}

bool TargetRestore::Swap()
{
    if (cancelled())
        return false;
    // a file that came to a new target's name meanwhile is never closed nor replaced (SwapIn)
    struct stat st {};
    // A file is closed first only when the journal names a file to be replaced and a file is at
    // the target's name.
    if (!j_.replaced.isEmpty() && ::lstat(QFile::encodeName(target_).constData(), &st) == 0) {
        // the repair's target, closed since its backup, is replaced only as
        // the backup found it: closed again here, it would pass for that
        if (plan_.repair && !TargetAsClosed(login_, j_, r_))
            return false;
        // The plan's hook runs just before the target is shut down.
        if (plan_.beforeShutdown)
            plan_.beforeShutdown();
        // the last look comes just before the rename (SwapIn)
        if (!CloseTarget(login_, j_, fbsvc::DatabaseMode::FullShutdown, r_))
            return false;
    }
    if (!SwapIn(login_, j_, r_, plan_.serverAnswers)) {
        // past the rename: the journal stays for the next start, nothing is undone
        if (j_.step == RestoreJournal::Swapping)
            finished_ = true;
        return false;
    }
    finished_ = true;
    if (!lockFolder_.isEmpty())
        safefiles::RemoveTree(lockFolder_);
    r_.kind = RestoreOutcome::Restored;
    // Lines and cause are cleared so that a success reports only its notes and recovered lines.
    r_.lines.clear();
    r_.cause.clear();
    return true;
}

void TargetRestore::Undo()
{
    // finished_ is set before rolling back, so a later call, including the destructor's, does not
    // roll back a second time.
    if (journalMade_ && !finished_) {
        finished_ = true;
        UndoRestore(login_, j_, r_, false);
    }
    if (!lockFolder_.isEmpty()) {
        safefiles::RemoveTree(lockFolder_);
        lockFolder_.clear();
    }
}

RestoreOutcome RestoreArchive(fbsvc::ServiceLogin login, const RestorePlan& plan)
{
    TargetRestore restore(std::move(login), plan);
    // Each step returns false once it has stored its outcome, and the && stops at the first one.
    // The destructor's own call to Undo then finds nothing left to do.
    if (!(restore.Prepare() && restore.MakeNewFile() && restore.Swap()))
        restore.Undo();
    return restore.outcome();
}

int PageSizeFor(const QString& target)
{
    const QStorageInfo storage(QFileInfo(target).absolutePath());
    // Returns 0 when the folder's storage cannot be read.
    return storage.isValid() ? fbsvc::PageSizeForBlock(storage.blockSize()) : 0;
}

// When both files exist they are compared by device and inode, so links and hard links to the same
// file match. Otherwise the cleaned absolute paths are compared as text, so "/a/./b" equals
// "/a/b".
bool SamePath(const QString& a, const QString& b)
{
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists()) {
        struct stat sa {}, sb {};
        if (::stat(QFile::encodeName(fa.absoluteFilePath()).constData(), &sa) == 0 &&
            ::stat(QFile::encodeName(fb.absoluteFilePath()).constData(), &sb) == 0)
            return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    return QDir::cleanPath(fa.absoluteFilePath()) == QDir::cleanPath(fb.absoluteFilePath());
}

// Replaces the last extension with ".FDB" in the archive's folder. "/srv/x.fbk" gives
// "/srv/x.FDB", "backup" gives "backup.FDB", and ".hidden" (dot at position 0) gives ".FDB".
QString ProposedDatabaseFile(const QString& archive)
{
    const QFileInfo fi(archive);
    QString name = fi.fileName();
    const int dot = name.lastIndexOf(u'.');
    name = (dot < 0 ? name : name.left(dot)) + QStringLiteral(".FDB");
    return QDir(fi.path()).filePath(name);
}

namespace {

FileAccess accessFor(const QString& path, int mode)
{
    if (::access(QFile::encodeName(path).constData(), mode) == 0)
        return FileAccess::Granted;
    // errno is read right after access, before any other call can change it.
    if (errno == EROFS)
        return FileAccess::ReadOnly;
    // ENOTDIR counts as missing, because a part of the path is not a folder.
    return errno == ENOENT || errno == ENOTDIR ? FileAccess::Missing : FileAccess::Denied;
}

} // namespace

FileAccess ReadAccess(const QString& file)
{
    const FileAccess a = accessFor(file, R_OK);
    // A readable folder or special file counts as Missing: only a regular file, reached through
    // any links, is granted.
    if (a == FileAccess::Granted && !QFileInfo(file).isFile())
        return FileAccess::Missing;
    return a;
}

FileAccess FolderWriteAccess(const QString& file)
{
    // Write and search rights on the folder are needed to create and rename entries in it.
    return accessFor(QFileInfo(file).absolutePath(), W_OK | X_OK);
}

QString ProgramUserName()
{
    // The real uid is used here, the same one CommandFileRefusal compares owners with.
    if (const passwd* pw = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::getuid());
}

// An empty result means the file is accepted. It must be a regular file, owned by the real user or
// by root, and not writable by its group or by others. stat follows links, so a link is judged by
// its target.
QString CommandFileRefusal(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("файл недоступен");
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("это не обычный файл");
    if (st.st_uid != ::getuid() && st.st_uid != 0)
        return QStringLiteral("файл принадлежит другому пользователю");
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("запись в файл разрешена другим пользователям");
    return {};
}
