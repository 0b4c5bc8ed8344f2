/*
 * Names the hidden file that an archive is written into, then either moves it into the archive's
 * own name or removes it. The constructor builds the partial path beside the archive from this
 * process's mark. Keep opens the archive's folder, checks that the partial name is a regular file,
 * and hands it to safefiles::PutInPlaceAt; the step that failed and errno become a Russian cause.
 * Drop removes the partial file unless a failed Keep got past its rename, so Drop must come after
 * Keep to see renamed_.
 */
#include "archiver/PartialArchive.h"

#include "archiver/RestoreJournal.h"
#include "archiver/StowOps.h"
#include "platform/files/SafeFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

QString errnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Why the whole archive could not be put in its place, at step.
QString keepCause(safefiles::PutStep step, int code, const QString& partial, const QString& folder,
                  const QString& archive)
{
    // The cause depends on the step that failed. At Open, ENOENT means the file went away during
    // the backup, and EACCES or EPERM means this program's user cannot read what the server wrote.
    // A Rename failure goes to WriteCause. A FlushFolder failure leaves the switch and gets the
    // closing text: the archive is whole and named, but it may not survive a power cut.
    switch (step) {
    case safefiles::PutStep::Open:
        if (code == ENOENT)
            return QStringLiteral("Файл %1, в который записывался архив, удалён или перемещён во время архивации.")
                .arg(partial);
        if (code == EACCES || code == EPERM)
            return QStringLiteral("Пользователь %1 не может прочитать архив %2, записанный сервером базы данных, и "
                                  "потому не может записать его на диск: нужно право чтения этого файла.")
                .arg(ProgramUserName(), partial);
        // Any other Open failure is told the way a Flush failure is: disk full, quota, read-only
        // or I/O errors through WriteCause, anything else as a plain write failure.
        [[fallthrough]];
    case safefiles::PutStep::Flush:
        if (code == ENOSPC || code == EDQUOT || code == EROFS || code == EIO)
            return WriteCause(code, folder);
        return QStringLiteral("Архив %1 не удалось записать на диск: %2.").arg(partial, errnoText(code));
    case safefiles::PutStep::Rename:
        return WriteCause(code, folder);
    case safefiles::PutStep::FlushFolder:
        break;
    }
    return QStringLiteral("Архив %1 записан на диск целиком и получил своё имя, но папку %2 не удалось записать на диск "
                          "(%3): после сбоя питания архива под этим именем может не оказаться. Архив оставлен; "
                          "проверьте диск (журнал системы, dmesg) и повторите архивацию.")
        .arg(archive, folder, errnoText(code));
}

} // namespace

QString PartialArchiveName(const QString& archiveName, const QString& mark)
{
    // For example, archive "base.gbk" and mark "M" give ".base.gbk.partial-M". The leading dot
    // hides the file from ordinary listings.
    return u'.' + archiveName + QStringLiteral(".partial-") + mark;
}

QString MarkOfPartialArchive(const QString& name)
{
    // The pattern is compiled once and anchored at both ends. The name needs a leading dot, at
    // least one character, and ".partial-" followed by a mark that matches kProcessMarkPattern in
    // full. Only that mark is captured, so "base.gbk.partial-M" without the dot yields an empty
    // string.
    static const QRegularExpression partial(
        QStringLiteral("^\\..+\\.partial-(%1)$").arg(QLatin1String(kProcessMarkPattern)));
    const QRegularExpressionMatch m = partial.match(name);
    return m.hasMatch() ? m.captured(1) : QString();
}

PartialArchive::PartialArchive(const QString& archive) : archive_(archive)
{
    const QFileInfo fi(archive);
    // The partial file lives in the archive's own folder, so Keep renames within one folder
    // handle.
    partial_ = fi.path() + u'/' + PartialArchiveName(fi.fileName(), ThisProcessMark());
}

bool PartialArchive::Keep(QString* cause, QStringList* lines)
{
    const QFileInfo fi(archive_);
    const QString folder = fi.absolutePath();
    const FolderHandle dir(folder);
    if (!dir.ok()) {
        *lines << dir.error();
        *cause = WriteCause(dir.errorCode(), folder);
        return false;
    }
    const QString name = QFileInfo(partial_).fileName();
    struct stat st {};
    const bool there = dir.entry(name, &st);
    // A missing entry is logged with the errno its lookup left; an entry that exists but is not a
    // regular file is logged as EINVAL. Either way the cause is told as the file having been
    // deleted or moved.
    if (!there || !S_ISREG(st.st_mode)) {
        const int code = there ? EINVAL : errno;
        *lines << errnoText(code) + QStringLiteral(": ") + partial_;
        *cause = keepCause(safefiles::PutStep::Open, ENOENT, partial_, folder, archive_);
        return false;
    }
    // PutInPlaceAt reports through step how far it got; it starts at Open.
    safefiles::PutStep step = safefiles::PutStep::Open;
    if (safefiles::PutInPlaceAt(dir.fd(), QFile::encodeName(name), dir.fd(), QFile::encodeName(fi.fileName()), &step))
        return true;
    // errno is read straight away, before any later call can change it.
    const int code = errno;
    // Only a failure at FlushFolder comes after the rename, so only then does the whole archive
    // already carry its name.
    renamed_ = step == safefiles::PutStep::FlushFolder;
    *lines << errnoText(code) + QStringLiteral(": ") +
                  (renamed_ ? folder : step == safefiles::PutStep::Rename ? archive_ : partial_);
    *cause = keepCause(step, code, partial_, folder, archive_);
    return false;
}

QString PartialArchive::Drop()
{
    // Whole and written through, under its name it may have replaced an
    // earlier archive of that name: it stays (Keep told why it is not safe).
    if (renamed_)
        return {};
    const QFileInfo fi(archive_);
    const FolderHandle dir(fi.absolutePath());
    const QString name = QFileInfo(partial_).fileName();
    if (!dir.ok()) {
        // A folder that no longer exists holds no partial file, so there is nothing to report.
        if (dir.errorCode() == ENOENT)
            return {};
        return QStringLiteral("Неполный архив, возможно, остался в файле %1: папку не удалось открыть (%2). Если "
                              "файл есть, удалите его: это не архив базы данных.")
            .arg(dir.filePath(name), errnoText(dir.errorCode()));
    }
    struct stat st {};
    // No entry under the partial name means nothing was left behind.
    if (!dir.entry(name, &st))
        return {};
    if (dir.remove(name)) {
        // as far as the disk lets; a partial name that a power cut brings back
        // goes at the next start
        dir.sync();
        return {};
    }
    return QStringLiteral("Неполный архив остался в файле %1: удалить его не удалось (%2). Это не архив базы данных: "
                          "удалите этот файл.")
        .arg(dir.filePath(name), errnoText(errno));
}
