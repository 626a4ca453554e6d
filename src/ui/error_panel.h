#pragma once

#include <QWidget>

#include <functional>

namespace velnor {

// Makes a screen; may throw.
using ScreenBuilder = std::function<QWidget*()>;

// The calm page shown in place of a screen that could not be built: a fixed Arabic sentence
// on a white surface, the same in every language.
QWidget* buildErrorPanel();

// The screen `build` makes, or, when it throws, the error panel; the failure is reported as
// an error of the framework ("qt").
QWidget* buildScreenOrErrorPanel(const ScreenBuilder& build);

}  // namespace velnor
