// An eraser drag across boards of growing size and equal density, so the same strokes lie
// under the path whatever the board holds: the cost of one move, the strokes it cut and
// the grid index rebuilds; and one move with the tiled board-layer repaint after it.
#include "editor/eraser_tool.h"
#include "render/board_tiles.h"
#include "render/stroke_grid_index.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "bench_boards.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace {

using namespace velnor;

using bench::FixedClock;

// What the eraser sees of a board: one page at zoom 1, undo steps kept.
class BenchContext final : public ToolContext {
public:
    PageContent& pageContent() override { return page; }
    // Keeps the commands alive in order, so BM_EraserDrag can read the strokes before and after
    // from the first one.
    void pushUndo(UndoCommandPtr command) override { undo.push_back(std::move(command)); }
    BoardPaintState& paintState() override { return paint; }
    QPointF screenToBoard(QPointF point) const override { return point; }
    const Clock& clock() const override { return clock_; }
    TimerSource& timers() override { return qtTimerSource(); }
    // Counts up before returning, so the first stamp ends in 001 and no two calls on one context
    // give the same number.
    std::int64_t nextIdStamp() override { return ++stamp; }
    void notifyChanged(unsigned) override {}
    void notifyLiveStroke() override {}
    bool disposed() const override { return false; }

    PageContent page;
    BoardPaintState paint;
    FixedClock clock_;
    std::int64_t stamp = 1'700'000'000'000'000;
    std::vector<UndoCommandPtr> undo;
};

// A 2,000-unit path in 4-unit steps, in rows inside the smallest board.
std::vector<QPointF> dragPath() {
    // The legs are 1,000, 300 and 1,000 units long, but the path stops at 501 points, which is 500
    // moves. The legs take 250, 75 and 175 steps, so the last point is (450, 800).
    const std::vector<QPointF> corners = {{150, 500}, {1150, 500}, {1150, 800}, {150, 800}};
    std::vector<QPointF> path{corners.front()};
    for (std::size_t c = 1; c < corners.size() && path.size() <= 500; ++c) {
        const QPointF from = corners[c - 1], to = corners[c];
        const double length = std::hypot(to.x() - from.x(), to.y() - from.y());
        // Starts one step in, because the leg's first corner is already in the path. Both leg
        // lengths divide by 4, so a full leg ends exactly on its corner.
        for (double d = 4; d <= length && path.size() <= 500; d += 4) {
            path.push_back(from + (to - from) * (d / length));
        }
    }
    return path;
}

// The eraser is built from the three members above it, so it has to stay declared last.
struct Rig {
    explicit Rig(int strokes, bool whole) : eraser(context, {lockedLayers, hasPressure}) {
        strokeListAddAll(context.page.strokes, bench::scatteredPage(strokes).strokes.items());
        eraser.eraserSize = 18;
        eraser.eraserDynamicSize = false;
        eraser.eraseWholeStrokes = whole;
        // The result is dropped. Querying here means that whatever the index does on its first use
        // happens before BM_EraserDrag notes its starting rebuild count, and so stays out of
        // index_rebuilds.
        queryStrokeIndices(strokeGridIndexFor(context.page.strokes), QRectF(0, 0, 1, 1));
    }
    BenchContext context;
    QSet<int> lockedLayers;
    bool hasPressure = false;
    EraserTool eraser;
};

void BM_EraserDrag(benchmark::State& state) {
    const std::vector<QPointF> path = dragPath();
    double moves = 0, cut = 0, rebuilds = 0, seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A drag changes the strokes, so each iteration gets a new board, set up while the timer
        // is paused.
        Rig rig(int(state.range(0)), state.range(1) != 0);
        StrokeGridIndex& index = strokeGridIndexFor(rig.context.page.strokes);
        const std::uint64_t before = index.rebuilds;
        rig.eraser.beginEraserPass(path.front(), 1.0);
        state.ResumeTiming();
        // This clock covers only the 500 moves, and us_per_move is worked out from it rather than
        // from the benchmark's own time.
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 1; i < path.size(); ++i) {
            rig.eraser.continueEraserPass(path[i], 1.0);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        // Must come before the undo list is read below. The rig is new, so the front command there
        // belongs to this drag.
        rig.eraser.commitEraserPass();
        moves += double(path.size() - 1);
        rebuilds += double(index.rebuilds - before);
        // Each cut takes one stroke away and puts its pieces in: count what left.
        const auto* command =
            static_cast<const ReplaceStrokesCommand*>(rig.context.undo.front().get());
        // Strokes are matched by pointer, not by content. With A and B before, and A and two
        // pieces of B after, only B is missing, so the count is 1 and the pieces add nothing.
        QSet<const Stroke*> after;
        for (const StrokePtr& s : command->after) {
            after.insert(s.get());
        }
        for (const StrokePtr& s : command->before) {
            cut += after.contains(s.get()) ? 0 : 1;
        }
        state.ResumeTiming();
    }
    state.counters["us_per_move"] = seconds * 1e6 / moves;
    state.counters["cut_per_move"] = cut / moves;
    state.counters["index_rebuilds"] = rebuilds / double(state.iterations());
}
BENCHMARK(BM_EraserDrag)
    ->ArgsProduct({{500, 5000, 50000}, {0, 1}})
    ->ArgNames({"strokes", "whole"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// One move and the board layer the canvas repaints after it, 1920 × 1080 at zoom 1.
void BM_EraserMoveAndRepaint(benchmark::State& state) {
    Rig rig(int(state.range(0)), false);
    BoardPaintState& paint = rig.context.paint;
    paint.viewportSize = QSizeF(1920, 1080);
    BoardImageCache images;
    BoardTileCache cache;
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    auto frame = [&] {
        QPainter p(&target);
        cache.paint(p, paint.viewportSize, 1, rig.context.page, paint, images);
    };
    // The first frame asks for the tiles, the wait lets them finish and the second frame paints
    // with them in place, so the loop does not start on an empty cache.
    frame();
    cache.waitForTiles();
    frame();
    const std::vector<QPointF> path = dragPath();
    std::size_t i = 0;
    rig.eraser.beginEraserPass(path.front(), 1.0);
    double requested = 0;
    for (auto _ : state) {
        // Point 0 only begins a pass, so the moves go to points 1 to 500. The next iteration
        // commits the pass with the timer paused, starts again at point 0 and moves to point 1.
        // The board is kept, so later passes run over strokes that are already cut.
        if (++i == path.size()) {
            state.PauseTiming();
            rig.eraser.commitEraserPass();
            i = 1;
            rig.eraser.beginEraserPass(path.front(), 1.0);
            state.ResumeTiming();
        }
        rig.eraser.continueEraserPass(path[i], 1.0);
        frame();
        // Waiting inside the timed part makes each iteration pay for the tiles its own move
        // caused, instead of leaving them to the next one.
        cache.waitForTiles();
        requested += cache.lastFrame().requested;
    }
    state.counters["tiles_per_move"] = requested / double(state.iterations());
}
BENCHMARK(BM_EraserMoveAndRepaint)
    ->Arg(500)
    ->Arg(50000)
    ->ArgName("strokes")
    ->Unit(benchmark::kMillisecond);

}  // namespace
