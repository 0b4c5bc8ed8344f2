#pragma once
// An archive is written under a partial name beside its own and takes its
// name only when whole: written through to the disk, renamed, its folder
// written through. A backup that fails or is stopped leaves nothing under
// the archive's name; what a killed archiver left under a partial name is
// told by the name's process mark and goes at the next start
// (FinishInterruptedRestores).
#include <QString>
#include <QStringList>

#include <sys/types.h>

// ".NAME.partial-MARK": the archive NAME while the process of MARK
// (ThisProcessMark) has it written.
QString PartialArchiveName(const QString& archiveName, const QString& mark);
// The process mark in a partial archive's name; empty when name is none.
QString MarkOfPartialArchive(const QString& name);

class PartialArchive {
public:
    // archive: the archive's own path.
    explicit PartialArchive(const QString& archive);

    const QString& archive() const { return archive_; }
    // Where the writer writes.
    const QString& path() const { return partial_; }

    // Puts the whole archive in its place. False with why (a Russian
    // sentence with the system's cause) in cause and the system's text in
    // lines; what was written then stays for Drop.
    bool Keep(QString* cause, QStringList* lines);
    // Removes what the writer left: the partial file, or after a Keep that
    // failed past its rename the file under the archive's name. Empty when
    // nothing stays; otherwise the log's line that an incomplete archive
    // stays, and where.
    QString Drop();

private:
    QString archive_;
    QString partial_;
    bool renamed_ = false; // a failed Keep got past the rename
    dev_t device_ = 0;     // the written file, as Keep found it
    ino_t inode_ = 0;
};
