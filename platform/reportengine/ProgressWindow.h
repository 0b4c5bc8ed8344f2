#pragma once
// The window a long export or print shows: what is being done, a bar and
// "Остановить". The work runs in the caller's thread in steps; between them
// the windows paint and the stop button is heard. The window appears only
// once the work has taken a moment, so a coupon prints without it; while it
// is up, the other windows take no input.
#include "platform/reportengine/WorkProgress.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

class QProgressDialog;
class QWidget;

namespace reportengine {

class ProgressWindow {
public:
    ProgressWindow(QWidget* parent, const QString& title);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    // What the work calls after each step.
    WorkProgress progress();
    bool stopped() const { return stopped_; }

    // The window's object name, for tests that press its button.
    static constexpr const char* kObjectName = "progressWindow";

private:
    bool step(const WorkStep& s);

    QPointer<QProgressDialog> dialog_;
    QElapsedTimer sinceStart_;
    QElapsedTimer sinceEvents_;
    bool stopped_ = false;
    bool first_ = true;
};

} // namespace reportengine
