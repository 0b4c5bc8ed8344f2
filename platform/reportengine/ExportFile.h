#pragma once
// The file an export writes. Its bytes go to a temporary file beside it
// (QSaveFile) that takes the name asked for only once all is written, so a
// failure never leaves half a file under that name, nor the temporary one.
// Writes are gathered into blocks; once one fails (a full disk, a file size
// limit) every later write fails too and commit() says why.
#include <QIODevice>
#include <QSaveFile>

namespace reportengine {

class ExportFile : public QIODevice {
public:
    explicit ExportFile(const QString& path);
    ~ExportFile() override;

    // Opens for writing; false with the reason.
    bool open(QString* error);
    // All of the bytes, or false once a write has failed.
    bool put(const QByteArray& bytes) { return write(bytes) == bytes.size(); }
    // Writes what is left and gives the file its name; false with the reason
    // (also that of a write that failed before).
    bool commit(QString* error);
    // Why a write failed; empty while none has.
    const QString& failure() const { return failure_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool writeBlock();

    QString path_;
    QSaveFile file_;
    QByteArray block_;
    QString failure_;
};

// What an export says when a write of `path` failed with the system's error
// number: a full disk or quota in plain words, else the system's.
QString writeFailureText(const QString& path, int error);

} // namespace reportengine
