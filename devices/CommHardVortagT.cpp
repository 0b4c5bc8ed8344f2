#include "devices/CommHardVortagT.h"

#include "common/SettingsText.h"
#include "devices/DeviceTiming.h"

#include <algorithm>

TCommHardVortagThread* CommHardVortagThread = nullptr;

using Clock = std::chrono::steady_clock;

namespace {
std::chrono::milliseconds cycles(int n) { return std::chrono::milliseconds(n * DeviceTiming::VortagCycleMs.load()); }
} // namespace

TCommHardVortagThread::TCommHardVortagThread(int AIndex, const QStringList& CommConfig) : TNetScaleDriver(AIndex)
{
    const QString motion = SettingsValue(CommConfig, QStringLiteral("VORTAG_MOTION"));
    CheckMotion = motion.isEmpty() || motion == QLatin1String("1");
    TCPClient.Host = SettingsValue(CommConfig, QStringLiteral("VORTAG_IP"));
    const auto port = TTcpClient::ResolvePort(SettingsValue(CommConfig, QStringLiteral("VORTAG_PORT")));
    portUsable_ = port.has_value();
    TCPClient.Port = port.value_or(0);
}

TCommHardVortagThread::~TCommHardVortagThread()
{
    stopThread();
    if (CommHardVortagThread == this)
        CommHardVortagThread = nullptr;
}

bool TCommHardVortagThread::StartTCP()
{
    lastFrame_ = lastPass_ = Clock::now();
    return start(true);
}

void TCommHardVortagThread::ResetSlot()
{
    disconnected_ = std::chrono::milliseconds(0);
    lastFrame_ = Clock::now();
    TCPOutBuffer.clear();
    connected_ = false;
    resetSlot();
}

void TCommHardVortagThread::loop()
{
    const auto now = Clock::now();
    if (!connected_)
        disconnected_ += std::chrono::duration_cast<std::chrono::milliseconds>(now - lastPass_);
    lastPass_ = now;
    if (disconnected_ > cycles(100)) {
        disconnected_ = std::chrono::milliseconds(0);
        reconnect();
    }

    readInto(TCPOutBuffer);
    takeFrames();

    // a server that went quiet: the slot goes, and so does the connection
    if (connected_ && Clock::now() - lastFrame_ > cycles(50)) {
        ResetSlot();
        TCPClient.Close();
    }
}

void TCommHardVortagThread::takeFrames()
{
    for (;;) {
        QByteArray frame;
        const auto r = indicator::VortagExtract(TCPOutBuffer, frame);
        if (r == indicator::Extract::NeedMore)
            return;
        if (r != indicator::Extract::Frame)
            continue;
        const indicator::Reading reading = indicator::VortagDecode(frame);
        if (reading.kind == indicator::Kind::Ignored)
            continue; // shorter than a frame
        lastFrame_ = Clock::now();
        if (reading.kind == indicator::Kind::Bad) {
            connected_ = false;
            rejectReading();
            continue;
        }
        connected_ = reading.connected;
        publishReading(reading.massa, CheckMotion && reading.motion, reading.connected);
    }
}
