#pragma once

#include "base/life_token.h"
#include "base/notifier.h"
#include "base/timer.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace velnor {

class ScreenStack;

// Gives code outside any screen (dialogs that no screen opens) the current context: the
// screen stack of the main window, to push onto or to open a modal over. UI thread.
class NavigatorKey {
public:
    NavigatorKey();
    ~NavigatorKey();
    NavigatorKey(const NavigatorKey&) = delete;
    NavigatorKey& operator=(const NavigatorKey&) = delete;

    // The main window hands in its stack when it builds it; null detaches.
    void attach(ScreenStack* stack);

    // The attached stack while its window is shown; null before the window is first shown,
    // while it is hidden, and once the stack is gone.
    ScreenStack* currentContext() const;

    // Notifies whenever currentContext() comes to give something else.
    Notifier& contextChanged() { return changed_; }

private:
    class Watcher;
    void update();
    void forget(const QObject* gone);

    QPointer<ScreenStack> stack_;
    const QObject* attached_ = nullptr;  // the stack as attached, to recognise its end
    // What currentContext() gave at the last notification; compared, never dereferenced.
    const ScreenStack* last_ = nullptr;
    QPointer<Watcher> watcher_;
    Notifier changed_;
};

// The application's one navigator key.
NavigatorKey& appNavigatorKey();

// Waiting, up to a limit, for a context to appear. `co_await next()` resumes on the next
// notification of `changed` (always on a later turn of the event loop, never inside the
// change) or when the limit passes, at once if it has. `changed` may be null: then only the
// limit ends a wait. Held in the awaiting coroutine's frame. UI thread.
class ContextWait {
public:
    ContextWait(const Notifier* changed, TimerSource& timers, std::chrono::milliseconds limit);
    ~ContextWait();
    ContextWait(const ContextWait&) = delete;
    ContextWait& operator=(const ContextWait&) = delete;

    bool expired() const { return expired_; }

    struct Awaiter {
        ContextWait& wait;
        bool await_ready() const noexcept { return wait.expired_; }
        void await_suspend(std::coroutine_handle<> waiter) { wait.waiter_ = waiter; }
        void await_resume() const noexcept {}
    };
    Awaiter next() { return Awaiter{*this}; }

private:
    void wake();

    bool expired_ = false;
    std::coroutine_handle<> waiter_;
    QObject receiver_;  // ends the queued wake-ups with this object
    TimerHandle limit_;
};

// What `context` gives, asked again at each notification of `changed` until it gives a
// widget or `limit` passes; null then, or as soon as `alive` says no (`context` is not
// asked again once its owner is gone).
QCoro::Task<QPointer<QWidget>> awaitContext(std::function<QWidget*()> context,
                                            const Notifier* changed, TimerSource& timers,
                                            std::chrono::milliseconds limit, LifeWatch alive);

}  // namespace velnor
