#include "common/MStrings.h"
#include "platform/text/Win1251.h"

#include <gtest/gtest.h>

namespace {

const TCharSet Digits = TCharSet::range('0', '9');

} // namespace

TEST(MStringsFilters, KeepAndDeleteChars)
{
    const TCharSet number = Digits + TCharSet(".-");
    const struct {
        QByteArray text;
        TCharSet set;
        QByteArray kept;
        QByteArray deleted;
    } cases[] = {
        {"", number, "", ""},
        {"abc", TCharSet(), "", "abc"},
        {"  -12.345kg\r\n", number, "-12.345", "  kg\r\n"},
        // neighbours that both go: the scan must not skip the second
        {"a1bb22", Digits, "122", "abb"},
        {QByteArray("\x00\xff" "5", 3), TCharSet::range(0x00, 0x00).add(0xff), QByteArray("\x00\xff", 2), "5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(KeepChars(c.text, c.set), c.kept);
        EXPECT_EQ(DeleteChars(c.text, c.set), c.deleted);
    }
}

TEST(MStringsFilters, UnicodeTextsUseTheirWindows1251Bytes)
{
    const TCharSet cyr = TCharSet::fromText(QStringLiteral("АВЕ"));
    EXPECT_TRUE(cyr.contains(static_cast<unsigned char>(0xC0)));
    EXPECT_EQ(KeepChars(QStringLiteral("АxВyЕ€Ж"), cyr), QStringLiteral("АВЕ"));
    EXPECT_EQ(DeleteChars(QStringLiteral("{\"plate\": \"А123ВЕ\"}"), TCharSet(" \"{}")),
              QStringLiteral("plate:А123ВЕ"));
    // a character outside the code page is in no set, not even one holding '?'
    EXPECT_EQ(KeepChars(QStringLiteral("a?\u4e2d"), TCharSet("?")), QStringLiteral("?"));
}

TEST(MStringsLastCharPos, FindsTheLastOccurrence)
{
    const struct {
        char a;
        QByteArray text;
        int pos;
    } cases[] = {
        {'.', "12.5.0", 5},
        {'.', "125", 0},
        {'.', "", 0},
        {'x', "x", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LastCharPos(c.a, c.text), c.pos) << c.text.constData();
    EXPECT_EQ(LastCharPos(QChar(u'Т'), QStringLiteral("ТТН Т1")), 5);
}

TEST(MStringsReplaceAll, ReplacesUntilNoneIsLeft)
{
    const struct {
        QByteArray text, oldPattern, newPattern, expected;
    } cases[] = {
        {"[INN];[TTN];[INN]", "[INN]", "7701", "7701;[TTN];7701"},
        {"[[X]]", "[X]", "X", "X"}, // the replacement joins into a new occurrence
        {"aaaa", "aa", "a", "a"},
        {"abc", "", "zz", "abc"},
        {"abc", "d", "zz", "abc"},
        {"", "a", "b", ""},
        {"[SUM]", "[SUM]", "", ""},
        // a new text holding the old one is replaced once, left to right
        {"a-a", "a", "aa", "aa-aa"},
        {"[X][X]", "[X]", "[[X]]", "[[X]][[X]]"},
        // a replacement that does not shorten the text ends after one pass,
        // even when rescanning would form the pattern again for ever
        {"aab", "ab", "bbaa", "abbaa"},
        {"aab", "ab", "ba", "aba"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " / " + c.oldPattern.toStdString());
        EXPECT_EQ(ReplaceAll(c.text, c.oldPattern, c.newPattern), c.expected);
        EXPECT_EQ(ReplaceAll(win1251::toUnicode(c.text), win1251::toUnicode(c.oldPattern),
                             win1251::toUnicode(c.newPattern)),
                  win1251::toUnicode(c.expected));
    }
    EXPECT_EQ(ReplaceAll(QStringLiteral("ИНН [INN]"), QStringLiteral("[INN]"), QStringLiteral("№1")),
              QStringLiteral("ИНН №1"));
}
