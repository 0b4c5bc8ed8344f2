#pragma once
// The device factory: one device per COMM row of the workstation, the class
// chosen by HARDWARE_TYPE through a registry that tests may fill with fakes.
#include "devices/Device.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class QObject;
class QSqlDatabase;

// The main window's controls whose visibility the factory sets; each may be
// a QWidget or a QAction, or null.
struct TDeviceButtons {
    QObject* tbsTablo = nullptr;
    QObject* tbTabloAllwaysRed = nullptr;
    QObject* tbTabloAllwaysGreen = nullptr;
    QObject* tbTabloAutomaticMode = nullptr;
    QObject* tbZerro = nullptr;
};

enum class TStartMethod { StartComm, StartTCP };

// index: the device's scale slot (-1 for a board); port: low 8 bits of COMM.
// The settings list is only read during the call.
using TDeviceCreator =
    std::function<std::unique_ptr<TDevice>(int index, quint8 port, const QStringList& settings)>;

struct TDeviceKind {
    TDeviceCreator create;     // empty: no driver for this kind on this system yet
    bool isScale = true;       // takes a slot of BlockControl; else a display board
    TStartMethod start = TStartMethod::StartComm;
    QString failureMessage;    // shown when the start fails
    bool appendPort = false;   // the port number follows the message
    QString zeroCommandKey;    // "1" in this key hides the zero button, else it shows
};

// HARDWARE_TYPE -> kind. Tests may change entries; ResetDeviceRegistry puts
// the system's own table back.
std::map<int, TDeviceKind>& DeviceRegistry();
void ResetDeviceRegistry();

// Creates and starts the devices of workstation progId. True when at least
// one device started and none failed; every failure has been shown to the
// user (caption: the application's display name) when it returns false.
// Called once, with an empty list: it sizes BlockControl's slots afresh,
// which no running device may be writing.
bool LoadCOM(QSqlDatabase& db, int progId, TDeviceList& ComThreadList, const TDeviceButtons& buttons);

// The zero button's command: every network indicator that can zero (types 13
// and 14, through their unit globals) is asked to, once. Devices of other
// types are not zeroed.
void ZeroTcpIndicators();
