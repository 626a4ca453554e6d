// Replacing a picture and caching a large one: the UI thread's CPU time against the whole,
// since the JPEG encoding and the decoding run on workers.
#include "bench_picture_helpers.h"

#include "base/clock.h"
#include "base/timer.h"
#include "editor/board_controller.h"

#include <QBuffer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>

namespace velnor {
namespace {

// Runs `task` to its end in an event loop; adds the UI thread's CPU time and the wall time.
template <typename Make>
void timeOnUiThread(Make make, double& uiMs, double& wallMs) {
    const double cpu0 = bench::threadCpuMs();
    const auto wall0 = std::chrono::steady_clock::now();
    QEventLoop loop;
    bool done = false;
    auto run = [&]() -> QCoro::Task<> {
        co_await make();
        done = true;
        loop.quit();
    }();
    if (!done) {
        loop.exec();
    }
    uiMs += bench::threadCpuMs() - cpu0;
    wallMs +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
}

void report(benchmark::State& state, double uiMs, double wallMs) {
    state.counters["ui_cpu_ms"] = benchmark::Counter(uiMs, benchmark::Counter::kAvgIterations);
    state.counters["total_ms"] = benchmark::Counter(wallMs, benchmark::Counter::kAvgIterations);
    state.counters["ui_share"] = uiMs / wallMs;
}

void BM_ReplaceImagePicture4000x3000(benchmark::State& state) {
    EditorSettings settings;
    BoardController controller(EditorEnvironment{systemClock(), qtTimerSource(), settings});
    const QImage picture = bench::photoImage(4000, 3000);
    double uiMs = 0, wallMs = 0;
    for (auto _ : state) {
        auto element =
            std::make_shared<ImageElement>(QStringLiteral("el_1"), 0, 0, 400, 300,
                                           QStringLiteral("old.jpg"), QString(), 4000, 3000);
        controller.currentPageElements() = {element};
        timeOnUiThread(
            [&]() -> QCoro::Task<> {
                benchmark::DoNotOptimize(
                    co_await controller.replaceImagePicture(*element, picture, {0, 0, 400, 300}));
            },
            uiMs, wallMs);
    }
    report(state, uiMs, wallMs);
}
BENCHMARK(BM_ReplaceImagePicture4000x3000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CacheImageAsset6000x4000Jpeg(benchmark::State& state) {
    EditorSettings settings;
    BoardController controller(EditorEnvironment{systemClock(), qtTimerSource(), settings});
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bench::photoImage(6000, 4000).save(&buffer, "JPG", 90);
    double uiMs = 0, wallMs = 0;
    int n = 0;
    for (auto _ : state) {
        const QString name = QStringLiteral("p") + QString::number(n++);  // never cached yet
        timeOnUiThread([&]() -> QCoro::Task<> { co_await controller.cacheImageAsset(name, bytes); },
                       uiMs, wallMs);
    }
    report(state, uiMs, wallMs);
}
BENCHMARK(BM_CacheImageAsset6000x4000Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velnor
