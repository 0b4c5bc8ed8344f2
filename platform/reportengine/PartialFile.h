#pragma once
// A print to a file (chosen in the print dialog) writes beside it under a
// hidden name of its own, which takes the name chosen only once the document
// is whole: a print that is stopped, fails or is cut short by the end of the
// program never leaves half a document under that name, nor over the file
// that was there.
//
// A print that is killed leaves its partial file behind. Only what this
// program can tell as its own goes: each partial file is named
// .NAME~wb-partial~TOKEN.pdf (TOKEN: 128 random bits in hex, a name nobody
// types) and recorded, before it is made, in a record folder of the user on
// this computer (partialPrintRecords()): the folder, the name, the file's
// inode once made, and the process that writes it (number and start time on
// this computer and this boot). Each new partial file first removes, in its
// folder, the recorded files whose writer is gone, while the name still
// leads to the recorded regular file of this user; then their records go.
// The records of a running process (this one too), of another computer (a
// home folder shared over the network) and of other folders are left alone,
// and no file goes by the shape of its name alone: a user's file stays,
// whatever its name. No lock is relied on (flock over NFS is per process).
#include <QByteArray>
#include <QString>

namespace reportengine {

class PartialFile {
public:
    // Beside `target`; error() says why when it could not be made.
    explicit PartialFile(const QString& target);
    // Removes the partial file unless it took the target's name, and its record.
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool isValid() const { return !name_.isEmpty(); }
    const QString& error() const { return error_; }
    // Where the document is written.
    QString path() const;
    // Gives the whole document the target's name; false with why.
    bool putInPlace(QString* error);

private:
    QString target_;
    int dirFd_ = -1;
    int recordsFd_ = -1;
    QByteArray name_;   // of the partial file while it is there
    QByteArray record_; // its record's name in the record folder
    QString error_;
};

// The record folder: $XDG_STATE_HOME/weighbridge/partial-prints, else
// ~/.local/state/weighbridge/partial-prints.
QString partialPrintRecords();

} // namespace reportengine
