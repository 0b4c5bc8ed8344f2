#include "archiver/StowOps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QUuid>

#include <cerrno>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString tempBeside(const QString& target, const QString& kind)
{
    const QFileInfo fi(target);
    return fi.absoluteDir().filePath(QStringLiteral(".%1.%2-%3")
                                         .arg(fi.fileName(), kind,
                                              QUuid::createUuid().toString(QUuid::Id128).left(8)));
}

void addOutput(RestoreOutcome& r, const fbsvc::ServiceOutput& out)
{
    r.lines << fbsvc::ServiceReport(out);
    r.notes << fbsvc::ServiceNotes(out);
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
        return QStringLiteral("Архив повреждён: сервер не смог разобрать его содержимое. Возьмите другой архив.");
    case ServiceFault::NotAnArchive:
        return QStringLiteral("Файл не является архивом базы данных Firebird: укажите файл архива (*.fbk).");
    case ServiceFault::DatabaseInUse:
        return QStringLiteral("Файл базы данных используется, он оставлен без изменений.");
    case ServiceFault::Other:
        break;
    }
    return {};
}

QString NoteLine(const QString& note)
{
    return QStringLiteral("Размер страницы базы данных уменьшен по размеру блока диска, это не ошибка: ") + note.trimmed();
}

RestoreOutcome RestoreReplacing(const fbsvc::ServiceLogin& login, const QString& backupFile,
                                const QString& target, int pageSize)
{
    RestoreOutcome r;
    const bool replacing = QFileInfo::exists(target);
    if (replacing) {
        const fbsvc::ServiceOutput shut = fbsvc::Shutdown(login, target);
        if (shut.notStarted || shut.errorStatus()) {
            addOutput(r, shut);
            r.cause = FailureCause(shut, target);
            // the server refuses a shutdown in its answer to the start; any
            // other refusal (a wrong password, no server) kept it from running
            r.kind = fbsvc::FaultOf(shut) == fbsvc::ServiceFault::DatabaseInUse ? RestoreOutcome::Refused
                     : shut.notStarted                                           ? RestoreOutcome::NotRun
                                                                                 : RestoreOutcome::Failed;
            return r;
        }
    }
    auto backOnline = [&] {
        if (replacing)
            fbsvc::Online(login, target);
    };

    const QString temp = tempBeside(target, QStringLiteral("restoring"));
    const fbsvc::ServiceOutput out = fbsvc::Restore(login, backupFile, temp, {false, pageSize});
    addOutput(r, out);
    r.cause = FailureCause(out, target);
    if (out.notStarted) {
        QFile::remove(temp);
        backOnline();
        r.kind = RestoreOutcome::NotRun;
        return r;
    }
    bool ok = fbsvc::ServiceSucceeded(out);
    if (ok) {
        // an archive that ends early restores without an error and leaves
        // the new database shut down, unfinished
        QString why;
        if (!fbsvc::DatabaseOnline(login, temp, &why)) {
            r.lines << why;
            ok = false;
        }
    }
    if (!ok) {
        QFile::remove(temp);
        backOnline();
        r.kind = RestoreOutcome::Failed;
        return r;
    }

    if (replacing) {
        const QString old = tempBeside(target, QStringLiteral("replaced"));
        if (!QFile::rename(target, old)) {
            QFile::remove(temp);
            backOnline();
            r.lines << QStringLiteral("Не удалось заменить файл ") + target;
            r.kind = RestoreOutcome::Failed;
            return r;
        }
        if (!QFile::rename(temp, target)) {
            QFile::rename(old, target);
            QFile::remove(temp);
            backOnline();
            r.lines << QStringLiteral("Не удалось заменить файл ") + target;
            r.kind = RestoreOutcome::Failed;
            return r;
        }
        QFile::remove(old);
    } else if (!QFile::rename(temp, target)) {
        QFile::remove(temp);
        r.lines << QStringLiteral("Не удалось создать файл ") + target;
        r.kind = RestoreOutcome::Failed;
        return r;
    }
    r.kind = RestoreOutcome::Restored;
    return r;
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
