#include "model/workers.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace velnor {

std::size_t workerCount() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

void onWorkers(std::size_t count, const std::function<void(std::size_t)>& work) {
    std::vector<std::thread> threads;
    std::vector<std::size_t> here{0};
    threads.reserve(count);
    here.reserve(count);
    for (std::size_t w = 1; w < count; ++w) {
        try {
            threads.emplace_back(work, w);
        } catch (const std::system_error&) {
            here.push_back(w);
        }
    }
    for (const std::size_t w : here) {
        work(w);
    }
    for (std::thread& t : threads) {
        t.join();
    }
}

}  // namespace velnor
