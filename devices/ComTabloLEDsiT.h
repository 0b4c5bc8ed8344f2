#pragma once
// The LedSi board (device type 11): two controllers on one serial line, each
// showing a text line and a red and a green light, drawn as a 2048-pixel
// picture. Frames go to the two controller addresses in turn.
#include "devices/TabloThread.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>

class TTabloLedSi : public TTabloState {
public:
    std::uint8_t Adr[2] = {1, 2};
    // Written by the board's thread only.
    QString Text = QStringLiteral("НЕТ СВЯЗИ");
    QByteArray Msg; // the picture of the last frame, 256 bytes
    bool Red = true;
    bool Green = false;
    std::uint16_t Interval = 850;
    bool TwoHUB12 = false;
    bool ThisDigital = false;

    // Text, lights and alignment for a row of the state machine.
    void ShowRow(TTabloRow row, double massa);
    // Draws Text and the lights into Msg.
    void Render();
};

// The picture as the board shows it: 64 × 32 with the lights under the text
// (two HUB12 connectors) or 128 × 16 with the lights beside it; black pixels
// are lit.
QImage LedSiBitmap(const QString& text, bool digital, bool twoHub12, bool red, bool green);
// The bitmap's pixels row by row, 8 to a byte, the first in the top bit.
QByteArray PackLedSiPicture(const QImage& bitmap);
// 01 07 address 20 A B 3A, then the 256 picture bytes.
QByteArray LedSiFrame(std::uint8_t address, const QByteArray& picture);

class TComTabloLEDsiThread : public TTabloSerialThread {
public:
    TComTabloLEDsiThread(quint8 CommNumber, const QStringList& CommConfig);
    // Stops, then sends a dark frame to each controller.
    ~TComTabloLEDsiThread() override;

    TTabloLedSi Tablo;

protected:
    QByteArray ComposeFrame() override;
    int Interval() const override { return Tablo.Interval; }

private:
    int iAdr = 0;
};

// The workstation's LedSi board; null without one.
extern TComTabloLEDsiThread* ComTabloLEDsiThread;
