/*
 * Tests IniFile against files written byte by byte. Names match regardless of case, and values are
 * read and trimmed as the cases list. Text is windows-1251 on disk unless a byte order mark marks
 * it as UTF-8. Writes keep the file's order, spelling, link, mode and owner, and writes that would
 * carry a line break are refused. A new file is made with mode 0600, and temporaries left by
 * earlier writes are cleaned up unless they are locked. The file ends with integer parsing and the
 * Win1251 conversion on its own.
 */
#include "platform/ini/IniFile.h"
#include "platform/text/Win1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A failed open is not checked, and the result is then empty.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
void writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(data);
}
} // namespace

TEST(IniFile, ReadsByWindowsRules)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Arm.ini");
    // The line endings are mixed: the Computer section uses bare LF.
    writeAll(path, "; comment\r\n[db]\r\nDBFile=C:\\a=b.fdb\r\nprotocol = 2\r\n\r\n[Computer]\nName=\xcf\xce\xd1\xd2\n");
    IniFile ini(path);
    EXPECT_EQ(ini.readString("DB", "DBFILE"), "C:\\a=b.fdb");  // everything after the first "="
    EXPECT_EQ(ini.readInteger("Db", "Protocol", 0), 2);
    EXPECT_EQ(ini.readInteger("DB", "Port", 3050), 3050);
    EXPECT_EQ(ini.readString("COMPUTER", "name"), QString::fromUtf8("ПОСТ")); // windows-1251 on disk
    EXPECT_EQ(ini.readString("Missing", "x", "def"), "def");
    // Key names come back spelled as they are in the file.
    EXPECT_EQ(ini.readSection("DB"), QStringList({"DBFile", "protocol"}));
}

TEST(IniFile, WritesThroughKeepingOrderAndMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Arm.ini");
    writeAll(path, "[MF]\r\nLeft=1\r\n; keep me\r\n[DB]\r\nPort=3050\r\nDBFile=x\r\n");
    IniFile ini(path);
    // An existing key is rewritten in place, a new key goes at the end of its section, and a new
    // section goes after a blank line. Lines end in CRLF, and the comment is kept.
    ASSERT_TRUE(ini.writeString("db", "dbfile", ""));
    ASSERT_TRUE(ini.writeString("DB", "Password", QString::fromUtf8("пароль")));
    ASSERT_TRUE(ini.writeInteger("New", "Value", 7));
    // a rewritten key keeps its spelling
    EXPECT_EQ(readAll(path), QByteArray("[MF]\r\nLeft=1\r\n; keep me\r\n[DB]\r\nPort=3050\r\nDBFile=\r\n"
                                        "Password=\xef\xe0\xf0\xee\xeb\xfc\r\n\r\n[New]\r\nValue=7\r\n"));
    // Removing a section leaves the others readable.
    EXPECT_TRUE(ini.eraseSection("MF"));
    EXPECT_FALSE(ini.sectionExists("mf"));
    EXPECT_EQ(ini.readString("DB", "Port"), "3050");
}

TEST(IniFile, MissingFileReadsEmptyAndIsCreatedPrivateOnWrite)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath("none.ini"));
    EXPECT_EQ(ini.readString("DB", "DBFile", "d"), "d");
    EXPECT_TRUE(ini.writeInteger("DB", "Protocol", 1));
    EXPECT_EQ(ini.readInteger("DB", "Protocol", 0), 1);
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(ini.fileName()).constData(), &st), 0);
    // Only the permission bits are compared; the new file is open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST(IniFile, ValuesReadAsTheWindowsProfileFunctionsReadThem)
{
    // Blanks around the value are trimmed, then one matching pair of double or single quotes is
    // removed; a lone or mismatched quote stays as text.
    const struct {
        const char* line;
        const char* value;
    } cases[] = {
        {"Name = PC1 ", "PC1"},
        {"Name=\tPC1", "PC1"},
        {"Name=\"PC 1\"", "PC 1"},
        {"Name= 'PC1' ", "PC1"},
        {"Name=\"\"", ""},
        {"Name=\"PC1'", "\"PC1'"},   // quotes that do not match stay
        {"Name=\"\"PC1\"\"", "\"PC1\""}, // one pair only
        {"Name=\"", "\""},
        {"Name=", ""},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("Arm.ini");
    // One IniFile reads the file as it is rewritten before each case, so each read must see the
    // current contents.
    IniFile ini(path);
    for (const auto& c : cases) {
        writeAll(path, QByteArray("[Computer]\r\n") + c.line + "\r\n");
        EXPECT_EQ(ini.readString("Computer", "Name", "none"), QString::fromUtf8(c.value)) << c.line;
    }
}

TEST(IniFile, ByteOrderMarkIsSkippedAndTheFileReadAsUtf8)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Arm.ini");
    writeAll(path, "\xEF\xBB\xBF[DB]\r\nDBFile=x\r\n[Computer]\r\nName=\xd0\x9f\xd0\x9e\xd0\xa1\xd0\xa2\r\n");
    IniFile ini(path);
    // The byte order mark does not become part of the first section's name, and the rest is read
    // as UTF-8.
    EXPECT_EQ(ini.readString("DB", "DBFile"), "x");
    EXPECT_EQ(ini.readString("Computer", "Name"), QString::fromUtf8("ПОСТ"));
    ASSERT_TRUE(ini.writeString("DB", "DBFile", "y"));
    // written back in the file's own form, with the section written once
    EXPECT_EQ(readAll(path), QByteArray("[DB]\r\nDBFile=y\r\n[Computer]\r\nName=\xcf\xce\xd1\xd2\r\n"));
}

TEST(IniFile, LineBreaksInNamesOrValuesAreRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Arm.ini");
    writeAll(path, "[DB]\r\nDBFile=x\r\n");
    IniFile ini(path);
    // The first value would otherwise write a Service section of its own. A break in a value, a
    // key or a section name is refused, and the file stays byte for byte as it was.
    for (const char* value : {"a\r\n[Service]\r\nLogin=X", "a\nb", "a\rb"}) {
        EXPECT_FALSE(ini.writeString("DB", "DBFile", value)) << value;
        EXPECT_FALSE(ini.writeString("DB", value, "x")) << value;
        EXPECT_FALSE(ini.writeString(value, "Key", "x")) << value;
    }
    EXPECT_EQ(readAll(path), QByteArray("[DB]\r\nDBFile=x\r\n"));
}

TEST(IniFile, WritesThroughALinkKeepingTheTargetsOwnerAndMode)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("site/Arm.ini");
    QDir().mkpath(dir.filePath("site"));
    writeAll(target, "[DB]\r\nDBFile=x\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    const bool root = ::geteuid() == 0;
    // Changing the owner needs root, so owner and group are set and checked only then.
    if (root) {
        ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 4321, 4322), 0);
    }
    const QString link = dir.filePath("Arm.ini");
    // The link is relative and is resolved against the folder that holds it.
    ASSERT_TRUE(QFile::link("site/Arm.ini", link));

    IniFile ini(link);
    ASSERT_TRUE(ini.writeString("DB", "DBFile", "y"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(target), QByteArray("[DB]\r\nDBFile=y\r\n"));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }
    // no temporary file is left beside the link or the target
    EXPECT_EQ(QDir(dir.filePath("site")).entryList(QDir::Files | QDir::Hidden), QStringList({"Arm.ini"}));
}

TEST(IniFile, TemporariesOfAnInterruptedWriteGoWithTheNextWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Arm.ini");
    // A leftover temporary of this file from an interrupted write, which the next write removes.
    writeAll(dir.filePath(".Arm.ini.Ab12Cd"), "[DB]\r\nhalf");
    // a write in progress elsewhere holds its lock and keeps its file
    writeAll(dir.filePath(".Arm.ini.Zz99Yy"), "[DB]\r\n");
    const int busy = ::open(QFile::encodeName(dir.filePath(".Arm.ini.Zz99Yy")).constData(), O_RDONLY);
    ASSERT_GE(busy, 0);
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);
    // A temporary of another file, which must be left alone.
    writeAll(dir.filePath(".Other.ini.Ab12Cd"), "x");

    IniFile ini(path);
    ASSERT_TRUE(ini.writeInteger("DB", "Protocol", 1));
    // entryList sorts by name, so the expected list is in that order.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({".Arm.ini.Zz99Yy", ".Other.ini.Ab12Cd", "Arm.ini"}));
    ::close(busy);
}

TEST(IniFile, IntegerParsing)
{
    // $ and 0x both mark hexadecimal. 99999999999 is above the int maximum of 2147483647, so it is
    // refused.
    struct Case {
        const char* text;
        bool ok;
        int value;
    } cases[] = {{"12", true, 12}, {" -5 ", true, -5}, {"$1F", true, 31}, {"0x10", true, 16},
                 {"", false, 0},   {"12a", false, 0},  {"1.5", false, 0}, {"99999999999", false, 0}};
    for (const auto& c : cases) {
        int v = 0;
        EXPECT_EQ(IniFile::parseInteger(c.text, &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(Win1251, RoundTripsEveryByte)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all.append(char(i));
    // Each of the 256 bytes comes back after a trip through Unicode.
    EXPECT_EQ(win1251::fromUnicode(win1251::toUnicode(all)), all);
    EXPECT_EQ(win1251::fromUnicode(QString::fromUtf8("Ёё№ €")), QByteArray("\xa8\xb8\xb9\x20\x88"));
    // A character outside the code page becomes a question mark.
    EXPECT_EQ(win1251::fromUnicode(QString::fromUtf8("中")), QByteArray("?"));
}
