#pragma once
// Every message box of the programs goes through here, so that tests can
// answer them instead of a user.
#include <QString>
#include <functional>

class QWidget;
class QDialog;
class QEventLoop;

namespace ui {

enum class Icon { None, Information, Warning, Error, Question };

enum Button : int {
    NoButton = 0,
    Ok = 0x01,
    Cancel = 0x02,
    Yes = 0x04,
    No = 0x08,
    Abort = 0x10,
    Retry = 0x20,
    Ignore = 0x40,
};

struct MessageCall {
    QString text;
    QString caption;
    Icon icon = Icon::None;
    int buttons = Ok;
    int defaultButton = NoButton;
};

using MessageResponder = std::function<int(const MessageCall&)>;

// Shows a modal message box; returns the button pressed (closing the box
// counts as Cancel, or No where there is no Cancel).
int showMessage(const QString& text, const QString& caption, Icon icon = Icon::None,
                int buttons = Ok, int defaultButton = NoButton, QWidget* parent = nullptr);

// Installs a responder that replaces the real boxes (an empty one restores them).
void setMessageResponder(MessageResponder responder);

// Modal dialogs are run through here too; a test hook receives the dialog
// (already shown, so focus and show handlers have run) and returns its result.
// A file dialog's side bar is given the width of its places first.
using DialogHook = std::function<int(QDialog&)>;
int execDialog(QDialog& dialog);
void setDialogHook(DialogHook hook);

// The end of the program (a stop signal, the end of the desktop session):
// every open box, modal dialog and wait ends as if closed, and none opens
// from then on: showMessage answers as a closed box does, execDialog returns
// Rejected, the waits return false at once. Loops that open boxes, dialogs
// or waits in turn (the start-up's connection loops) ask programEnding() and
// stop. Tests that go on in the same process lift it with false.
void setProgramEnding(bool ending);
bool programEnding();

// Waits ms with the event loop running and user input held back (timers,
// sockets and painting go on; clicks and keys wait). False, at once, when
// the program is ending. what names the wait for the trace below.
bool wait(int ms, const char* what);
// Runs loop the same way until something quits it; false when it ended
// because the program is ending.
bool runWait(QEventLoop& loop, const char* what);

// Test seam: with the environment variable WB_UI_TRACE=1 every box, dialog
// and wait is told on the standard error, one line each ("ui box<TAB>CAPTION
// <TAB>TEXT" with a text's line breaks as "\n", "ui dialog<TAB>OBJECT NAME",
// "ui wait<TAB>WHAT", "ui window<TAB>OBJECT NAME" for the windows below),
// so that a test running the program sees where it is; WB_UI_TRACE=answer
// also answers each box at once with its default button (else its first)
// instead of showing it. Without it nothing is told.

// Tells a window that shows without execDialog (a preview while it is being
// prepared, the progress of a print) in the trace above.
void traceShown(const QWidget& window);

// Test seam: WB_UI_PRESS="STEP;STEP;..." has a program that calls this
// press its own controls, one step after another, each as soon as its
// control can be used (in the modal window when one is open, else in the
// windows shown; an action also in a window out of sight): "NAME" triggers
// the action or clicks the button of that object name, accepts the dialog
// of that name, or only waits for any other widget of that name (a main
// window) to show; "@accept" accepts the modal dialog; "NAME=TEXT" types
// TEXT into the field, or chooses it in the list, combo box or tabs, of
// that name; "NAME~TEXT" waits until the label, field or button of that
// name shows TEXT in its text. Each step is told in the trace ("ui press
// <TAB>STEP"). Without the variable nothing happens.
void pressFromEnvironment();

} // namespace ui
