#pragma once
// Pieces the frames and dialogs of Admin share: the toolbar pictures, the
// grey banner over a list, a frame's toolbar and the dialogs' message boxes.
#include <QIcon>
#include <QString>

#include <functional>

class QAction;
class QDialog;
class QFrame;
class QLabel;
class QLayout;
class QLineEdit;
class QToolBar;
class QWidget;

// The shared image list of the frames' toolbars: 0 add, 1 edit, 2 delete, 3 refresh.
QIcon AdminIcon(int index);

// A grey bar with a caption in bold white.
QFrame* GreyBanner(const QString& text, QWidget* parent);

// A toolbar of four commands (add, edit, delete, a separator, refresh) with
// these object names and hints.
struct TFrameTools {
    QToolBar* bar;
    QAction* add;
    QAction* edit;
    QAction* del;
    QAction* refresh;
};
TFrameTools MakeFrameTools(QWidget* parent, const char* const names[4], const QString hints[4]);

// A message box over a dialog, captioned with its caption.
void DialogError(QWidget* dialog, const QString& text, const QString& caption = {});

// The row of "ОК" (default; accepts only what its handler allows) and a
// cancel button (rejects) at the bottom of a dialog.
class QBoxLayout;
class QPushButton;
void AddDialogButtons(QDialog* dialog, QBoxLayout* layout, QPushButton** ok, QPushButton** cancel,
                      const char* okName = "btOk", const char* cancelName = "btCancel",
                      const QString& cancelText = QStringLiteral("Отмена"));

// Runs save (which returns the row's ID, or 0), then reads the list again
// and stands on that row. A failed save shows refusal (the dialogs report
// every failed post with one fixed text) and focuses field. True when saved.
class TDataset;
bool SaveAndReread(QWidget* dialog, TDataset& list, QWidget* field, const QString& refusal,
                   const std::function<int()>& save);

// A label of a required field: blue.
QLabel* RequiredLabel(const QString& text, QWidget* parent);

// A panel shown only while a box is checked keeps its place while hidden:
// the dialog is laid out for it from the start, and nothing around it moves
// or grows when it comes and goes.
void KeepPlaceWhenHidden(QWidget* panel);

// A named child widget.
template <typename T>
T* Named(T* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}
