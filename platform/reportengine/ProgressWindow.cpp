#include "platform/reportengine/ProgressWindow.h"

#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include <climits>

namespace reportengine {
namespace {

// The window shows once the work has taken this long.
constexpr int kShowAfterMs = 400;
// Windows are served at least this often.
constexpr int kEventsEveryMs = 40;
constexpr int kBarSteps = 1000;

} // namespace

ProgressWindow::ProgressWindow(QWidget* parent, const QString& title)
{
    dialog_ = new QProgressDialog(parent);
    dialog_->setObjectName(QString::fromLatin1(kObjectName));
    dialog_->setWindowTitle(title);
    dialog_->setWindowModality(Qt::ApplicationModal);
    dialog_->setCancelButtonText(QStringLiteral("Остановить"));
    dialog_->setRange(0, kBarSteps);
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    // shown by step(), not by the dialog's own guess
    dialog_->setMinimumDuration(INT_MAX);
    // nor by its own timer, which would show it empty 4 s after it was made
    // whatever the work does (the reset stops it)
    dialog_->reset();
    dialog_->setMinimumWidth(360);
    dialog_->hide();
    sinceEvents_.start();
}

ProgressWindow::~ProgressWindow() { delete dialog_.data(); }

WorkProgress ProgressWindow::progress()
{
    return [this](const WorkStep& s) { return step(s); };
}

bool ProgressWindow::step(const WorkStep& s)
{
    // the end of the program stops the work as the button does
    if (stopped_ || !dialog_ || ui::programEnding()) {
        stopped_ = true;
        return false;
    }
    // the first step is heard at once: a stop asked for before the work began
    // counts; the time until the window shows counts from it (a print dialog
    // may have asked before)
    if (first_)
        sinceStart_.start();
    else if (sinceEvents_.elapsed() < kEventsEveryMs)
        return true;
    first_ = false;
    sinceEvents_.restart();
    dialog_->setLabelText(s.text);
    if (s.total > 0)
        dialog_->setValue(int(std::min<qint64>(kBarSteps, s.done * kBarSteps / s.total)));
    if (!dialog_->isVisible() && sinceStart_.elapsed() >= kShowAfterMs) {
        dialog_->show();
        ui::traceShown(*dialog_);
    }
    QCoreApplication::processEvents();
    if (!dialog_ || dialog_->wasCanceled() || ui::programEnding())
        stopped_ = true;
    return !stopped_;
}

} // namespace reportengine
