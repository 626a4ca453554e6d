/*
 * Keeps a process-wide list of callbacks, each under its own id, and passes every reported timing
 * to them as a one-element vector. The list lives in a function-local static made on first use and
 * has no lock, so all calls that touch it must stay on one thread. frameClockMicros() uses none of
 * this state.
 */
#include "base/frame_timings.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace velnor {

namespace {

using Callback = std::function<void(const std::vector<FrameTiming>&)>;

struct Registry {
    std::vector<std::pair<int, Callback>> callbacks;
    int nextId = 1;
};

Registry& registry() {
    static Registry instance;
    return instance;
}

}  // namespace

std::int64_t frameClockMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int addFrameTimingsCallback(Callback callback) {
    Registry& r = registry();
    const int id = r.nextId++;
    r.callbacks.emplace_back(id, std::move(callback));
    return id;
}

void removeFrameTimingsCallback(int id) {
    auto& callbacks = registry().callbacks;
    callbacks.erase(std::remove_if(callbacks.begin(), callbacks.end(),
                                   [id](const auto& entry) { return entry.first == id; }),
                    callbacks.end());
}

bool frameTimingsWanted() {
    return !registry().callbacks.empty();
}

void reportFrameTiming(const FrameTiming& timing) {
    Registry& r = registry();
    if (r.callbacks.empty()) {
        return;
    }
    const std::vector<FrameTiming> batch{timing};
    // A copy: a callback may change the list while we walk it.
    const auto callbacks = r.callbacks;
    // A callback removed by an earlier one in this walk still gets this timing, since the copy
    // holds it.
    for (const auto& entry : callbacks) {
        entry.second(batch);
    }
}

}  // namespace velnor
