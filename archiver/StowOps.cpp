#include "archiver/StowOps.h"

#include "archiver/RestoreChild.h"
#include "archiver/RestoreJournal.h"
#include "archiver/StopPoint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void addOutput(RestoreOutcome& r, const fbsvc::ServiceOutput& out)
{
    r.lines << fbsvc::ServiceReport(out);
    r.notes << fbsvc::ServiceNotes(out);
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Why the archiver's own write into the target's folder failed, for the site.
QString writeCause(const QString& error, const QString& folder)
{
    if (error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        return QStringLiteral("Недостаточно места на диске: освободите место в папке %1.").arg(folder);
    return QStringLiteral("Не удалось записать в папку %1.").arg(folder);
}

} // namespace

QString FailureCause(const fbsvc::ServiceOutput& out, const QString& writtenFile)
{
    using fbsvc::ServiceFault;
    switch (fbsvc::FaultOf(out)) {
    case ServiceFault::Login:
        return QStringLiteral("Сервер отклонил пароль пользователя SYSDBA: проверьте пароль в параметрах подключения к базе данных.");
    case ServiceFault::NoServer:
        return out.notStarted ? QStringLiteral("Сервер базы данных не отвечает: проверьте, что сервер Firebird запущен.")
                              : QStringLiteral("Связь с сервером базы данных прервалась: проверьте, что сервер Firebird работает.");
    case ServiceFault::DiskFull:
        return QStringLiteral("Недостаточно места на диске: освободите место в папке %1.")
            .arg(QFileInfo(writtenFile).absolutePath());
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
            .arg(QFileInfo(writtenFile).absolutePath());
    case ServiceFault::Other:
        break;
    }
    return {};
}

QString NoteLine(const QString& note)
{
    return QStringLiteral("Размер страницы базы данных уменьшен по размеру блока диска, это не ошибка: ") + note.trimmed();
}

namespace {

// The steps of one restore after its journal is written.
class RestoreSteps {
public:
    RestoreSteps(const fbsvc::ServiceLogin& login, const RestorePlan& plan, RestoreJournal journal)
        : login_(login), plan_(plan), j_(std::move(journal))
    {
    }

    RestoreOutcome run()
    {
        const bool replacing = QFileInfo::exists(plan_.target);
        // The repair's archive was just taken from the target: the target
        // closes before its restore, so what a program writes meanwhile is
        // refused rather than lost with the replaced file. An archive from
        // elsewhere keeps the site working until the new file is ready.
        const bool closeFirst = plan_.program.isEmpty();
        if (closeFirst && !closeTarget(replacing))
            return r_;
        if (!makeNewFile())
            return r_;
        if (!serverOpensNewFile())
            return r_;
        if (!closeFirst && !closeTarget(replacing))
            return r_;
        if (!swap(replacing))
            return r_;
        r_.kind = RestoreOutcome::Restored;
        r_.lines.clear();
        r_.cause.clear();
        return r_;
    }

    // Leaves the target as it was: the new file goes, a target the archiver
    // shut down comes back online. The journal goes only once that is so;
    // otherwise the next start (or restore) tries again.
    void undo()
    {
        QFile::remove(j_.fresh);
        SyncFolder(folder());
        if (!j_.lockFolder.isEmpty())
            QDir(j_.lockFolder).removeRecursively();
        if (j_.shutByArchiver && !backOnline())
            return;
        j_.Remove();
    }

private:
    QString folder() const { return QFileInfo(plan_.target).absolutePath(); }

    bool closeTarget(bool replacing)
    {
        if (plan_.beforeShutdown)
            plan_.beforeShutdown();
        return !replacing || shutTargetDown();
    }

    bool fail(RestoreOutcome::Kind kind, const QString& cause)
    {
        r_.kind = kind;
        if (!cause.isEmpty())
            r_.cause = cause;
        undo();
        return false;
    }

    bool makeNewFile()
    {
        if (!plan_.program.isEmpty()) {
            const RestoreOutcome child =
                RestoreInChild(plan_.program, plan_.archive, j_.fresh, plan_.pageSize, j_.lockFolder, plan_.progress);
            r_.notes << child.notes;
            r_.lines << child.lines;
            if (child.kind == RestoreOutcome::Restored)
                return true;
            r_.cause = child.cause;
            return fail(child.kind, {});
        }
        const fbsvc::ServiceOutput out = fbsvc::Restore(login_, plan_.archive, j_.fresh, {false, plan_.pageSize});
        addOutput(r_, out);
        r_.cause = FailureCause(out, j_.fresh);
        if (out.notStarted)
            return fail(RestoreOutcome::NotRun, {});
        // an archive that ends early may restore without an error and leave
        // the new database shut down, unfinished
        QString why;
        if (!fbsvc::ServiceSucceeded(out) || !fbsvc::DatabaseOnline(login_, j_.fresh, &why)) {
            if (!why.isEmpty())
                r_.lines << why;
            return fail(RestoreOutcome::Failed, {});
        }
        return SyncFile(j_.fresh) || fail(RestoreOutcome::Failed, {});
    }

    // The server must serve the file it did not write: its user needs the
    // file's group (or its owner) and the folder.
    bool serverOpensNewFile()
    {
        if (plan_.program.isEmpty())
            return true; // the server wrote it
        QString why;
        fbsvc::ServiceOutput out;
        if (fbsvc::DatabaseOnline(login_, j_.fresh, &why, &out))
            return true;
        r_.lines << (out.errorStatus() ? fbsvc::ServiceReport(out) : QStringList{why});
        QString cause = FailureCause(out, plan_.target);
        if (cause.isEmpty())
            cause = QStringLiteral("Сервер базы данных не смог открыть восстановленную базу данных, файл %1 оставлен "
                                   "без изменений: пользователю, от имени которого работает сервер Firebird, нужно "
                                   "право чтения и записи файлов в папке %2.")
                        .arg(plan_.target, folder());
        return fail(out.notStarted ? RestoreOutcome::NotRun : RestoreOutcome::Failed, cause);
    }

    bool shutTargetDown()
    {
        j_.shutByArchiver = true;
        QString error;
        if (!j_.Update(&error)) {
            j_.shutByArchiver = false;
            r_.lines << error;
            return fail(RestoreOutcome::Failed, writeCause(error, folder()));
        }
        const fbsvc::ServiceOutput shut = fbsvc::Shutdown(login_, plan_.target);
        if (!shut.notStarted && !shut.errorStatus()) {
            StopPoint("shutdown");
            return true;
        }
        // shut down by someone else already: nobody is attached, and the
        // restored database replaces it online
        QString why;
        if (!fbsvc::DatabaseOnline(login_, plan_.target, &why) && why.contains(QLatin1String("full shutdown")) &&
            fbsvc::FaultOf(shut) != fbsvc::ServiceFault::DatabaseInUse && !shut.notStarted) {
            j_.shutByArchiver = false;
            return true;
        }
        addOutput(r_, shut);
        r_.cause = FailureCause(shut, plan_.target);
        // the server refuses a shutdown in its answer to the start; any other
        // refusal (a wrong password, no server) kept it from running
        return fail(fbsvc::FaultOf(shut) == fbsvc::ServiceFault::DatabaseInUse ? RestoreOutcome::Refused
                    : shut.notStarted                                           ? RestoreOutcome::NotRun
                                                                                : RestoreOutcome::Failed,
                    {});
    }

    bool swap(bool replacing)
    {
        j_.step = RestoreJournal::Swapping;
        QString error;
        if (!j_.Update(&error)) {
            j_.step = RestoreJournal::Restoring;
            r_.lines << error;
            return fail(RestoreOutcome::Failed, writeCause(error, folder()));
        }
        const QByteArray target = QFile::encodeName(plan_.target);
        if (replacing && ::rename(target.constData(), QFile::encodeName(j_.replaced).constData()) != 0)
            return swapFailed(false);
        SyncFolder(folder());
        StopPoint("swap");
        if (::rename(QFile::encodeName(j_.fresh).constData(), target.constData()) != 0)
            return swapFailed(replacing);
        SyncFolder(folder());
        StopPoint("cleanup");
        if (replacing)
            QFile::remove(j_.replaced);
        if (!j_.lockFolder.isEmpty())
            QDir(j_.lockFolder).removeRecursively();
        j_.Remove();
        return true;
    }

    bool swapFailed(bool targetMoved)
    {
        r_.lines << errnoText() + QStringLiteral(": ") + plan_.target;
        if (targetMoved) {
            if (::rename(QFile::encodeName(j_.replaced).constData(), QFile::encodeName(plan_.target).constData()) !=
                0) {
                // neither file is in place: the journal stays at its swap and
                // keeps both, so the next start puts the new one there
                r_.lines << errnoText() + QStringLiteral(": ") + j_.replaced;
                r_.kind = RestoreOutcome::Failed;
                r_.cause = QStringLiteral("Не удалось заменить файл %1 восстановленным: прежний файл сохранён как %2, "
                                          "восстановленный как %3; архиватор завершит замену при следующем запуске.")
                               .arg(plan_.target, j_.replaced, j_.fresh);
                return false;
            }
            SyncFolder(folder());
        }
        j_.step = RestoreJournal::Restoring;
        j_.Update(nullptr);
        return fail(RestoreOutcome::Failed, QStringLiteral("Не удалось заменить файл %1 восстановленным, файл оставлен "
                                                           "без изменений.")
                                                .arg(plan_.target));
    }

    bool backOnline()
    {
        QString why;
        if (!QFileInfo::exists(plan_.target) || fbsvc::DatabaseOnline(login_, plan_.target, &why))
            return true;
        const fbsvc::ServiceOutput out = fbsvc::Online(login_, plan_.target);
        if (fbsvc::ServiceSucceeded(out))
            return true;
        r_.lines << fbsvc::ServiceReport(out);
        r_.lines << QStringLiteral("База данных %1 осталась закрытой для подключений: архиватор снова откроет её при "
                                   "следующем запуске или восстановлении.")
                        .arg(plan_.target);
        return false;
    }

    const fbsvc::ServiceLogin login_; // a copy: the data module may go while the child runs
    const RestorePlan& plan_;
    RestoreJournal j_;
    RestoreOutcome r_;
};

} // namespace

RestoreOutcome RestoreArchive(const fbsvc::ServiceLogin& login, const RestorePlan& plan)
{
    RestoreOutcome r;
    const QString folder = QFileInfo(plan.target).absolutePath();
    const fbsvc::ServiceOutput ready = fbsvc::ServerReady(login);
    if (ready.notStarted) {
        addOutput(r, ready);
        r.cause = FailureCause(ready, plan.target);
        return r;
    }
    r.recovered = FinishInterruptedRestores(folder, login);

    QString lockFolder;
    if (!plan.program.isEmpty()) {
        QByteArray pattern = QFile::encodeName(LockFolderPattern());
        if (!::mkdtemp(pattern.data())) {
            r.lines << errnoText() + QStringLiteral(": ") + QFile::decodeName(pattern);
            r.cause = QStringLiteral("Не удалось создать временную папку в %1.").arg(QDir::tempPath());
            return r;
        }
        lockFolder = QFile::decodeName(pattern);
    }
    const RestoreJournal journal = RestoreJournal::Begin(plan.target, lockFolder);
    QString error;
    if (!journal.Create(&error)) {
        if (!lockFolder.isEmpty())
            QDir(lockFolder).removeRecursively();
        r.lines << error;
        if (QFileInfo::exists(RestoreJournal::PathFor(plan.target))) {
            r.kind = RestoreOutcome::Refused;
            r.cause = QStringLiteral("Файл %1 сейчас восстанавливает другая копия архиватора: дождитесь её "
                                     "завершения.")
                          .arg(plan.target);
        } else {
            r.kind = RestoreOutcome::Failed;
            r.cause = writeCause(error, folder);
        }
        return r;
    }
    RestoreOutcome done = RestoreSteps(login, plan, journal).run();
    done.recovered = r.recovered;
    return done;
}

int PageSizeFor(const QString& target)
{
    const QStorageInfo storage(QFileInfo(target).absolutePath());
    return storage.isValid() ? fbsvc::PageSizeForBlock(storage.blockSize()) : 0;
}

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
    return errno == ENOENT || errno == ENOTDIR ? FileAccess::Missing : FileAccess::Denied;
}

} // namespace

FileAccess ReadAccess(const QString& file)
{
    const FileAccess a = accessFor(file, R_OK);
    if (a == FileAccess::Granted && !QFileInfo(file).isFile())
        return FileAccess::Missing;
    return a;
}

FileAccess FolderWriteAccess(const QString& file)
{
    return accessFor(QFileInfo(file).absolutePath(), W_OK | X_OK);
}

QString ProgramUserName()
{
    if (const passwd* pw = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return QString::number(::getuid());
}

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
