/*
 * Saves and restores a form's rectangle and maximised state in the program's settings file, under
 * a section the caller chooses. The restore accepts only a saved size that is positive and not
 * below the form's minimum. It moves a rectangle that touches no screen to the primary screen's
 * centre.
 */
#include "common/FormPlacement.h"

#include "common/ProgramSettings.h"
#include "platform/ini/IniFile.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void SaveFormPlacement(const QWidget* form, const QString& section)
{
    IniFile ini = programIni();
    const QRect g = form->normalGeometry().isValid() ? form->normalGeometry() : form->geometry();
    ini.writeInteger(section, QStringLiteral("Left"), g.x());
    ini.writeInteger(section, QStringLiteral("Top"), g.y());
    ini.writeInteger(section, QStringLiteral("Width"), g.width());
    ini.writeInteger(section, QStringLiteral("Height"), g.height());
    ini.writeInteger(section, QStringLiteral("State"), form->isMaximized() ? 2 : 0);
}

bool RestoreFormPlacement(QWidget* form, const QString& section)
{
    const IniFile ini = programIni();
    const int w = ini.readInteger(section, QStringLiteral("Width"), 0);
    const int h = ini.readInteger(section, QStringLiteral("Height"), 0);
    // Keys that are missing read as 0, so a section that was never written returns false here.
    if (w < form->minimumWidth() || h < form->minimumHeight() || w <= 0 || h <= 0)
        return false;
    QRect r(ini.readInteger(section, QStringLiteral("Left"), form->x()),
            ini.readInteger(section, QStringLiteral("Top"), form->y()), w, h);
    bool visible = false;
    for (QScreen* s : QGuiApplication::screens())
        visible = visible || s->availableGeometry().intersects(r);
    if (!visible && QGuiApplication::primaryScreen())
        r.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    form->setGeometry(r);
    // Maximising comes after setGeometry, so the restored rectangle stays the size the form
    // returns to when it is no longer maximised.
    if (ini.readInteger(section, QStringLiteral("State"), 0) == 2)
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
    return true;
}
