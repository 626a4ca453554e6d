#include "model/workers.h"
#include "model/large_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <vector>

namespace velnor {
namespace {

TEST(Workers, RunEveryIndexOnceAndReturnOnlyWhenAllHaveFinished) {
    for (const std::size_t count : {1u, 2u, 4u, 9u}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> runs(count);
        onWorkers(count, [&](std::size_t w) { ++runs[w]; });
        for (const std::atomic<int>& r : runs) {
            EXPECT_EQ(r.load(), 1);
        }
    }
    EXPECT_GE(workerCount(), 1u);
    EXPECT_LE(workerCount(), 4u);
}

TEST(LargeBuffers, CopyAndTouchCoverEveryByteOfOddSizes) {
    // Sizes below and above the size worth sharing, not multiples of a page or of four.
    for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(4097),
                                   (std::size_t(8) << 20) + 4095, (std::size_t(9) << 20) + 3}) {
        SCOPED_TRACE(size);
        std::vector<char> from(size);
        std::iota(from.begin(), from.end(), char(1));
        std::vector<char> to(size + 1, 'x');
        copyLarge(to.data(), from.data(), size);
        EXPECT_TRUE(std::equal(from.begin(), from.end(), to.begin()));
        EXPECT_EQ(to[size], 'x');
        touchLarge(to.data(), size);
        EXPECT_EQ(to[size], 'x');
    }
}

}  // namespace
}  // namespace velnor
