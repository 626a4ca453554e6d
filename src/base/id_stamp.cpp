/*
 * Hands out strictly increasing stamps without a lock.
 */
#include "base/id_stamp.h"

#include <algorithm>

namespace velnor {

std::int64_t IdStampSource::next() {
    const std::int64_t now = clock_.nowMicros();
    std::int64_t previous = last_.load(std::memory_order_relaxed);
    std::int64_t stamp;
    do {
        // With last_ at 100 and the clock at 98, the stamp is 101; a failed exchange reloads
        // previous and the stamp is worked out again.
        stamp = std::max(now, previous + 1);
    } while (!last_.compare_exchange_weak(previous, stamp, std::memory_order_relaxed));
    return stamp;
}

IdStampSource& idStamps() {
    static IdStampSource source(systemClock());
    return source;
}

}  // namespace velnor
