/*
 * Keeps the application title in one string behind a mutex, so any thread can set it or read a
 * copy of it.
 */
#include "platform/ui/AppTitle.h"

#include <QMutex>

namespace ui {
namespace {
QMutex& titleLock()
{
    static QMutex m;
    return m;
}
QString& titleText()
{
    static QString t;
    return t;
}
} // namespace

void setApplicationTitle(const QString& title)
{
    QMutexLocker lock(&titleLock());
    titleText() = title;
}

QString applicationTitle()
{
    QMutexLocker lock(&titleLock());
    return titleText();
}

} // namespace ui
