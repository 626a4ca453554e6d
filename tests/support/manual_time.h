#pragma once

#include "base/clock.h"
#include "base/timer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace velnor::test {

// A clock that moves only when told.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::int64_t startMicros = 1'700'000'000'000'000) : micros_(startMicros) {}

    std::int64_t nowMicros() const override { return micros_; }
    std::int64_t monotonicMillis() const override { return micros_ / 1000; }

    void advanceMicros(std::int64_t micros) { micros_ += micros; }
    void setMicros(std::int64_t micros) { micros_ = micros; }

private:
    std::int64_t micros_;
};

// Timers that fire only in advance(), in deadline order (ties in scheduling order), each
// with the clock set to its deadline. Timers scheduled while advancing fire too when due.
class ManualTimerSource final : public TimerSource {
public:
    explicit ManualTimerSource(ManualClock& clock) : clock_(clock) {}

    TimerHandle schedule(std::chrono::milliseconds delay, std::function<void()> fn) override;

    void advance(std::chrono::milliseconds step);
    std::size_t pending() const { return timers_.size(); }

private:
    using Key = std::pair<std::int64_t, std::uint64_t>;  // deadline, sequence
    ManualClock& clock_;
    std::map<Key, std::function<void()>> timers_;
    std::uint64_t sequence_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velnor::test
