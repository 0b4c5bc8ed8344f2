#pragma once
// Reading a device row's settings text (COMM.CONFIG), one KEY=VALUE per line.
#include <QString>
#include <QStringList>

QStringList deviceSettingsLines(const QString& text);
// The value of the first line whose key matches without regard to case.
QString deviceValue(const QStringList& config, const QString& key);
// On only for exactly "1".
bool deviceFlag(const QStringList& config, const QString& key);
// A decimal whole number, else def.
int deviceInt(const QStringList& config, const QString& key, int def);
