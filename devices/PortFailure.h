#pragma once
// Why a serial port could not be opened, in the words the weigher's message
// box shows under its own line: who holds the port, what frees it, what
// else to mend. What it finds of other processes comes from /proc: a lock
// on the device is seen whoever holds it (/proc/locks), an open descriptor
// only in the processes this user may look into.
#include <QString>

#include <sys/types.h>

#include <vector>

struct PortHolder {
    pid_t pid = 0;
    QString program; // its command name
    QString user;
};

// Processes other than this one that have the device open.
std::vector<PortHolder> DeviceHolders(const QString& path);
// Processes that hold a lock (flock) on the device, this one too.
std::vector<PortHolder> DeviceLockHolders(const QString& path);
// For a pseudo-terminal: the processes other than this one that hold its
// other end (the program that made it).
std::vector<PortHolder> PtyMasterHolders(const QString& path);
// "prog (процесс 12, пользователь root)", joined by commas.
QString DescribeHolders(const std::vector<PortHolder>& holders);

// The device is the far end of a pseudo-terminal (UNIX 98 or BSD style).
bool IsPseudoTerminal(dev_t device);

// Port number comm on the device `path`: open() failed with `err`.
QString PortOpenCause(int comm, const QString& path, int err);
// Its lock is held by another program.
QString PortLockedCause(int comm, const QString& path);
// The device opened but is no terminal, or took none of the settings.
QString PortNotSerialCause(int comm, const QString& path);
QString PortSettingsCause(int comm, const QString& path, quint32 baud, int byteSize);
