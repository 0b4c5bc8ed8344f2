/*
 * Implements the byte sets and text helpers. A TCharSet is a 256-bit mask indexed by byte value,
 * and a Unicode character is mapped to its windows-1251 byte before any test. The filtering and
 * replacing helpers are each one template shared by the QByteArray and QString overloads, so both
 * overloads behave alike.
 */
#include "common/MStrings.h"

#include "platform/text/Win1251.h"

TCharSet::TCharSet(std::string_view chars)
{
    // The cast keeps bytes above 127 at positions 128..255; a plain char may be signed and would
    // give a negative index.
    for (char c : chars)
        bits_.set(static_cast<unsigned char>(c));
}

TCharSet TCharSet::fromText(const QString& chars)
{
    TCharSet set;
    for (QChar ch : chars) {
        bool ok = false;
        const char b = win1251::fromUnicode(ch, &ok);
        // A character with no windows-1251 byte is skipped, so the set holds only the characters
        // that convert.
        if (ok)
            set.add(static_cast<unsigned char>(b));
    }
    return set;
}

TCharSet TCharSet::range(unsigned char first, unsigned char last)
{
    TCharSet set;
    // The counter is an int so that last == 255 ends the loop; an unsigned char counter would wrap
    // to 0 and never stop. When first > last the set stays empty.
    for (int c = first; c <= last; ++c)
        set.bits_.set(std::size_t(c));
    return set;
}

TCharSet& TCharSet::add(unsigned char c)
{
    bits_.set(c);
    return *this;
}

TCharSet& TCharSet::add(const TCharSet& other)
{
    bits_ |= other.bits_;
    return *this;
}

TCharSet TCharSet::operator+(const TCharSet& other) const
{
    TCharSet sum = *this;
    return sum.add(other);
}

bool TCharSet::contains(QChar c) const
{
    bool ok = false;
    const char b = win1251::fromUnicode(c, &ok);
    // The conversion flag is tested first, so an unconvertible character is never looked up.
    return ok && contains(static_cast<unsigned char>(b));
}

namespace {

template <typename Text, typename Keep>
Text filtered(const Text& S, Keep keep)
{
    Text out;
    // The result can never be longer than the input, so reserving its size avoids regrowth.
    out.reserve(S.size());
    for (auto c : S)
        if (keep(c))
            out.append(c);
    return out;
}

template <typename Text>
Text replaceAll(const Text& S, const Text& OldPattern, const Text& NewPattern)
{
    if (OldPattern.isEmpty())
        return S;
    if (NewPattern.size() >= OldPattern.size()) {
        // a replacement that does not shorten the text could be rescanned
        // for ever (the inserted text may hold or form the pattern again):
        // one left-to-right pass that never looks into inserted text
        Text out = S;
        return out.replace(OldPattern, NewPattern);
    }
    // every replacement shortens the text, so rescanning ends
    Text out = S;
    // Each search starts again at position 0. Each replacement removes at least one character, so
    // there are at most S.size() rounds.
    for (qsizetype at = out.indexOf(OldPattern); at >= 0; at = out.indexOf(OldPattern))
        out.replace(at, OldPattern.size(), NewPattern);
    return out;
}

} // namespace

QByteArray KeepChars(const QByteArray& S, const TCharSet& C)
{
    return filtered(S, [&](char c) { return C.contains(static_cast<unsigned char>(c)); });
}

QString KeepChars(const QString& S, const TCharSet& C)
{
    return filtered(S, [&](QChar c) { return C.contains(c); });
}

QByteArray DeleteChars(const QByteArray& S, const TCharSet& C)
{
    return filtered(S, [&](char c) { return !C.contains(static_cast<unsigned char>(c)); });
}

QString DeleteChars(const QString& S, const TCharSet& C)
{
    return filtered(S, [&](QChar c) { return !C.contains(c); });
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

int LastCharPos(char A, const QByteArray& S)
{
    // lastIndexOf gives -1 when A is absent, so adding 1 yields 0 for none and the 1-based
    // position otherwise: 'b' in "abcb" is at index 3 and comes back as 4.
    return int(S.lastIndexOf(A)) + 1;
}

int LastCharPos(QChar A, const QString& S)
{
    return int(S.lastIndexOf(A)) + 1;
}

QByteArray ReplaceAll(const QByteArray& S, const QByteArray& OldPattern, const QByteArray& NewPattern)
{
    return replaceAll(S, OldPattern, NewPattern);
}

QString ReplaceAll(const QString& S, const QString& OldPattern, const QString& NewPattern)
{
    return replaceAll(S, OldPattern, NewPattern);
}
