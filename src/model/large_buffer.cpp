#include "model/large_buffer.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace velnor {

namespace {

constexpr std::size_t kWorthSharing = std::size_t(8) << 20;
constexpr std::size_t kPage = 4096;

// Runs work(from, to) on `size` split into page-aligned runs, one per worker.
template <typename Work>
void shared(std::size_t size, Work&& work) {
    const unsigned workers = std::min(4u, std::max(1u, std::thread::hardware_concurrency()));
    if (size < kWorthSharing || workers < 2) {
        work(std::size_t(0), size);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(workers - 1);
    const auto bound = [&](unsigned w) {
        return w == workers ? size : std::min(size, size / workers * w / kPage * kPage);
    };
    for (unsigned w = 1; w < workers; ++w) {
        threads.emplace_back([&, w] { work(bound(w), bound(w + 1)); });
    }
    work(std::size_t(0), bound(1));
    for (std::thread& t : threads) {
        t.join();
    }
}

}  // namespace

void copyLarge(char* to, const char* from, std::size_t size) {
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
