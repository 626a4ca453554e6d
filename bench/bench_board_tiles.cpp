// The board layer drawn directly (the painter alone, as every frame did before tiles) and
// through the tile cache, on the fixed-seed synthetic pages of bench_board_painter: a warm
// frame at several zooms, a frame after a 100 device-pixel pan at zoom 0.05, and the frame
// that shows a committed 40-point stroke. Tiled frames wait for the workers outside the
// timing, as frames spaced by the display's refresh would find them done.
#include "model/page_content.h"
#include "render/board_image_cache.h"
#include "render/board_paint_state.h"
#include "render/board_painter.h"
#include "render/board_tiles.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "bench_boards.h"

#include <cmath>
#include <map>
#include <memory>
#include <random>

namespace {

using namespace velnor;

constexpr std::int64_t kIdleNow = 1'000'000;

PageContent& page(int strokes) {
    return bench::scatteredPage(strokes);
}

BoardPaintState view(double zoom, QPointF pan = {0, 0}) {
    BoardPaintState paint;
    paint.zoom = zoom;
    paint.panOffset = pan;
    paint.viewportSize = QSizeF(1920, 1080);
    return paint;
}

struct Frame {
    QImage target{1920, 1080, QImage::Format_ARGB32_Premultiplied};
    BoardImageCache images;

    void direct(const PageContent& content, const BoardPaintState& paint) {
        QPainter p(&target);
        paintBoardLayer(p, paint.viewportSize, content, paint, images, kIdleNow);
    }
    void tiled(BoardTileCache& cache, const PageContent& content, const BoardPaintState& paint) {
        QPainter p(&target);
        cache.paint(p, paint.viewportSize, 1, content, paint, images);
    }
    void settle(BoardTileCache& cache, const PageContent& content, const BoardPaintState& paint) {
        tiled(cache, content, paint);
        cache.waitForTiles();
        tiled(cache, content, paint);
        cache.waitForTiles();
    }
};

double zoomOf(const benchmark::State& state) {
    return double(state.range(1)) / 100;
}

void BM_DirectWarmFrame(benchmark::State& state) {
    PageContent& content = page(int(state.range(0)));
    const BoardPaintState paint = view(zoomOf(state));
    Frame frame;
    frame.direct(content, paint);
    for (auto _ : state) {
        frame.direct(content, paint);
    }
}

void BM_TiledWarmFrame(benchmark::State& state) {
    PageContent& content = page(int(state.range(0)));
    const BoardPaintState paint = view(zoomOf(state));
    Frame frame;
    BoardTileCache cache;
    frame.settle(cache, content, paint);
    for (auto _ : state) {
        frame.tiled(cache, content, paint);
    }
    state.counters["exact"] = cache.lastFrame().exact;
    state.counters["MB"] = double(cache.memoryBytes()) / (1024 * 1024);
}

// A fresh cache: the first frame (tiles no level has are painted for it) until every asked
// tile has arrived, against the cold direct frame (recordings made on the way).
void BM_TiledColdFill(benchmark::State& state) {
    PageContent& content = page(int(state.range(0)));
    const BoardPaintState paint = view(zoomOf(state));
    Frame frame;
    for (auto _ : state) {
        BoardTileCache cache;
        frame.tiled(cache, content, paint);
        cache.waitForTiles();
    }
}

// Each frame 100 device pixels along from the last, six steps, then back to the start, so
// the page stays in view.
double panStep(int& step) {
    step = (step + 1) % 6;
    return -100.0 * step;
}

void BM_DirectPanFrame(benchmark::State& state) {
    PageContent& content = page(int(state.range(0)));
    Frame frame;
    int step = 0;
    for (auto _ : state) {
        frame.direct(content, view(0.05, {panStep(step), 0}));
    }
}

void BM_TiledPanFrame(benchmark::State& state) {
    PageContent& content = page(int(state.range(0)));
    Frame frame;
    BoardTileCache cache;
    int step = 0;
    frame.settle(cache, content, view(0.05, {0, 0}));
    for (auto _ : state) {
        frame.tiled(cache, content, view(0.05, {panStep(step), 0}));
        state.PauseTiming();
        cache.waitForTiles();
        state.ResumeTiming();
    }
    state.counters["paintedNow"] = cache.lastFrame().paintedNow;
}

// Appends one 40-point pen stroke in view and paints the frame that shows it; the stroke
// goes again outside the timing.
template <bool Tiled>
void commitFrame(benchmark::State& state) {
    PageContent& content = page(int(state.range(0)));
    const BoardPaintState paint = view(zoomOf(state));
    Frame frame;
    BoardTileCache cache;
    if (Tiled) {
        frame.settle(cache, content, paint);
    } else {
        frame.direct(content, paint);
    }
    std::mt19937 rng(9);
    int patched = 0;
    for (auto _ : state) {
        auto stroke = std::const_pointer_cast<Stroke>(bench::scatteredStroke(rng, 1, 40, 300));
        stroke->style = StrokeStyle::fountain;
        stroke->color = 0xFF000000;
        strokeListAdd(content.strokes, stroke);
        if (Tiled) {
            frame.tiled(cache, content, paint);
            patched = cache.lastFrame().patched;
        } else {
            frame.direct(content, paint);
        }
        state.PauseTiming();
        strokeListRemoveLast(content.strokes);
        if (Tiled) {
            frame.settle(cache, content, paint);
        }
        state.ResumeTiming();
    }
    state.counters["patched"] = patched;
}

void BM_DirectCommitFrame(benchmark::State& state) {
    commitFrame<false>(state);
}
void BM_TiledCommitFrame(benchmark::State& state) {
    commitFrame<true>(state);
}

BENCHMARK(BM_DirectWarmFrame)
    ->ArgsProduct({{500, 10000, 50000}, {5, 25, 100, 400}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiledWarmFrame)
    ->ArgsProduct({{500, 10000, 50000}, {5, 25, 100, 400}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiledColdFill)->ArgsProduct({{500, 50000}, {5, 100}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectPanFrame)->Arg(500)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiledPanFrame)->Arg(500)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectCommitFrame)
    ->ArgsProduct({{500, 50000}, {5, 100}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiledCommitFrame)
    ->ArgsProduct({{500, 50000}, {5, 100}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
