#pragma once
// The devices of a workstation: the device codes of COMM.HARDWARE_TYPE and
// the settings keys of each code, in the order the device dialog writes them.
// Every program that reads a device row goes by these tables.
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct TDeviceCode {
    const char* item;     // the dialog's device list
    const char* listText; // the frame's column "Тип оборудования"
    const char* tab;      // the device's tab in the dialog
    bool network;         // reached over TCP: COMM holds a negative number
};

// Codes 0 to 15; nullptr for any other value.
const TDeviceCode* DeviceCode(int code);
constexpr int kDeviceCodeCount = 16;

enum class TComKeyKind { Spin, Flag, List, Radio, Address };

// What the dialog shows for a key that an edited row lacks.
enum class TMissing {
    Strict,    // a strict integer: missing or not a number stops the reading of the code
    Number,    // missingValue when missing or not a number
    Checked,   // a box checked for "1", empty or missing
    Unchecked, // a box checked only for "1"
    Unchanged, // an address: missing or empty leaves the field as it is
};

struct TComKey {
    int code;
    const char* key;
    TComKeyKind kind;
    const char* caption;
    int min, max, step;
    const char* hint;
    const char* newValue; // what a new device starts with
    TMissing missing;
    int missingValue;
    QStringList items; // list and radio choices
};

// The keys of a code in writing order.
std::vector<const TComKey*> DeviceKeys(int code);
// The order in which the dialog reads them (codes 3 and 12 differ).
std::vector<const TComKey*> DeviceKeysReadOrder(int code);

// The tab's heading and the programming instructions under it (one line each).
struct TDeviceTabText {
    int code;
    const char* heading;
    QStringList lines;
};
const TDeviceTabText& DeviceTabText(int code);

// The weighing devices whose motion key makes the workstation judge motion
// itself: the two keys after it are enabled only while it is checked.
bool HasSoftwareMotion(int code);

// The column "СОМ-порт": "COM" and the number for 1 and above, else empty.
QString CommText(const QVariant& comm);
// The column "Тип оборудования".
QString HardwareTypeText(const QVariant& code);

// A number for a network device's COMM: -1 to -65534, none of used.
int DrawNetworkComm(const QList<int>& used);
