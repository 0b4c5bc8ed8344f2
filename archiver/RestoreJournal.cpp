#include "archiver/RestoreJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kJournalSuffix = QStringLiteral(".restore-journal");
const QString kLockPrefix = QStringLiteral("wb-restore-lock-");

// What the archivers leave beside a database: ours carry the process mark,
// the older ones (the scratch of a trial, the server's restore) do not.
const QRegularExpression kMarkedName(QStringLiteral("^\\..+\\.(restoring|replaced)-(\\d+-\\d+)-[0-9a-f]{8}$"));
const QRegularExpression kOldName(QStringLiteral("^\\..+\\.(restoring|replaced)-[0-9a-f]{8}$"));
const QRegularExpression kTrialName(QStringLiteral("^\\..+\\.trial-(\\d+)-[0-9a-f]{8}$"));
const QRegularExpression kLockName(QStringLiteral("^wb-restore-lock-(\\d+-\\d+)-[A-Za-z0-9]{6}$"));

// Field 22 of /proc/PID/stat: the moment the process started, in clock ticks
// since boot; empty when there is no such process.
QString startTimeOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // the program's name in parentheses may hold spaces and parentheses
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // fields[0] is field 3 (the state): a process that has ended and waits
    // for its parent to see it runs no more
    if (fields.size() <= 19 || fields[0] == "Z" || fields[0] == "X")
        return {};
    return QString::fromLatin1(fields[19]);
}

QString randomPart() { return QUuid::createUuid().toString(QUuid::Id128).left(8); }

QString besideTarget(const QString& target, const QString& kind)
{
    const QFileInfo fi(target);
    return fi.absoluteDir().filePath(
        QStringLiteral(".%1.%2-%3-%4").arg(fi.fileName(), kind, ThisProcessMark(), randomPart()));
}

bool writeSynced(const QString& path, const QByteArray& bytes, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    for (qsizetype done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += n > 0 ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    if (!ok && error)
        *error = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + path;
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        ::unlink(name.constData());
    return ok;
}

QByteArray journalText(const RestoreJournal& j)
{
    QByteArray t;
    auto put = [&t](const char* key, const QString& value) {
        t += key;
        t += '=';
        t += value.toUtf8();
        t += '\n';
    };
    put("target", j.target);
    put("fresh", j.fresh);
    put("replaced", j.replaced);
    put("lock", j.lockFolder);
    put("process", j.process);
    put("step", j.step == RestoreJournal::Swapping ? QStringLiteral("swapping") : QStringLiteral("restoring"));
    put("shut", j.shutByArchiver ? QStringLiteral("1") : QStringLiteral("0"));
    return t;
}

bool exists(const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); }

bool renameFile(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

QString fileName(const QString& path) { return QFileInfo(path).fileName(); }

bool syncPath(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Undoes or finishes one interrupted restore; true when nothing of it is
// left to do (the journal may go).
bool recover(const RestoreJournal& j, const fbsvc::ServiceLogin& login, QStringList& lines)
{
    const QString folder = QFileInfo(j.target).absolutePath();
    if (j.step == RestoreJournal::Restoring) {
        if (exists(j.fresh)) {
            QFile::remove(j.fresh);
            lines << QStringLiteral("Восстановление в файл %1 было прервано до замены файла: файл оставлен прежним, "
                                    "новая копия удалена.")
                         .arg(j.target);
        }
        if (j.shutByArchiver && exists(j.target)) {
            QString why;
            if (!fbsvc::DatabaseOnline(login, j.target, &why)) {
                const fbsvc::ServiceOutput out = fbsvc::Online(login, j.target);
                if (!fbsvc::ServiceSucceeded(out)) {
                    lines << QStringLiteral("Не удалось снова открыть базу данных %1 для подключений: %2")
                                 .arg(j.target, fbsvc::ServiceReport(out).join(QStringLiteral(" ")));
                    return false;
                }
                lines << QStringLiteral("База данных %1, закрытая прерванным восстановлением, снова открыта для "
                                        "подключений.")
                             .arg(j.target);
            }
        }
    } else {
        if (exists(j.fresh)) {
            if (exists(j.target)) {
                if (j.replaced.isEmpty() || exists(j.replaced) || !renameFile(j.target, j.replaced)) {
                    lines << QStringLiteral("Не удалось завершить прерванную замену файла %1: файлы %2 и %3 "
                                            "оставлены как есть.")
                                 .arg(j.target, fileName(j.fresh), fileName(j.replaced));
                    return false;
                }
                SyncFolder(folder);
            }
            if (!renameFile(j.fresh, j.target)) {
                lines << QStringLiteral("Не удалось завершить прерванную замену файла %1: %2")
                             .arg(j.target, QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            SyncFolder(folder);
            lines << QStringLiteral("Восстановление в файл %1 было прервано во время замены файла: замена завершена, "
                                    "в файле база данных, восстановленная из архива.")
                         .arg(j.target);
        } else if (!exists(j.target) && exists(j.replaced)) {
            // the new file is gone: the old one comes back
            if (!renameFile(j.replaced, j.target)) {
                lines << QStringLiteral("Не удалось вернуть файл %1 из %2: %3")
                             .arg(j.target, fileName(j.replaced), QString::fromLocal8Bit(std::strerror(errno)));
                return false;
            }
            SyncFolder(folder);
        }
        if (exists(j.replaced)) {
            QFile::remove(j.replaced);
            if (lines.isEmpty() || !lines.last().contains(j.target))
                lines << QStringLiteral("Восстановление в файл %1 было прервано после замены файла: прежний файл "
                                        "удалён.")
                             .arg(j.target);
        }
    }
    if (!j.lockFolder.isEmpty())
        QDir(j.lockFolder).removeRecursively();
    return true;
}

} // namespace

QString ThisProcessMark()
{
    static const QString mark = QStringLiteral("%1-%2").arg(::getpid()).arg(startTimeOf(::getpid()));
    return mark;
}

bool ProcessMarkRuns(const QString& mark)
{
    if (mark == ThisProcessMark())
        return true;
    const int dash = mark.indexOf(u'-');
    bool ok = false;
    const qint64 pid = mark.left(dash).toLongLong(&ok);
    if (dash < 0 || !ok || pid <= 0)
        return false;
    return startTimeOf(pid) == mark.mid(dash + 1);
}

bool SyncFile(const QString& path) { return syncPath(path, 0); }

bool SyncFolder(const QString& folder) { return syncPath(folder, O_DIRECTORY); }

QString RestoreJournal::PathFor(const QString& target)
{
    const QFileInfo fi(target);
    return fi.absoluteDir().filePath(u'.' + fi.fileName() + kJournalSuffix);
}

RestoreJournal RestoreJournal::Begin(const QString& target, const QString& lockFolder)
{
    RestoreJournal j;
    j.target = QFileInfo(target).absoluteFilePath();
    j.fresh = besideTarget(target, QStringLiteral("restoring"));
    if (QFileInfo::exists(target))
        j.replaced = besideTarget(target, QStringLiteral("replaced"));
    j.lockFolder = lockFolder;
    j.process = ThisProcessMark();
    return j;
}

bool RestoreJournal::Create(QString* error) const
{
    const QString path = PathFor(target);
    const QString temp = path + QStringLiteral(".new-") + ThisProcessMark();
    if (!writeSynced(temp, journalText(*this), error))
        return false;
    // a link is made only where no journal is yet, and whole at once
    bool made = ::link(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) == 0;
    int linkError = errno;
    QFile::remove(temp);
    if (!made && (linkError == EPERM || linkError == ENOTSUP)) {
        // a file system without links: created only where none is yet
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        linkError = errno;
        if (fd >= 0) {
            ::close(fd);
            made = Update(error);
            if (!made)
                QFile::remove(path);
            return made;
        }
    }
    if (!made) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(linkError)) + QStringLiteral(": ") + path;
        return false;
    }
    SyncFolder(QFileInfo(path).absolutePath());
    return true;
}

bool RestoreJournal::Update(QString* error) const
{
    const QString path = PathFor(target);
    const QString temp = path + QStringLiteral(".new-") + ThisProcessMark();
    if (!writeSynced(temp, journalText(*this), error))
        return false;
    if (!renameFile(temp, path)) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno)) + QStringLiteral(": ") + path;
        QFile::remove(temp);
        return false;
    }
    SyncFolder(QFileInfo(path).absolutePath());
    return true;
}

void RestoreJournal::Remove() const
{
    QFile::remove(PathFor(target));
    SyncFolder(QFileInfo(target).absolutePath());
}

std::optional<RestoreJournal> RestoreJournal::Read(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    RestoreJournal j;
    bool stepKnown = false;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const int eq = raw.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = raw.left(eq);
        const QString value = QString::fromUtf8(raw.mid(eq + 1));
        if (key == "target")
            j.target = value;
        else if (key == "fresh")
            j.fresh = value;
        else if (key == "replaced")
            j.replaced = value;
        else if (key == "lock")
            j.lockFolder = value;
        else if (key == "process")
            j.process = value;
        else if (key == "step") {
            stepKnown = value == QLatin1String("restoring") || value == QLatin1String("swapping");
            j.step = value == QLatin1String("swapping") ? Swapping : Restoring;
        } else if (key == "shut")
            j.shutByArchiver = value == QLatin1String("1");
    }
    // a journal names its own target (through whatever links): one copied or
    // moved elsewhere is no record of that folder
    const QString self = QFileInfo(path).canonicalFilePath();
    if (!stepKnown || j.target.isEmpty() || j.fresh.isEmpty() || self.isEmpty() ||
        QFileInfo(PathFor(j.target)).canonicalFilePath() != self)
        return std::nullopt;
    return j;
}

QString LockFolderPattern()
{
    return QDir::tempPath() + u'/' + kLockPrefix + ThisProcessMark() + QStringLiteral("-XXXXXX");
}

QStringList FinishInterruptedRestores(const QString& folderPath, const fbsvc::ServiceLogin& login)
{
    QStringList lines;
    const QDir folder(folderPath);
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);

    // the files of restores that run, or that could not be finished, stay
    QSet<QString> kept;
    for (const QString& name : names) {
        const QString path = folder.filePath(name);
        if (name.contains(kJournalSuffix + QStringLiteral(".new-"))) {
            // a journal being written when its archiver stopped
            const QString mark = name.mid(name.lastIndexOf(QStringLiteral(".new-")) + 5);
            if (mark == ThisProcessMark() || !ProcessMarkRuns(mark))
                QFile::remove(path);
            continue;
        }
        if (!name.startsWith(u'.') || !name.endsWith(kJournalSuffix))
            continue;
        if (QFileInfo(path).size() == 0) {
            // created where links are not made, nothing written yet: nothing began
            QFile::remove(path);
            continue;
        }
        const std::optional<RestoreJournal> j = RestoreJournal::Read(path);
        if (!j) {
            lines << QStringLiteral("Запись о восстановлении %1 не читается: она и файлы рядом оставлены как есть.")
                         .arg(path);
            // its target's files cannot be told from others: keep them all
            kept.insert(name.left(name.size() - kJournalSuffix.size()));
            continue;
        }
        if (j->process != ThisProcessMark() && ProcessMarkRuns(j->process)) {
            kept << fileName(j->fresh) << fileName(j->replaced);
            continue;
        }
        if (recover(*j, login, lines))
            j->Remove();
        else
            kept << fileName(j->fresh) << fileName(j->replaced);
    }

    QStringList removed;
    for (const QString& name : names) {
        if (kept.contains(name))
            continue;
        bool leftover = false;
        if (const QRegularExpressionMatch m = kMarkedName.match(name); m.hasMatch())
            leftover = m.captured(2) == ThisProcessMark() || !ProcessMarkRuns(m.captured(2));
        else if (kOldName.match(name).hasMatch())
            leftover = true;
        else if (const QRegularExpressionMatch t = kTrialName.match(name); t.hasMatch())
            leftover = ::kill(pid_t(t.captured(1).toLongLong()), 0) != 0 && errno != EPERM;
        if (!leftover)
            continue;
        // an unreadable journal keeps every file of its target
        bool ofKeptTarget = false;
        for (const QString& k : std::as_const(kept))
            ofKeptTarget = ofKeptTarget || name.startsWith(k + u'.');
        if (!ofKeptTarget && QFile::remove(folder.filePath(name)))
            removed << name;
    }
    if (!removed.isEmpty()) {
        SyncFolder(folderPath);
        lines << QStringLiteral("Удалены файлы, оставленные прерванным восстановлением: %1.")
                     .arg(removed.join(QStringLiteral(", ")));
    }

    // the lock folders of engines whose archiver is gone
    const QDir temp(QDir::tempPath());
    for (const QString& name : temp.entryList({kLockPrefix + u'*'}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QRegularExpressionMatch m = kLockName.match(name);
        if (m.hasMatch() && m.captured(1) != ThisProcessMark() && !ProcessMarkRuns(m.captured(1)))
            QDir(temp.filePath(name)).removeRecursively();
    }
    return lines;
}
