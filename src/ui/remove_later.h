#pragma once

#include <QWidget>

namespace velnor {

// Takes `widget` off the screen now and deletes it from the event loop, so one of its own
// handlers (a close button, a tapped tile) may be what removed it.
inline void removeWidgetLater(QWidget* widget) {
    if (widget) {
        widget->hide();
        widget->deleteLater();
    }
}

}  // namespace velnor
