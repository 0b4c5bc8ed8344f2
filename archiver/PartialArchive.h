#pragma once
// An archive is written under a partial name beside its own and takes its
// name only when whole: written through to the disk, renamed, its folder
// written through. A backup that fails or is stopped leaves nothing under
// the archive's name, save a whole archive whose folder could not be
// written through after the rename: it may have replaced an earlier archive
// of that name, and it stays. What a killed archiver left under a partial
// name is told by the name's process mark and goes at the next start
// (FinishInterruptedRestores).
#include <QString>
#include <QStringList>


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
    // lines: the archive is not safely on the disk under its name. A folder
    // that could not be written through after the rename leaves the whole
    // archive under its name (renamed()); otherwise what was written stays
    // for Drop.
    bool Keep(QString* cause, QStringList* lines);
    // A failed Keep got past its rename: the archive, whole, has its name
    // and stays.
    bool renamed() const { return renamed_; }
    // Removes what the writer left under the partial name; never an archive
    // that took its name. Empty when nothing stays; otherwise the log's line
    // that an incomplete archive stays, and where.
    QString Drop();

private:
    QString archive_;
    QString partial_;
    bool renamed_ = false;
};
