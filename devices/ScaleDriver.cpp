#include "devices/ScaleDriver.h"

#include "common/SharedRecords.h"

void TScaleDriver::acceptReading(double massa, bool motion)
{
    BlockControl.publish(Index, massa, motion);
    framesAccepted_.fetch_add(1);
}

void TScaleDriver::rejectReading()
{
    BlockControl.resetSlot(Index);
    framesRejected_.fetch_add(1);
}

void TScaleDriver::resetSlot() { BlockControl.resetSlot(Index); }

int BaudRateByIndex(int index)
{
    switch (index & 0xFF) {
    case 0: return 1200;
    case 1: return 2400;
    case 2: return 4800;
    case 3: return 9600;
    case 4: return 14400;
    case 5: return 38400;
    default: return 9600;
    }
}
