/*
 * Implements ExportFile, a write-only QIODevice whose bytes are gathered in memory and handed in
 * blocks to a QSaveFile. writeData appends to the block and flushes it through writeBlock once it
 * is full. The first write that fails stores its reason in failure_, and from then on every
 * writeData returns -1. commit flushes what remains, commits the QSaveFile and closes the device,
 * reporting the first failure. open must come before any write.
 */
#include "platform/reportengine/ExportFile.h"

#include <cerrno>

namespace reportengine {
namespace {

// 262144 bytes; writeData sends the gathered bytes on once they reach this size.
constexpr qsizetype kBlock = qsizetype(1) << 18;

QString writeFailure(const QString& path, const QFileDevice& file)
{
    // Qt reports a full disk as a resource error; a quota only by its words
    if (file.error() == QFileDevice::ResourceError || file.errorString() == qt_error_string(EDQUOT))
        return writeFailureText(path, ENOSPC);
    return QStringLiteral("Не удалось записать файл %1: %2").arg(path, file.errorString());
}

} // namespace

ExportFile::ExportFile(const QString& path) : path_(path), file_(path) {}

// an uncommitted QSaveFile removes its temporary file
ExportFile::~ExportFile() = default;

bool ExportFile::open(QString* error)
{
    // unbuffered: a write that the disk cuts short is retried here for its
    // rest, which then fails with the reason
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = QStringLiteral("Не удалось создать файл %1: %2").arg(path_, file_.errorString());
        return false;
    }
    block_.reserve(kBlock);
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 ExportFile::writeData(const char* data, qint64 size)
{
    if (!failure_.isEmpty())
        return -1;
    block_.append(data, qsizetype(size));
    // Puts of 100000 bytes each flush on the third put, when 300000 bytes go out at once.
    if (block_.size() >= kBlock && !writeBlock())
        return -1;
    return size;
}

bool ExportFile::writeBlock()
{
    const char* at = block_.constData();
    qint64 left = block_.size();
    while (left > 0) {
        // A write may take fewer bytes than asked; the loop resumes after them, and only a result
        // of zero or less counts as a failure.
        const qint64 n = file_.write(at, left);
        if (n <= 0) {
            failure_ = writeFailure(path_, file_);
            return false;
        }
        at += n;
        left -= n;
    }
    block_.resize(0);
    return true;
}

QString writeFailureText(const QString& path, int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return QStringLiteral("Не удалось записать файл %1: на диске не хватает места. Освободите место на диске "
                              "или сохраните файл в другую папку.")
            .arg(path);
    return QStringLiteral("Не удалось записать файл %1: %2").arg(path, qt_error_string(error));
}

bool ExportFile::commit(QString* error)
{
    // Only an open device has a block left to flush.
    if (failure_.isEmpty() && isOpen())
        writeBlock();
    if (failure_.isEmpty() && !file_.commit())
        failure_ = writeFailure(path_, file_);
    // Closed whether or not commit succeeded, so later writes through this device fail.
    QIODevice::close();
    if (!failure_.isEmpty()) {
        *error = failure_;
        return false;
    }
    return true;
}

} // namespace reportengine
