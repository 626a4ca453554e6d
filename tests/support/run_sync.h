#pragma once

#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velnor::test {

// How long a wait may run before it counts as a hang. Waits end on the event they wait for,
// so this bound only keeps a broken test from blocking the suite; a loaded machine with
// sanitizers can be many times slower than a quiet one.
inline constexpr int kHangGuardMs = 60000;

// A wait that took more than a third of its hang guard is said on stderr: the test's work is
// too big for a loaded machine to finish far inside the guard. Said, not failed, since how
// long a wait takes depends on the machine.
inline void noteLongWait(const char* what, const QElapsedTimer& waited, int limitMs) {
    if (waited.elapsed() * 3 > limitMs) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::fprintf(stderr, "long wait: %s.%s: %s took %lld ms of its %d ms hang guard\n",
                     test ? test->test_suite_name() : "", test ? test->name() : "", what,
                     static_cast<long long>(waited.elapsed()), limitMs);
    }
}

// Tasks that runSync gave up on and that have not ended since: they may still resume, into
// objects of a test that has ended. The end-of-test check (work_left.h) fails a test that
// leaves one and stops the test program before another test runs.
inline int& abandonedTasks() {
    static int count = 0;
    return count;
}

// Runs the event loop until `task` finishes and returns its result, rethrowing its
// exception. (QCoro::waitFor drops exceptions and then never returns.) A task still running
// after `limitMs` of real time is a hang: the call throws rather than block the suite. What
// the task writes when it ends lives on the heap, so a task given up on that resumes later
// writes nowhere that has gone.
template <typename T>
T runSync(QCoro::Task<T> task, int limitMs = kHangGuardMs) {
    struct Outcome {
        QEventLoop* loop = nullptr;
        bool done = false;
        bool abandoned = false;
        std::exception_ptr error;
        std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    };
    auto outcome = std::make_shared<Outcome>();
    auto wrapper = [](std::shared_ptr<Outcome> out, QCoro::Task<T> awaited) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(awaited);
                out->result = true;
            } else {
                out->result = co_await std::move(awaited);
            }
        } catch (...) {
            out->error = std::current_exception();
        }
        out->done = true;
        if (out->abandoned) {
            --abandonedTasks();
        }
        if (out->loop) {
            out->loop->quit();
        }
    };
    QElapsedTimer waited;
    waited.start();
    auto running = wrapper(outcome, std::move(task));
    if (!outcome->done) {
        QEventLoop loop;
        outcome->loop = &loop;
        QTimer::singleShot(limitMs, &loop, [&loop] { loop.exit(1); });
        const int exitCode = loop.exec();
        outcome->loop = nullptr;
        if (exitCode != 0 && !outcome->done) {
            outcome->abandoned = true;
            ++abandonedTasks();
            throw std::runtime_error("runSync: the task did not finish in time");
        }
        noteLongWait("runSync", waited, limitMs);
    }
    if (outcome->error) {
        std::rethrow_exception(outcome->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*outcome->result);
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
    QElapsedTimer waited;
    waited.start();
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
    noteLongWait("runUntil", waited, limitMs);
}

}  // namespace velnor::test
