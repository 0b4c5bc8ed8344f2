/*
 * Tests the settings-text helpers as one round trip: SplitSettingsText breaks a block into lines,
 * the lookup functions read a key from those lines, StrToIntStrict and SettingsIntDef turn values
 * into numbers, and TSettingsWriter builds the block back. The expectations fix the rules that
 * callers rely on. Key case is ignored but value case is not. The first line with a key wins, and
 * the value is everything after the first "=". A number must be a plain integer that fits in int.
 */
#include "common/SettingsText.h"

#include <gtest/gtest.h>

// CRLF counts as one break, and a break only ends a line. So "\r\n" alone gives one empty line, a
// trailing break adds nothing, and LF followed by CR makes two breaks with an empty line between
// them.
TEST(SettingsTextSplit, BreaksAtCrLfCrAndLf)
{
    const struct {
        QString text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"A=1", {"A=1"}},
        {"A=1\r\nB=2\r\n", {"A=1", "B=2"}},
        {"A=1\rB=2\nC=3", {"A=1", "B=2", "C=3"}},
        {"A=1\n\r\nB=2", {"A=1", "", "B=2"}},
        {"A=1\n\rB=2", {"A=1", "", "B=2"}}, // LF CR is two breaks
        {"\r\n", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitSettingsText(c.text), c.lines) << c.text.toStdString();
}

TEST(SettingsTextLookup, FirstLineWithTheKeyWinsAndValuesAreExact)
{
    // The block holds ARM twice ("arm=YES" first, "ARM=NO" later), a line with no "=", and a line
    // with an empty key, so every lookup rule is tested against the same list.
    const QStringList rights = SplitSettingsText(
        "arm=YES\r\nREPORT=yes\r\nADM= YES\r\nNOTE=a=b \r\nEMPTY=\r\nARM=NO\r\nbroken line\r\n=ORPHAN\r\n"
        "USE_CAMERA=1\r\nIN_OUT=1 \r\nTTN_FORMAT=ЖТ/#####");
    const struct {
        const char* key;
        QString value;
        bool present;
        // The cases show that a right counts only for the exact value "YES" and a flag only for
        // the exact value "1"; "yes", " YES" and "1 " are all off.
        bool right;
        bool flag;
    } cases[] = {
        {"ARM", "YES", true, true, false}, // key case ignored, first line wins
        {"report", "yes", true, false, false}, // value case counts
        {"ADM", " YES", true, false, false}, // spaces belong to the value
        {"NOTE", "a=b ", true, false, false}, // split at the first "="
        {"EMPTY", "", true, false, false},
        {"MISSING", "", false, false, false},
        {"broken line", "", false, false, false},
        {"", "ORPHAN", true, false, false},
        {"use_camera", "1", true, false, true},
        {"IN_OUT", "1 ", true, false, false},
        {"TTN_FORMAT", "ЖТ/#####", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(SettingsValue(rights, c.key), c.value);
        EXPECT_EQ(HasSetting(rights, c.key), c.present);
        EXPECT_EQ(IsRightYes(rights, c.key), c.right);
        EXPECT_EQ(IsFlagOn(rights, c.key), c.flag);
    }
}

// An optional sign, leading zeros and ASCII digits within int range are accepted. Spaces,
// fractions, exponents, overflow, a lone sign, an empty text or non-Latin digits give
// std::nullopt.
TEST(SettingsTextNumbers, StrictIntegersOrTheDefault)
{
    const struct {
        QString text;
        std::optional<int> value;
    } cases[] = {
        {"300", 300},
        {"-15", -15},
        {"+7", 7},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"300.5", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {" 30", std::nullopt},
        {"30 ", std::nullopt},
        {"1e3", std::nullopt},
        {"٣", std::nullopt}, // a non-Latin digit
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToIntStrict(c.text), c.value) << c.text.toStdString();

    // "300.5" and "abc" fail strict parsing, so SettingsIntDef returns the caller's default for
    // them, just as for the absent COUNT_WEIGHT; SettingsInt reports the same cases as
    // std::nullopt.
    const QStringList config = SplitSettingsText("MIN_WEIGHT=300.5\r\nDISCRETE=2\r\nMIN_PASS_BACK=abc");
    EXPECT_EQ(SettingsIntDef(config, "MIN_WEIGHT", 0), 0);
    EXPECT_EQ(SettingsIntDef(config, "discrete", 1), 2);
    EXPECT_EQ(SettingsIntDef(config, "MIN_PASS_BACK", 0), 0);
    EXPECT_EQ(SettingsIntDef(config, "COUNT_WEIGHT", 1), 1);
    EXPECT_EQ(SettingsInt(config, "DISCRETE"), 2);
    EXPECT_EQ(SettingsInt(config, "COUNT_WEIGHT"), std::nullopt);
}

TEST(SettingsTextWriter, RebuildsSkippingEmptyValues)
{
    TSettingsWriter w;
    // An empty value (DIRECTORY_FOTO) writes no line at all, flags become 1 or 0, and spaces
    // inside a value are written as given.
    w.addFlag("IN_OUT", true)
        .add("MIN_WEIGHT", 300)
        .add("DIRECTORY_FOTO", QString())
        .add("SMTP_SERVER", "smtp.example.org")
        .addFlag("USE_CAMERA", false)
        .add("NOTE", " a=b ");
    // Every line ends with CRLF, including the last one.
    EXPECT_EQ(w.text(), "IN_OUT=1\r\nMIN_WEIGHT=300\r\nSMTP_SERVER=smtp.example.org\r\nUSE_CAMERA=0\r\nNOTE= a=b \r\n");
    // what the writer makes, the reader reads back
    const QStringList lines = SplitSettingsText(w.text());
    // The trailing CRLF creates no extra empty line when read back, so the split text equals the
    // writer's own line list.
    EXPECT_EQ(lines, w.lines());
    EXPECT_EQ(SettingsValue(lines, "NOTE"), " a=b ");
    EXPECT_FALSE(HasSetting(lines, "DIRECTORY_FOTO"));
    // A writer with nothing added yields an empty text, not a lone line break.
    EXPECT_EQ(TSettingsWriter().text(), QString());
}
