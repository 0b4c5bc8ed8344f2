/*
 * Stores passwords as uppercase hex through a byte cipher: each byte gets a running key and a
 * random byte, and each block's positions are shuffled. SetupKeys turns the password into three
 * little-endian words and reseeds the shared generator RandSeed. Every whole-text call therefore
 * starts the same random sequence. EncryptBlock and DecryptBlock must draw from Random in the same
 * order for a block to come back. Strings are split into 32768-byte blocks and memory buffers are
 * rewritten in place. EncryptPassword and DecryptPassword go through the global CryptLib, adding
 * or dropping a four-digit prefix.
 */
#include "common/CryptLib.h"

#include "common/CryptKeys.h"
#include "common/MStrings.h"
#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"
#include "platform/text/Win1251.h"

#include <QBuffer>

#include <algorithm>
#include <chrono>
#include <vector>

// Shared by Random, Randomize and SetupKeys; any Random call made between SetupKeys and the block
// code shifts the sequence that the other direction expects.
std::uint32_t RandSeed = 0;
TCryptLib* CryptLib = nullptr;

namespace {

constexpr int BlockSize = 32768;

// Bytes past the end count as zero, so a password "AB" gives 0x4241 as the first word and 0 for
// the other two.
std::uint32_t readKeyWord(const QByteArray& text, int from)
{
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        const int pos = from + i;
        const std::uint32_t byte = pos < text.size() ? static_cast<unsigned char>(text[pos]) : 0u;
        word |= byte << (8 * i);
    }
    return word;
}

// The XOR of the four bytes, e.g. 0x01020304 folds to 0x04.
unsigned char foldKey(std::uint32_t key)
{
    return static_cast<unsigned char>(key ^ (key >> 8) ^ (key >> 16) ^ (key >> 24));
}

} // namespace

// The high 32 bits of seed times N give a value in 0..N-1, e.g. 0..9999 for N 10000; N 0 always
// gives 0.
std::uint32_t Random(std::uint32_t N)
{
    RandSeed = RandSeed * 134775813u + 1u;
    return static_cast<std::uint32_t>((std::uint64_t(RandSeed) * N) >> 32);
}

void Randomize()
{
    // nanoseconds, so two stored passwords written in the same millisecond
    // still get different prefixes
    const auto ns = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    const auto wide = static_cast<std::uint64_t>(ns);
    RandSeed = static_cast<std::uint32_t>(wide ^ (wide >> 32));
}

TCryptLib::TCryptLib(QObject* owner)
    : QObject(owner)
{
    FPassword = cryptkeys::DefaultPassword;
    FC1 = cryptkeys::DefaultMultKey;
    FC2 = cryptkeys::DefaultAddKey;
}

TCryptLib::~TCryptLib()
{
    if (CryptLib == this)
        CryptLib = nullptr;
}

// SetupKeys reads at most twelve bytes; a longer value leaves the password empty, not as it was.
void TCryptLib::setPassword(const QByteArray& value)
{
    if (value.size() > 12) {
        FPassword.clear();
        throw ECryptLibError("TCryptLib.Password is too long");
    }
    FPassword = value;
}

void TCryptLib::setMultKey(std::int32_t value)
{
    // A rejected value leaves FC1 at 1 rather than at its previous value.
    if (value == 0 || value == -1) {
        FC1 = 1;
        throw ECryptLibError("TCryptLib.MultKey is too big");
    }
    FC1 = value;
}

void TCryptLib::setAddKey(std::int32_t value)
{
    if (value == 0 || value == -1) {
        FC2 = 1;
        throw ECryptLibError("TCryptLib.AddKey is too big");
    }
    FC2 = value;
}

// Must run before each whole text or buffer: it resets FBKey, which the block code changes byte by
// byte and carries from one block into the next.
void TCryptLib::SetupKeys()
{
    FKey = readKeyWord(FPassword, 0);
    FBKey = readKeyWord(FPassword, 4);
    FIntKey = readKeyWord(FPassword, 8);
    RandSeed = FKey;
}

// The n shuffle indices are drawn first, each 1..n-1. Then each byte is XORed with the folded
// running key and a random byte in 0..254, and the key advances with the enciphered byte. For n 1
// the swap touches only b[0]; n 0 changes nothing.
void TCryptLib::EncryptBlock(unsigned char* b, int n)
{
    const auto mult = static_cast<std::uint32_t>(FC1);
    const auto add = static_cast<std::uint32_t>(FC2);
    std::vector<std::uint16_t> ind(n);
    for (int i = 0; i < n; ++i)
        ind[i] = static_cast<std::uint16_t>(Random(std::uint32_t(n - 1)) + 1); // 1-based
    for (int i = 0; i < n; ++i) {
        const unsigned char k = foldKey(FBKey);
        const auto r = static_cast<unsigned char>(Random(255));
        const unsigned char c = b[i] ^ k ^ r;
        b[i] = c;
        FBKey = (c + FBKey + FIntKey) * mult + add;
    }
    for (int i = 0; i < n; ++i)
        std::swap(b[i], b[ind[i] - 1]);
}

// The indices are drawn as in EncryptBlock and the swaps undone in reverse order, and only then
// are the XOR bytes drawn, so both directions consume Random in the same order.
void TCryptLib::DecryptBlock(unsigned char* b, int n)
{
    const auto mult = static_cast<std::uint32_t>(FC1);
    const auto add = static_cast<std::uint32_t>(FC2);
    std::vector<std::uint16_t> ind(n);
    for (int i = 0; i < n; ++i)
        ind[i] = static_cast<std::uint16_t>(Random(std::uint32_t(n - 1)) + 1);
    for (int i = n - 1; i >= 0; --i)
        std::swap(b[i], b[ind[i] - 1]);
    for (int i = 0; i < n; ++i) {
        // the running key takes the enciphered byte in both directions
        const unsigned char c = b[i];
        const unsigned char k = foldKey(FBKey);
        const auto r = static_cast<unsigned char>(Random(255));
        b[i] = c ^ k ^ r;
        FBKey = (c + FBKey + FIntKey) * mult + add;
    }
}

// The output is twice the input's length. An empty input gives one empty block and an empty
// result; exactly 32768 bytes give a full block followed by an empty one.
QByteArray TCryptLib::EncryptStr(const QByteArray& StrToEncrypt)
{
    SetupKeys();
    QByteArray result;
    result.reserve(StrToEncrypt.size() * 2);
    std::vector<unsigned char> buf(BlockSize);
    qsizetype pos = 0;
    // the last block holds the remainder (possibly nothing)
    for (;;) {
        const int n = int(std::min<qsizetype>(BlockSize, StrToEncrypt.size() - pos));
        std::copy_n(StrToEncrypt.constData() + pos, n, buf.data());
        EncryptBlock(buf.data(), n);
        result.append(QByteArray::fromRawData(reinterpret_cast<const char*>(buf.data()), n).toHex().toUpper());
        pos += n;
        if (n < BlockSize)
            break;
    }
    return result;
}

QByteArray TCryptLib::DecryptStr(const QByteArray& StrToDecrypt)
{
    QByteArray result;
    SetupKeys();
    std::vector<unsigned char> buf(BlockSize);
    qsizetype pos = 0;
    // Each block reads 65536 hex digits, matching the 32768-byte blocks EncryptStr wrote, so FBKey
    // and the generator advance as they did there.
    for (;;) {
        const int m = int(std::min<qsizetype>(2 * BlockSize, StrToDecrypt.size() - pos));
        const int n = m / 2;
        const char* text = StrToDecrypt.constData() + pos;
        for (int i = 0; i < n; ++i) {
            const int hi = HexDigitValue(text[2 * i]);
            const int lo = HexDigitValue(text[2 * i + 1]);
            if (hi < 0 || lo < 0)
                throw ECryptLibError("TCryptLib: decrypting error - not hexlook string");
            buf[i] = static_cast<unsigned char>(hi * 16 + lo);
        }
        DecryptBlock(buf.data(), n);
        result.append(reinterpret_cast<const char*>(buf.data()), n);
        pos += m;
        if (m < 2 * BlockSize)
            break;
    }
    return result;
}

// The whole buffer is transformed from its start, whatever its position was. A closed buffer is
// opened for reading and writing first.
void TCryptLib::transformMemory(QBuffer& stream, bool encrypt)
{
    if (!stream.isOpen())
        stream.open(QIODevice::ReadWrite);
    SetupKeys();
    stream.seek(0);
    std::vector<char> buf(BlockSize);
    for (;;) {
        const qint64 start = stream.pos();
        const qint64 got = stream.read(buf.data(), BlockSize);
        if (got <= 0)
            break;
        auto* bytes = reinterpret_cast<unsigned char*>(buf.data());
        if (encrypt)
            EncryptBlock(bytes, int(got));
        else
            DecryptBlock(bytes, int(got));
        // The read moved the position past the block, so it goes back to overwrite the same bytes.
        stream.seek(start);
        stream.write(buf.data(), got);
        if (got < BlockSize)
            break;
    }
}

void TCryptLib::EncryptMemory(QBuffer& stream)
{
    transformMemory(stream, true);
}

void TCryptLib::DecryptMemory(QBuffer& stream)
{
    transformMemory(stream, false);
    // The plain bytes are left ready to read from the start; EncryptMemory leaves the position at
    // the end.
    stream.seek(0);
}

void SetCryptKeys(TCryptLib& lib, TCryptKeySet set)
{
    const bool archiver = set == TCryptKeySet::Archiver;
    const QByteArray password = archiver ? cryptkeys::ArchiverPassword : cryptkeys::CommonPassword;
    const std::int32_t mult = archiver ? cryptkeys::ArchiverMultKey : cryptkeys::CommonMultKey;
    const std::int32_t add = archiver ? cryptkeys::ArchiverAddKey : cryptkeys::CommonAddKey;
    const auto apply = [&lib](const QByteArray& p, std::int32_t m, std::int32_t a) {
        lib.setMultKey(m);
        lib.setAddKey(a);
        lib.setPassword(p);
    };
    // The built-in set goes in first, so every early return below leaves it in place.
    apply(password, mult, add);

    // A site may choose its own keys in section "Cipher" of the settings file;
    // every program that reads the same texts must then hold the same ones.
    const IniFile ini = programIni();
    const QString section = QStringLiteral("Cipher");
    if (!ini.sectionExists(section))
        return;
    int m = mult, a = add;
    const QString mText = ini.readString(section, QStringLiteral("MultKey"));
    const QString aText = ini.readString(section, QStringLiteral("AddKey"));
    // An unparsable MultKey or AddKey drops the whole section; an empty entry keeps the built-in
    // value.
    if ((!mText.isEmpty() && !IniFile::parseInteger(mText, &m)) || (!aText.isEmpty() && !IniFile::parseInteger(aText, &a)))
        return;
    const QString pText = ini.readString(section, QStringLiteral("Password"));
    try {
        // A Password entry becomes Windows-1251 bytes. More than twelve bytes, or a MultKey or
        // AddKey of 0 or -1, throws, and the catch restores the built-in set.
        apply(pText.isEmpty() ? password : win1251::fromUnicode(pText), m, a);
    } catch (const ECryptLibError&) {
        apply(password, mult, add); // an unusable key keeps the built-in set
    }
}

QString EncryptPassword(const QString& password)
{
    try {
        if (!CryptLib)
            return QString();
        // Only the prefix depends on the clock: EncryptStr's SetupKeys reseeds the generator from
        // the password before any cipher byte is drawn.
        Randomize();
        QByteArray prefix;
        // Drawn until it has four digits (1000..9999), so DecryptPassword can drop exactly four
        // bytes. "abc" becomes seven bytes and fourteen hex digits.
        do
            prefix = QByteArray::number(Random(10000));
        while (prefix.size() != 4);
        return QString::fromLatin1(CryptLib->EncryptStr(prefix + win1251::fromUnicode(password)));
    } catch (...) {
        return QString();
    }
}

QString DecryptPassword(const QString& stored)
{
    try {
        if (!CryptLib)
            return QString();
        // a stored text is hex; anything else fails the hex check below
        const QByteArray plain = CryptLib->DecryptStr(win1251::fromUnicode(stored));
        // A text of fewer than five bytes gives an empty string, the same result as a stored empty
        // password.
        if (plain.size() < 5)
            return QString();
        return win1251::toUnicode(plain.mid(4));
    } catch (...) {
        return QString();
    }
}
