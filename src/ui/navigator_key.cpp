/*
 * Reports the stack attached to a key as the current context while that stack's window is visible,
 * and notifies when the answer changes. A Watcher filters events of the stack and its window and
 * calls update(), which compares currentContext() with the last answer; attach() ends in the same
 * call, and forget() handles a destroyed stack. awaitContext() asks its callback again each time
 * ContextWait wakes it, by a queued change or by the time limit.
 */
#include "ui/navigator_key.h"

#include "ui/screen_stack.h"

#include <QEvent>

namespace velnor {

// Lives on the attached stack: sees the stack change windows and its window shown or hidden.
class NavigatorKey::Watcher : public QObject {
public:
    Watcher(NavigatorKey& key, ScreenStack& stack) : QObject(&stack), key_(key), stack_(stack) {
        stack.installEventFilter(this);
        watchWindow();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::ParentChange:
                if (watched == &stack_) {
                    watchWindow();
                    key_.update();
                }
                break;
            case QEvent::Show:
            case QEvent::Hide:
                // The filter also sits on the stack, whose own Show and Hide count only while it
                // is itself the window.
                if (watched == window_) {
                    key_.update();
                }
                break;
            default:
                break;
        }
        return false;
    }

private:
    void watchWindow() {
        QWidget* window = stack_.window();
        if (window == window_) {
            return;
        }
        // A stack that is its own window keeps the constructor's filter: removing it here would
        // end the watch for ParentChange.
        if (window_ && window_ != &stack_) {
            window_->removeEventFilter(this);
        }
        window_ = window;
        if (window_ != &stack_) {
            window_->installEventFilter(this);
        }
    }

    NavigatorKey& key_;
    ScreenStack& stack_;
    QPointer<QWidget> window_;
};

NavigatorKey::NavigatorKey() = default;

// The watcher is a child of the stack, which may outlive this key, so it is deleted before its
// reference to the key dangles.
NavigatorKey::~NavigatorKey() {
    delete watcher_.data();
}

void NavigatorKey::attach(ScreenStack* stack) {
    if (stack == stack_) {
        return;
    }
    delete watcher_.data();
    stack_ = stack;
    attached_ = stack;
    if (stack) {
        watcher_ = new Watcher(*this, *stack);
        // The connection ends with changed_. Those of earlier stacks remain after a new attach, so
        // forget() compares the sender with attached_.
        QObject::connect(stack, &QObject::destroyed, &changed_,
                         [this](QObject* gone) { forget(gone); });
    }
    update();
}

ScreenStack* NavigatorKey::currentContext() const {
    if (!stack_ || !stack_->window()->isVisible()) {
        return nullptr;
    }
    return stack_;
}

void NavigatorKey::update() {
    const ScreenStack* current = currentContext();
    if (current != last_) {
        // Stored before notifying, so that a listener that leads back into update() compares with
        // the new answer.
        last_ = current;
        changed_.notify();
    }
}

void NavigatorKey::forget(const QObject* gone) {
    // A stack attached since stays. The gone one is only half destroyed (its widget part
    // sends destroyed()), so the typed pointer is cleared, never read.
    if (gone != attached_) {
        return;
    }
    attached_ = nullptr;
    stack_ = nullptr;
    if (last_) {
        last_ = nullptr;
        changed_.notify();
    }
}

NavigatorKey& appNavigatorKey() {
    static NavigatorKey key;
    return key;
}

ContextWait::ContextWait(const Notifier* changed, TimerSource& timers,
                         std::chrono::milliseconds limit)
    : limit_(timers.schedule(limit, [this] {
          expired_ = true;
          wake();
      })) {
    if (changed) {
        // Queued: a change comes from inside a window's show or hide, no place to open a
        // dialog from.
        QObject::connect(
            changed, &Notifier::changed, &receiver_, [this] { wake(); }, Qt::QueuedConnection);
    }
}

ContextWait::~ContextWait() = default;

void ContextWait::wake() {
    // The handle is taken out first, because the resumed coroutine may wait again or end and
    // destroy this object. A wake-up with nobody waiting does nothing.
    if (const std::coroutine_handle<> waiter = std::exchange(waiter_, {})) {
        waiter.resume();
    }
}

QCoro::Task<QPointer<QWidget>> awaitContext(std::function<QWidget*()> context,
                                            const Notifier* changed, TimerSource& timers,
                                            std::chrono::milliseconds limit, LifeWatch alive) {
    QPointer<QWidget> found = context();
    if (found) {
        co_return found;
    }
    ContextWait wait(changed, timers, limit);
    while (!found && !wait.expired()) {
        co_await wait.next();
        if (!alive) {
            co_return QPointer<QWidget>();
        }
        // Asked once more even when the limit caused the wake-up; the loop then ends with whatever
        // this gave.
        found = context();
    }
    co_return found;
}

}  // namespace velnor
