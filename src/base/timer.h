#pragma once

#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>

namespace velnor {

// One scheduled callback. Destroying the handle, or cancel(), stops it from running.
class TimerHandle {
public:
    TimerHandle() = default;
    explicit TimerHandle(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    TimerHandle(TimerHandle&& other) noexcept : cancel_(std::exchange(other.cancel_, {})) {}
    TimerHandle& operator=(TimerHandle&& other) noexcept;
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle() { cancel(); }

    void cancel();

private:
    std::function<void()> cancel_;
};

// Where delays come from. The real source runs callbacks from the UI thread's event loop;
// tests use a manual source and step time.
class TimerSource {
public:
    virtual ~TimerSource() = default;
    // Runs `fn` once after `delay` unless the handle is cancelled or destroyed first.
    [[nodiscard]] virtual TimerHandle schedule(std::chrono::milliseconds delay,
                                               std::function<void()> fn) = 0;
};

// The event-loop timer source. Call from the thread whose loop runs the callbacks.
TimerSource& qtTimerSource();

// A timer held by its owner: starting it again first cancels the pending run, and the
// owner's destructor stops it.
class Timer {
public:
    explicit Timer(TimerSource& source) : source_(&source) {}

    void start(std::chrono::milliseconds delay, std::function<void()> fn);
    // Runs `fn` every `interval` until cancelled.
    void startPeriodic(std::chrono::milliseconds interval, std::function<void()> fn);
    void cancel();
    bool isActive() const { return active_; }

private:
    void schedulePeriodic();

    TimerSource* source_;
    TimerHandle handle_;
    std::chrono::milliseconds interval_{0};
    std::function<void()> fn_;
    bool active_ = false;
};

// co_await sleepFor(source, 50ms): resumes the coroutine after the delay.
class SleepAwaiter {
public:
    SleepAwaiter(TimerSource& source, std::chrono::milliseconds delay)
        : source_(source), delay_(delay) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        handle_ = source_.schedule(delay_, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}

private:
    TimerSource& source_;
    std::chrono::milliseconds delay_;
    TimerHandle handle_;
};

inline SleepAwaiter sleepFor(TimerSource& source, std::chrono::milliseconds delay) {
    return SleepAwaiter(source, delay);
}

}  // namespace velnor
