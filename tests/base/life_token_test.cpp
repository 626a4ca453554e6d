/*
 * Tests three ways of keeping track of work that may outlive its starter: LifeToken watches that
 * turn false when a life ends, the count of pool jobs whose values have not been taken, and the
 * test helper runSync giving up on a task that can still resume later.
 */
#include "base/life_token.h"
#include "base/pool_task.h"
#include "support/held_workers.h"
#include "support/run_sync.h"
#include "support/work_left.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace velnor {
namespace {

TEST(LifeToken, AWatchSaysNoOnceItsOwnerOrTheLifeItIsWithinEnds) {
    enum class Ends { none, inner, outer, innerDestroyed, outerDestroyed };
    // Either life ending is enough, and being destroyed counts the same as calling end().
    const struct {
        Ends ends;
        bool alive;
    } rows[] = {{Ends::none, true},
                {Ends::inner, false},
                {Ends::outer, false},
                {Ends::innerDestroyed, false},
                {Ends::outerDestroyed, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.ends));
        auto outer = std::make_unique<LifeToken>();
        auto inner = std::make_unique<LifeToken>(outer->watch());
        // Taken before anything ends and used after, so in the last two rows it outlives the token
        // it depends on.
        const LifeWatch watch = inner->watch();
        switch (row.ends) {
            case Ends::none:
                break;
            case Ends::inner:
                inner->end();
                break;
            case Ends::outer:
                outer->end();
                break;
            case Ends::innerDestroyed:
                inner.reset();
                break;
            case Ends::outerDestroyed:
                // The inner token still exists here, yet its watch must say no.
                outer.reset();
                break;
        }
        EXPECT_EQ(watch.alive(), row.alive);
        EXPECT_EQ(bool(watch), row.alive);
    }
    EXPECT_FALSE(LifeWatch().alive()) << "a watch of nothing";
}

TEST(OutstandingPoolWork, CountsAPoolJobUntilItsValueIsTakenWhereItIsAwaited) {
    // The counter covers the whole process, so the test compares with its value at the start.
    const int before = outstandingPoolWork();
    // Keeps the pool's threads occupied, so the job is certain to be still queued when it is
    // counted.
    auto held = std::make_unique<test::HeldWorkers>();
    QCoro::Task<int> job = runOnPool<int>(QThreadPool::globalInstance(), [] { return 7; });
    EXPECT_EQ(outstandingPoolWork(), before + 1) << "queued";
    // Frees the threads. Without this the job could not run and the wait below would not end.
    held.reset();
    EXPECT_EQ(test::runSync(std::move(job)), 7);
    EXPECT_EQ(outstandingPoolWork(), before);
}

TEST(RunSync, AGuardThatFiresLeavesATaskThatWritesNowhereGoneWhenItEndsLater) {
    QPromise<int> promise;
    promise.start();
    // The future is a parameter and so lives in the coroutine's frame, which is still there when
    // the promise is kept after runSync has thrown.
    auto waiting = [](QFuture<int> future) -> QCoro::Task<int> { co_return co_await future; };
    // A guard of zero fires on the loop's first turn, before the promise is kept.
    EXPECT_THROW(test::runSync(waiting(promise.future()), 0), std::runtime_error);
    EXPECT_EQ(test::abandonedTasks(), 1) << "given up on, and still able to resume";
    promise.addResult(7);
    promise.finish();
    // The frame runSync waited in has returned: the late end writes only what it owns.
    test::runUntil([] { return test::abandonedTasks() == 0; });
}

}  // namespace
}  // namespace velnor
