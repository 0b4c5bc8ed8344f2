/*
 * Checks a snapshot's AUTO_NUMBER and joins it to the photo folder as a .jpg path, returning an
 * empty name for anything but fifteen ASCII digits.
 */
#include "report/PhotoFiles.h"

bool IsPhotoNumber(const QString& autoNumber)
{
    if (autoNumber.size() != 15)
        return false;
    for (QChar c : autoNumber)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString PhotoFileName(const QString& dirFoto, const QString& autoNumber)
{
    if (!IsPhotoNumber(autoNumber))
        return {};
    return dirFoto + autoNumber + QStringLiteral(".jpg");
}
