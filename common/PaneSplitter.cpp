#include "common/PaneSplitter.h"

#include <algorithm>

TPaneSplitter::TPaneSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
{
    connect(this, &QSplitter::splitterMoved, this, [this] { wanted_ = sizes().value(0); });
}

void TPaneSplitter::SetFirstPaneSize(int size)
{
    wanted_ = size;
    Keep();
}

int TPaneSplitter::FirstPaneSize() const
{
    if (wanted_ > 0)
        return wanted_;
    return shown_ ? sizes().value(0) : 0;
}

void TPaneSplitter::resizeEvent(QResizeEvent* e)
{
    QSplitter::resizeEvent(e);
    Keep();
}

void TPaneSplitter::showEvent(QShowEvent* e)
{
    QSplitter::showEvent(e);
    shown_ = true;
    Keep();
}

void TPaneSplitter::Keep()
{
    // Qt scales the panes with the splitter; the first one is put back at
    // its own size after every change, so a passing size (before the window
    // is laid out, or a small window) never becomes the kept one
    if (wanted_ <= 0 || count() != 2)
        return;
    const QList<int> now = sizes();
    const int total = now.value(0) + now.value(1);
    if (total <= 0)
        return;
    const bool vertical = orientation() == Qt::Vertical;
    const auto minimum = [vertical](const QWidget* w) { return vertical ? w->minimumHeight() : w->minimumWidth(); };
    const int firstMin = minimum(widget(0));
    const int first = std::clamp(wanted_, firstMin, std::max(firstMin, total - minimum(widget(1))));
    if (now.value(0) != first)
        setSizes({first, total - first});
}
