/*
 * Runs the weight-server client on the network driver's thread. Each loop pass adds up the time
 * spent without a connected slot and reconnects once that total grows too long. It then drains
 * every complete frame from TCPOutBuffer into the slot, and drops the slot and the socket when
 * frames stop arriving. Cycle lengths are read afresh from DeviceTiming at each check.
 */
#include "devices/CommHardVortagT.h"

#include "common/SettingsText.h"
#include "devices/DeviceTiming.h"

#include <algorithm>

TCommHardVortagThread* CommHardVortagThread = nullptr;

using Clock = std::chrono::steady_clock;

namespace {
// Example: with VortagCycleMs at 20, cycles(50) is 1000 ms and cycles(100) is 2000 ms.
std::chrono::milliseconds cycles(int n) { return std::chrono::milliseconds(n * DeviceTiming::VortagCycleMs.load()); }
} // namespace

TCommHardVortagThread::TCommHardVortagThread(int AIndex, const QStringList& CommConfig) : TNetScaleDriver(AIndex)
{
    const QString motion = SettingsValue(CommConfig, QStringLiteral("VORTAG_MOTION"));
    // Motion checking is on when the setting is absent or exactly "1", and off for any other
    // value.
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
    // Both clocks start now, so the first pass counts neither the start-up time as disconnection
    // nor as silence.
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
    // Only unconnected passes add their elapsed time. lastPass_ moves on every pass, so no gap is
    // ever counted twice.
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
    DrainFrames(TCPOutBuffer, nullptr, indicator::VortagExtract, indicator::VortagDecode,
                [this](const indicator::Reading& r) {
                    if (r.kind == indicator::Kind::Ignored)
                        return; // shorter than a frame
                    lastFrame_ = Clock::now();
                    // A Bad frame still counts as traffic for the silence check, but it marks the
                    // slot unconnected and rejects the reading.
                    if (r.kind == indicator::Kind::Bad) {
                        connected_ = false;
                        rejectReading();
                        return;
                    }
                    connected_ = r.connected;
                    publishReading(r.massa, CheckMotion && r.motion, r.connected);
                });
}
