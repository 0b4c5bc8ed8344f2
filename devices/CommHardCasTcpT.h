#pragma once
// CAS CI behind a serial-to-TCP converter: polled with "D00KW" CR LF in
// command mode (zeroed with "D00KZ" CR LF), or sending on its own; replies
// of 20 characters ("ST,GS,   +12340.0 kg").
#include "devices/ConverterScaleDriver.h"

class TCommHardCasTcpThread final : public TConverterScaleDriver {
public:
    TCommHardCasTcpThread(int AIndex, const QStringList& CommConfig);
    ~TCommHardCasTcpThread() override;
};

extern TCommHardCasTcpThread* CommHardCasTcpThread;
