// The selection's queries and the two bars over it, on boards of 500, 10,000 and 50,000
// strokes with a tenth of them lassoed: the queries every paint asks, the selection tool
// bar's refresh on a pan and on a new selection, and the lasso bar's refresh on a pan.
// A pan changes nothing the bars show, so its cost should not grow with the board.
#include "board_screen/lasso_options_bar.h"
#include "board_screen/selection_toolbar.h"
#include "editor/board_controller.h"
#include "editor/editor_settings.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "bench_boards.h"

#include <cmath>
#include <memory>

namespace {

using namespace velnor;

// Timers that never run: the settle redraw after a pan is not what is timed.
class IdleTimers final : public TimerSource {
public:
    TimerHandle schedule(std::chrono::milliseconds, std::function<void()>) override {
        return TimerHandle();
    }
};

// The side of the square the scattered page spreads its strokes over.
double spreadOf(int strokes) {
    return std::sqrt(double(strokes)) * 60;
}

// A lasso around the strokes that start in the left tenth of the board, `shift` units to
// the right; a stroke is 78 units wide and counts when half its points are inside.
QList<QPointF> leftTenth(int strokes, double shift = 0) {
    const double side = spreadOf(strokes);
    const double right = side * 0.1 + 39 + shift;
    const double left = shift > 0 ? shift + 39 : -100;
    return {{left, -100}, {right, -100}, {right, side + 100}, {left, side + 100}};
}

// A controller over the scattered page in a 1920 x 1080 view with the lasso as the tool and a
// tenth of the strokes selected by the lasso, and a host widget for the bars.
struct Rig {
    explicit Rig(int strokes) : strokeCount(strokes) {
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller->newEditorPage(bench::scatteredPage(strokes).strokes.items()));
        controller->replacePages(std::move(pages), 0);
        controller->setViewport(QSizeF(1920, 1080));
        controller->setTool(BoardTool::lasso);
        host.resize(1920, 1080);
        host.show();
        QApplication::processEvents();
        controller->zoomToFit();
        select(false);
    }

    // One of two lassoed tenths that differ by a few strokes.
    void select(bool shifted) {
        controller->selectByLasso(leftTenth(strokeCount, shifted ? 20 : 0));
    }
    void setCounters(benchmark::State& state) const {
        state.counters["selected"] = double(controller->paint().selectedStrokeIds.size());
    }

    int strokeCount;
    bench::FixedClock clock;
    IdleTimers timers;
    EditorSettings settings;
    std::shared_ptr<BoardController> controller =
        std::make_shared<BoardController>(EditorEnvironment{clock, timers, settings});
    QWidget host;
};

// The two lock queries, as every paint of the overlay and every refresh of the bar ask them.
void BM_SelectionQueries(benchmark::State& state) {
    Rig rig(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.controller->isSelectionAllLocked());
        benchmark::DoNotOptimize(rig.controller->hasUnlockedSelection());
    }
    rig.setCounters(state);
}
BENCHMARK(BM_SelectionQueries)->Arg(500)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// The same right after the selection changed.
void BM_SelectionQueriesAfterSelect(benchmark::State& state) {
    Rig rig(int(state.range(0)));
    bool shifted = false;
    for (auto _ : state) {
        state.PauseTiming();
        rig.select(shifted = !shifted);
        state.ResumeTiming();
        benchmark::DoNotOptimize(rig.controller->isSelectionAllLocked());
        benchmark::DoNotOptimize(rig.controller->hasUnlockedSelection());
    }
    rig.setCounters(state);
}
BENCHMARK(BM_SelectionQueriesAfterSelect)
    ->Arg(500)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond);

// The lasso's own choice of a tenth of the board, for scale: what each selection change
// costs before anything shows it.
void BM_LassoSelect(benchmark::State& state) {
    Rig rig(int(state.range(0)));
    bool shifted = false;
    for (auto _ : state) {
        rig.select(shifted = !shifted);
    }
    rig.setCounters(state);
}
BENCHMARK(BM_LassoSelect)->Arg(500)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// One pan step with the selection tool bar shown: the notification, the bar's refresh and
// the events it leaves.
void BM_SelectionToolbarPan(benchmark::State& state) {
    Rig rig(int(state.range(0)));
    auto* bar = new SelectionToolbar(rig.controller, {}, &rig.host);
    rig.controller->notifyIfAlive(allTopics);
    QApplication::processEvents();
    if (!bar->isVisible()) {
        state.SkipWithError("the selection tool bar does not show");
        return;
    }
    double step = 1;
    for (auto _ : state) {
        rig.controller->panView(QPointF(step, 0));
        step = -step;
        QApplication::processEvents();
    }
    rig.setCounters(state);
}
BENCHMARK(BM_SelectionToolbarPan)->Arg(500)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

// The bar's refresh when the lasso has just chosen another tenth of the board.
void BM_SelectionToolbarSelect(benchmark::State& state) {
    Rig rig(int(state.range(0)));
    auto* bar = new SelectionToolbar(rig.controller, {}, &rig.host);
    rig.controller->notifyIfAlive(allTopics);
    QApplication::processEvents();
    if (!bar->isVisible()) {
        state.SkipWithError("the selection tool bar does not show");
        return;
    }
    bool shifted = false;
    for (auto _ : state) {
        state.PauseTiming();
        rig.select(shifted = !shifted);
        state.ResumeTiming();
        rig.controller->notifyIfAlive(contentTopic);
        QApplication::processEvents();
    }
    rig.setCounters(state);
}
BENCHMARK(BM_SelectionToolbarSelect)
    ->Arg(500)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMicrosecond);

// One pan step with the lasso bar shown.
void BM_LassoBarPan(benchmark::State& state) {
    Rig rig(int(state.range(0)));
    auto* bar = new LassoOptionsBar(rig.controller, &rig.host);
    rig.controller->notifyIfAlive(allTopics);
    QApplication::processEvents();
    if (bar->items().isEmpty()) {
        state.SkipWithError("the lasso bar does not show");
        return;
    }
    double step = 1;
    for (auto _ : state) {
        rig.controller->panView(QPointF(step, 0));
        step = -step;
        QApplication::processEvents();
    }
    rig.setCounters(state);
}
BENCHMARK(BM_LassoBarPan)->Arg(500)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace
