// Frames of a real canvas and controller with the lasso tool, on the fixed-seed synthetic pages
// of bench_board_painter (500, 10,000 and 50,000 strokes), a tenth of the strokes selected
// with the lasso: a pan by 100 device pixels, a zoom step and a drag move of the selection,
// each followed by the board-layer frame it asks for; and a warm frame with the lasso tool and
// nothing selected, against the same with the pen. The tiles a frame asks for are waited for
// outside the timing, as frames spaced by the display's refresh would find them done.
#include "editor/board_canvas.h"
#include "editor/board_controller.h"
#include "editor/editor_settings.h"
#include "render/board_tiles.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "bench_boards.h"

#include <cmath>
#include <limits>
#include <memory>

namespace {

using namespace velnor;

// The settle redraw never fires: every timed frame is one inside a gesture or after a change.
class HeldTimers final : public TimerSource {
public:
    TimerHandle schedule(std::chrono::milliseconds, std::function<void()>) override {
        return TimerHandle([] {});
    }
};

struct SelectionRig {
    explicit SelectionRig(int strokes, double zoom)
        : controller(std::make_shared<BoardController>(EditorEnvironment{clock, timers, settings})),
          spread(std::sqrt(double(strokes)) * 60) {
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller->newEditorPage(bench::scatteredPage(strokes).strokes.items()));
        controller->replacePages(std::move(pages), 0);
        controller->setSnappingEnabled(false);
        host.resize(1920, 1080);
        canvas = new BoardCanvas(controller, pen, &host);
        canvas->setGeometry(host.rect());
        host.show();
        QApplication::processEvents();
        // The lasso's square holds a tenth of the page, in its middle.
        const double side = spread * std::sqrt(0.1);
        lasso = QRectF(spread / 2 - side / 2, spread / 2 - side / 2, side, side);
        centreOn(lasso.center(), zoom);
    }

    // The view at `zoom` with board point `board` in its middle.
    void centreOn(QPointF board, double zoom) {
        controller->setView(QPointF(960, 540) - board * zoom, zoom);
    }

    void selectTenth() {
        controller->setTool(BoardTool::lasso);
        controller->selectByLasso(
            {lasso.topLeft(), lasso.topRight(), lasso.bottomRight(), lasso.bottomLeft()});
        controller->notifyIfAlive(allTopics);
    }

    // A point of the selected stroke nearest the lasso's middle, which a press grabs.
    QPointF pointOnSelection() const {
        QPointF best = lasso.center();
        double nearest = std::numeric_limits<double>::infinity();
        for (const StrokePtr& s : controller->currentPageStrokes().items()) {
            if (!controller->paint().selectedStrokeIds.contains(s->id)) {
                continue;
            }
            const StrokePoint& p = s->points[s->points.size() / 2];
            const double d = std::hypot(p.x - lasso.center().x(), p.y - lasso.center().y());
            if (d < nearest) {
                nearest = d;
                best = QPointF(p.x, p.y);
            }
        }
        return best;
    }

    // One frame of the canvas, as the widget paints it.
    void frame() {
        clock.micros += 16'000;
        canvas->repaint();
    }

    // What a frame asked for arrives, and the frame that shows it is painted.
    void settle() {
        for (int i = 0; i < 2; ++i) {
            canvas->tiles().waitForTiles();
            QApplication::processEvents();
            canvas->repaint();
        }
    }

    bench::FixedClock clock;
    HeldTimers timers;
    EditorSettings settings;
    PenSettings pen;
    std::shared_ptr<BoardController> controller;
    double spread;
    QRectF lasso;
    QWidget host;
    BoardCanvas* canvas = nullptr;
};

double zoomOf(const benchmark::State& state) {
    return double(state.range(1)) / 100;
}

void report(benchmark::State& state, SelectionRig& rig) {
    state.counters["selected"] = double(rig.controller->paint().selectedStrokeIds.size());
    const BoardTileCache::FrameStats& tiles = rig.canvas->tiles().lastFrame();
    state.counters["tilesExact"] = tiles.exact;
    state.counters["tilesNow"] = tiles.paintedNow;
    state.counters["lifted"] = tiles.lifted;
    state.counters["repaired"] = tiles.repaired;
}

// Each step 100 device pixels along from the last, six steps, then back to the start.
void BM_PanWithSelection(benchmark::State& state) {
    SelectionRig rig(int(state.range(0)), zoomOf(state));
    rig.selectTenth();
    rig.frame();
    rig.settle();
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 6;
        rig.controller->panView(QPointF(step == 0 ? 500 : -100, 0));
        rig.frame();
        state.PauseTiming();
        rig.settle();
        state.ResumeTiming();
    }
    report(state, rig);
}

// A zoom in by 1.25 about the middle of the view, then out again.
void BM_ZoomWithSelection(benchmark::State& state) {
    SelectionRig rig(int(state.range(0)), zoomOf(state));
    rig.selectTenth();
    rig.frame();
    rig.settle();
    bool in = true;
    for (auto _ : state) {
        rig.controller->zoomAbout(QPointF(960, 540), in ? 1.25 : 0.8);
        in = !in;
        rig.frame();
        state.PauseTiming();
        rig.settle();
        state.ResumeTiming();
    }
    report(state, rig);
}

// The pointer, pressed on the selection, moves 4 pixels a step, to and fro over 40 pixels.
void BM_DragSelection(benchmark::State& state) {
    SelectionRig rig(int(state.range(0)), zoomOf(state));
    rig.selectTenth();
    rig.centreOn(rig.pointOnSelection(), zoomOf(state));
    rig.frame();
    rig.settle();
    const QPointF press(960, 540);
    rig.controller->handlePointerDown(press, 1);
    rig.controller->handlePointerMove(press + QPointF(20, 0), 1);
    rig.frame();
    rig.settle();
    int step = 0;
    for (auto _ : state) {
        step = (step + 1) % 20;
        const int dx = step < 10 ? 4 * step : 4 * (20 - step);
        rig.controller->handlePointerMove(press + QPointF(20 + dx, 0), 1);
        rig.frame();
        state.PauseTiming();
        rig.settle();
        state.ResumeTiming();
    }
    state.counters["offsetX"] = rig.controller->paint().selectionOffset.x() * zoomOf(state);
    report(state, rig);
    rig.controller->handlePointerUp();
}

// A warm frame after a notification that changes nothing drawn, with `tool` and nothing
// selected.
template <BoardTool Tool>
void warmFrame(benchmark::State& state) {
    SelectionRig rig(int(state.range(0)), zoomOf(state));
    rig.controller->setTool(Tool);
    rig.frame();
    rig.settle();
    for (auto _ : state) {
        rig.controller->notifyIfAlive(allTopics);
        rig.frame();
        state.PauseTiming();
        rig.settle();
        state.ResumeTiming();
    }
    report(state, rig);
}

void BM_WarmFrameLasso(benchmark::State& state) {
    warmFrame<BoardTool::lasso>(state);
}
void BM_WarmFramePen(benchmark::State& state) {
    warmFrame<BoardTool::pen>(state);
}

#define SELECTION_FRAME_ARGS \
    ArgsProduct({{500, 10000, 50000}, {5, 25, 100}})->Unit(benchmark::kMillisecond)

BENCHMARK(BM_PanWithSelection)->SELECTION_FRAME_ARGS;
BENCHMARK(BM_ZoomWithSelection)->SELECTION_FRAME_ARGS;
BENCHMARK(BM_DragSelection)->SELECTION_FRAME_ARGS;
BENCHMARK(BM_WarmFrameLasso)->SELECTION_FRAME_ARGS;
BENCHMARK(BM_WarmFramePen)->SELECTION_FRAME_ARGS;

}  // namespace
