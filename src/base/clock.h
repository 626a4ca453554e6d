#pragma once

#include <cstdint>

namespace velnor {

// Time as the program reads it. Code that waits, stamps or measures takes a Clock so
// that tests can step time instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    // Wall clock, microseconds since the Unix epoch (UTC).
    virtual std::int64_t nowMicros() const = 0;
    // Monotonic milliseconds from an arbitrary origin; never goes back.
    virtual std::int64_t monotonicMillis() const = 0;
};

// The real clocks. Thread-safe; lives for the whole process.
Clock& systemClock();

}  // namespace velnor
