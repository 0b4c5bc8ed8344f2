#pragma once
// The small window the report tabs show while a query runs.
#include <QWidget>

class QLabel;
class QProgressBar;
class QTimer;

class TWaitForm : public QWidget {
    Q_OBJECT
public:
    TWaitForm();
    ~TWaitForm() override;

    QLabel* Label_WaitInfo;
    QProgressBar* Animate;
    QTimer* Timer;

protected:
    void closeEvent(QCloseEvent* e) override;
};

// The one wait window; nullptr when none is shown.
extern TWaitForm* WaitForm;

// Shows the wait window with a text (an empty text keeps the design text);
// does nothing while one is shown.
void ShowWait(const QString& Text);
// Closes and frees the wait window when one is shown.
void HideWait();
