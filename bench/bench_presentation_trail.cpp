// One frame of the presenter's pointer trail: a point added, old points dropped, and the
// repaint it asks for, over an empty board and over one of 10,000 strokes, all in view.
// The board behind is a cached raster and only the trail's region repaints, so the two
// should cost about the same.
#include "board_screen/presentation_overlay.h"
#include "board_screen/presentation_pointer_trail.h"
#include "editor/board_canvas.h"
#include "editor/board_controller.h"
#include "editor/editor_settings.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "bench_boards.h"

#include <cmath>
#include <map>

namespace {

using namespace velnor;

// Timers that run when the frame says so: every frame is one tick of the trail.
class StepTimers final : public TimerSource {
public:
    TimerHandle schedule(std::chrono::milliseconds, std::function<void()> fn) override {
        const int id = ++next_;
        pending_[id] = std::move(fn);
        return TimerHandle([this, id] { pending_.erase(id); });
    }
    void fireAll() {
        auto due = std::exchange(pending_, {});
        for (auto& [id, fn] : due) {
            fn();
        }
    }

private:
    std::map<int, std::function<void()>> pending_;
    int next_ = 0;
};

void BM_TrailFrame(benchmark::State& state) {
    bench::FixedClock clock;
    StepTimers timers;
    EditorSettings settings;
    PenSettings pen;
    auto controller = std::make_shared<BoardController>(EditorEnvironment{clock, timers, settings});
    const int strokes = int(state.range(0));
    if (strokes > 0) {
        std::vector<std::unique_ptr<EditorPage>> pages;
        pages.push_back(controller->newEditorPage(bench::scatteredPage(strokes).strokes.items()));
        controller->replacePages(std::move(pages), 0);
    }
    QWidget host;
    host.resize(1280, 800);
    auto* canvas = new BoardCanvas(controller, pen, &host);
    canvas->setGeometry(host.rect());
    PresentationPointerTrail trail(clock, timers);
    auto* view = new PointerTrailView(trail, &host);
    view->setGeometry(host.rect());
    host.show();
    QApplication::processEvents();
    controller->zoomToFit();
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
    }
    const int redrawsBefore = canvas->boardRasterRedraws();

    int frame = 0;
    auto step = [&] {
        clock.micros += 16'000;
        timers.fireAll();
        const double a = frame++ * 0.05;
        trail.addTrailPoint(QPointF(640 + 300 * std::cos(a), 400 + 250 * std::sin(a)));
        QApplication::processEvents();
    };
    for (int i = 0; i < 100; ++i) {
        step();  // a full trail of 1.2 s before timing
    }
    for (auto _ : state) {
        step();
    }
    state.counters["board_redraws"] = double(canvas->boardRasterRedraws() - redrawsBefore);
    state.counters["points"] = double(trail.points().size());
    trail.disposePresentationPointerTrail();
}
BENCHMARK(BM_TrailFrame)->Arg(0)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
