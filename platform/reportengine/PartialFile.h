#pragma once
// A print to a file (chosen in the print dialog) writes beside it under a
// hidden name of its own, .NAME-XXXXXX.pdf, which takes the name chosen only
// once the document is whole: a print that is stopped, fails or is cut short
// by the end of the program never leaves half a document under that name,
// nor over the file that was there.
//
// A print that is killed leaves its partial file behind. So the writer holds
// a lock (flock) on it for as long as it writes, which the system lets go
// when the writer ends, however it ends, and each new partial file first
// removes those in its folder that nobody holds: this user's regular files
// of that name, never through a link. Those of prints still running, here
// or on another computer that shares the folder, stay.
#include <QByteArray>
#include <QString>

namespace reportengine {

class PartialFile {
public:
    // Beside `target`; error() says why when it could not be made.
    explicit PartialFile(const QString& target);
    // Removes the partial file unless it took the target's name.
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool isValid() const { return fd_ >= 0; }
    const QString& error() const { return error_; }
    // Where the document is written.
    QString path() const;
    // Gives the whole document the target's name; false with why.
    bool putInPlace(QString* error);

private:
    QString target_;
    int dirFd_ = -1;
    int fd_ = -1; // open and locked while it is written
    QByteArray name_;
    QString error_;
};

} // namespace reportengine
