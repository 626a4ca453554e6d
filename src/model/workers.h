#pragma once

#include <cstddef>
#include <functional>

namespace velnor {

// How many workers the heavy loops of the board format use: up to four, one per core.
std::size_t workerCount();

// Runs work(0) .. work(count - 1): work(0) on this thread, the others on threads of their
// own, or here when a thread cannot start. Returns once all have finished. `work` must
// not throw.
void onWorkers(std::size_t count, const std::function<void(std::size_t)>& work);

}  // namespace velnor
