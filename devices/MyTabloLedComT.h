#pragma once
// The LED Controller 2.0 board: one two-colour panel of 32 × 16 pixels that
// shows whole-panel colours, the no-connection picture or the weight in
// tonnes drawn from seven-segment digits. On a serial line (device type 12)
// or, through a serial-to-network converter, over TCP (type 15, in
// MyTabloLedTcpT); the board object and the frame are the same.
#include "devices/TabloThread.h"

#include <QStringList>

#include <array>
#include <cstdint>

// The panel's pixels: byte 2k is column k, rows 0-7, byte 2k + 1 column k,
// rows 8-15, the top row in the top bit; a set bit is lit.
using TTabloScreen = std::array<std::uint8_t, 64>;

class TMyTabloLed : public TTabloState {
public:
    std::uint16_t Interval = 500;
    TTabloScreen Screen{};
    std::uint8_t Panels = 1;
    QByteArray Msg; // the frame of the last pass

    // The frame for a row of the state machine; empty unless Panels is 1.
    QByteArray Compose(TTabloRow row, double massa);
};

// Pixel codes of a frame.
enum TTabloColour : std::uint8_t { tcDark = 0, tcRed = 1, tcGreen = 2 };

// AA 00 A B and 128 bytes of 2-bit pixels in Screen order.
QByteArray MyTabloFrame(const TTabloScreen& screen, TTabloColour colour);
// The whole panel in one colour.
QByteArray MyTabloFill(TTabloColour colour);
// The weight as "12.34" (Err from 100 t or -10 t on).
TTabloScreen MyTabloWeightScreen(double massa);
// "--.--".
TTabloScreen MyTabloNoConnectScreen();
TTabloScreen MyTabloOverflowScreen();

class TMyTabloLedComThread : public TTabloSerialThread {
public:
    TMyTabloLedComThread(quint8 CommNumber, const QStringList& CommConfig);
    // Stops, then sends one dark frame.
    ~TMyTabloLedComThread() override;

    TMyTabloLed Tablo;

protected:
    QByteArray ComposeFrame() override;
    int Interval() const override { return Tablo.Interval; }
};

// The workstation's serial Controller 2.0 board; null without one.
extern TMyTabloLedComThread* MyTabloLedComThread;
