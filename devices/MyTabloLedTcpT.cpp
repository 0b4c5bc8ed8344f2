#include "devices/MyTabloLedTcpT.h"

#include "common/SettingsText.h"

#include <chrono>
#include <thread>

TMyTabloLedTcpThread* MyTabloLedTcpThread = nullptr;

TMyTabloLedTcpThread::TMyTabloLedTcpThread(const QStringList& CommConfig)
{
    Tablo.Interval = std::uint16_t(SettingsIntDef(CommConfig, QStringLiteral("LED_TABLO_TCP_INTERVAL"), 500));
    Tablo.Panels = std::uint8_t(SettingsIntDef(CommConfig, QStringLiteral("LED_TABLO_TCP_PANELS"), 1));
    TCPClient.Host = SettingsValue(CommConfig, QStringLiteral("LED_TABLO_TCP_IP"));
    TCPClient.Port = std::uint16_t(SettingsIntDef(CommConfig, QStringLiteral("LED_TABLO_TCP_PORT"), 8234) & 0xFFFF);
    RegisterTablo(&Tablo);
}

TMyTabloLedTcpThread::~TMyTabloLedTcpThread()
{
    stopThread();
    if (started_)
        SendTablo(); // terminated: dark
    TCPClient.Close();
    UnregisterTablo(&Tablo);
    if (MyTabloLedTcpThread == this)
        MyTabloLedTcpThread = nullptr;
}

bool TMyTabloLedTcpThread::StartComm()
{
    started_ = true;
    startThread();
    return true;
}

void TMyTabloLedTcpThread::Execute()
{
    while (!Terminated()) {
        try {
            SendTablo();
        } catch (...) {
            TCPClient.Close();
        }
    }
}

// One short connection per pass. The frame goes as soon as the connection is
// up; the pass still lasts the interval, so the converter sees one frame per
// interval. The last (dark) pass waits for its connection although the
// thread is stopping.
void TMyTabloLedTcpThread::SendTablo()
{
    using Clock = std::chrono::steady_clock;
    const bool last = Terminated();
    const TTabloInputs in = CurrentTabloInputs(last);
    const QByteArray msg = Tablo.Compose(EvaluateTablo(Tablo, in), in.massa);
    const auto end = Clock::now() + std::chrono::milliseconds(Tablo.Interval);
    TCPClient.Open();
    while (!TCPClient.Connected() && Clock::now() < end && (last || !Terminated()))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (TCPClient.Connected() && !msg.isEmpty()) {
        TCPClient.Send(msg);
        countFrame();
    }
    TCPClient.Close();
    if (!last) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        Sleep(int(left));
    }
}
