#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QImage>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>

namespace velnor::bench {

// The calling thread's CPU time in milliseconds.
inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Runs the task `make` gives to its end in an event loop; adds the UI thread's CPU time and
// the wall time.
template <typename Make>
void timeOnUiThread(Make make, double& uiMs, double& wallMs) {
    const double cpu0 = threadCpuMs();
    const auto wall0 = std::chrono::steady_clock::now();
    QEventLoop loop;
    bool done = false;
    // References go in as parameters: a coroutine lambda's captures die with the closure,
    // which is gone once the task first suspends.
    auto body = [](Make& job, bool& finished, QEventLoop& waiting) -> QCoro::Task<> {
        QCoro::Task<> task = job();
        co_await std::move(task);
        finished = true;
        waiting.quit();
    };
    QCoro::Task<> run = body(make, done, loop);
    if (!done) {
        loop.exec();
    }
    uiMs += threadCpuMs() - cpu0;
    wallMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
}

// The UI thread's CPU time per iteration, the wall time under `wallName`, and their ratio.
inline void reportUiShare(benchmark::State& state, double uiMs, double wallMs,
                          const char* wallName) {
    state.counters["ui_cpu_ms"] = benchmark::Counter(uiMs, benchmark::Counter::kAvgIterations);
    state.counters[wallName] = benchmark::Counter(wallMs, benchmark::Counter::kAvgIterations);
    state.counters["ui_share"] = uiMs / wallMs;
}

// A photo-like picture: gradients and noise, so the codecs have work to do.
inline QImage photoImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    std::uint32_t seed = 1;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28);
            line[x] = qRgb((x / 12 + noise) & 255, (y / 8 + noise) & 255, ((x + y) / 20) & 255);
        }
    }
    return image;
}

}  // namespace velnor::bench
