/*
 * Sets up the А9 driver from its settings keys and plugs the А9 parser and decoder into the
 * own-port frame. Motion comes from A9Motion, which forgets its readings whenever the slot is
 * reset.
 */
#include "devices/CommHardA9T.h"

#include "common/SettingsText.h"

TCommHardA9Thread* CommHardA9Thread = nullptr;

TCommHardA9Thread::TCommHardA9Thread(int AIndex, quint8 CommNumber, const QStringList& CommConfig)
    : TOwnPortDriver(AIndex, CommNumber)
{
    // ten times the cycles the other two families give the same setting
    TimeOut = SettingsIntDef(CommConfig, QStringLiteral("A9_TIME_OUT"), 2) * 1000;
    // The detector keeps 20 readings with a difference of 100 when those keys are absent.
    A9Motion.configure(CommConfig, QStringLiteral("A9_MOTION"), QStringLiteral("A9_ARRAY_COUNT"), 20,
                       QStringLiteral("A9_DIFFERENCE"), 100);
    // The baud rate is picked by index, 3 when the key is absent.
    ComPort.SetBaudRate(static_cast<std::uint32_t>(
        BaudRateByIndex(SettingsIntDef(CommConfig, QStringLiteral("A9_BAUD_RATE"), 3))));
}

TCommHardA9Thread::~TCommHardA9Thread()
{
    stopThread();
    if (CommHardA9Thread == this)
        CommHardA9Thread = nullptr;
}

void TCommHardA9Thread::ResetSlot()
{
    // The motion history goes before the base reset, so no reading from before the reset judges
    // the next ones.
    A9Motion.ClearArrayList();
    TOwnPortDriver::ResetSlot();
}

TOwnPortDriver::Extract TCommHardA9Thread::extractFrame(QByteArray& buffer, QByteArray& frame)
{
    return indicator::A9Extract(buffer, frame);
}

indicator::Reading TCommHardA9Thread::decodeFrame(const QByteArray& frame)
{
    // The decoded weight gets the detector's motion answer instead of any mark from the indicator.
    return WithDetectedMotion(indicator::A9Decode(frame), A9Motion);
}
