#pragma once

#include "base/timer.h"

#include <QCoroTask>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace velnor {

// Lets whoever started some work end it early: the work registers what stops it, and abort()
// runs that once (at once for what is registered after). Copies share one state; a signal
// nobody aborts never fires. One thread.
class AbortSignal {
public:
    AbortSignal() : state_(std::make_shared<State>()) {}

    void abort() const {
        if (state_->aborted) {
            return;
        }
        state_->aborted = true;
        for (auto& stop : std::exchange(state_->stops, {})) {
            stop();
        }
    }
    bool aborted() const { return state_->aborted; }
    void onAbort(std::function<void()> stop) const {
        if (state_->aborted) {
            stop();
        } else {
            state_->stops.push_back(std::move(stop));
        }
    }

private:
    struct State {
        bool aborted = false;
        std::vector<std::function<void()>> stops;
    };
    std::shared_ptr<State> state_;
};

// A task that did not finish within its limit.
class TimeoutError : public std::runtime_error {
public:
    TimeoutError() : std::runtime_error("time limit reached") {}
};

namespace detail {

// One coroutine waiting for a shared state to be finished by someone else.
struct Awaited {
    std::coroutine_handle<> waiter;
    bool done = false;

    void finish() {
        done = true;
        if (std::coroutine_handle<> h = std::exchange(waiter, {})) {
            h.resume();
        }
    }
};

struct AwaitFinish {
    std::shared_ptr<Awaited> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    void await_resume() const noexcept {}
};

}  // namespace detail

// The result of `task`, or TimeoutError when `limit` passes first on `timers`. A task that
// loses the race runs on unawaited; what it gives is dropped.
template <typename T>
QCoro::Task<T> withTimeout(TimerSource& timers, std::chrono::milliseconds limit,
                           QCoro::Task<T> task) {
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;
    struct State : detail::Awaited {
        std::optional<Value> value;
        std::exception_ptr error;
        bool timedOut = false;
    };
    auto state = std::make_shared<State>();
    // Starts at once, and may be finished before the timer is set.
    [](std::shared_ptr<State> s, QCoro::Task<T> t) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(t);
                s->value = true;
            } else {
                s->value = co_await std::move(t);
            }
        } catch (...) {
            s->error = std::current_exception();
        }
        if (!s->done) {
            s->finish();
        }
    }(state, std::move(task));
    TimerHandle timer;
    if (!state->done) {
        timer = timers.schedule(limit, [weak = std::weak_ptr<State>(state)] {
            if (const std::shared_ptr<State> s = weak.lock(); s && !s->done) {
                s->timedOut = true;
                s->finish();
            }
        });
        detail::AwaitFinish finished{state};
        co_await finished;
    }
    if (state->timedOut) {
        throw TimeoutError();
    }
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    if constexpr (!std::is_void_v<T>) {
        co_return std::move(*state->value);
    }
}

// Waits until every task has finished (tasks run from their creation, so they overlap), then
// passes on the first failure, if any.
QCoro::Task<> whenAll(std::vector<QCoro::Task<>> tasks);

}  // namespace velnor
