/*
 * Helpers that make googletest failures name widgets and geometry in a readable way, plus a check
 * that a widget is fully visible inside a window. LayOut is meant to run before ShownWhole, so
 * that the sizes it compares are the settled ones.
 */
#include "support/WidgetLayout.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLayout>

void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

void PrintTo(const QSize& s, std::ostream* os)
{
    *os << s.width() << "x" << s.height();
}

std::string WidgetName(const QWidget* w)
{
    // The object name when one is set, otherwise the class name from the meta-object, for example
    // "QLabel".
    return (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName()).toStdString();
}

::testing::AssertionResult ShownWhole(const QWidget* w, const QWidget* top)
{
    if (!w->isVisibleTo(top))
        return ::testing::AssertionFailure() << WidgetName(w) << " is hidden";
    if (w->hasHeightForWidth() && w->height() < w->heightForWidth(w->width()))
        return ::testing::AssertionFailure() << WidgetName(w) << " is " << w->height() << " px tall, its text needs "
                                             << w->heightForWidth(w->width());
    // Walks up the parent chain from w, and each widget's geometry must lie inside its parent's
    // rect. Reaching a null parent before top fails. When w is top itself, the walk is empty.
    for (const QWidget* c = w; c != top; c = c->parentWidget()) {
        const QWidget* p = c->parentWidget();
        if (!p)
            return ::testing::AssertionFailure() << WidgetName(w) << " is not inside " << WidgetName(top);
        if (!p->rect().contains(c->geometry()))
            return ::testing::AssertionFailure()
                   << WidgetName(c) << " (" << ::testing::PrintToString(c->geometry()) << ") is cut by "
                   << WidgetName(p) << " (" << ::testing::PrintToString(p->size()) << ")";
    }
    return ::testing::AssertionSuccess();
}

void LayOut(QWidget* window)
{
    // a changed layout asks for its turn through a posted event, and so do
    // the layouts around it
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (window->layout())
        window->layout()->activate();
}
