#pragma once

#include "editor/board_controller.h"
#include "editor/canvas_pointer_router.h"
#include "support/editor_fixture.h"

#include <QHash>

#include <initializer_list>
#include <vector>

namespace velnor::test {

// One scripted pointer event, or a wait of `ms` on the manual clock.
struct Step {
    enum Kind { down, move, up, cancel, wait } kind;
    PointerDevice device = PointerDevice::pen;
    int id = 1;
    QPointF at;
    double pressure = 0.5;
    unsigned buttons = primaryButton;
    int ms = 0;
};

inline Step penDown(QPointF at, double p = 0.5, unsigned buttons = primaryButton) {
    return {Step::down, PointerDevice::pen, 1, at, p, buttons};
}
inline Step penMove(QPointF at, double p = 0.5) {
    return {Step::move, PointerDevice::pen, 1, at, p};
}
inline Step penUp(QPointF at) {
    return {Step::up, PointerDevice::pen, 1, at};
}
inline Step finger(Step::Kind kind, int id, QPointF at) {
    return {kind, PointerDevice::touch, id, at, 1.0};
}

// A controller with manual time and the real pointer router over it, driven by steps;
// 8 ms pass between events so ids and speeds are deterministic.
struct InputRig : test::EditorOnManualTime {
    InputRig() {
        controller_.setTool(BoardTool::pen);
        QObject::connect(&controller_, &Notifier::changed, [this] { ++notifications_; });
    }

    void run(std::initializer_list<Step> steps) {
        for (const Step& s : steps) {
            if (s.kind == Step::wait) {
                clock_.advanceMicros(std::int64_t(s.ms) * 1000);
                timers_.advance(std::chrono::milliseconds(0));
                continue;
            }
            CanvasPointerEvent e;
            e.device = s.device;
            e.id = s.id;
            e.position = s.at;
            e.delta = s.at - last_[s.id];
            last_[s.id] = s.at;
            e.buttons = s.buttons;
            e.pressure = s.pressure;
            e.cancelled = s.kind == Step::cancel;
            switch (s.kind) {
                case Step::down:
                    router_.onCanvasPointerDown(e);
                    break;
                case Step::move:
                    router_.onCanvasPointerMove(e);
                    break;
                case Step::up:
                case Step::cancel:
                    router_.onCanvasPointerUp(e);
                    break;
                case Step::wait:
                    break;
            }
            clock_.advanceMicros(8000);  // 8 ms between events
        }
    }
    qsizetype strokes() { return controller_.currentPageStrokes().size(); }
    void run(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            run({s});
        }
    }

    PenSettings pen_;
    CanvasPointerRouter router_{controller_, pen_};
    QHash<int, QPointF> last_;
    int notifications_ = 0;
};

}  // namespace velnor::test
