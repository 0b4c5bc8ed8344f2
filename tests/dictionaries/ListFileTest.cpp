// The list files: each read in its own encoding and written back byte for
// byte as it came (the reference bytes were made by a separate script).
#include "dictionaries/ListFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Builds QStrings from UTF-8 source text, so the Cyrillic expectations compare as characters.
QString u(const char* s) { return QString::fromUtf8(s); }

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty bytes, so a missing output simply fails the
    // comparison.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(ListFileTest, EveryEncodingReadsTheSameLinesAndWritesBackTheSameBytes)
{
    // Each case pairs input bytes with the encoding Decode must detect; all five hold the same two
    // lines, so one expected list serves every case.
    struct Case {
        const char* name;
        QByteArray bytes;
        TListFile::Encoding coding;
    } cases[] = {
        {"windows-1251", QByteArray::fromHex("e2eee4e8f2e5ebfc0d0afdeaf1efe5e4e8f2eef00d0a"), TListFile::Encoding::Cp1251},
        {"UTF-8", QByteArray::fromHex("d0b2d0bed0b4d0b8d182d0b5d0bbd18c0d0ad18dd0bad181d0bfd0b5d0b4d0b8d182d0bed1800d0a"),
         TListFile::Encoding::Utf8},
        {"UTF-8, BOM, LF", QByteArray::fromHex("efbbbfd0b2d0bed0b4d0b8d182d0b5d0bbd18c0ad18dd0bad181d0bfd0b5d0b4d0b8d182d0bed1800a"),
         TListFile::Encoding::Utf8Bom},
        {"UTF-16 LE", QByteArray::fromHex("fffe32043e0434043804420435043b044c040d000a004d043a0441043f0435043404380442043e0440040d000a00"),
         TListFile::Encoding::Utf16LE},
        {"UTF-16 BE", QByteArray::fromHex("feff0432043e0434043804420435043b044c000d000a044d043a0441043f0435043404380442043e0440000d000a"),
         TListFile::Encoding::Utf16BE},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("list.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TListFile f = TListFile::Decode(c.bytes);
        EXPECT_EQ(f.Coding, c.coding);
        EXPECT_EQ(f.Lines, (QStringList{u("водитель"), u("экспедитор")}));
        ASSERT_TRUE(f.Write(path));
        // Writing back must reproduce the input byte for byte, including any byte-order mark and
        // its line-end style.
        EXPECT_EQ(readAll(path).toHex(), c.bytes.toHex());
    }
}

TEST(ListFileTest, PlainAsciiAndMissingFilesAreWindows1251AndALastLineWithoutEndIsKept)
{
    // With no byte-order mark and only ASCII bytes, Decode settles on Cp1251, and the final line
    // without a line end is still kept.
    TListFile f = TListFile::Decode("driver\r\nloader");
    EXPECT_EQ(f.Coding, TListFile::Encoding::Cp1251);
    EXPECT_EQ(f.Lines, (QStringList{"driver", "loader"}));

    QTemporaryDir dir;
    const QString path = dir.filePath("missing.txt");
    // Reading a missing file fails and leaves no lines.
    EXPECT_FALSE(f.Read(path));
    EXPECT_TRUE(f.Lines.isEmpty());
    f.Lines = QStringList{u("грузчик")};
    ASSERT_TRUE(f.Write(path));
    // The later Write still produces windows-1251 bytes, as the test name requires of missing
    // files.
    EXPECT_EQ(readAll(path).toHex(), "e3f0f3e7f7e8ea0d0a");
}
