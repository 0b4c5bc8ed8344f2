#include "devices/ShowDataT.h"

#include "common/SharedRecords.h"
#include "devices/DeviceTiming.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QVariant>

#include <algorithm>
#include <chrono>

TShowDataThread* ShowDataThread = nullptr;

namespace {

struct Targets {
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
    if (!fold.ConnectStatus)
        return clMaroon;
    if (fold.MotionStatus)
        return clGray;
    return windowText;
}

TShowDataThread::TShowDataThread()
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        FoldAndPaint();
        scheduleNext();
    });
    scheduleNext();
}

void TShowDataThread::scheduleNext()
{
    // the passes keep to a fixed grid of the steady clock, just after the
    // ticks of the drivers' receive beat (DeviceTiming), so what the
    // indicators sent is in the slots when they are folded
    using namespace std::chrono;
    const auto period = milliseconds(std::max(1, DeviceTiming::FoldIntervalMs.load()));
    const auto lag = milliseconds(std::clamp(DeviceTiming::FoldLagMs.load(), 0, static_cast<int>(period.count()) - 1));
    const auto now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch());
    auto next = (now - lag) / period * period + period + lag;
    timer_.start(static_cast<int>((next - now).count()));
}

TShowDataThread::~TShowDataThread()
{
    timer_.stop();
    if (ShowDataThread == this)
        ShowDataThread = nullptr;
}

void TShowDataThread::FoldAndPaint()
{
    try {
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
}

void TShowDataThread::setIndicatorPanel(QWidget* panel) { targets().panel = panel; }
void TShowDataThread::setFrameLabel(QLabel* frameLabel) { targets().frameLabel = frameLabel; }

void TShowDataThread::setMassaFormatter(std::function<QString(double)> formatter)
{
    targets().formatter = std::move(formatter);
}

void TShowDataThread::setFoldObserver(std::function<void(const TFoldResult&)> observer)
{
    targets().observer = std::move(observer);
}
