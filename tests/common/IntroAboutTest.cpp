/*
 * Checks the version-block formatting helpers, the splash window and the about form against fixed
 * version blocks. BlockScope swaps the program-wide block for the length of one test. The splash
 * test also relies on the global IntroForm pointer, which ShowIntro fills and CloseIntro clears.
 */
#include "common/AboutU.h"
#include "common/IntroU.h"
#include "common/VersionInfo.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

namespace {
// Restores the program's own block after a test swaps it.
struct BlockScope {
    // Saves the current block before installing the new one, and puts it back in the destructor,
    // so later tests see the original block even when an ASSERT leaves the test early.
    explicit BlockScope(const VersionBlock* b) : saved(programVersionBlock()) { setProgramVersionBlock(b); }
    ~BlockScope() { setProgramVersionBlock(saved); }
    const VersionBlock* saved;
};

const VersionBlock kFull = {
    {5, 0, 0, 1330},
    {5, 0, 0, 1338},
    0x40004,
    1,
    true,
    {{"FileDescription", "АРМ весовщика"},
     {"LegalCopyright", "© Korvanto"},
     {"CompanyName", "Korvanto"},
     {"ProductName", "Korvanto 5"}},
};
// Every value differs from kFull and its table has FileDescription only. The tests expect its
// description and rights to come out empty and its two numeric codes to list as Unknown.
const VersionBlock kNoRussianTable = {{1, 2, 0, 0}, {1, 2, 0, 0}, 0x12345, 9, false, {{"FileDescription", "x"}}};
} // namespace

TEST(VersionBlock, TrimsWholeZeroParts)
{
    struct Case {
        unsigned short v[4];
        const char* text;
    } cases[] = {
        {{5, 0, 0, 0}, "5.0"},     {{5, 0, 0, 1338}, "5.0.0.1338"}, {{1, 0, 0, 1330}, "1.0.0.1330"},
        {{1, 2, 0, 0}, "1.2"},     {{0, 0, 0, 0}, "0.0"},           {{2, 10, 0, 0}, "2.10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimmedVersion(c.v), QString(c.text));
}

TEST(VersionBlock, ListsItemsInOrder)
{
    // The suffix is appended to FileDescription. The items start with ProductVersion,
    // OperatingSystem and FileType, then list the remaining strings with spaced names, such as
    // CompanyName becoming "Company Name".
    const VersionDisplay d = readVersionBlock(&kFull, QStringLiteral(" suffix"));
    EXPECT_EQ(d.version, "5.0.0.1330");
    EXPECT_EQ(d.description, QString::fromUtf8("АРМ весовщика suffix"));
    EXPECT_EQ(d.rights, QString::fromUtf8("© Korvanto"));
    EXPECT_EQ(d.items, QStringList({"ProductVersion=5.0.0.1338", "OperatingSystem=Windows NT with 32 bit Windows",
                                    "FileType=Application", "Company Name=Korvanto", "Product Name=Korvanto 5"}));

    // The shown version is trimmed to "1.2", while the ProductVersion item keeps all four parts.
    const VersionDisplay n = readVersionBlock(&kNoRussianTable);
    EXPECT_EQ(n.version, "1.2");
    EXPECT_TRUE(n.description.isEmpty());
    EXPECT_TRUE(n.rights.isEmpty());
    EXPECT_EQ(n.items, QStringList({"ProductVersion=1.2.0.0", "OperatingSystem=Unknown", "FileType=Unknown"}));

    EXPECT_TRUE(readVersionBlock(nullptr).items.isEmpty());
}

// ShowIntro reuses an open window and only changes its text. After CloseIntro, the next ShowIntro
// builds a new one.
TEST(Splash, OneWindowAcrossCallsAndFreshAfterClose)
{
    BlockScope scope(&kFull);
    CloseIntro(); // nothing open: nothing happens
    EXPECT_EQ(IntroForm, nullptr);

    ShowIntro(QString::fromUtf8("Подключение к базе данных..."));
    TIntroForm* first = IntroForm;
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    ShowIntro(QString::fromUtf8("Проверка пользователя..."));
    EXPECT_EQ(IntroForm, first);
    EXPECT_EQ(first->InfoLabel->text(), QString::fromUtf8("Проверка пользователя..."));
    EXPECT_EQ(first->Label_Version_02->text(), "5.0.0.1330");
    EXPECT_EQ(first->size(), QSize(470, 340));

    CloseIntro();
    EXPECT_EQ(IntroForm, nullptr);
    ShowIntro(QString::fromUtf8("Завершение работы..."));
    ASSERT_NE(IntroForm, nullptr);
    EXPECT_EQ(IntroForm->InfoLabel->text(), QString::fromUtf8("Завершение работы..."));
    // Closes the window so IntroForm is null again for later tests.
    CloseIntro();
}

TEST(About, ShowsBlockAndSelectedItem)
{
    BlockScope scope(&kFull);
    // Clears a suffix that other code may have left set, so the caption equals FileDescription
    // exactly.
    SetDescriptionSuffix(QString());
    TAboutForm about;
    EXPECT_EQ(about.Label_CaptionProgram->text(), QString::fromUtf8("АРМ весовщика"));
    EXPECT_EQ(about.Label_Version_02->text(), "5.0.0.1330");
    ASSERT_EQ(about.LB_Version->count(), 5);
    // The list selects its first row on construction, and the memo shows that item's text after
    // '='. Row 2, "FileType=Application", shows "Application".
    EXPECT_EQ(about.LB_Version->currentRow(), 0);
    EXPECT_EQ(about.Memo_Version->toPlainText(), "5.0.0.1338");
    about.LB_Version->setCurrentRow(2);
    EXPECT_EQ(about.Memo_Version->toPlainText(), "Application");
    EXPECT_TRUE(about.Memo_Modules->toPlainText().startsWith(QString::fromUtf8("Поддерживаемые весовые модули :\n\n")));
}

TEST(About, WithoutBlockEverythingEmpty)
{
    // With no block at all, every label, the list and the memo stay empty.
    BlockScope scope(nullptr);
    TAboutForm about;
    EXPECT_TRUE(about.Label_Description_02->text().isEmpty());
    EXPECT_TRUE(about.Label_Version_02->text().isEmpty());
    EXPECT_EQ(about.LB_Version->count(), 0);
    EXPECT_TRUE(about.Memo_Version->toPlainText().isEmpty());
}
