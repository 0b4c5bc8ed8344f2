/*
 * Small Qt helpers the dialogs share: an edit that turns typed text into upper case, a folder
 * picker that writes its choice into an edit, a styled information label, and saving and restoring
 * a window's rectangle and maximised state under a section of an IniFile. Both placement functions
 * use the same keys (Left, Top, Width, Height, State), so a section written by one with a given
 * withSize is read back by the other with the same withSize.
 */
#include "common/FormHelpers.h"

#include "platform/ini/IniFile.h"
#include "platform/ui/MessageBox.h"

#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QLabel>
#include <QLineEdit>

void MakeUpperCaseEdit(QLineEdit* edit)
{
    // textEdited fires only for the user's edits and not for setText, so rewriting the text here
    // does not call the lambda again; the cursor position is put back because setText moves it to
    // the end.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& t) {
        const QString up = t.toUpper();
        if (up != t) {
            const int pos = edit->cursorPosition();
            edit->setText(up);
            edit->setCursorPosition(pos);
        }
    });
}

void ChooseFolderInto(QLineEdit* edit, QWidget* parent)
{
    QFileDialog dlg(parent, QString(), edit->text());
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly);
    if (ui::execDialog(dlg) == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
        edit->setText(dlg.selectedFiles().first());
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

void SaveWindowPlacement(IniFile& ini, const QString& section, const QWidget* window, bool withSize)
{
    // normalGeometry is the rectangle the window has when not maximised, so a maximised window
    // still saves the size it returns to.
    const QRect g = window->normalGeometry();
    ini.writeInteger(section, QStringLiteral("Left"), g.x());
    ini.writeInteger(section, QStringLiteral("Top"), g.y());
    if (!withSize)
        return;
    ini.writeInteger(section, QStringLiteral("Width"), g.width());
    ini.writeInteger(section, QStringLiteral("Height"), g.height());
    ini.writeInteger(section, QStringLiteral("State"), window->isMaximized() ? 2 : 0);
}

void RestoreWindowPlacement(const IniFile& ini, const QString& section, QWidget* window, bool withSize)
{
    // Without withSize the saved size is not read and the window keeps its own, and the placement
    // is used only if Left was saved at all. With withSize a missing Width or Height reads as 0
    // and fails the check below, so nothing moves.
    const bool known = withSize || ini.valueExists(section, QStringLiteral("Left"));
    const int w = withSize ? ini.readInteger(section, QStringLiteral("Width"), 0) : window->width();
    const int h = withSize ? ini.readInteger(section, QStringLiteral("Height"), 0) : window->height();
    if (known && w > 0 && h > 0 && w >= window->minimumWidth() && h >= window->minimumHeight()) {
        QRect r(ini.readInteger(section, QStringLiteral("Left"), window->x()),
                ini.readInteger(section, QStringLiteral("Top"), window->y()), w, h);
        bool visible = false;
        for (QScreen* s : QGuiApplication::screens())
            visible = visible || s->availableGeometry().intersects(r);
        // When the rectangle touches no screen's work area, it keeps its size but moves to the
        // centre of the primary screen.
        if (!visible && QGuiApplication::primaryScreen())
            r.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
        window->setGeometry(r);
    }
    if (withSize && ini.readInteger(section, QStringLiteral("State"), 0) == 2)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
}
