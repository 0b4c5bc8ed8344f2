#pragma once
// Live weight: on every tick of the live-weight beat (every FoldIntervalMs,
// ReceiveBeat.h), right after the drivers of the indicators that send on
// their own have taken in their frames, the UI thread folds all scale slots
// of BlockControl into one weight and two flags and paints the weight into
// the main window's indicator and the open weight frame. It is handed that
// work as a queued call, so nothing ever waits for the UI thread and
// shutdown cannot hang; and only when the sum or a flag has changed (or a
// painted target was set), so a steady weight does not wake it at all.
#include <QColor>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QWidget;
struct RBlockControl;

struct TFoldResult {
    double MassaReal = 0.0;
    bool ConnectStatus = true; // every slot connected (true without slots)
    bool MotionStatus = false; // any slot in motion
};

TFoldResult FoldSlots(const RBlockControl& block);

inline const QColor clMaroon{0x80, 0x00, 0x00};
inline const QColor clGray{0x80, 0x80, 0x80};
// Disconnected wins over motion; windowText when all is well.
QColor IndicatorColour(const TFoldResult& fold, const QColor& windowText);

class TShowDataThread : public QObject {
    Q_OBJECT
public:
    // Runs at once (its first pass paints whatever the slots hold).
    TShowDataThread();
    ~TShowDataThread() override;

    // One pass: fold into BlockControl, then paint. Never throws.
    void FoldAndPaint();

    // Painted targets; either may be null, and a target that is destroyed is
    // dropped. The main window registers pnlIndicator, the weight frame its
    // lbMassaNow while it is open.
    static void setIndicatorTargets(QWidget* panel, QLabel* frameLabel);
    static void setIndicatorPanel(QWidget* panel);
    static void setFrameLabel(QLabel* frameLabel);
    // Weight text (the data module's MassaToStr); two decimals until set.
    static void setMassaFormatter(std::function<QString(double)> formatter);
    // Called after every pass with what was folded (measurements).
    static void setFoldObserver(std::function<void(const TFoldResult&)> observer);

private:
    int beatId_ = 0;
    std::optional<TFoldResult> lastPosted_; // the beat's thread only
};

extern TShowDataThread* ShowDataThread;
