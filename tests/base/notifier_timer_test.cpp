#include "base/check.h"
#include "base/detach.h"
#include "base/error_sink.h"
#include "base/id_stamp.h"
#include "base/notifier.h"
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

    language.setValue(QStringLiteral("ar"));
    EXPECT_EQ(notifications, 0);
    language.setValue(QStringLiteral("en"));
    EXPECT_EQ(notifications, 1);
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
    EXPECT_EQ(stamps.next(), 5'000'001);  // same microsecond
    clock.advanceMicros(10);
    EXPECT_EQ(stamps.next(), 5'000'010);
    clock.setMicros(4'000'000);  // the wall clock was set back
    EXPECT_EQ(stamps.next(), 5'000'011);
}

TEST(IdStamps, AreUniqueAcrossThreads) {
    ManualClock clock;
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
        debounce.start(900ms, [&] { fired << QStringLiteral("second"); });
        timers.advance(899ms);
        EXPECT_TRUE(fired.empty());
        EXPECT_TRUE(debounce.isActive());
        timers.advance(1ms);
        EXPECT_EQ(fired, QStringList{QStringLiteral("second")});
        EXPECT_FALSE(debounce.isActive());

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
        if (++runs == 3) {
            resave.cancel();
        }
    });
    timers.advance(14s);
    EXPECT_EQ(runs, 0);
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
    std::vector<ErrorReport> reports;
    const ErrorSink previous = setErrorSink([&](const ErrorReport& r) { reports.push_back(r); });

    ManualClock clock;
    ManualTimerSource timers(clock);
    auto failing = [&]() -> QCoro::Task<> {
        co_await sleepFor(timers, 5ms);
        throw std::runtime_error("disk on fire");
    };
    detach(failing());
    detach([]() -> QCoro::Task<int> { co_return 7; }());
    EXPECT_TRUE(reports.empty());
    timers.advance(5ms);

    setErrorSink(previous);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, QStringLiteral("async"));
    EXPECT_EQ(reports[0].message, QStringLiteral("disk on fire"));
}

TEST(Check, RecoveriesActOnTheCallersLoop) {
    std::vector<ErrorReport> reports;
    const ErrorSink previous = setErrorSink([&](const ErrorReport& r) { reports.push_back(r); });
    std::vector<int> kept;
    for (int i = 0; i < 6; ++i) {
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
    const int negative = firstNegative({3, -2, -5});
    setErrorSink(previous);
    EXPECT_EQ(kept, (std::vector<int>{0, 2}));
    EXPECT_EQ(negative, -2);
    ASSERT_EQ(reports.size(), 4u) << "1 and 3 skipped, 4 stopped the loop, -2 returned";
    EXPECT_EQ(reports[0].kind, QStringLiteral("check"));
    EXPECT_TRUE(reports[0].message.contains(QStringLiteral("i % 2 == 0")));
}

}  // namespace
}  // namespace velnor
