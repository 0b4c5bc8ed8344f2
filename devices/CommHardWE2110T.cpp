/*
 * Adapts the serial port driver to an indicator whose start and end characters come from its
 * settings. The constructor builds the framing once. extractFrame hands that framing to the frame
 * cutter, and decodeFrame applies CheckMotion through honourMark.
 */
#include "devices/CommHardWE2110T.h"

#include "common/SettingsText.h"

TCommHardWE2110Thread* CommHardWE2110Thread = nullptr;

TCommHardWE2110Thread::TCommHardWE2110Thread(int AIndex, quint8 CommNumber, const QStringList& CommConfig)
    : TComPortDriver(AIndex, CommNumber)
{
    ReadReceiveTimeOut(CommConfig, QStringLiteral("WE2110_TIME_OUT"), 3);
    CheckMotion = IsFlagOn(CommConfig, QStringLiteral("WE2110_MOTION"));
    // the three codes go together: one unusable code gives all three defaults
    const auto st = SettingsInt(CommConfig, QStringLiteral("WE2110_ST_CHR"));
    const auto end1 = SettingsInt(CommConfig, QStringLiteral("WE2110_END_CH1"));
    const auto end2 = SettingsInt(CommConfig, QStringLiteral("WE2110_END_CH2"));
    // Example: WE2110_ST_CHR set to 5 with WE2110_END_CH1 missing gives MakeWE2110Framing(2, 3,
    // 0), and the 5 is not kept.
    Framing = st && end1 && end2 ? indicator::MakeWE2110Framing(*st, *end1, *end2)
                                 : indicator::MakeWE2110Framing(2, 3, 0);
}

TCommHardWE2110Thread::~TCommHardWE2110Thread()
{
    stopThread();
    if (CommHardWE2110Thread == this)
        CommHardWE2110Thread = nullptr;
}

TComPortDriver::Extract TCommHardWE2110Thread::extractFrame(QByteArray& buffer, QByteArray& frame)
{
    return indicator::WE2110Extract(buffer, frame, Framing);
}

indicator::Reading TCommHardWE2110Thread::decodeFrame(const QByteArray& frame)
{
    return honourMark(indicator::WE2110Decode(frame), CheckMotion);
}
