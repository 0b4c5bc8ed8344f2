#pragma once
// The frame of the indicators behind a serial-to-TCP converter (CAS CI and
// A12E over TCP). One cycle: in command mode a pause, then the weight
// request (or, once, the zeroing command) is sent and the reply waited for;
// in continuous mode only the wait. A line of the family's length is a
// reading; four bad cycles in a row reset the slot and reconnect.
//
// Zeroing: RequestZero() (any thread) asks for one zeroing command; the
// driver sends it in its next command-mode cycle in place of the weight
// request and ignores the reply. In continuous mode nothing is sent. A
// request pending when the link is reset is dropped.
#include "devices/NetScaleDriver.h"

#include <QStringList>

#include <chrono>

class TConverterScaleDriver : public TNetScaleDriver {
public:
    ~TConverterScaleDriver() override;

    bool StartComm() override { return start(); }
    bool RequestZero() override;

    // Set by the main window's zero button, cleared when the command is sent.
    std::atomic<bool> ZeroNow{false};
    // Command mode: the indicator answers requests; else it sends on its own.
    bool CmdRezim = true;
    bool CheckMotion = false;
    // Bad cycles in a row.
    int badCycles() const { return iSendErr_.load(); }

protected:
    struct Family {
        indicator::Extract (*extract)(QByteArray&, QByteArray&);
        indicator::Reading (*decode)(const QByteArray&);
        QByteArray weightRequest;
        QByteArray zeroRequest;
    };
    TConverterScaleDriver(int AIndex, Family family);

    void loop() override;

private:
    void ResetSlot();
    // One reply line, or nothing; true when a line could be cut.
    bool takeLine(QByteArray& line);
    void evaluate(bool gotLine, const QByteArray& line);

    Family family_;
    QByteArray OutBuffer; // driver thread only
    QByteArray Cmd;
    std::atomic<int> iSendErr_{0};
};
