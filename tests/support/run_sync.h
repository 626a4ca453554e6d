#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <optional>
#include <stdexcept>

namespace velnor::test {

// How long a wait may run before it counts as a hang. Waits end on the event they wait for,
// so this bound only keeps a broken test from blocking the suite; a loaded machine with
// sanitizers can be many times slower than a quiet one.
inline constexpr int kHangGuardMs = 60000;

// Runs the event loop until `task` finishes and returns its result, rethrowing its
// exception. (QCoro::waitFor drops exceptions and then never returns.) A task still running
// after `limitMs` of real time is a hang: the call throws rather than block the suite.
template <typename T>
T runSync(QCoro::Task<T> task, int limitMs = kHangGuardMs) {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result = true;
            } else {
                result = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
        loop.quit();
    };
    auto running = wrapper();
    if (!done) {
        QTimer::singleShot(limitMs, &loop, [&loop] { loop.exit(1); });
        if (loop.exec() != 0 && !done) {
            throw std::runtime_error("runSync: the task did not finish in time");
        }
    }
    if (error) {
        std::rethrow_exception(error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*result);
    }
}

// Runs the event loop as the app's would until `done()` holds, e.g. until what a worker
// hands back has been taken in. Real time bounds it only as a hang guard: a condition still
// false after `limitMs` throws rather than block the suite.
template <typename Done>
void runUntil(Done done, int limitMs = kHangGuardMs) {
    if (done()) {
        return;
    }
    QEventLoop loop;
    bool late = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&late] { late = true; });
    guard.start(limitMs);
    while (!done() && !late) {
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    if (!done()) {
        throw std::runtime_error("runUntil: the condition did not hold in time");
    }
}

}  // namespace velnor::test
