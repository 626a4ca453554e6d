// Exporting one dense A4 page: 10000 handwritten strokes of about 110 points (1.1 M points),
// fountain pen with every seventh a translucent marker, over 794 × 1123 board units. It
// renders at twice its size, 1748 × 2406 px. Drawing and PNG encoding are timed apart on one
// thread; the UI thread's share of the export is the preparation.
#include "bench_boards.h"
#include "render/ink_raster.h"
#include "render/page_export.h"

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

using namespace velnor;

const BoardDocument& densePage() {
    static const BoardDocument document = [] {
        BoardDocument d;
        d.id = QStringLiteral("b1");
        BoardPage page = bench::denseA4Page(42);
        d.strokes = page.strokes;
        d.elements = page.elements;
        return d;
    }();
    return document;
}

QCoro::Task<std::optional<QByteArray>> noAsset(QString) {
    co_return std::nullopt;
}

const PreparedPage& preparedPage() {
    static const PreparedPage page = *QCoro::waitFor(preparePage(densePage(), noAsset, 0));
    return page;
}

void BM_ExportPrepareOnUiThread(benchmark::State& state) {
    // Made before timing: the first repetition would otherwise count generating the page.
    const BoardDocument& document = densePage();
    for (auto _ : state) {
        benchmark::DoNotOptimize(QCoro::waitFor(preparePage(document, noAsset, 0)));
    }
}
BENCHMARK(BM_ExportPrepareOnUiThread)->Unit(benchmark::kMillisecond);

void BM_ExportDrawPage(benchmark::State& state) {
    const PreparedPage& page = preparedPage();
    for (auto _ : state) {
        benchmark::DoNotOptimize(drawPreparedPage(page));
    }
    state.counters["width"] = page.pixels.width();
    state.counters["height"] = page.pixels.height();
}
BENCHMARK(BM_ExportDrawPage)->Unit(benchmark::kMillisecond)->MinTime(3);

// The same on a processor without AVX2: the ink four pixels at a time.
void BM_ExportDrawPageFourLanes(benchmark::State& state) {
    const PreparedPage& page = preparedPage();
    setWideInkLanes(false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(drawPreparedPage(page));
    }
    setWideInkLanes(true);
}
BENCHMARK(BM_ExportDrawPageFourLanes)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_ExportEncodePng(benchmark::State& state) {
    const QImage image = drawPreparedPage(preparedPage());
    std::optional<QByteArray> png;
    for (auto _ : state) {
        png = encodePageImage(image);
    }
    state.counters["bytes"] = png ? double(png->size()) : 0;
}
BENCHMARK(BM_ExportEncodePng)->Unit(benchmark::kMillisecond);

}  // namespace
