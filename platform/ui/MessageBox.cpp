#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>

namespace ui {
namespace {
MessageResponder& responder()
{
    static MessageResponder r;
    return r;
}
DialogHook& dialogHook()
{
    static DialogHook h;
    return h;
}

QMessageBox::Icon toQt(Icon icon)
{
    switch (icon) {
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

struct ButtonMap {
    int ours;
    QMessageBox::StandardButton qt;
    const char* caption;
};
const ButtonMap kButtons[] = {
    {Ok, QMessageBox::Ok, "OK"},
    {Yes, QMessageBox::Yes, "&Да"},
    {No, QMessageBox::No, "&Нет"},
    {Cancel, QMessageBox::Cancel, "Отмена"},
    {Abort, QMessageBox::Abort, "&Прервать"},
    {Retry, QMessageBox::Retry, "&Повторить"},
    {Ignore, QMessageBox::Ignore, "&Пропустить"},
};

// Qt's file dialog opens its side bar at the width it had last time (kept in
// Qt's own settings, whatever the language then), which may cut its places
// ("Компью…"); it gets at least the width of its widest place.
void roomForPlaces(QDialog& dialog)
{
    auto* files = qobject_cast<QFileDialog*>(&dialog);
    QListView* places = files ? files->findChild<QListView*>(QStringLiteral("sidebar")) : nullptr;
    if (places)
        places->setMinimumWidth(places->sizeHintForColumn(0) + 2 * places->frameWidth());
}
} // namespace

void setMessageResponder(MessageResponder r) { responder() = std::move(r); }
void setDialogHook(DialogHook h) { dialogHook() = std::move(h); }

int showMessage(const QString& text, const QString& caption, Icon icon, int buttons,
                int defaultButton, QWidget* parent)
{
    if (buttons == NoButton)
        buttons = Ok;
    if (responder())
        return responder()(MessageCall{text, caption, icon, buttons, defaultButton});

    // The window system puts the program's name in an empty title; a blank
    // one keeps it empty as given.
    QMessageBox box(toQt(icon), caption.isEmpty() ? QStringLiteral(" ") : caption, text, QMessageBox::NoButton,
                    parent ? parent : QApplication::activeWindow());
    for (const auto& b : kButtons) {
        if (buttons & b.ours) {
            QPushButton* pb = box.addButton(b.qt);
            pb->setText(QString::fromUtf8(b.caption));
            if (defaultButton == b.ours)
                box.setDefaultButton(pb);
        }
    }
    const int r = box.exec();
    for (const auto& b : kButtons)
        if (r == b.qt)
            return b.ours;
    return (buttons & Cancel) ? Cancel : ((buttons & No) ? No : Ok);
}

int execDialog(QDialog& dialog)
{
    roomForPlaces(dialog);
    if (dialogHook()) {
        dialog.show();
        QCoreApplication::processEvents();
        const int r = dialogHook()(dialog);
        dialog.hide();
        return r;
    }
    return dialog.exec();
}

} // namespace ui
