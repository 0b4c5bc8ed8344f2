#include "IndicatorFrames.h"

#include <cmath>
#include <fstream>
#include <sstream>

namespace sim {

long toRaw(double tonnes, int divisor) { return std::lround(tonnes * divisor); }

std::string bu7150Frame(long raw, char type)
{
    const bool negative = raw < 0;
    const unsigned long v = static_cast<unsigned long>(negative ? raw + 65536 : raw) & 0xFFFF;
    std::string f;
    f += '#';
    f += type;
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
    long v = std::labs(raw) % 100000;
    int d[5];
    for (int i = 4; i >= 0; --i) {
        d[i] = static_cast<int>(v % 10);
        v /= 10;
    }
    std::string f;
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
    r += static_cast<char>((terminal + 8) & 0xFF);
    return r;
}

std::string p4acReply(long raw)
{
    const unsigned v = static_cast<unsigned>(raw) & 0xFFFF;
    const unsigned low = v & 0xFF, high = v >> 8;
    std::string r;
    r += '\x02';
    r += static_cast<char>(low);
    r += static_cast<char>(high);
    r += static_cast<char>((low + high) & 0xFF);
    return r;
}

std::string junkFor(int type, std::size_t length, std::mt19937& random)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::string junk;
    while (junk.size() < length) {
        const int b = byte(random);
        if (type == 0 && b == '#')
            continue;
        if (type == 4 && ((b & 0x0F) == 0x0E || (b & 0x0F) == 0x0F))
            continue;
        junk += static_cast<char>(b);
    }
    return junk;
}

double TruckProfile::at(double seconds) const
{
    double t = std::fmod(seconds, Period);
    if (t < 0)
        t += Period;
    // 0-4 s empty, 4-8 s driving on, 8-11 s rocking, 11-22 s standing,
    // 22-25 s driving off, 25-30 s empty
    if (t < 4.0)
        return 0.0;
    if (t < 8.0)
        return loaded_ * (t - 4.0) / 4.0;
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
    while (std::getline(in, line)) {
        std::istringstream s(line);
        double t, w;
        if (s >> t >> w)
            points_.emplace_back(t, w);
    }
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
    const double end = points_.back().first;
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
    if (spec.rfind("steady:", 0) == 0) {
        try {
            std::size_t used = 0;
            const double t = std::stod(spec.substr(7), &used);
            if (used == spec.size() - 7)
                return std::make_unique<SteadyProfile>(t);
        } catch (...) {
        }
        *error = "bad steady weight in " + spec;
        return nullptr;
    }
    if (spec.rfind("file:", 0) == 0) {
        auto p = std::make_unique<FileProfile>();
        if (!p->load(spec.substr(5), error))
            return nullptr;
        return p;
    }
    *error = "unknown profile " + spec;
    return nullptr;
}

} // namespace sim
