#include "common/FormHelpers.h"

#include "platform/ini/IniFile.h"

#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>

void MakeUpperCaseEdit(QLineEdit* edit)
{
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& t) {
        const QString up = t.toUpper();
        if (up != t) {
            const int pos = edit->cursorPosition();
            edit->setText(up);
            edit->setCursorPosition(pos);
        }
    });
}

QLabel* InfoBanner(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setFrameShape(QFrame::StyledPanel);
    l->setMargin(8);
    l->setStyleSheet(QStringLiteral("QLabel { background: #FFFFE1; color: #000080; }"));
    return l;
}

void SaveFormPlacement(const QWidget& form, IniFile& ini, const QString& section, bool withSize)
{
    const QRect g = form.normalGeometry().isValid() ? form.normalGeometry() : form.geometry();
    ini.writeInteger(section, QStringLiteral("Left"), g.x());
    ini.writeInteger(section, QStringLiteral("Top"), g.y());
    if (!withSize)
        return;
    ini.writeInteger(section, QStringLiteral("Width"), g.width());
    ini.writeInteger(section, QStringLiteral("Height"), g.height());
    ini.writeInteger(section, QStringLiteral("State"), form.isMaximized() ? 2 : 0);
}

void RestoreFormPlacement(QWidget& form, const IniFile& ini, const QString& section, bool withSize)
{
    const int w = withSize ? ini.readInteger(section, QStringLiteral("Width"), 0) : form.width();
    const int h = withSize ? ini.readInteger(section, QStringLiteral("Height"), 0) : form.height();
    const bool known = withSize ? w > 0 && h > 0 : ini.valueExists(section, QStringLiteral("Left"));
    if (known && w >= form.minimumWidth() && h >= form.minimumHeight()) {
        QRect r(ini.readInteger(section, QStringLiteral("Left"), form.x()),
                ini.readInteger(section, QStringLiteral("Top"), form.y()), w, h);
        bool visible = false;
        for (QScreen* s : QGuiApplication::screens())
            visible = visible || s->availableGeometry().intersects(r);
        if (!visible && QGuiApplication::primaryScreen())
            r.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
        form.setGeometry(r);
    }
    if (withSize && ini.readInteger(section, QStringLiteral("State"), 0) == 2)
        form.setWindowState(form.windowState() | Qt::WindowMaximized);
}
