#include "model/large_buffer.h"

#include "model/workers.h"

#include <algorithm>
#include <cstring>

namespace velnor {

namespace {

constexpr std::size_t kWorthSharing = std::size_t(8) << 20;
constexpr std::size_t kPage = 4096;

// Runs work(from, to) on `size` split into page-aligned runs, one per worker.
template <typename Work>
void shared(std::size_t size, Work&& work) {
    const std::size_t workers = workerCount();
    if (size < kWorthSharing || workers < 2) {
        work(std::size_t(0), size);
        return;
    }
    const auto bound = [&](std::size_t w) {
        return w == workers ? size : std::min(size, size / workers * w / kPage * kPage);
    };
    onWorkers(workers, [&](std::size_t w) { work(bound(w), bound(w + 1)); });
}

}  // namespace

void copyLarge(char* to, const char* from, std::size_t size) {
    if (size == 0) {
        return;  // either pointer may be null then
    }
    shared(size, [&](std::size_t a, std::size_t b) { std::memcpy(to + a, from + a, b - a); });
}

void touchLarge(void* data, std::size_t size) {
    char* bytes = static_cast<char*>(data);
    shared(size, [&](std::size_t a, std::size_t b) {
        for (std::size_t i = a; i < b; i += kPage) {
            bytes[i] = 0;
        }
    });
}

}  // namespace velnor
