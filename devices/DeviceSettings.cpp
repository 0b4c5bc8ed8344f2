/*
 * Splits a device's settings text into lines and reads KEY=VALUE entries from them: the first key
 * that matches with case ignored gives the text, which can also be read as an on/off flag or a
 * whole number.
 */
#include "devices/DeviceSettings.h"

#include <QRegularExpression>

QStringList deviceSettingsLines(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(breaks);
    // A closing line break would leave an empty last line: "A=1\n" splits into "A=1" and "", and
    // the "" is dropped.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString deviceValue(const QStringList& config, const QString& key)
{
    for (const QString& line : config) {
        const int eq = line.indexOf(QLatin1Char('='));
        // Only the text before the first '=' is the key, so "A=b=c" gives "b=c" for A. A line
        // without '=' never matches.
        if (eq >= 0 && line.left(eq).compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1);
    }
    return {};
}

bool deviceFlag(const QStringList& config, const QString& key)
{
    return deviceValue(config, key) == QLatin1String("1");
}

int deviceInt(const QStringList& config, const QString& key, int def)
{
    bool ok = false;
    const int v = deviceValue(config, key).toInt(&ok, 10);
    return ok ? v : def;
}
