/*
 * Finds and opens the program's settings file. A full path set by setProgramIniPath wins;
 * otherwise the name set by setProgramIniName is taken inside the executable's folder. Both are
 * kept in function-local statics, so they must be set before the first read.
 */
#include "common/ProgramSettings.h"

#include "platform/ini/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
QString& iniName()
{
    static QString name;
    return name;
}
QString& iniOverride()
{
    static QString path;
    return path;
}
} // namespace

void setProgramIniName(const QString& fileName) { iniName() = fileName; }
void setProgramIniPath(const QString& fullPath) { iniOverride() = fullPath; }

QString programIniPath()
{
    if (!iniOverride().isEmpty())
        return iniOverride();
    return QDir(QCoreApplication::applicationDirPath()).filePath(iniName());
}

IniFile programIni() { return IniFile(programIniPath()); }

QString programDir() { return QFileInfo(programIniPath()).absolutePath(); }

QString serialPortPath(int comm)
{
    const QString mapped = programIni().readString(QStringLiteral("Ports"), QStringLiteral("COM%1").arg(comm));
    if (!mapped.trimmed().isEmpty())
        return mapped.trimmed();
    // Without a mapping the number counts from 1 while the device counts from 0: comm 3 gives
    // /dev/ttyS2.
    return QStringLiteral("/dev/ttyS%1").arg(comm - 1);
}
