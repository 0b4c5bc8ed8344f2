/*
 * Reads and decodes pictures while keeping them within the size and memory bounds. decodePicture
 * sends data that starts like a PNG to decodePng, which walks the chunks and checks the header's
 * width and height before Qt decodes anything. Every other format goes straight to decodeWith,
 * which rejects sizes the reader declares out of bounds and decodes under an allocation limit.
 * PictureLoader::load runs its reader (readPicture unless another is given) on a detached thread
 * and waits up to timeoutMs_. A folder that misses that wait goes into stalled_, and later loads
 * from it return a null picture without waiting.
 */
#include "platform/reportengine/Pictures.h"

#include "platform/files/SafeFiles.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reportengine {
namespace {

quint32 bigEndian(const char* p)
{
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    // Bytes 00 00 01 00 give 256.
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

bool sizeAllowed(const QSize& s)
{
    // The product is taken in qint64 so that sides of up to 20000 cannot overflow int. A 15000 x
    // 15000 picture passes the side check but has 225 000 000 pixels, so it is refused.
    return s.width() <= kMaxPictureSide && s.height() <= kMaxPictureSide
        && qint64(s.width()) * s.height() <= kMaxPicturePixels;
}

// The chunks of a PNG: each must lie within the data and stay within the
// bounds; the header's width and height too. Nothing is decoded.
PictureStatus checkPngChunks(const QByteArray& data)
{
    static const char signature[] = "\x89PNG\r\n\x1a\n";
    if (data.size() < 8 || !data.startsWith(QByteArray(signature, 8)))
        return PictureStatus::Corrupt;
    qint64 at = 8;
    bool header = false;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, which is where 12 +
    // length comes from; the loop needs at least the length and the type.
    while (at + 8 <= data.size()) {
        const quint32 length = bigEndian(data.constData() + at);
        const QByteArray type = data.mid(at + 4, 4);
        // An oversized length is reported as TooLarge rather than Corrupt, before its end is
        // checked against the data.
        if (length > quint32(kMaxPictureBytes))
            return PictureStatus::TooLarge;
        if (at + 12 + qint64(length) > data.size())
            return PictureStatus::Corrupt;
        // The first chunk must be IHDR. Its data starts at at + 8, with the width first and then
        // the height.
        if (!header) {
            if (type != "IHDR" || length < 8)
                return PictureStatus::Corrupt;
            const quint32 w = bigEndian(data.constData() + at + 8);
            const quint32 h = bigEndian(data.constData() + at + 12);
            if (w > quint32(kMaxPictureSide) || h > quint32(kMaxPictureSide)
                || quint64(w) * h > quint64(kMaxPicturePixels))
                return PictureStatus::TooLarge;
            header = true;
        }
        at += 12 + qint64(length);
        // Bytes after IEND are ignored. If the data runs out before IEND, the picture is Corrupt.
        if (type == "IEND")
            return PictureStatus::Ok;
    }
    return PictureStatus::Corrupt;
}

PictureStatus decodeWith(const QByteArray& data, const char* format, QImage* out)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAllocationLimit(kPictureAllocationMb);
    const QSize declared = reader.size();
    if (declared.isValid() && !sizeAllowed(declared))
        return PictureStatus::TooLarge;
    QImage img;
    if (!reader.read(&img) || img.isNull())
        return declared.isValid() && qint64(declared.width()) * declared.height() * 4 > qint64(kPictureAllocationMb) << 20
                   ? PictureStatus::TooLarge
                   : PictureStatus::Corrupt;
    *out = std::move(img);
    return PictureStatus::Ok;
}

// Reads a regular file whole; anything else is not opened at all.
bool readRegularFile(const QByteArray& path, QByteArray* out)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxPictureBytes)
        return false;
    // non-blocking, and checked again once open: the name may have changed hands meanwhile
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxPictureBytes;
    QByteArray bytes;
    if (ok) {
        bytes = safefiles::ReadUpTo(fd, qsizetype(st.st_size));
    }
    ::close(fd);
    if (ok)
        *out = std::move(bytes);
    return ok;
}

} // namespace

PictureStatus decodePng(const QByteArray& data, QImage* out)
{
    const PictureStatus s = checkPngChunks(data);
    if (s != PictureStatus::Ok)
        return s;
    return decodeWith(data, "PNG", out);
}

PictureStatus decodePicture(const QByteArray& data, QImage* out)
{
    // Only the first four bytes pick the route here; checkPngChunks then checks all eight bytes of
    // the signature.
    if (data.startsWith("\x89PNG"))
        return decodePng(data, out);
    // With no format given, QImageReader picks the format from the data.
    return decodeWith(data, nullptr, out);
}

QImage PictureLoader::readPicture(const QString& path)
{
    QByteArray bytes;
    QImage img;
    if (readRegularFile(QFile::encodeName(path), &bytes))
        decodePicture(bytes, &img);
    return img;
}

QImage PictureLoader::load(const QString& path)
{
    if (path.isEmpty())
        return QImage();
    const QString folder = QFileInfo(path).absolutePath();
    if (stalled_.count(folder))
        return QImage();
    // the worker may outlive this call (a stalled network folder): it owns what it uses
    struct Job {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        QImage image;
    };
    auto job = std::make_shared<Job>();
    std::thread([job, path, read = reader_] {
        QImage img = read(path);
        std::lock_guard<std::mutex> lock(job->m);
        job->image = std::move(img);
        job->done = true;
        job->cv.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(job->m);
    // On a timeout the thread keeps running. It later fills a Job that its own shared_ptr keeps
    // alive, and nobody reads it.
    if (!job->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs_), [&] { return job->done; })) {
        stalled_.insert(folder);
        return QImage();
    }
    return std::move(job->image);
}

} // namespace reportengine
