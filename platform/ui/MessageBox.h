#pragma once
// Every message box of the programs goes through here, so that tests can
// answer them instead of a user.
#include <QString>
#include <functional>

class QWidget;
class QDialog;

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

} // namespace ui
