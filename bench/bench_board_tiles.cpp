// The board layer drawn directly (the painter alone, as every frame did before tiles) and
// through the tile cache, on the fixed-seed synthetic pages of bench_board_painter: a warm
// frame at several zooms, a frame after a 100 device-pixel pan at zoom 0.05, the frame
// that shows a committed 40-point stroke, and a zoom step over each kind of template. Tiled frames
// wait for the workers outside the timing, as frames spaced by the display's refresh would find
// them done.
#include "model/elements.h"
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
#include <vector>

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

// One Ctrl+wheel step from a settled zoom 1, in (+1) or out (-1) by the wheel's 1.1, on the
// 500-stroke page over a template, with or without a dozen sticky notes over the view (tiles
// under text are painted on the UI thread): the frame that shows the step (the nearer level
// scaled, the tiles no level has painted and those under text painted for it), and that
// frame until the step's own tiles are in.
BoardPaintState templateView(double zoom, const benchmark::State& state) {
    BoardPaintState paint = view(zoom, {-3.25, 7.5});
    paint.pageTemplate = BoardBackground(state.range(0));
    return paint;
}

PageContent& notedPage() {
    static PageContent noted = [] {
        PageContent p;
        strokeListAddAll(p.strokes, page(500).strokes.items());
        for (int i = 0; i < 12; ++i) {
            auto note = std::make_shared<StickyNote>();
            note->id = QString::number(i);
            note->text = QStringLiteral("ملاحظة note %1").arg(i);
            note->x = 60 + (i % 4) * 460;
            note->y = 40 + (i / 4) * 340;
            note->height = 176;
            p.elements.append(note);
        }
        return p;
    }();
    return noted;
}

template <bool UntilTiles>
void zoomStep(benchmark::State& state) {
    PageContent& content = state.range(2) ? notedPage() : page(500);
    const double zoom = state.range(1) > 0 ? 1.1 : 1 / 1.1;
    Frame frame;
    for (auto _ : state) {
        state.PauseTiming();
        BoardTileCache cache;
        frame.settle(cache, content, templateView(1, state));
        state.ResumeTiming();
        frame.tiled(cache, content, templateView(zoom, state));
        if (UntilTiles) {
            cache.waitForTiles();
        } else {
            state.PauseTiming();
            cache.waitForTiles();
            state.ResumeTiming();
        }
    }
}

void BM_TiledZoomStepFrame(benchmark::State& state) {
    zoomStep<false>(state);
}
void BM_TiledZoomStepUntilTiles(benchmark::State& state) {
    zoomStep<true>(state);
}

// The same page over the template painted directly, as a replay's frames are.
void BM_DirectTemplateFrame(benchmark::State& state) {
    PageContent& content = page(500);
    const BoardPaintState paint = templateView(double(state.range(1)) / 100, state);
    Frame frame;
    for (auto _ : state) {
        frame.direct(content, paint);
    }
}

// Templates: plain, grid, isometric and graph paper.
const std::vector<std::int64_t> kTemplates{
    std::int64_t(BoardBackground::plain), std::int64_t(BoardBackground::grid),
    std::int64_t(BoardBackground::isometric), std::int64_t(BoardBackground::graphPaper)};

BENCHMARK(BM_TiledZoomStepFrame)
    ->ArgsProduct({kTemplates, {1, -1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiledZoomStepUntilTiles)
    ->ArgsProduct({kTemplates, {1, -1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DirectTemplateFrame)
    ->ArgsProduct({kTemplates, {5, 100, 400}})
    ->Unit(benchmark::kMillisecond);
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
