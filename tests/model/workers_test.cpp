#include "model/workers.h"
#include "model/large_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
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

TEST(LargeBuffers, HoldTheirWholeSizeAndMoveWithoutCopying) {
    // Below and above the size that gets huge pages, and not a multiple of one.
    for (const std::size_t size :
         {std::size_t(0), std::size_t(3), (std::size_t(4) << 20) - 1, (std::size_t(6) << 20) + 5}) {
        SCOPED_TRACE(size);
        LargeBuffer buffer(size);
        EXPECT_EQ(buffer.size(), size);
        if (size > 0) {
            std::memset(buffer.data(), 7, size);
            EXPECT_EQ(buffer.data()[size - 1], 7);
        }
        char* const data = buffer.data();
        LargeBuffer moved(std::move(buffer));
        EXPECT_EQ(moved.data(), data);
        EXPECT_EQ(moved.size(), size);
        EXPECT_EQ(buffer.data(), nullptr);
        buffer = std::move(moved);
        EXPECT_EQ(buffer.data(), data);
    }
}

}  // namespace
}  // namespace velnor
