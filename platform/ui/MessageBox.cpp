#include "platform/ui/MessageBox.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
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

// The modal window open on top of the others, if any (Qt's own account of
// it misses some of its dialogs): the one that no other modal window shown
// has for its owner.
QWidget* topModal()
{
    QList<QWidget*> modal;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isModal())
            modal << w;
    for (QWidget* w : std::as_const(modal)) {
        bool owner = false;
        for (QWidget* other : std::as_const(modal))
            for (QWidget* p = other->parentWidget(); p && !owner; p = p->parentWidget())
                owner = p == w;
        if (!owner)
            return w;
    }
    return QApplication::activeModalWidget();
}

// The control a press step names: in the modal window when one is open
// (nothing else takes input then), else in any window shown.
QObject* pressable(const QString& name)
{
    QList<QWidget*> roots;
    QWidget* modal = topModal();
    if (modal)
        roots << modal;
    else
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                roots << w;
    for (QWidget* root : roots) {
        QList<QObject*> found = root->findChildren<QObject*>(name);
        if (root->objectName() == name)
            found.prepend(root);
        for (QObject* o : found) {
            if (auto* a = qobject_cast<QAction*>(o)) {
                if (a->isEnabled())
                    return a;
            } else if (auto* w = qobject_cast<QWidget*>(o); w && w->isVisible() && w->isEnabled()) {
                return w;
            }
        }
    }
    // the actions of a window out of sight (a program in the notification
    // area, its menu there)
    if (!modal)
        for (QWidget* w : QApplication::topLevelWidgets())
            for (QAction* a : w->findChildren<QAction*>(name))
                if (a->isEnabled())
                    return a;
    return nullptr;
}

// Does one step on its control; false when the control cannot take it.
bool press(QObject* control, const QString& value, bool hasValue)
{
    if (auto* d = qobject_cast<QDialog*>(control); d && !hasValue) {
        d->accept();
        return true;
    }
    if (auto* a = qobject_cast<QAction*>(control)) {
        a->trigger();
        return true;
    }
    if (auto* b = qobject_cast<QAbstractButton*>(control)) {
        b->click();
        return true;
    }
    if (!hasValue)
        return false;
    if (auto* e = qobject_cast<QLineEdit*>(control)) {
        e->setText(value);
        return true;
    }
    if (auto* c = qobject_cast<QComboBox*>(control)) {
        const int i = c->findText(value);
        if (i >= 0)
            c->setCurrentIndex(i);
        return i >= 0;
    }
    if (auto* t = qobject_cast<QTabWidget*>(control)) {
        for (int i = 0; i < t->count(); ++i)
            if (t->tabText(i) == value) {
                t->setCurrentIndex(i);
                return true;
            }
        return false;
    }
    if (auto* l = qobject_cast<QListWidget*>(control)) {
        const QList<QListWidgetItem*> items = l->findItems(value, Qt::MatchExactly);
        if (!items.isEmpty())
            l->setCurrentItem(items.first());
        return !items.isEmpty();
    }
    return false;
}

// What a label, field or button shows.
QString shownText(QObject* o)
{
    if (auto* l = qobject_cast<QLabel*>(o))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(o))
        return e->text();
    if (auto* b = qobject_cast<QAbstractButton*>(o))
        return b->text();
    return {};
}

void pressNext(QStringList steps)
{
    if (steps.isEmpty() || ending())
        return;
    const QString step = steps.first();
    // "NAME~TEXT": only a wait, until the widget shows the text
    if (const qsizetype tilde = step.indexOf(u'~'); tilde > 0 && (step.indexOf(u'=') < 0 || tilde < step.indexOf(u'='))) {
        const bool shows = shownText(pressable(step.left(tilde))).contains(step.mid(tilde + 1));
        if (shows)
            steps.removeFirst();
        QTimer::singleShot(50, QCoreApplication::instance(), [steps] { pressNext(steps); });
        if (shows)
            trace("press", {step});
        return;
    }
    const qsizetype eq = step.indexOf(u'=');
    const QString name = eq < 0 ? step : step.left(eq);
    // "@accept": the modal dialog's own acceptance (a dialog of Qt's whose
    // buttons have no names)
    QObject* control = name == QLatin1String("@accept") ? qobject_cast<QDialog*>(topModal()) : pressable(name);
    // each look is a timer of its own: a step that opens a modal window
    // runs its loop inside this call, and the next look must come in there
    if (control)
        steps.removeFirst();
    QTimer::singleShot(50, QCoreApplication::instance(), [steps] { pressNext(steps); });
    if (!control)
        return;
    trace("press", {step});
    press(control, eq < 0 ? QString() : step.mid(eq + 1), eq >= 0);
}
} // namespace

void traceShown(const QWidget& window) { trace("window", {window.objectName()}); }

void pressFromEnvironment()
{
    const QString steps = qEnvironmentVariable("WB_UI_PRESS");
    if (!steps.isEmpty())
        pressNext(steps.split(u';', Qt::SkipEmptyParts));
}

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
