/*
 * Waits for a widget's next paint with an event filter that removes itself, then runs a callback
 * from the event loop.
 */
#include "ui/after_paint.h"

#include <QEvent>
#include <QTimer>

#include <utility>

namespace velnor {

namespace {

class AfterNextPaint final : public QObject {
public:
    AfterNextPaint(QWidget* widget, std::function<void()> then)
        : QObject(widget), then_(std::move(then)) {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && then_) {
            watched->removeEventFilter(this);
            // The filter runs before the widget has painted, hence the timer. Emptying then_ keeps
            // a further paint from scheduling it twice.
            QTimer::singleShot(0, watched, std::exchange(then_, {}));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> then_;
};

}  // namespace

void callAfterNextPaint(QWidget* widget, std::function<void()> then) {
    new AfterNextPaint(widget, std::move(then));
}

}  // namespace velnor
