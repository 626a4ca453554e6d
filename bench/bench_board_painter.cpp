// Painting a page of a fixed-seed synthetic board: warm board-layer frames at several zooms,
// a live-layer frame per new point, and the grid query against a linear scan.
#include "model/page_content.h"
#include "render/board_image_cache.h"
#include "render/board_paint_state.h"
#include "render/board_painter.h"
#include "render/geometry.h"
#include "render/stroke_grid_index.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "bench_boards.h"

#include <cmath>
#include <random>

namespace {

using namespace velnor;

PageContent& page(int strokes) {
    return bench::scatteredPage(strokes);
}

void BM_WarmBoardFrame(benchmark::State& state) {
    PageContent& content = page(int(state.range(0)));
    BoardPaintState paint;
    paint.zoom = double(state.range(1)) / 100;
    paint.viewportSize = QSizeF(1920, 1080);
    BoardImageCache images;
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    BoardPaintStats stats{};
    {
        // One frame first, so the timed ones are warm: their recordings already exist.
        QPainter p(&target);
        paintBoardLayer(p, paint.viewportSize, content, paint, images, 1'000'000);
    }
    for (auto _ : state) {
        QPainter p(&target);
        stats = paintBoardLayer(p, paint.viewportSize, content, paint, images, 1'000'000).stats;
    }
    state.counters["candidates"] = stats.candidates;
    state.counters["painted"] = stats.strokesPainted;
}
BENCHMARK(BM_WarmBoardFrame)
    ->ArgsProduct({{500, 10000, 50000}, {5, 25, 100, 400}})
    ->Unit(benchmark::kMillisecond);

void BM_LiveLayerFrame(benchmark::State& state) {
    BoardPaintState paint;
    paint.viewportSize = QSizeF(1920, 1080);
    std::mt19937 rng(7);
    auto live =
        std::const_pointer_cast<Stroke>(bench::scatteredStroke(rng, 1, int(state.range(0)), 200));
    paint.strokeInProgress = live;
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::transparent);
        QPainter p(&target);
        paintLiveLayer(p, paint);
    }
}
BENCHMARK(BM_LiveLayerFrame)->Arg(200)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_GridQuery(benchmark::State& state) {
    PageContent& content = page(int(state.range(0)));
    StrokeGridIndex& index = strokeGridIndexFor(content.strokes);
    syncStrokeGridIndex(index);
    const QRectF view(1000, 1000, 1920, 1080);
    for (auto _ : state) {
        benchmark::DoNotOptimize(queryStrokes(index, view));
    }
}
BENCHMARK(BM_GridQuery)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_LinearScan(benchmark::State& state) {
    PageContent& content = page(int(state.range(0)));
    const QRectF view(1000, 1000, 1920, 1080);
    for (auto _ : state) {
        int hits = 0;
        for (const StrokePtr& s : content.strokes.items()) {
            hits += strokeBounds(*s).intersects(view);
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_LinearScan)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace
