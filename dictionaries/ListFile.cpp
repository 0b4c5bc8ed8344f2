/*
 * Reads and writes one-entry-a-line text files while keeping their encoding and line ends. Decode
 * detects the encoding, picks the line end and splits the text into Lines. Read feeds Decode a
 * whole file, or resets to the defaults when the file cannot be opened. Write puts the matching
 * byte-order mark first, encodes each line plus LineEnd through Encode, and replaces the file only
 * on commit.
 */
#include "dictionaries/ListFile.h"

#include "platform/text/Win1251.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

bool isAscii(const QByteArray& b)
{
    for (char c : b)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Invalid sequences decode to U+FFFD, which does not give the same bytes back.
bool isUtf8(const QByteArray& b)
{
    // Round trip: decoding to text and encoding back must give the same bytes.
    return QString::fromUtf8(b).toUtf8() == b;
}

} // namespace

TListFile TListFile::Decode(const QByteArray& bytes)
{
    TListFile f;
    QString text;
    // Byte-order marks are checked first and stripped; the UTF-16 marks are two bytes, the UTF-8
    // one three.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        f.Coding = Encoding::Utf8Bom;
        text = QString::fromUtf8(bytes.mid(3));
    } else if (bytes.startsWith("\xFF\xFE")) {
        f.Coding = Encoding::Utf16LE;
        text = QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    } else if (bytes.startsWith("\xFE\xFF")) {
        f.Coding = Encoding::Utf16BE;
        text = QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    } else if (!isAscii(bytes) && isUtf8(bytes)) {
        f.Coding = Encoding::Utf8;
        text = QString::fromUtf8(bytes);
    } else {
        f.Coding = Encoding::Cp1251;
        text = win1251::toUnicode(bytes);
    }
    // Without any \n, a lone \r means \r ends, and a file with no line end at all keeps \r\n. With
    // \n present, any \r\n chooses \r\n, so a mixed file takes \r\n.
    if (!text.contains(u'\n'))
        f.LineEnd = text.contains(u'\r') ? "\r" : "\r\n";
    else
        f.LineEnd = text.contains(QStringLiteral("\r\n")) ? "\r\n" : "\n";
    // \r\n must collapse before lone \r become \n; in the other order "a\r\nb" would give an extra
    // empty line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    // Empty text gives no lines rather than one empty line. For "a\nb\n", split gives a, b and an
    // empty last entry, which is dropped.
    if (!text.isEmpty()) {
        f.Lines = text.split(u'\n');
        if (text.endsWith(u'\n'))
            f.Lines.removeLast(); // the last line's end adds no line
    }
    return f;
}

bool TListFile::Read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *this = TListFile();
        return false;
    }
    *this = Decode(file.readAll());
    return true;
}

QByteArray TListFile::Encode(const QString& text) const
{
    switch (Coding) {
    case Encoding::Utf8:
    case Encoding::Utf8Bom:
        // The BOM variant encodes like plain UTF-8; Write adds the mark.
        return text.toUtf8();
    case Encoding::Utf16LE:
        return QStringEncoder(QStringEncoder::Utf16LE).encode(text);
    case Encoding::Utf16BE:
        return QStringEncoder(QStringEncoder::Utf16BE).encode(text);
    case Encoding::Cp1251:
        break;
    }
    // Cp1251 breaks out of the switch to reach this line.
    return win1251::fromUnicode(text);
}

bool TListFile::Write(const QString& path) const
{
    QByteArray bytes;
    switch (Coding) {
    case Encoding::Utf8Bom:
        // The mark goes before any line, the same bytes Decode strips, so a round trip keeps it.
        bytes = "\xEF\xBB\xBF";
        break;
    case Encoding::Utf16LE:
        bytes = "\xFF\xFE";
        break;
    case Encoding::Utf16BE:
        bytes = "\xFE\xFF";
        break;
    default:
        break;
    }
    // The line end is encoded too, so in UTF-16 each of its characters takes two bytes.
    const QByteArray end = Encode(QString::fromLatin1(LineEnd));
    for (const QString& line : Lines)
        bytes += Encode(line) + end;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short write is discarded by cancelWriting, so the old file stays as it was.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    // QSaveFile wrote to a temporary file; commit replaces the target with it and reports whether
    // that worked.
    return file.commit();
}
