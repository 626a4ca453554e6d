#pragma once

#include <QWidget>

#include <functional>

namespace velnor {

// Calls `then` once, on the turn of the event loop after `widget`'s next paint, so that it
// runs once that frame is on the screen; never when the widget goes first. UI thread.
void callAfterNextPaint(QWidget* widget, std::function<void()> then);

}  // namespace velnor
