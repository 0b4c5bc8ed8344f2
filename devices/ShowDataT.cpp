/*
 * Folds the scale slots into one weight and two flags and paints the result on the UI side. The
 * beat callback set up in the constructor runs on the beat's thread. It folds, compares the fold
 * with the last one it posted, and posts FoldAndPaint as a queued call only when something changed
 * or targetsChanged is set. FoldAndPaint folds again on the object's thread, stores the fold into
 * BlockControl and paints the targets. The targets, formatter and observer live in one
 * function-local static set through the static setters, so every instance paints the same widgets.
 */
#include "devices/ShowDataT.h"

#include "common/SharedRecords.h"
#include "devices/ReceiveBeat.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QVariant>

#include <atomic>

TShowDataThread* ShowDataThread = nullptr;

namespace {

struct Targets {
    // QPointer fields read as null once their widget is destroyed, which is how FoldAndPaint skips
    // a closed frame.
    QPointer<QWidget> panel;
    QPointer<QLabel> frameLabel;
    std::function<QString(double)> formatter;
    std::function<void(const TFoldResult&)> observer;
};

Targets& targets()
{
    static Targets t;
    return t;
}

// A target or the format changed: the next pass paints even an unchanged sum.
std::atomic<bool>& targetsChanged()
{
    static std::atomic<bool> changed{true};
    return changed;
}

QString defaultMassaText(double massa) { return QLocale().toString(massa, 'f', 2); }

void paint(QWidget* w, const QString& text, const QColor& colour)
{
    if (auto* label = qobject_cast<QLabel*>(w))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        button->setText(text);
    else
        w->setProperty("text", text);
    // Only a real change touches the palette: repainting the same colour five
    // times a second would cost a style pass each time.
    QPalette p = w->palette();
    if (p.color(w->foregroundRole()) != colour) {
        p.setColor(w->foregroundRole(), colour);
        w->setPalette(p);
    }
}

} // namespace

// Each slot's atomics are read one at a time. Example: slots connected true, true, false, none
// moving, masses 1.5, 2.0, 0.25 fold to ConnectStatus false, MotionStatus false, MassaReal 3.75.
// With zero slots the defaults stand: 0.0, connected, still.
TFoldResult FoldSlots(const RBlockControl& block)
{
    TFoldResult r;
    const int n = block.slotCount();
    for (int i = 0; i < n; ++i) {
        if (!block.Connect[i].load())
            r.ConnectStatus = false;
        if (block.Motion[i].load())
            r.MotionStatus = true;
        r.MassaReal += block.Massa[i].load();
    }
    return r;
}

QColor IndicatorColour(const TFoldResult& fold, const QColor& windowText)
{
    // The fold above gives maroon. A connected, moving fold gives gray, and a connected, still
    // fold takes the caller's normal text colour.
    if (!fold.ConnectStatus)
        return clMaroon;
    if (fold.MotionStatus)
        return clGray;
    return windowText;
}

TShowDataThread::TShowDataThread()
{
    // the live-weight beat folds last in each tick, after the drivers; the
    // UI thread is woken only when what it would paint has changed
    beatId_ = TReceiveBeat::add(
        [this] {
            const TFoldResult now = FoldSlots(BlockControl);
            // exchange is the first operand, so the flag is cleared on every tick even when the
            // sum has changed. A setter that raises it afterwards is seen on the next tick.
            const bool changed = targetsChanged().exchange(false) || !lastPosted_ ||
                                 now.MassaReal != lastPosted_->MassaReal ||
                                 now.ConnectStatus != lastPosted_->ConnectStatus ||
                                 now.MotionStatus != lastPosted_->MotionStatus;
            if (!changed)
                return;
            lastPosted_ = now;
            QMetaObject::invokeMethod(this, [this] { FoldAndPaint(); }, Qt::QueuedConnection);
        },
        TReceiveBeat::FoldOrder);
}

TShowDataThread::~TShowDataThread()
{
    TReceiveBeat::remove(beatId_);
    if (ShowDataThread == this)
        ShowDataThread = nullptr;
}

void TShowDataThread::FoldAndPaint()
{
    try {
        // Folds afresh instead of using the beat's result, so the painting matches the slots as
        // they are when the UI thread runs.
        const TFoldResult fold = FoldSlots(BlockControl);
        BlockControl.ConnectStatus.store(fold.ConnectStatus);
        BlockControl.MotionStatus.store(fold.MotionStatus);
        BlockControl.MassaReal.store(fold.MassaReal);

        Targets& t = targets();
        const QString text = t.formatter ? t.formatter(fold.MassaReal) : defaultMassaText(fold.MassaReal);
        if (t.frameLabel)
            paint(t.frameLabel, text,
                  IndicatorColour(fold, QApplication::palette(t.frameLabel).color(QPalette::WindowText)));
        if (t.panel)
            paint(t.panel, text,
                  IndicatorColour(fold, QApplication::palette(t.panel).color(QPalette::WindowText)));
        if (t.observer)
            t.observer(fold);
    } catch (...) {
        // a failed pass leaves the last painting; the next one starts afresh
    }
}

void TShowDataThread::setIndicatorTargets(QWidget* panel, QLabel* frameLabel)
{
    targets().panel = panel;
    targets().frameLabel = frameLabel;
    targetsChanged() = true;
}

void TShowDataThread::setIndicatorPanel(QWidget* panel)
{
    targets().panel = panel;
    targetsChanged() = true;
}

void TShowDataThread::setFrameLabel(QLabel* frameLabel)
{
    targets().frameLabel = frameLabel;
    targetsChanged() = true;
}

void TShowDataThread::setMassaFormatter(std::function<QString(double)> formatter)
{
    targets().formatter = std::move(formatter);
    targetsChanged() = true;
}

void TShowDataThread::setFoldObserver(std::function<void(const TFoldResult&)> observer)
{
    // Unlike the other setters it leaves targetsChanged alone, so the observer is first called
    // when the sum or a flag next changes.
    targets().observer = std::move(observer);
}
