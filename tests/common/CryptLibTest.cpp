/*
 * Tests TCryptLib and its helpers with gtest. The known-answer test sends one batch of requests to
 * an external Python script, then checks the library against the answers. The setters are checked
 * for rejected values and the exact error texts they raise. The built-in and settings-file key
 * sets are compared, and the in-place memory transform is checked against the hex text form.
 * EncryptPassword and DecryptPassword are exercised through the global CryptLib pointer that the
 * fixture sets, and the known-answer test reads answers with one running index, so its request
 * loop and check loop must nest identically.
 */
#include "common/CryptKeys.h"
#include "common/CryptLib.h"
#include "platform/text/Win1251.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include <QTemporaryDir>

#include <QBuffer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// One key set (password bytes and two signed 32-bit keys), used both to build a reference request
// and to configure a library instance.
struct Keys {
    QByteArray password;
    std::int32_t mult;
    std::int32_t add;
};

// Deterministic bytes: the same n and seed give the same data on every run, so a failing case
// repeats; bounded(256) keeps each value in 0..255.
QByteArray randomBytes(int n, quint32 seed)
{
    QRandomGenerator gen(seed);
    QByteArray out(n, '\0');
    for (char& c : out)
        c = char(gen.bounded(256));
    return out;
}

// An empty field becomes "-" so the space-separated request keeps its field count; askReference
// turns a "-" answer back into an empty array.
QByteArray field(const QByteArray& s)
{
    return s.isEmpty() ? QByteArray("-") : s;
}

// The separate model of the transform: one request per line, one answer each.
QList<QByteArray> askReference(const QList<QByteArray>& requests)
{
    // Without python3, or if it fails to start, an empty list comes back and the known-answer test
    // then stops at its size assertion.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        return {};
    QProcess proc;
    proc.start(python, {QStringLiteral(WB_SOURCE_DIR "/tests/common/cryptlib_reference.py")});
    if (!proc.waitForStarted())
        return {};
    for (const QByteArray& r : requests)
        proc.write(r + '\n');
    proc.closeWriteChannel();
    // Waits up to 240 seconds; output is read either way, so a timeout shows up as too few
    // answers.
    proc.waitForFinished(240000);
    QList<QByteArray> answers = proc.readAllStandardOutput().split('\n');
    // Drops the empty element left by the final newline. This runs before "-" is mapped to empty,
    // so a genuinely empty answer is never removed.
    while (!answers.isEmpty() && answers.last().isEmpty())
        answers.removeLast();
    for (QByteArray& a : answers)
        if (a == "-")
            a.clear();
    return answers;
}

// For example, 'E' with {"abc", 1483, 9317} and argument "41" gives "E 616263 1483 9317 41".
QByteArray request(char op, const Keys& k, const QByteArray& arg)
{
    return op + (" " + field(k.password.toHex()) + " " + QByteArray::number(k.mult) + " " + QByteArray::number(k.add)
                 + " " + field(arg));
}

// A fresh instance per key set, so no state carries over between key sets.
std::unique_ptr<TCryptLib> makeLib(const Keys& k)
{
    auto lib = std::make_unique<TCryptLib>();
    lib->setPassword(k.password);
    lib->setMultKey(k.mult);
    lib->setAddKey(k.add);
    return lib;
}

} // namespace

TEST(CryptLibKnownAnswers, MatchTheReferenceModelBothWays)
{
    // Sizes 32768 and 32769 put one input exactly on the block size the names describe and one a
    // byte past it.
    const QList<QPair<const char*, QByteArray>> inputs = {
        {"empty", QByteArray()},
        {"one byte", QByteArray("A")},
        {"short ASCII", QByteArray("Hello, weighbridge 42")},
        {"Cyrillic windows-1251", win1251::fromUnicode(QStringLiteral("Пароль Ёжик №7"))},
        {"one whole block", randomBytes(32768, 1)},
        {"block and one byte", randomBytes(32769, 2)},
    };
    // Includes the extremes 2147483647 and -2, and a large negative multiplier.
    const QList<Keys> keys = {
        {"abc", 1483, 9317},
        {"ABCDEFGH", -123456789, 2147483647},
        {"KOAUHJQRFBZ9", 2147483647, -2},
    };
    // texts deciphered without having been enciphered here: lower-case hex,
    // a trailing odd character, a second block of 2 characters and of 1
    QByteArray twoBlocks = randomBytes(32768, 3).toHex() + "a5";
    // twoBlocks has 65538 hex characters; left(65537) ends on a single odd character.
    const QList<QByteArray> texts = {"00ff10AbCd", "ABC", twoBlocks, twoBlocks.left(65537)};

    QList<QByteArray> requests;
    for (const Keys& k : keys) {
        for (const auto& in : inputs)
            requests << request('E', k, in.second.toHex());
        for (const QByteArray& t : texts)
            requests << request('D', k, t);
    }
    const QList<QByteArray> answers = askReference(requests);
    // ASSERT ends the test here, so answers[a] below is never read past the end.
    ASSERT_EQ(answers.size(), requests.size()) << "the reference script did not answer";

    int a = 0;
    for (const Keys& k : keys) {
        auto lib = makeLib(k);
        for (const auto& in : inputs) {
            SCOPED_TRACE(std::string(in.first) + " with key " + k.password.toStdString());
            const QByteArray enciphered = lib->EncryptStr(in.second);
            // Each plain byte becomes two hex characters.
            EXPECT_EQ(enciphered.size(), 2 * in.second.size());
            EXPECT_TRUE(enciphered == answers[a]) << "enciphered text differs from the reference";
            // Deciphers the reference's text rather than its own, so both directions are checked
            // against the model.
            EXPECT_TRUE(lib->DecryptStr(answers[a]) == in.second) << "the reference text does not decipher back";
            ++a;
        }
        for (const QByteArray& t : texts) {
            SCOPED_TRACE("deciphering " + t.left(12).toStdString() + " of " + std::to_string(t.size()));
            // Deciphered bytes are compared as upper-case hex, the form the script answers 'D'
            // requests in.
            EXPECT_TRUE(lib->DecryptStr(t).toHex().toUpper() == answers[a]);
            ++a;
        }
    }
}

TEST(CryptLibKeys, SettersRejectBadValuesWithTheirTexts)
{
    TCryptLib lib;
    try {
        lib.setPassword("ABCDEFGHIJKLM");
        FAIL() << "13 characters accepted";
    } catch (const ECryptLibError& e) {
        EXPECT_STREQ(e.what(), "TCryptLib.Password is too long");
    }
    // After the rejected set the password is empty, not the default a fresh instance holds.
    EXPECT_TRUE(lib.Password().isEmpty());
    lib.SetupKeys();
    // With an empty password, all three key words come out zero.
    EXPECT_EQ(lib.keyWord(), 0u);
    EXPECT_EQ(lib.runningKeyWord(), 0u);
    EXPECT_EQ(lib.innerKeyWord(), 0u);

    EXPECT_NO_THROW(lib.setPassword("ABCDEFGHIJKL"));
    lib.SetupKeys();
    // The first four password bytes form the key word with 'A' (0x41) as the low byte; bytes 8 to
    // 11 ("IJKL") form the inner word.
    EXPECT_EQ(lib.keyWord(), 0x44434241u);
    EXPECT_EQ(lib.innerKeyWord(), 0x4C4B4A49u);

    struct Case {
        void (TCryptLib::*set)(std::int32_t);
        std::int32_t (TCryptLib::*get)() const;
        std::int32_t value;
        const char* error;
    };
    const Case cases[] = {
        {&TCryptLib::setMultKey, &TCryptLib::MultKey, 0, "TCryptLib.MultKey is too big"},
        {&TCryptLib::setMultKey, &TCryptLib::MultKey, -1, "TCryptLib.MultKey is too big"},
        {&TCryptLib::setAddKey, &TCryptLib::AddKey, 0, "TCryptLib.AddKey is too big"},
        {&TCryptLib::setAddKey, &TCryptLib::AddKey, -1, "TCryptLib.AddKey is too big"},
        {&TCryptLib::setMultKey, &TCryptLib::MultKey, -2, nullptr},
        {&TCryptLib::setAddKey, &TCryptLib::AddKey, 1, nullptr},
    };
    // Cases run in order on the same instance; among the values tried, only 0 and -1 are rejected.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        if (c.error) {
            try {
                (lib.*c.set)(c.value);
                ADD_FAILURE() << "accepted";
            } catch (const ECryptLibError& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
            // A rejected value must leave the getter returning 1.
            EXPECT_EQ((lib.*c.get)(), 1);
        } else {
            EXPECT_NO_THROW((lib.*c.set)(c.value));
            EXPECT_EQ((lib.*c.get)(), c.value);
        }
    }
}

TEST(CryptLibKeys, KeySetsHaveTheirFormsAndDiffer)
{
    // True only when the text has exactly len characters and every one satisfies pred.
    auto allOf = [](const char* s, int len, auto pred) {
        const QByteArray t(s);
        return t.size() == len && std::all_of(t.begin(), t.end(), pred);
    };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    // Only the forms of the built-in constants are checked, never their values.
    EXPECT_TRUE(allOf(cryptkeys::DefaultPassword, 6, digit));
    EXPECT_TRUE(allOf(cryptkeys::CommonPassword, 11, upper));
    const QByteArray archiver(cryptkeys::ArchiverPassword);
    EXPECT_TRUE(allOf(archiver.left(3).constData(), 3, upper));
    EXPECT_TRUE(allOf(archiver.mid(3).constData(), 3, [](char c) { return c >= 'a' && c <= 'z'; }));
    for (int k : {cryptkeys::DefaultMultKey, cryptkeys::DefaultAddKey, cryptkeys::CommonMultKey,
                  cryptkeys::CommonAddKey, cryptkeys::ArchiverMultKey})
        EXPECT_TRUE(k >= 1000 && k <= 9999) << k;

    TCryptLib fresh;
    EXPECT_EQ(fresh.Password(), QByteArray(cryptkeys::DefaultPassword));
    EXPECT_EQ(fresh.MultKey(), cryptkeys::DefaultMultKey);
    EXPECT_EQ(fresh.AddKey(), cryptkeys::DefaultAddKey);

    TCryptLib common, archive;
    SetCryptKeys(common, TCryptKeySet::Common);
    SetCryptKeys(archive, TCryptKeySet::Archiver);
    // Because the two sets share AddKey, a differing MultKey alone has to be enough to make
    // deciphering fail.
    EXPECT_EQ(common.AddKey(), archive.AddKey());
    EXPECT_NE(common.MultKey(), archive.MultKey());
    const QByteArray text = common.EncryptStr("1234secret");
    EXPECT_NE(archive.DecryptStr(text), QByteArray("1234secret"));
    // one instance serves any number of calls: the keys start afresh each time
    EXPECT_EQ(common.EncryptStr("1234secret"), text);
    EXPECT_EQ(common.DecryptStr(text), QByteArray("1234secret"));
}

TEST(CryptLibMemory, TransformsInPlaceLikeTheTextForm)
{
    TCryptLib lib;
    SetCryptKeys(lib, TCryptKeySet::Common);
    // Covers empty data, a single byte, an exact block and a size past one block.
    for (int size : {0, 1, 32768, 40000}) {
        SCOPED_TRACE(size);
        const QByteArray plain = randomBytes(size, quint32(size) + 7);
        QByteArray data = plain;
        QBuffer buffer(&data);
        ASSERT_TRUE(buffer.open(QIODevice::ReadWrite));
        lib.EncryptMemory(buffer);
        EXPECT_EQ(data.size(), plain.size());
        // The in-place result must equal the hex text form once it is hex-encoded and upper-cased.
        EXPECT_TRUE(data.toHex().toUpper() == lib.EncryptStr(plain));
        // DecryptMemory is started with the position at the end, and the test expects the position
        // back at 0 afterwards.
        buffer.seek(buffer.size());
        lib.DecryptMemory(buffer);
        EXPECT_EQ(buffer.pos(), 0);
        EXPECT_TRUE(data == plain);
    }
}

TEST(CryptLibErrors, DecryptStrRaisesOnTextThatIsNotHex)
{
    TCryptLib lib;
    // Each text has even length, so the error comes from the character check alone.
    for (const char* text : {"0G", "12 4", "AB-C", "zz"}) {
        SCOPED_TRACE(text);
        try {
            lib.DecryptStr(text);
            ADD_FAILURE() << "no error";
        } catch (const ECryptLibError& e) {
            EXPECT_STREQ(e.what(), "TCryptLib: decrypting error - not hexlook string");
        }
    }
}

// SetUp publishes the fixture's instance through the global CryptLib that the password functions
// use.
class CryptLibPassword : public ::testing::Test {
protected:
    void SetUp() override
    {
        lib = std::make_unique<TCryptLib>();
        SetCryptKeys(*lib, TCryptKeySet::Common);
        CryptLib = lib.get();
    }
    void TearDown() override { lib.reset(); }

    std::unique_ptr<TCryptLib> lib;
};

TEST_F(CryptLibPassword, SamePasswordStoresDifferentlyAndReadsBack)
{
    const QString password = QStringLiteral("Секрет-42");
    QSet<QString> stored;
    for (int i = 0; i < 20; ++i) {
        const QString s = EncryptPassword(password);
        // Expects four prefix bytes plus one byte per password character, each written as two hex
        // characters.
        EXPECT_EQ(s.size(), 2 * (4 + password.size()));
        EXPECT_EQ(DecryptPassword(s), password);
        // the 4-digit prefix
        const QByteArray prefix = lib->DecryptStr(s.toLatin1()).left(4);
        EXPECT_TRUE(prefix.toInt() >= 1000 && prefix.toInt() <= 9999) << prefix.constData();
        stored.insert(s);
    }
    // Across 20 calls at least two stored forms must differ, so the prefix has to vary.
    EXPECT_GT(stored.size(), 1) << "the prefix never changed";
}

TEST_F(CryptLibPassword, DamagedOrShortTextsReadAsEmpty)
{
    // An empty password must round-trip to empty.
    EXPECT_EQ(DecryptPassword(EncryptPassword(QString())), QString());
    const struct {
        QString stored;
        QString expected;
    } cases[] = {
        {QString::fromLatin1(lib->EncryptStr("1234")), QString()},
        {QString::fromLatin1(lib->EncryptStr("123")), QString()},
        {QString::fromLatin1(lib->EncryptStr("12345")), QStringLiteral("5")},
        {QStringLiteral("GG00112233"), QString()},
        {QStringLiteral("ЖЖ00112233"), QString()},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        EXPECT_EQ(DecryptPassword(c.stored), c.expected);
    }
}

TEST_F(CryptLibPassword, NoInstanceGivesEmptyTexts)
{
    const QString stored = EncryptPassword(QStringLiteral("abc"));
    lib.reset();
    // Expects destroying the instance to reset the global pointer to null.
    EXPECT_EQ(CryptLib, nullptr) << "a destroyed instance stays reachable";
    EXPECT_EQ(EncryptPassword(QStringLiteral("abc")), QString());
    EXPECT_EQ(DecryptPassword(stored), QString());
}

TEST(CryptKeys, SiteKeysFromTheSettingsFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Arm.ini");
    // Points the program settings at a file in the temporary directory.
    setProgramIniPath(path);
    TCryptLib builtIn, site;
    SetCryptKeys(builtIn, TCryptKeySet::Common);
    IniFile(path).writeString("Cipher", "Password", "SITEKEYABC");
    IniFile(path).writeInteger("Cipher", "MultKey", 4711);
    SetCryptKeys(site, TCryptKeySet::Common);
    EXPECT_EQ(site.Password(), QByteArray("SITEKEYABC"));
    EXPECT_EQ(site.MultKey(), 4711);
    // Keys missing from the Cipher section keep their built-in values.
    EXPECT_EQ(site.AddKey(), builtIn.AddKey());
    EXPECT_NE(site.EncryptStr("abc"), builtIn.EncryptStr("abc"));

    struct Bad {
        const char* key;
        const char* value;
    } bad[] = {{"MultKey", "0"}, {"MultKey", "x"}, {"Password", "THIRTEENCHARS"}, {"AddKey", "-1"}};
    for (const auto& b : bad) {
        // The section is erased first so each case carries only its one bad entry.
        IniFile(path).eraseSection("Cipher");
        IniFile(path).writeString("Cipher", b.key, b.value);
        TCryptLib lib;
        SetCryptKeys(lib, TCryptKeySet::Common);
        // One bad entry must make the whole set fall back to the built-in keys.
        EXPECT_EQ(lib.EncryptStr("abc"), builtIn.EncryptStr("abc")) << b.key << "=" << b.value;
    }
    // Clears the path so later tests do not read the temporary file.
    setProgramIniPath(QString());
}
