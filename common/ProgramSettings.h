#pragma once
// The program's own settings file, beside its executable ("Arm.ini",
// "Report.ini", ...). It is opened afresh for every read and write.
#include <QString>

class IniFile;

void setProgramIniName(const QString& fileName);
// Tests and tools point the program at another file.
void setProgramIniPath(const QString& fullPath);
QString programIniPath();
// The program's folder: where its settings file is (templates and list
// files lie beside it).
QString programDir();
IniFile programIni();

// Serial port number n as a device path: section "Ports" of the settings file
// may map it ("COM3=/dev/ttyUSB0"), otherwise /dev/ttyS<n-1>.
QString serialPortPath(int comm);
