#pragma once
// The application's title: the caption of boxes that have no window of their
// own and the name under which a single running copy is found. It is kept
// apart from Qt's display name, which the window system would append to
// every window caption.
#include <QString>

namespace ui {

void setApplicationTitle(const QString& title);
QString applicationTitle();

} // namespace ui
