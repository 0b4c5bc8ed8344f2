#include "platform/ini/IniFile.h"
#include "platform/text/Win1251.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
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
    writeAll(path, "; comment\r\n[db]\r\nDBFile=C:\\a=b.fdb\r\nprotocol = 2\r\n\r\n[Computer]\nName=\xcf\xce\xd1\xd2\n");
    IniFile ini(path);
    EXPECT_EQ(ini.readString("DB", "DBFILE"), "C:\\a=b.fdb");  // everything after the first "="
    EXPECT_EQ(ini.readInteger("Db", "Protocol", 0), 2);
    EXPECT_EQ(ini.readInteger("DB", "Port", 3050), 3050);
    EXPECT_EQ(ini.readString("COMPUTER", "name"), QString::fromUtf8("ПОСТ")); // windows-1251 on disk
    EXPECT_EQ(ini.readString("Missing", "x", "def"), "def");
    EXPECT_EQ(ini.readSection("DB"), QStringList({"DBFile", "protocol"}));
}

TEST(IniFile, WritesThroughKeepingOrderAndMode)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Arm.ini");
    writeAll(path, "[MF]\r\nLeft=1\r\n; keep me\r\n[DB]\r\nPort=3050\r\nDBFile=x\r\n");
    IniFile ini(path);
    ASSERT_TRUE(ini.writeString("db", "dbfile", ""));
    ASSERT_TRUE(ini.writeString("DB", "Password", QString::fromUtf8("пароль")));
    ASSERT_TRUE(ini.writeInteger("New", "Value", 7));
    EXPECT_EQ(readAll(path), QByteArray("[MF]\r\nLeft=1\r\n; keep me\r\n[DB]\r\nPort=3050\r\ndbfile=\r\n"
                                        "Password=\xef\xe0\xf0\xee\xeb\xfc\r\n\r\n[New]\r\nValue=7\r\n"));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_TRUE(ini.eraseSection("MF"));
    EXPECT_FALSE(ini.sectionExists("mf"));
    EXPECT_EQ(ini.readString("DB", "Port"), "3050");
}

TEST(IniFile, MissingFileReadsEmptyAndIsCreatedOnWrite)
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath("none.ini"));
    EXPECT_EQ(ini.readString("DB", "DBFile", "d"), "d");
    EXPECT_TRUE(ini.writeInteger("DB", "Protocol", 1));
    EXPECT_EQ(ini.readInteger("DB", "Protocol", 0), 1);
}

TEST(IniFile, IntegerParsing)
{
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
    EXPECT_EQ(win1251::fromUnicode(win1251::toUnicode(all)), all);
    EXPECT_EQ(win1251::fromUnicode(QString::fromUtf8("Ёё№ €")), QByteArray("\xa8\xb8\xb9\x20\x88"));
    EXPECT_EQ(win1251::fromUnicode(QString::fromUtf8("中")), QByteArray("?"));
}
