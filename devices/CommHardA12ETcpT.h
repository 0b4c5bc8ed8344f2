#pragma once
// A12E behind a serial-to-TCP converter: polled with "R" in command mode
// (zeroed with "Z"), or sending on its own; replies of 11 characters whose
// number is kilograms. Reports no motion.
#include "devices/ConverterScaleDriver.h"

class TCommHardA12ETcpThread final : public TConverterScaleDriver {
public:
    TCommHardA12ETcpThread(int AIndex, const QStringList& CommConfig);
    ~TCommHardA12ETcpThread() override;
};

extern TCommHardA12ETcpThread* CommHardA12ETcpThread;
