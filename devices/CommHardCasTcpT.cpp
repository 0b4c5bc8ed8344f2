/*
 * Configures the CAS CI converter driver. The shared TCP frame gets the CAS extract and decode
 * functions with the weight and zero requests, and then host, port, motion flag and mode come from
 * the settings.
 */
#include "devices/CommHardCasTcpT.h"

#include "common/SettingsText.h"

TCommHardCasTcpThread* CommHardCasTcpThread = nullptr;

TCommHardCasTcpThread::TCommHardCasTcpThread(int AIndex, const QStringList& CommConfig)
    : TConverterScaleDriver(AIndex, {indicator::CasTcpExtract, indicator::CasTcpDecode,
                                     indicator::CasTcpWeightRequest(), indicator::CasTcpZeroRequest()})
{
    TCPClient.Host = SettingsValue(CommConfig, QStringLiteral("CAS_CI_TCP_IP"));
    // The port defaults to 8234 and is cut to 16 bits.
    TCPClient.Port = static_cast<std::uint16_t>(SettingsIntDef(CommConfig, QStringLiteral("CAS_CI_TCP_PORT"), 8234));
    // Turns on use of the indicator's motion mark.
    CheckMotion = IsFlagOn(CommConfig, QStringLiteral("CAS_CI_TCP_MOTION"));
    // Any value but "1" selects command (polled) mode.
    CmdRezim = SettingsValue(CommConfig, QStringLiteral("CAS_CI_TCP_CMD")) != QLatin1String("1");
}

TCommHardCasTcpThread::~TCommHardCasTcpThread()
{
    stopThread();
    if (CommHardCasTcpThread == this)
        CommHardCasTcpThread = nullptr;
}
