#pragma once
// The scrambler behind every stored password (operators' passwords in the
// database, the database password in the settings files). Its output must stay
// bit for bit the same: texts written by one program are read by the others.
//
// Texts are ANSI (windows-1251) bytes. Key words are derived afresh from
// Password at the start of every call, so one instance can encipher and
// decipher any number of texts, and the order of setting the keys is free.
//
// Used from the UI thread only: the generator below is program-wide state.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <stdexcept>

class QBuffer;

// The program-wide linear congruential generator the transform draws from.
// Nothing but this module may draw from it between key set-up and the end of
// a call.
extern std::uint32_t RandSeed;
// 0..N-1 (0 when N is 0; the state advances all the same).
std::uint32_t Random(std::uint32_t N);
// Seeds the generator from a fine-grained clock.
void Randomize();

// Raised by the key setters and by DecryptStr with the component's texts.
class ECryptLibError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TCryptLib : public QObject {
public:
    // Sets the default keys (common/CryptKeys.h).
    explicit TCryptLib(QObject* owner = nullptr);
    ~TCryptLib() override;

    // Properties Password, MultKey and AddKey.
    // At most 12 characters; a longer text empties the key and raises
    // "TCryptLib.Password is too long".
    void setPassword(const QByteArray& value);
    QByteArray Password() const { return FPassword; }
    // 0 and -1 store 1 and raise "TCryptLib.MultKey is too big" /
    // "TCryptLib.AddKey is too big".
    void setMultKey(std::int32_t value);
    std::int32_t MultKey() const { return FC1; }
    void setAddKey(std::int32_t value);
    std::int32_t AddKey() const { return FC2; }

    // Enciphered bytes as upper-case hex, two digits per input byte.
    QByteArray EncryptStr(const QByteArray& StrToEncrypt);
    // The inverse; raises "TCryptLib: decrypting error - not hexlook string"
    // on a pair that is not hex. A trailing odd character is ignored.
    QByteArray DecryptStr(const QByteArray& StrToDecrypt);
    // The same transform in place on a buffer from its start, 32768 bytes at
    // a time. The buffer is opened read-write when it is closed.
    // DecryptMemory leaves it positioned at its start.
    void EncryptMemory(QBuffer& stream);
    void DecryptMemory(QBuffer& stream);

    // Key words of the last key set-up (for tests).
    std::uint32_t keyWord() const { return FKey; }
    std::uint32_t runningKeyWord() const { return FBKey; }
    std::uint32_t innerKeyWord() const { return FIntKey; }

    // Derives the key words from Password and seeds the generator.
    void SetupKeys();

private:
    void EncryptBlock(unsigned char* b, int n);
    void DecryptBlock(unsigned char* b, int n);
    void transformMemory(QBuffer& stream, bool encrypt);

    QByteArray FPassword;
    std::int32_t FC1 = 1;
    std::int32_t FC2 = 1;
    std::uint32_t FKey = 0;
    std::uint32_t FBKey = 0;
    std::uint32_t FIntKey = 0;
};

// The program's instance, created and keyed by its data module; the pointer
// is cleared when that instance is destroyed.
extern TCryptLib* CryptLib;

// The stored password form: a random 4-digit prefix and the password,
// enciphered by CryptLib. Neither raises: every failure (no CryptLib, bad
// hex, a deciphered text shorter than 5 characters) gives an empty text.
QString EncryptPassword(const QString& password);
QString DecryptPassword(const QString& stored);
