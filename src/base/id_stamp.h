#pragma once

#include <atomic>
#include <cstdint>

#include "base/clock.h"

namespace velnor {

// Microsecond stamps for ids. Each stamp is the wall clock in microseconds, or one more
// than the previous stamp when the clock has not moved on (or went back), so two ids made
// in the same microsecond still differ. Thread-safe.
class IdStampSource {
public:
    explicit IdStampSource(const Clock& clock) : clock_(clock) {}

    std::int64_t next();

private:
    const Clock& clock_;
    std::atomic<std::int64_t> last_{0};
};

// The process-wide source over the system clock; every id of the program comes from it.
IdStampSource& idStamps();

}  // namespace velnor
