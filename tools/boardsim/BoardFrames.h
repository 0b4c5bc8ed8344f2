// What a display board makes of the bytes it receives: the board simulator
// and the tests decode frames with it. It is written from the boards' wire
// formats alone and shares no code with the workstation's board drivers.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

namespace boardsim {

// A LedSi frame: 01 07 address 20 A B 3A, then 256 bytes of 2048 pixels.
struct LedSiView {
    bool checkOk = false;
    std::uint8_t address = 0;
    QImage bitmap;       // 64 × 32 (two HUB12) or 128 × 16; black = lit
    bool red = false;    // the red light's rectangle fully lit
    bool green = false;
    int textPixels = 0;  // lit pixels of the 64 × 16 text area
    int textLeft = -1;   // first and last lit column of the text area (-1: none)
    int textRight = -1;
};

// A Controller 2.0 frame: AA 00 A B, then 128 bytes of 512 2-bit pixels.
struct ControllerView {
    bool checkOk = false;
    std::uint8_t pixel[32][16] = {}; // [column][row]: 0 dark, 1 red, 2 green, 3 both
    // "dark", "red", "green" for a filled panel; otherwise the picture read
    // as seven-segment figures ("12.34", " 5.60", "-1.20", "--.--", "Err"),
    // prefixed by its colour ("red 12.34"); "?" for anything else.
    QString text;
};

constexpr int LedSiFrameSize = 263;
constexpr int ControllerFrameSize = 132;

// The XOR of every byte at an even offset below the last byte (A), and of
// every byte at an odd offset (B), with the check bytes themselves taken as 0.
void CheckBytes(const QByteArray& frame, int at, std::uint8_t& a, std::uint8_t& b);

LedSiView DecodeLedSi(const QByteArray& frame, bool twoHub12);
ControllerView DecodeController(const QByteArray& frame);

// Splits a byte stream into frames of one family: a frame starts with its
// two header bytes; bytes before a header are dropped.
class FrameSplitter {
public:
    explicit FrameSplitter(bool ledsi) : ledsi_(ledsi) {}
    void feed(const QByteArray& bytes) { buffer_.append(bytes); }
    // The next whole frame, or an empty array.
    QByteArray next();
    qsizetype pending() const { return buffer_.size(); }

private:
    bool ledsi_;
    QByteArray buffer_;
};

// Pictures of what a driver at the scale would see.
QImage DrawLedSi(const LedSiView& view, bool twoHub12);
QImage DrawController(const ControllerView& view);

} // namespace boardsim
