#pragma once
// Byte frames of the serial weight indicators, as the indicators send them,
// and the weight profiles and faults of the indicator simulator. Plain C++ so
// the simulator, the tests and the benchmark can all use them.
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace sim {

// A weight in tonnes as the indicator's whole number at divisor d.
long toRaw(double tonnes, int divisor);

// БУ-7150М: "#", type byte, low, high, sign (0x00 or 0xFF), "$"; raw from
// -65536 to 65535 (a negative raw is sent as raw + 65536 with sign 0xFF).
std::string bu7150Frame(long raw, char type = 'J');
// The poll that the workstation sends.
std::string bu7150Poll();

// Драло: marker (last digit in the high nibble, 0xE positive / 0xF negative
// in the low nibble), then two bytes of digits; raw from -99999 to 99999.
std::string draloFrame(long raw);

// Риневес Р4 АС: request "Z" 02 terminal 08 (terminal + 8); reply 02 low high
// (low + high); raw from 0 to 65535.
std::string p4acRequest(int terminal);
std::string p4acReply(long raw);

// The text families; weights in tonnes, sent as the indicators send them.
// WE-2110: start, motion mark, kilograms, " KG", end (codes as its settings).
std::string we2110Frame(double tonnes, bool motion, int start = 2, int end1 = 3, int end2 = 0);
// CAS CI on a serial line, the indicator's 22 bytes: "ST,GS," (or "US"
// while moving), device ID "1", lamp status byte (0x80, stable 0x40, gross
// 0x04), ",", eight bytes of signed kilograms, " kg", CR LF.
std::string casCILine(double tonnes, bool motion);
// Микросим 0601: 13 characters, the weight in tonnes at 3 to 9, "?" at 10
// while moving, "B" at 11; CR LF.
std::string microsimLine(double tonnes, bool motion);
// Flintec FT-XX: STX, status A (no point), status B (motion 0x08, minus
// 0x02), status C, six digits of kilograms, six more, CR.
std::string flintecFrame(double tonnes, bool motion);
// RiceLake 520-XX: STX, kilograms in 8 characters, "KG", "M" while moving, CR.
std::string riceLakeFrame(double tonnes, bool motion);
// A12E on a serial line: "ST,GS," kilograms "kg" CR LF.
std::string a12eLine(double tonnes);
// А9: STX, sign, six digits of kilograms, 0 decimals, the XOR check, ETX.
std::string a9Frame(double tonnes);
// The weight server: "{" C/N, M/N, X, kilograms "}".
std::string vortagFrame(double tonnes, bool motion, bool connected = true);
// CAS CI behind a converter: 20 characters and CR LF; its requests.
std::string casTcpLine(double tonnes, bool motion);
std::string casTcpRequest();
std::string casTcpZero();
// A12E behind a converter: 11 characters and CR LF; its requests.
std::string a12eTcpLine(double tonnes);
std::string a12eTcpRequest();
std::string a12eTcpZero();

// The families the simulator plays: every scale type of the device list.
bool isScaleType(int type);
bool isNetworkType(int type);
// A frame of the type for a weight (for the polled types: the reply).
std::string frameFor(int type, double tonnes, bool motion);

// Bytes that cannot start or complete a frame of the given type, to put in
// front of a frame (type 8 has no such bytes: any extra byte spoils a reply).
std::string junkFor(int type, std::size_t length, std::mt19937& random);

// Weight over time, in tonnes.
class Profile {
public:
    virtual ~Profile() = default;
    virtual double at(double seconds) const = 0;
};

// A vehicle drives on, rocks and settles, stands, drives off; then the
// platform stands empty; and so on.
class TruckProfile : public Profile {
public:
    explicit TruckProfile(double loaded = 24.5) : loaded_(loaded) {}
    double at(double seconds) const override;
    static constexpr double Period = 30.0;

private:
    double loaded_;
};

class SteadyProfile : public Profile {
public:
    explicit SteadyProfile(double tonnes) : tonnes_(tonnes) {}
    double at(double) const override { return tonnes_; }

private:
    double tonnes_;
};

// Lines "<seconds> <tonnes>", straight lines between them, repeated.
class FileProfile : public Profile {
public:
    // false with a reason when the file cannot be used
    bool load(const std::string& path, std::string* error);
    double at(double seconds) const override;

private:
    std::vector<std::pair<double, double>> points_;
};

// "truck", "steady:<t>" or "file:<path>"; null with a reason otherwise.
std::unique_ptr<Profile> makeProfile(const std::string& spec, std::string* error);

} // namespace sim
