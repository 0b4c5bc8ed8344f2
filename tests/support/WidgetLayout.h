#pragma once
// Geometry checks on laid-out windows: relations between widgets, never
// pixel values, so they hold under any font.
#include <QWidget>
#include <gtest/gtest.h>

#include <ostream>

// Geometry in failure messages as x,y WxH.
void PrintTo(const QRect& r, std::ostream* os);
void PrintTo(const QSize& s, std::ostream* os);
// A widget in failure messages: its object name, else its class.
std::string WidgetName(const QWidget* w);

// Success when w is shown whole inside top: visible, inside every parent up
// to top, and, for a text that wraps, as tall as its width needs.
::testing::AssertionResult ShownWhole(const QWidget* w, const QWidget* top);

// Lays a shown window out (its posted layout requests) before it is measured.
void LayOut(QWidget* window);
