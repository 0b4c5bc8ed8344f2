#pragma once
// Small helpers on single-byte (windows-1251) texts, used by the device
// parsers, the plate-recognition client, the waybill number, the QR payload
// and the archiver's log cleaning. Positions are 1-based.
//
// The QString overloads are for callers holding Unicode text: a character is
// in a set when its windows-1251 byte is (a character the code page cannot
// hold is in no set).
#include <QByteArray>
#include <QString>

#include <bitset>
#include <initializer_list>
#include <string_view>

// A set of the 256 byte values.
class TCharSet {
public:
    TCharSet() = default;
    // Each byte of chars (a UTF-8 literal's bytes are taken as they are, so
    // give non-ASCII members as windows-1251 bytes or through range()).
    TCharSet(std::string_view chars);
    TCharSet(const char* chars) : TCharSet(std::string_view(chars)) {}

    // The windows-1251 bytes of a Unicode text's characters.
    static TCharSet fromText(const QString& chars);
    // Every byte from first to last inclusive, like '0'..'9'.
    static TCharSet range(unsigned char first, unsigned char last);

    TCharSet& add(unsigned char c);
    TCharSet& add(const TCharSet& other);
    TCharSet operator+(const TCharSet& other) const;
    bool contains(unsigned char c) const { return bits_.test(c); }
    bool contains(QChar c) const;
    bool isEmpty() const { return bits_.none(); }

private:
    std::bitset<256> bits_;
};

// S without the characters that are not in C.
QByteArray KeepChars(const QByteArray& S, const TCharSet& C);
QString KeepChars(const QString& S, const TCharSet& C);
// S without the characters that are in C.
QByteArray DeleteChars(const QByteArray& S, const TCharSet& C);
QString DeleteChars(const QString& S, const TCharSet& C);
// The value of a hexadecimal digit (either case); -1 for any other character.
int HexDigitValue(char c);
// 1-based position of the last A in S; 0 when there is none.
int LastCharPos(char A, const QByteArray& S);
int LastCharPos(QChar A, const QString& S);
// S with every occurrence of OldPattern replaced by NewPattern. The search
// starts again from the beginning after each replacement, so a replacement
// that joins its neighbours into a new occurrence is replaced in turn
// ([[X]] with [X] -> X gives X). When NewPattern is not shorter than
// OldPattern that might never end, so then every occurrence is replaced in
// one left-to-right pass without looking into inserted text. An empty
// OldPattern changes nothing.
QByteArray ReplaceAll(const QByteArray& S, const QByteArray& OldPattern, const QByteArray& NewPattern);
QString ReplaceAll(const QString& S, const QString& OldPattern, const QString& NewPattern);
