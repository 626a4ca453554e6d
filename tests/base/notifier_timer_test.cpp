/*
 * Tests the small asynchronous tools: notifiers, id stamps, timers, detached tasks, VELNOR_CHECK,
 * and the coroutine helpers withTimeout and whenAll. Most tests use a manual clock whose advance()
 * runs due callbacks on the spot, so limits can be tested to the millisecond. Tasks start running
 * when they are called, and a Gate decides when one may finish. Tests that catch reports install
 * their own error sink and put the previous one back before asserting.
 */
#include "base/check.h"
#include "base/detach.h"
#include "base/error_sink.h"
#include "base/id_stamp.h"
#include "base/notifier.h"
#include "base/task_race.h"
#include "base/timer.h"

#include "support/manual_time.h"
#include "support/run_sync.h"

#include <QEventLoop>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

namespace velnor {
namespace {

using namespace std::chrono_literals;
using test::ManualClock;
using test::ManualTimerSource;

TEST(Notifier, NotifiesOnChangeOnlyAndGoesSilentWhenDisposed) {
    ValueNotifier<QString> language(QStringLiteral("ar"));
    int notifications = 0;
    QObject::connect(&language, &Notifier::changed, [&] { ++notifications; });

    // Setting the value it already has is no change and must stay silent.
    language.setValue(QStringLiteral("ar"));
    EXPECT_EQ(notifications, 0);
    language.setValue(QStringLiteral("en"));
    EXPECT_EQ(notifications, 1);
    // notify() sends even though the value is the same.
    language.notify();
    EXPECT_EQ(notifications, 2);

    language.dispose();
    language.setValue(QStringLiteral("ar"));
    language.notify();
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(language.value(), QStringLiteral("ar"));  // still usable, just silent
}

TEST(IdStamps, NeverRepeatEvenWhenTheClockStandsStillOrGoesBack) {
    ManualClock clock(5'000'000);
    IdStampSource stamps(clock);
    EXPECT_EQ(stamps.next(), 5'000'000);
    // The clock has not moved, so the stamp is the last one plus 1.
    EXPECT_EQ(stamps.next(), 5'000'001);  // same microsecond
    clock.advanceMicros(10);
    EXPECT_EQ(stamps.next(), 5'000'010);
    clock.setMicros(4'000'000);  // the wall clock was set back
    // The last stamp, 5'000'010, now lies ahead of the clock, so counting goes on from it and not
    // from 4'000'000.
    EXPECT_EQ(stamps.next(), 5'000'011);
}

TEST(IdStamps, AreUniqueAcrossThreads) {
    ManualClock clock;
    // The clock stands still for the whole test, so the 20,000 stamps differ only if each step
    // past the last one is atomic.
    IdStampSource stamps(clock);
    std::vector<std::int64_t> a, b;
    std::thread t1([&] {
        for (int i = 0; i < 10000; ++i)
            a.push_back(stamps.next());
    });
    std::thread t2([&] {
        for (int i = 0; i < 10000; ++i)
            b.push_back(stamps.next());
    });
    t1.join();
    t2.join();
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    // Sorting puts equal stamps side by side, so no equal neighbours means no repeat between or
    // within the threads.
    EXPECT_EQ(std::adjacent_find(a.begin(), a.end()), a.end());
}

TEST(Timer, RestartCancelsThePendingRunAndDestructionStopsIt) {
    ManualClock clock;
    ManualTimerSource timers(clock);
    QStringList fired;
    {
        Timer debounce(timers);
        debounce.start(900ms, [&] { fired << QStringLiteral("first"); });
        timers.advance(500ms);
        // The restart at 500 ms moves the run to 1400 ms. The next step goes to 1399 ms, past the
        // 900 ms at which the first callback was due.
        debounce.start(900ms, [&] { fired << QStringLiteral("second"); });
        timers.advance(899ms);
        EXPECT_TRUE(fired.empty());
        EXPECT_TRUE(debounce.isActive());
        timers.advance(1ms);
        EXPECT_EQ(fired, QStringList{QStringLiteral("second")});
        EXPECT_FALSE(debounce.isActive());

        // Still pending when the block ends, so only the destructor can stop it.
        debounce.start(10ms, [&] { fired << QStringLiteral("never"); });
    }
    timers.advance(1s);
    EXPECT_EQ(fired.size(), 1u);
    EXPECT_EQ(timers.pending(), 0u);
}

TEST(Timer, PeriodicRunsUntilCancelledFromItsOwnCallback) {
    ManualClock clock;
    ManualTimerSource timers(clock);
    Timer resave(timers);
    int runs = 0;
    resave.startPeriodic(15s, [&] {
        // The timer cancels itself while its callback is running, which must not disturb the
        // source that is calling it.
        if (++runs == 3) {
            resave.cancel();
        }
    });
    timers.advance(14s);
    EXPECT_EQ(runs, 0);
    // Time now stands at 114 s, enough for seven runs at 15 s each, but only those at 15, 30 and
    // 45 s happen.
    timers.advance(100s);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(timers.pending(), 0u);
}

TEST(Timer, SleepForResumesAfterTheDelay) {
    ManualClock clock;
    ManualTimerSource timers(clock);
    bool resumed = false;
    // A named lambda: a coroutine's captures live in the lambda object, not in its frame.
    auto body = [&]() -> QCoro::Task<> {
        co_await sleepFor(timers, 50ms);
        resumed = true;
    };
    // The body runs up to its first wait during this call, so its timer is set before time is
    // advanced. The task is kept until the end of the test.
    auto task = body();
    timers.advance(49ms);
    EXPECT_FALSE(resumed);
    timers.advance(1ms);
    EXPECT_TRUE(resumed);
}

TEST(Timer, QtTimerSourceRunsFromTheEventLoop) {
    bool fired = false;
    bool cancelledFired = false;
    QEventLoop loop;
    // Due before the live timer, so it would have had its turn by the time the loop quits if
    // cancel() had no effect.
    TimerHandle cancelled = qtTimerSource().schedule(0ms, [&] { cancelledFired = true; });
    TimerHandle live = qtTimerSource().schedule(1ms, [&] {
        fired = true;
        loop.quit();
    });
    cancelled.cancel();
    loop.exec();
    EXPECT_TRUE(fired);
    EXPECT_FALSE(cancelledFired);
}

TEST(Detach, SendsAnEscapingExceptionToTheErrorSink) {
    std::vector<CapturedError> reports;
    const ErrorSink previous = setErrorSink([&](const CapturedError& r) { reports.push_back(r); });

    ManualClock clock;
    ManualTimerSource timers(clock);
    // A named lambda for the same reason as above: it is still there when the coroutine resumes
    // and uses its captures.
    auto failing = [&]() -> QCoro::Task<> {
        co_await sleepFor(timers, 5ms);
        throw std::runtime_error("disk on fire");
    };
    detach(failing());
    // A task that ends well reports nothing, and its value is dropped.
    detach([]() -> QCoro::Task<int> { co_return 7; }());
    EXPECT_TRUE(reports.empty());
    timers.advance(5ms);

    // The sink refers to the local vector, and a failing ASSERT leaves the function at once, so
    // the old sink goes back first.
    setErrorSink(previous);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, QStringLiteral("async"));
    EXPECT_EQ(reports[0].message, QStringLiteral("disk on fire"));
}

TEST(Check, RecoveriesActOnTheCallersLoop) {
    std::vector<CapturedError> reports;
    const ErrorSink previous = setErrorSink([&](const CapturedError& r) { reports.push_back(r); });
    std::vector<int> kept;
    for (int i = 0; i < 6; ++i) {
        // The recovery must act on this loop, so the macro cannot wrap it in a loop of its own. 0
        // and 2 are kept, 1 and 3 skipped, and 4 ends the loop before 5.
        VELNOR_CHECK(i != 4, break);
        VELNOR_CHECK(i % 2 == 0, continue);
        kept.push_back(i);
    }
    auto firstNegative = [](std::initializer_list<int> values) {
        for (int v : values) {
            VELNOR_CHECK(v >= 0, return v);
        }
        return 0;
    };
    // Returns at -2, so -5 is never checked and adds no report.
    const int negative = firstNegative({3, -2, -5});
    setErrorSink(previous);
    EXPECT_EQ(kept, (std::vector<int>{0, 2}));
    EXPECT_EQ(negative, -2);
    ASSERT_EQ(reports.size(), 4u) << "1 and 3 skipped, 4 stopped the loop, -2 returned";
    EXPECT_EQ(reports[0].kind, QStringLiteral("check"));
    EXPECT_TRUE(reports[0].message.contains(QStringLiteral("i % 2 == 0")));
}

// A task that finishes when `release` is called.
struct Gate {
    struct Awaiter {
        Gate* gate;
        bool await_ready() const noexcept { return gate->open; }
        // Holds one waiter: a second coroutine waiting on the same gate would replace the first,
        // which would then never resume.
        void await_suspend(std::coroutine_handle<> h) noexcept { gate->waiter = h; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }

    std::coroutine_handle<> waiter;
    bool open = false;
    void release() {
        // Set before resuming, so a later wait() on this gate goes straight through.
        open = true;
        if (waiter) {
            // The handle is cleared before the coroutine runs, so a second release() cannot resume
            // a finished one.
            std::exchange(waiter, {}).resume();
        }
    }
};

// The gate is taken by reference and must outlive the task. With `fail` the task throws only after
// the gate opens, so a failure can be timed like a value.
QCoro::Task<int> valueAfter(Gate& gate, int value, bool fail = false) {
    co_await gate.wait();
    if (fail) {
        throw std::runtime_error("failed");
    }
    co_return value;
}

TEST(TaskRace, TheTaskOrTheLimitWhicheverComesFirst) {
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    using namespace std::chrono_literals;

    Gate early;
    QCoro::Task<int> first = withTimeout(timers, 100ms, valueAfter(early, 7));
    // One millisecond before the limit, the task still wins. The check for pending timers shows
    // that its limit was cancelled.
    timers.advance(99ms);
    early.release();
    EXPECT_EQ(test::runSync(std::move(first)), 7);
    EXPECT_EQ(timers.pending(), 0u);

    Gate late;
    QCoro::Task<int> second = withTimeout(timers, 100ms, valueAfter(late, 7));
    timers.advance(100ms);
    EXPECT_THROW(test::runSync(std::move(second)), TimeoutError);
    // The task is still suspended at the gate, so this resumes it after its caller has gone on
    // with the TimeoutError.
    late.release();  // what the abandoned task gives is dropped

    Gate failing;
    QCoro::Task<int> third = withTimeout(timers, 100ms, valueAfter(failing, 7, true));
    failing.release();
    EXPECT_THROW(test::runSync(std::move(third)), std::runtime_error);

    Gate open;
    open.open = true;
    EXPECT_EQ(test::runSync(withTimeout(timers, 100ms, valueAfter(open, 3))), 3);
    EXPECT_EQ(timers.pending(), 0u);  // finished at once: no timer was set
}

TEST(TaskRace, WhenAllWaitsForEveryTaskAndPassesTheFirstFailureOn) {
    Gate a, b, c;
    std::vector<int> done;
    auto note = [&done](Gate& gate, int value, bool fail) -> QCoro::Task<> {
        // A failure leaves the coroutine here, so a failed task never adds to `done`.
        const int v = co_await valueAfter(gate, value, fail);
        done.push_back(v);
    };
    std::vector<QCoro::Task<>> tasks;
    tasks.push_back(note(a, 1, false));
    tasks.push_back(note(b, 2, true));
    tasks.push_back(note(c, 3, false));
    QCoro::Task<> all = whenAll(std::move(tasks));
    c.release();
    // The failure comes while a is still closed. The whole must stay unfinished until a ends, and
    // only then pass the error on.
    b.release();
    EXPECT_FALSE(all.isReady());
    a.release();
    EXPECT_THROW(test::runSync(std::move(all)), std::runtime_error);
    // The order is that of the releases, c before a, not that of the list.
    EXPECT_EQ(done, (std::vector<int>{3, 1}));
    // With no tasks there is nothing to wait for, and it has to end and not hang.
    EXPECT_NO_THROW(test::runSync(whenAll({})));
}

}  // namespace
}  // namespace velnor
