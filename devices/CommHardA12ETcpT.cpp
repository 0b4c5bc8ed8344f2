/*
 * Configures the A12E converter driver. The shared TCP frame gets the A12E extract and decode
 * functions with the weight and zero requests, and then host, port and mode come from the
 * settings.
 */
#include "devices/CommHardA12ETcpT.h"

#include "common/SettingsText.h"

TCommHardA12ETcpThread* CommHardA12ETcpThread = nullptr;

TCommHardA12ETcpThread::TCommHardA12ETcpThread(int AIndex, const QStringList& CommConfig)
    : TConverterScaleDriver(AIndex, {indicator::A12ETcpExtract, indicator::A12ETcpDecode,
                                     indicator::A12ETcpWeightRequest(), indicator::A12ETcpZeroRequest()})
{
    TCPClient.Host = SettingsValue(CommConfig, QStringLiteral("A12E_TCP_IP"));
    // The port defaults to 8234 and is cut to 16 bits.
    TCPClient.Port = static_cast<std::uint16_t>(SettingsIntDef(CommConfig, QStringLiteral("A12E_TCP_PORT"), 8234));
    // Any value but "1" selects command (polled) mode.
    CmdRezim = SettingsValue(CommConfig, QStringLiteral("A12E_TCP_CMD")) != QLatin1String("1");
}

TCommHardA12ETcpThread::~TCommHardA12ETcpThread()
{
    stopThread();
    if (CommHardA12ETcpThread == this)
        CommHardA12ETcpThread = nullptr;
}
