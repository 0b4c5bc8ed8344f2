#pragma once
// Pictures within bounds: the sizes a picture declares are checked before it
// is decoded, decoding has a memory limit, and a picture file is read only
// when it is a regular file, off the calling thread and within a time limit.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>
#include <set>

namespace reportengine {

inline constexpr qint64 kMaxPictureBytes = 64 * 1024 * 1024;
inline constexpr int kMaxPictureSide = 20000;            // pixels
inline constexpr qint64 kMaxPicturePixels = 100'000'000; // 10 000 x 10 000
inline constexpr int kPictureAllocationMb = 512;

enum class PictureStatus { Ok, TooLarge, Corrupt };

// A PNG as templates embed them.
PictureStatus decodePng(const QByteArray& data, QImage* out);
// A picture of any format Qt reads (photos are JPEG).
PictureStatus decodePicture(const QByteArray& data, QImage* out);

// Loads picture files for one preparation. A file that is missing, not a
// regular file (a FIFO, a device, a folder), too large or unreadable gives a
// null picture. A folder that does not answer within the time limit is
// given up for the rest of the preparation, so a stalled photo folder costs
// one wait, not one per photo.
class PictureLoader {
public:
    // Reads and decodes one file; runs off the calling thread.
    using Reader = std::function<QImage(const QString& path)>;

    explicit PictureLoader(int timeoutMs = 5000, Reader reader = readPicture)
        : timeoutMs_(timeoutMs), reader_(std::move(reader))
    {
    }
    QImage load(const QString& path);

    // The reader used unless another is given: regular files only, within the bounds.
    static QImage readPicture(const QString& path);

private:
    int timeoutMs_;
    Reader reader_;
    std::set<QString> stalled_;
};

} // namespace reportengine
