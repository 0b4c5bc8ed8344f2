#pragma once
// The list files beside the workstation ("WorkStatus.txt", job titles; the
// waybill's "VidPerevozki.txt"): plain text, one entry a line. A file is read
// in the encoding it is in and written back in that same encoding, with the
// same line ends, replaced whole at once (a crash never leaves half a file).
//
// Encoding: a byte-order mark (UTF-8, UTF-16 LE or BE) decides; without
// one, text that is valid UTF-8 and not plain ASCII is UTF-8; anything else
// is windows-1251, as is a file that does not exist yet.
#include <QByteArray>
#include <QString>
#include <QStringList>

struct TListFile {
    enum class Encoding { Cp1251, Utf8, Utf8Bom, Utf16LE, Utf16BE };

    QStringList Lines;
    Encoding Coding = Encoding::Cp1251;
    QByteArray LineEnd = "\r\n";

    // False (and an empty list in windows-1251) when the file is missing or
    // cannot be read.
    bool Read(const QString& path);
    // Writes every line followed by the line end; false when it could not.
    bool Write(const QString& path) const;

    // Bytes of a text in the file's encoding, and back.
    QByteArray Encode(const QString& text) const;
    static TListFile Decode(const QByteArray& bytes);
};
