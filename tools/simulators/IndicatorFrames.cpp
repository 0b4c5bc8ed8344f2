/*
 * Builds the byte frames of several weighing-indicator families from a weight in tonnes, along
 * with random filler bytes and weight-over-time profiles. frameFor maps a type number to one
 * builder, and for the binary families it first rounds and clamps the weight to a raw count that
 * the encoder can hold. junkFor makes filler that leaves out the bytes that could start or end a
 * frame of the chosen family. Profile classes give a weight for a time in seconds, and makeProfile
 * builds one from a text spec.
 */
#include "IndicatorFrames.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace sim {

// Rounds to the nearest count; 1.5 t with divisor 100 gives 150.
long toRaw(double tonnes, int divisor) { return std::lround(tonnes * divisor); }

std::string bu7150Frame(long raw, char type)
{
    const bool negative = raw < 0;
    // Negative counts become 16-bit two's complement, so raw -1 gives data bytes FF FF followed by
    // sign byte FF.
    const unsigned long v = static_cast<unsigned long>(negative ? raw + 65536 : raw) & 0xFFFF;
    std::string f;
    f += '#';
    f += type;
    // Low byte comes before high byte.
    f += static_cast<char>(v & 0xFF);
    f += static_cast<char>((v >> 8) & 0xFF);
    f += negative ? '\xFF' : '\x00';
    f += '$';
    return f;
}

std::string bu7150Poll() { return std::string("#0\x03" "3", 4) + std::string(1, '\0') + "$"; }

std::string draloFrame(long raw)
{
    const bool negative = raw < 0;
    // Only the five lowest decimal digits are kept; d[0] is the most significant digit and d[4]
    // the units, so 12345 gives d = 1,2,3,4,5.
    long v = std::labs(raw) % 100000;
    int d[5];
    for (int i = 4; i >= 0; --i) {
        d[i] = static_cast<int>(v % 10);
        v /= 10;
    }
    std::string f;
    // The units digit shares the first byte with a sign nibble (0x0F negative, 0x0E otherwise);
    // 12345 gives bytes 5E 34 12.
    f += static_cast<char>((d[4] << 4) | (negative ? 0x0F : 0x0E));
    f += static_cast<char>((d[2] << 4) | d[3]);
    f += static_cast<char>((d[0] << 4) | d[1]);
    return f;
}

std::string p4acRequest(int terminal)
{
    std::string r;
    r += '\x5A';
    r += '\x02';
    r += static_cast<char>(terminal & 0xFF);
    r += '\x08';
    // Last byte is the terminal byte plus the 0x08 before it, kept to 8 bits, so terminal 250
    // gives 2.
    r += static_cast<char>((terminal + 8) & 0xFF);
    return r;
}

std::string p4acReply(long raw)
{
    // Keeps only 16 bits, so frameFor clamps to 0..65535 before calling.
    const unsigned v = static_cast<unsigned>(raw) & 0xFFFF;
    const unsigned low = v & 0xFF, high = v >> 8;
    std::string r;
    r += '\x02';
    r += static_cast<char>(low);
    r += static_cast<char>(high);
    // Fourth byte is the 8-bit sum of the data bytes; raw 300 (0x012C) gives 02 2C 01 2D.
    r += static_cast<char>((low + high) & 0xFF);
    return r;
}

namespace {

long kilograms(double tonnes) { return std::lround(tonnes * 1000.0); }

std::string format(const char* pattern, ...)
{
    // Longer output is cut to 127 characters.
    char text[128];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

} // namespace

std::string we2110Frame(double tonnes, bool motion, int start, int end1, int end2)
{
    std::string f;
    // A start or end2 of zero leaves that byte out, while end1 is always written.
    if (start != 0)
        f += static_cast<char>(start);
    f += motion ? 'M' : ' ';
    // Whole kilograms right-aligned in eight characters; 12.5 t gives "   12500 KG".
    f += format("%8ld KG", kilograms(tonnes));
    f += static_cast<char>(end1);
    if (end2 != 0)
        f += static_cast<char>(end2);
    return f;
}

std::string casCILine(double tonnes, bool motion)
{
    const long kg = kilograms(tonnes);
    // 0x80 and 0x04 are always set and 0x40 only when stable, giving 0xC4 stable and 0x84 in
    // motion.
    const char lamp = static_cast<char>(0x80 | (motion ? 0 : 0x40) | 0x04);
    // Explicit sign and seven digits; -0.25 t gives "-0000250 kg".
    return format("%s,GS,1%c,%c%07ld kg\r\n", motion ? "US" : "ST", lamp, kg < 0 ? '-' : '+', std::labs(kg) % 10000000);
}

std::string microsimLine(double tonnes, bool motion)
{
    return format("  %7.3f%cB  \r\n", tonnes, motion ? '?' : ' ');
}

std::string flintecFrame(double tonnes, bool motion)
{
    const long kg = kilograms(tonnes);
    // 0x20 is always set, 0x08 marks motion and 0x02 marks a negative weight, so stable and
    // negative gives 0x22.
    const char statusB = static_cast<char>(0x20 | (motion ? 0x08 : 0) | (kg < 0 ? 0x02 : 0));
    std::string f = "\x02";
    f += '0'; // no decimal point
    f += statusB;
    f += ' ';
    // The sign travels only in the status byte; the digits hold the absolute value followed by six
    // zeros.
    f += format("%06ld000000\r", std::labs(kg) % 1000000);
    return f;
}

std::string riceLakeFrame(double tonnes, bool motion)
{
    return "\x02" + format("%8.1fKG%c\r", tonnes * 1000.0, motion ? 'M' : ' ');
}

std::string a12eLine(double tonnes) { return format("ST,GS,%8ldkg\r\n", kilograms(tonnes)); }

std::string a9Frame(double tonnes)
{
    const long kg = kilograms(tonnes);
    // Sign or space, six digits of kilograms and a trailing 0; 1.234 t gives " 0012340".
    std::string body = format("%c%06ld0", kg < 0 ? '-' : ' ', std::labs(kg) % 1000000);
    int check = 0;
    // The check is the XOR of the body bytes only, leaving out STX and ETX, and is written as two
    // upper-case hex digits.
    for (char c : body)
        check ^= static_cast<unsigned char>(c);
    return "\x02" + body + format("%02X", check) + "\x03";
}

std::string vortagFrame(double tonnes, bool motion, bool connected)
{
    // 2 t, stable and connected, gives "{CNX2000}"; the kilograms are not padded.
    return format("{%c%cX%ld}", connected ? 'C' : 'N', motion ? 'M' : 'N', kilograms(tonnes));
}

std::string casTcpLine(double tonnes, bool motion)
{
    return format("%s,GS,%+11.1f kg\r\n", motion ? "US" : "ST", tonnes * 1000.0);
}
std::string casTcpRequest() { return "D00KW\r\n"; }
std::string casTcpZero() { return "D00KZ\r\n"; }

std::string a12eTcpLine(double tonnes) { return format(" %010.1f\r\n", tonnes * 1000.0); }
std::string a12eTcpRequest() { return "R"; }
std::string a12eTcpZero() { return "Z"; }

// Every network type is also a scale type.
bool isScaleType(int type) { return (type >= 0 && type <= 10) || type == 13 || type == 14; }
bool isNetworkType(int type) { return type == 10 || type == 13 || type == 14; }

std::string frameFor(int type, double tonnes, bool motion)
{
    switch (type) {
    // The clamps match each encoder: signed 16 bits for type 0, five digits for type 4, unsigned
    // 16 bits for type 8. Any other type gives an empty string.
    case 0: return bu7150Frame(std::clamp(toRaw(tonnes, 100), -65536L, 65535L));
    case 1: return we2110Frame(tonnes, motion);
    case 2: return casCILine(tonnes, motion);
    case 3: return microsimLine(tonnes, motion);
    case 4: return draloFrame(std::clamp(toRaw(tonnes, 100), -99999L, 99999L));
    case 5: return flintecFrame(tonnes, motion);
    case 6: return riceLakeFrame(tonnes, motion);
    case 7: return a12eLine(tonnes);
    case 8: return p4acReply(std::clamp(toRaw(tonnes, 100), 0L, 65535L));
    case 9: return a9Frame(tonnes);
    case 10: return vortagFrame(tonnes, motion);
    case 13: return casTcpLine(tonnes, motion);
    case 14: return a12eTcpLine(tonnes);
    default: return {};
    }
}

std::string junkFor(int type, std::size_t length, std::mt19937& random)
{
    // bytes that could start or end a frame of the family are left out
    std::string forbidden;
    // Types 4 and 8 get no forbidden bytes here; type 4 is filtered by its nibble test below.
    switch (type) {
    case 0: forbidden = "#"; break;
    case 1: forbidden = std::string("\x02\x03", 2); break;
    case 2: case 3: case 7: case 13: case 14: forbidden = "\r\n"; break;
    case 5: case 6: forbidden = std::string("\x02\r", 2); break;
    case 9: forbidden = std::string("\x02\x03", 2); break;
    case 10: forbidden = "{}"; break;
    default: break;
    }
    std::uniform_int_distribution<int> byte(0, 255);
    std::string junk;
    while (junk.size() < length) {
        const int b = byte(random);
        if (forbidden.find(static_cast<char>(b)) != std::string::npos)
            continue;
        // Drops bytes whose low nibble is 0x0E or 0x0F, the sign nibbles of a type 4 frame's first
        // byte.
        if (type == 4 && ((b & 0x0F) == 0x0E || (b & 0x0F) == 0x0F))
            continue;
        junk += static_cast<char>(b);
    }
    return junk;
}

double TruckProfile::at(double seconds) const
{
    // Folds negative times forward, so every time maps into one period.
    double t = std::fmod(seconds, Period);
    if (t < 0)
        t += Period;
    // 0-4 s empty, 4-8 s driving on, 8-11 s rocking, 11-22 s standing,
    // 22-25 s driving off, 25-30 s empty
    if (t < 4.0)
        return 0.0;
    if (t < 8.0)
        return loaded_ * (t - 4.0) / 4.0;
    // Adds an overshoot of at most 0.4 t that oscillates and dies away after 8 s.
    if (t < 11.0)
        return loaded_ + 0.4 * std::exp(-(t - 8.0)) * std::sin(9.0 * (t - 8.0));
    if (t < 22.0)
        return loaded_;
    if (t < 25.0)
        return loaded_ * (25.0 - t) / 3.0;
    return 0.0;
}

bool FileProfile::load(const std::string& path, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        *error = "cannot read " + path;
        return false;
    }
    std::string line;
    // Lines that do not begin with two numbers are skipped, and any text after the two numbers is
    // ignored.
    while (std::getline(in, line)) {
        std::istringstream s(line);
        double t, w;
        if (s >> t >> w)
            points_.emplace_back(t, w);
    }
    // Times must rise strictly; equal times are rejected, which keeps the interpolation divisor in
    // at() nonzero.
    for (std::size_t i = 1; i < points_.size(); ++i)
        if (points_[i].first <= points_[i - 1].first) {
            *error = "times must rise in " + path;
            return false;
        }
    if (points_.empty()) {
        *error = "no \"<seconds> <tonnes>\" lines in " + path;
        return false;
    }
    return true;
}

double FileProfile::at(double seconds) const
{
    // Needs a successful load, because points_ must not be empty.
    const double end = points_.back().first;
    // Wraps at the last point's time, counted from zero; with points (0,0) and (10,5), time 13
    // wraps to 3 and gives 1.5. Negative times keep a negative remainder and fall to the first
    // point's weight when that point's time is zero or more.
    double t = end > 0 ? std::fmod(seconds, end) : 0.0;
    if (t <= points_.front().first)
        return points_.front().second;
    for (std::size_t i = 1; i < points_.size(); ++i)
        if (t <= points_[i].first) {
            const auto [t0, w0] = points_[i - 1];
            const auto [t1, w1] = points_[i];
            return w0 + (w1 - w0) * (t - t0) / (t1 - t0);
        }
    return points_.back().second;
}

std::unique_ptr<Profile> makeProfile(const std::string& spec, std::string* error)
{
    if (spec == "truck")
        return std::make_unique<TruckProfile>();
    // rfind from position 0 is a starts-with test.
    if (spec.rfind("steady:", 0) == 0) {
        try {
            std::size_t used = 0;
            const double t = std::stod(spec.substr(7), &used);
            // The whole rest must be a number, so "steady:5x" is rejected; stod exceptions for
            // empty or out-of-range text end in the same error.
            if (used == spec.size() - 7)
                return std::make_unique<SteadyProfile>(t);
        } catch (...) {
        }
        *error = "bad steady weight in " + spec;
        return nullptr;
    }
    if (spec.rfind("file:", 0) == 0) {
        auto p = std::make_unique<FileProfile>();
        // Passes on the message that load set.
        if (!p->load(spec.substr(5), error))
            return nullptr;
        return p;
    }
    *error = "unknown profile " + spec;
    return nullptr;
}

} // namespace sim
