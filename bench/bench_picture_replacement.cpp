// Replacing a picture and caching a large one: the UI thread's CPU time against the whole,
// since the JPEG encoding and the decoding run on workers.
#include "bench_picture_helpers.h"

#include "base/clock.h"
#include "base/timer.h"
#include "editor/board_controller.h"

#include <QBuffer>

#include <benchmark/benchmark.h>

#include <memory>

namespace velnor {
namespace {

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
        bench::timeOnUiThread(
            [&]() -> QCoro::Task<> {
                benchmark::DoNotOptimize(
                    co_await controller.replaceImagePicture(*element, picture, {0, 0, 400, 300}));
            },
            uiMs, wallMs);
    }
    bench::reportUiShare(state, uiMs, wallMs, "total_ms");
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
        bench::timeOnUiThread(
            [&]() -> QCoro::Task<> { co_await controller.cacheImageAsset(name, bytes); }, uiMs,
            wallMs);
    }
    bench::reportUiShare(state, uiMs, wallMs, "total_ms");
}
BENCHMARK(BM_CacheImageAsset6000x4000Jpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velnor
