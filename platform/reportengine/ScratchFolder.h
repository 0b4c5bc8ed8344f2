#pragma once
// A folder of ours beside an export's file, for the files that a library
// writes under names of its own (the workbook's parts). It lies on the
// file's disk, so that a full disk stops the export at once.
//
// The folder to export to may be shared, and an export may be killed: the
// scratch folder's name tells the computer, its start and the process that
// made it. Each new one first removes those that this computer's exports left
// and that no longer run (killed, or the computer went down since); those of
// running exports, of other computers and of other users stay. Nothing there
// is followed through a link.
#include <QByteArray>
#include <QString>

namespace reportengine {

class ScratchFolder {
public:
    // Beside `target` (the file to be written); error() says why when it could not be made.
    explicit ScratchFolder(const QString& target);
    // Removes the folder with what it holds.
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool isValid() const { return fd_ >= 0; }
    const QString& error() const { return error_; }
    // The folder's path for a library that takes one: through our own
    // descriptor, so that whatever is put in its place is not reached.
    const QByteArray& path() const { return path_; }
    // Gives the file `name` of the folder the target's name; false with errno.
    bool moveToTarget(const QByteArray& name) const;

private:
    int dirFd_ = -1; // the target's folder
    int fd_ = -1;    // ours
    QByteArray name_;
    QByteArray targetName_;
    QByteArray path_;
    QString error_;
};

} // namespace reportengine
