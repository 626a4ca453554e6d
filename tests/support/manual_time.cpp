#include "support/manual_time.h"

namespace velnor::test {

TimerHandle ManualTimerSource::schedule(std::chrono::milliseconds delay, std::function<void()> fn) {
    const Key key{clock_.nowMicros() + std::int64_t(delay.count()) * 1000, sequence_++};
    timers_.emplace(key, std::move(fn));
    return TimerHandle([this, key, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock()) {
            timers_.erase(key);
        }
    });
}

void ManualTimerSource::advance(std::chrono::milliseconds step) {
    const std::int64_t end = clock_.nowMicros() + std::int64_t(step.count()) * 1000;
    while (!timers_.empty() && timers_.begin()->first.first <= end) {
        auto node = timers_.extract(timers_.begin());
        clock_.setMicros(node.key().first);
        node.mapped()();
    }
    clock_.setMicros(end);
}

}  // namespace velnor::test
