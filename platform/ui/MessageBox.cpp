#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

bool& ending()
{
    static bool e = false;
    return e;
}
// The waits running now, innermost last.
QList<QEventLoop*>& waits()
{
    static QList<QEventLoop*> w;
    return w;
}

enum class Trace { Off, Tell, Answer };
Trace traceMode()
{
    static const Trace mode = [] {
        const char* v = std::getenv("WB_UI_TRACE");
        if (!v || !*v)
            return Trace::Off;
        return std::strcmp(v, "answer") == 0 ? Trace::Answer : Trace::Tell;
    }();
    return mode;
}

void trace(const char* kind, const QStringList& fields)
{
    if (traceMode() == Trace::Off)
        return;
    QString line = QLatin1String("ui ") + QLatin1String(kind);
    for (QString f : fields)
        line += u'\t' + f.replace(u'\n', QLatin1String("\\n"));
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

// What a box closed without a button answers.
int closedAnswer(int buttons)
{
    return (buttons & Cancel) ? Cancel : ((buttons & No) ? No : Ok);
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

void setProgramEnding(bool on)
{
    ending() = on;
    if (!on)
        return;
    for (QEventLoop* loop : std::as_const(waits()))
        loop->quit();
    // nested ones too (a question over a dialog): each loop of theirs ends
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(w);
        if (!dialog || !dialog->isVisible() || !dialog->isModal())
            continue;
        dialog->reject();
        if (dialog->isVisible()) // its reject asks or refuses
            dialog->done(QDialog::Rejected);
    }
}

bool programEnding() { return ending(); }

bool runWait(QEventLoop& loop, const char* what)
{
    if (ending())
        return false;
    trace("wait", {QString::fromUtf8(what)});
    waits().append(&loop);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    waits().removeOne(&loop);
    return !ending();
}

bool wait(int ms, const char* what)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    return runWait(loop, what);
}

int showMessage(const QString& text, const QString& caption, Icon icon, int buttons,
                int defaultButton, QWidget* parent)
{
    if (buttons == NoButton)
        buttons = Ok;
    if (ending())
        return closedAnswer(buttons);
    trace("box", {caption, text});
    if (responder())
        return responder()(MessageCall{text, caption, icon, buttons, defaultButton});
    if (traceMode() == Trace::Answer) {
        if (defaultButton != NoButton && (buttons & defaultButton))
            return defaultButton;
        for (const auto& b : kButtons)
            if (buttons & b.ours)
                return b.ours;
    }

    // The window system puts the program's name in an empty title; a blank
    // one keeps it empty as given.
    // On the heap: a window that goes while the box is up (the splash of a
    // start-up that is told to end) takes its children with it.
    QPointer<QMessageBox> box = new QMessageBox(toQt(icon), caption.isEmpty() ? QStringLiteral(" ") : caption, text,
                                                QMessageBox::NoButton, parent ? parent : QApplication::activeWindow());
    for (const auto& b : kButtons) {
        if (buttons & b.ours) {
            QPushButton* pb = box->addButton(b.qt);
            pb->setText(QString::fromUtf8(b.caption));
            if (defaultButton == b.ours)
                box->setDefaultButton(pb);
        }
    }
    const int r = box->exec();
    delete box.data();
    if (ending())
        return closedAnswer(buttons);
    for (const auto& b : kButtons)
        if (r == b.qt)
            return b.ours;
    return closedAnswer(buttons);
}

int execDialog(QDialog& dialog)
{
    if (ending())
        return QDialog::Rejected;
    trace("dialog", {dialog.objectName()});
    roomForPlaces(dialog);
    if (dialogHook()) {
        dialog.show();
        QCoreApplication::processEvents();
        const int r = dialogHook()(dialog);
        dialog.hide();
        return r;
    }
    const int r = dialog.exec();
    return ending() ? int(QDialog::Rejected) : r;
}

} // namespace ui
