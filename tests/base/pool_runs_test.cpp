/*
 * Tests runOnPoolAndHere, which calls a function for the indices 0 to count - 1 on the calling
 * thread, joined by workers when a pool is given. Calls are counted in atomics, since the function
 * may run on several threads at once, and read after the work is done. The cases cover the spread
 * over threads, a pool with no free worker, and an index that throws.
 */
#include "base/pool_runs.h"

#include <QThreadPool>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velnor {
namespace {

TEST(PoolRuns, EveryIndexRunsOnceOnThisThreadAndThePools) {
    QThreadPool pool;
    pool.setMaxThreadCount(3);
    for (const int count : {0, 1, 2, 57}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> runs(std::size_t(std::max(count, 1)));
        std::mutex mutex;
        std::set<std::thread::id> threads;
        runOnPoolAndHere(
            count,
            [&](int i) {
                ++runs[std::size_t(i)];
                // The counters are atomic, but a std::set needs the lock when two threads insert
                // together.
                const std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            },
            &pool);
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(runs[std::size_t(i)].load(), 1) << i;
        }
        // Three workers plus the caller; fewer is fine, as the caller may finish before a worker
        // starts.
        EXPECT_LE(threads.size(), 4u);
    }
}

// Called from the pool's own workers while every worker is taken: each caller does its
// work itself rather than wait for a worker that cannot start.
TEST(PoolRuns, CallersOnASaturatedPoolFinish) {
    QThreadPool pool;
    pool.setMaxThreadCount(2);
    std::atomic<int> total{0};
    for (int c = 0; c < 2; ++c) {
        pool.start([&] {
            runOnPoolAndHere(
                40, [&](int) { ++total; }, &pool);
        });
    }
    ASSERT_TRUE(pool.waitForDone(60000)) << "hang guard";
    EXPECT_EQ(total.load(), 80);
}

TEST(PoolRuns, TheFirstFailureIsRaisedAndLaterIndicesAreSkipped) {
    auto failAtThree = [](std::atomic<int>& ran) {
        return [&ran](int i) {
            ++ran;
            if (i == 3) {
                throw std::runtime_error("band 3");
            }
        };
    };
    std::atomic<int> alone{0};
    EXPECT_THROW(runOnPoolAndHere(100, failAtThree(alone), nullptr), std::runtime_error);
    // Indices 0 to 3 ran: the count goes up before the throw, so the failing one is included.
    EXPECT_EQ(alone.load(), 4) << "on this thread alone, nothing after the failure runs";

    QThreadPool pool;
    pool.setMaxThreadCount(2);
    std::atomic<int> shared{0};
    EXPECT_THROW(runOnPoolAndHere(100, failAtThree(shared), &pool), std::runtime_error);
    // Other threads may be past index 3 when it throws, so there is no exact count here.
    EXPECT_GE(shared.load(), 4);
}

}  // namespace
}  // namespace velnor
