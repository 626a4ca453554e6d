#include "editor/canvas_pointer_router.h"

#include "base/detach.h"
#include "editor/board_controller.h"
#include "editor/plane.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velnor {

using namespace std::chrono_literals;

namespace {

bool isPen(PointerDevice d) {
    return d == PointerDevice::pen || d == PointerDevice::penEraser;
}

}  // namespace

CanvasPointerRouter::CanvasPointerRouter(BoardController& controller, const PenSettings& settings)
    : controller_(controller), settings_(settings), longPressTimer_(controller.timers()) {}

CanvasPointerRouter::~CanvasPointerRouter() = default;

void CanvasPointerRouter::noteStylusEvent(const CanvasPointerEvent& e) {
    const bool touchLike = isPen(e.device) || e.device == PointerDevice::touch;
    if (touchLike != touchLikePointer_) {
        touchLikePointer_ = touchLike;
        if (onCursorChanged) {
            onCursorChanged();
        }
    }
    if (isPen(e.device)) {
        stylusSeen_ = true;
        lastStylusTimeUs_ = controller_.clock().nowMicros();
    }
}

CanvasCursor CanvasPointerRouter::canvasCursor() const {
    if (controller_.eyedropperArmed()) {
        return CanvasCursor::precise;
    }
    if (touchLikePointer_) {
        return CanvasCursor::none;
    }
    return controller_.activeHandler().cursor();
}

double CanvasPointerRouter::pointerPressure(const CanvasPointerEvent& e) {
    const double range = e.pressureMax - e.pressureMin;
    if (e.device == PointerDevice::mouse || !(range > 0)) {
        controller_.setPointerHasPressure(false);
        return 1.0;
    }
    controller_.setPointerHasPressure(true);
    const double p = (e.pressure - e.pressureMin) / range;
    return std::isnan(p) ? 1.0 : std::clamp(p, 0.0, 1.0);
}

std::optional<double> CanvasPointerRouter::stylusTilt(const CanvasPointerEvent& e) const {
    if (!isPen(e.device) || !e.tilt || !(*e.tilt > 0.02)) {
        return std::nullopt;
    }
    return std::clamp(*e.tilt / (std::numbers::pi / 2), 0.0, 1.0);
}

std::optional<BoardTool> CanvasPointerRouter::deviceToolOverride(
    const CanvasPointerEvent& e) const {
    if (!isPen(e.device)) {
        return std::nullopt;
    }
    if (e.device == PointerDevice::penEraser || (e.buttons & secondaryStylusButton)) {
        return BoardTool::eraser;
    }
    if (e.buttons & primaryStylusButton) {
        if (settings_.penButtonSetting == PenButtonAction::eraser) {
            return BoardTool::eraser;
        }
        if (controller_.simpleMode()) {
            return std::nullopt;
        }
        return BoardTool::lasso;
    }
    if (controller_.paint().currentTool == BoardTool::pan) {
        return controller_.lastInkTool();  // a pen always writes
    }
    return std::nullopt;
}

bool CanvasPointerRouter::isPalmTouch() const {
    return stylusSeen_ && controller_.clock().nowMicros() - lastStylusTimeUs_ < 1'000'000;
}

bool CanvasPointerRouter::touchPans() const {
    const BoardTool tool = controller_.paint().currentTool;
    if (tool == BoardTool::pan) {
        return true;
    }
    return settings_.palmModeSetting == PalmMode::penOnly &&
           (tool == BoardTool::pen || tool == BoardTool::highlighter || tool == BoardTool::brush ||
            tool == BoardTool::eraser);
}

bool CanvasPointerRouter::elementsSelectedForDrag() const {
    return !controller_.paint().selectedElementIds.isEmpty() &&
           controller_.paint().currentTool != BoardTool::lasso &&
           controller_.paint().currentTool != BoardTool::text;
}

void CanvasPointerRouter::onCanvasPointerDown(const CanvasPointerEvent& e) {
    noteStylusEvent(e);
    if (controller_.eyedropperArmed()) {
        detach([](QPointer<BoardController> controller, QPointF point) -> QCoro::Task<> {
            const std::optional<Argb> colour = co_await controller->sampleBoardColor(point);
            if (controller) {
                controller->applyPickedColour(colour);  // none only disarms the eyedropper
            }
        }(&controller_, e.position));
        return;
    }
    if (e.device == PointerDevice::touch) {
        if (settings_.palmModeSetting != PalmMode::off && isPalmTouch()) {
            touchPositions_.insert(e.id, e.position);
            if (touchPositions_.size() >= 2) {
                touchPanPointer_.reset();
                tapPointer_.reset();
            }
            return;
        }
        touchPositions_.insert(e.id, e.position);
        if (drawingPointer_ && touchPositions_.size() == 1) {
            // A finger beside a drawing mouse or pen: the stroke is kept, the finger pans.
            commitDrawing();
            touchPanPointer_ = e.id;
            return;
        }
        if (touchPositions_.size() > 1) {
            cancelLongPress();
            if (drawingPointer_) {
                controller_.cancelGestureForPinch();
                drawingPointer_.reset();
            }
            if (dragPointer_) {
                controller_.cancelGrab();
                dragPointer_.reset();
            }
            touchPanPointer_.reset();
            tapPointer_.reset();
            return;
        }
        if (touchPans()) {
            if (controller_.beginMoveAt(e.position)) {
                dragPointer_ = e.id;
            } else {
                touchPanPointer_ = e.id;
                tapPointer_ = e.id;
                tapStart_ = e.position;
            }
            return;
        }
        if (elementsSelectedForDrag() && controller_.beginMoveAt(e.position, true)) {
            dragPointer_ = e.id;
            return;
        }
        drawingPointer_ = e.id;
        controller_.handlePointerDown(e.position, pointerPressure(e));
        startLongPress(e);
        return;
    }
    const bool mouse = e.device == PointerDevice::mouse;
    const bool middle = e.buttons & middleButton;
    if (drawingPointer_) {
        // A pen takes over from a finger or the mouse; the mouse never interrupts another
        // pointer. A press of the drawing pointer itself means its release was lost.
        if (mouse && *drawingPointer_ != e.id) {
            return;
        }
        commitDrawing();
    }
    if (mouse && !middle) {
        const bool panTool = controller_.paint().currentTool == BoardTool::pan;
        if (!panTool && elementsSelectedForDrag() && controller_.beginMoveAt(e.position, true)) {
            dragPointer_ = e.id;
            return;
        }
        if (panTool && controller_.beginMoveAt(e.position)) {
            dragPointer_ = e.id;
            return;
        }
    }
    if (mouse && (middle || controller_.paint().currentTool == BoardTool::pan)) {
        mousePanning_ = true;
        tapPointer_ = e.id;
        tapStart_ = e.position;
        return;
    }
    drawingPointer_ = e.id;
    controller_.handlePointerDown(e.position, pointerPressure(e), stylusTilt(e),
                                  deviceToolOverride(e));
    if (mouse) {
        startLongPress(e);
    }
}

void CanvasPointerRouter::onCanvasPointerMove(const CanvasPointerEvent& e) {
    noteStylusEvent(e);
    if (longPressPointer_ == e.id) {
        if (distance(e.position, longPressStart_) > 10) {
            cancelLongPress();
        } else {
            longPressLatest_ = e.position;
        }
    }
    if (e.device == PointerDevice::touch) {
        const auto it = touchPositions_.find(e.id);
        if (it == touchPositions_.end()) {
            return;
        }
        const QPointF old = *it;
        *it = e.position;
        if (touchPositions_.size() > 1) {
            QPointF other;
            for (auto o = touchPositions_.cbegin(); o != touchPositions_.cend(); ++o) {
                if (o.key() != e.id) {
                    other = o.value();
                    break;
                }
            }
            controller_.panView((e.position + other) / 2 - (old + other) / 2);
            const double oldDistance = distance(old, other);
            if (oldDistance > 0) {
                controller_.zoomAbout((e.position + other) / 2,
                                      distance(e.position, other) / oldDistance);
            }
            return;
        }
        if (dragPointer_ == e.id) {
            controller_.dragElementTo(e.position);
        } else if (touchPanPointer_ == e.id) {
            controller_.panView(e.position - old);
        } else if (drawingPointer_ == e.id) {
            controller_.handlePointerMove(e.position, pointerPressure(e));
        }
        return;
    }
    if (dragPointer_ == e.id) {
        controller_.dragElementTo(e.position);
        return;
    }
    if (mousePanning_) {
        controller_.panView(e.delta);
    } else if (drawingPointer_ == e.id) {
        controller_.handlePointerMove(e.position, pointerPressure(e), stylusTilt(e));
    }
}

void CanvasPointerRouter::onCanvasPointerUp(const CanvasPointerEvent& e) {
    if (longPressPointer_ == e.id) {
        cancelLongPress();
    }
    if (dragPointer_ == e.id) {
        dragPointer_.reset();
        if (e.cancelled) {
            controller_.cancelGrab();
        } else {
            controller_.finishGrab();
        }
        touchPositions_.remove(e.id);
        return;
    }
    if (tapPointer_ == e.id && tapStart_) {
        const QPointF start = *tapStart_;
        tapPointer_.reset();
        tapStart_.reset();
        if (!e.cancelled && distance(e.position, start) < 8) {
            if (controller_.audioSeekMode()) {
                controller_.findStrokeForAudioSeek(e.position);
            } else {
                controller_.tapSelect(e.position);
            }
        }
    }
    if (e.device == PointerDevice::touch) {
        touchPositions_.remove(e.id);
        if (touchPanPointer_ == e.id) {
            touchPanPointer_.reset();
        }
    } else if (mousePanning_) {
        mousePanning_ = false;
        return;
    }
    if (drawingPointer_ == e.id) {
        controller_.handlePointerUp();  // a cancel commits the stroke too
        drawingPointer_.reset();
    }
    if (e.device == PointerDevice::touch) {
        controller_.clearEraserCursor();
    }
}

void CanvasPointerRouter::onCanvasHover(const CanvasPointerEvent& e) {
    noteStylusEvent(e);
    controller_.hoverAt(e.position, deviceToolOverride(e) == BoardTool::eraser);
}

void CanvasPointerRouter::onScroll(QPointF pointer, double dy, bool controlPressed) {
    if (controlPressed) {
        controller_.zoomAbout(pointer, std::exp(-dy / 400));
    }
}

void CanvasPointerRouter::onTrackpadPanZoomStart() {
    lastTrackpadScale_ = 1.0;
}

void CanvasPointerRouter::onTrackpadPanZoomUpdate(QPointF pointer, QPointF panDelta, double scale) {
    controller_.panView(panDelta);
    if (scale != lastTrackpadScale_ && lastTrackpadScale_ != 0) {
        controller_.zoomAbout(pointer, scale / lastTrackpadScale_);
        lastTrackpadScale_ = scale;
    }
}

void CanvasPointerRouter::commitDrawing() {
    cancelLongPress();
    drawingPointer_.reset();
    controller_.handlePointerUp();
}

void CanvasPointerRouter::startLongPress(const CanvasPointerEvent& e) {
    cancelLongPress();
    if ((e.device == PointerDevice::touch && touchPans()) ||
        (e.device != PointerDevice::touch && e.device != PointerDevice::mouse)) {
        return;
    }
    const BoardTool tool = controller_.paint().currentTool;
    if (tool != BoardTool::pen && tool != BoardTool::highlighter && tool != BoardTool::brush &&
        tool != BoardTool::eraser) {
        return;
    }
    if (!controller_.canGrabOnLongPress(e.position)) {
        return;
    }
    longPressPointer_ = e.id;
    longPressStart_ = e.position;
    longPressLatest_ = e.position;
    longPressTimer_.start(350ms, [this] { onLongPressFired(); });
}

void CanvasPointerRouter::cancelLongPress() {
    longPressTimer_.cancel();
    longPressPointer_.reset();
}

void CanvasPointerRouter::onLongPressFired() {
    const std::optional<int> pointer = std::exchange(longPressPointer_, std::nullopt);
    if (pointer && pointer == drawingPointer_ &&
        controller_.grabElementOnLongPress(longPressLatest_)) {
        drawingPointer_.reset();
        dragPointer_ = pointer;
    }
}

}  // namespace velnor
